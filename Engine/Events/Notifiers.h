#pragma once
// The two sides of a many-to-many connection: a notifier tells every connected notifiable that
// something happened, and a notifiable can tell every notifier it is connected to.
//
// Each side has its own mutex. Wherever both sides of a pair are locked, the notifier's mutex is
// taken first. A notifiable that holds its own lock and needs a notifier's only try-locks it:
// while a notifier is in the notifiable's list it cannot finish dying (its destructor needs the
// notifiable's lock to unhook), so when the try fails the notifiable lets its own lock go for a
// moment, takes it back and looks whether the notifier is still listed before trying again.
//
// Hooks and OnNotified run with both locks of the pair held: they must not lock either side
// again, and must not connect or disconnect the pair they run for.
//
// The base destructors disconnect too, but by then the hooks of derived classes are gone and a
// partner may still be calling into the object. A class that overrides OnNotified or a hook
// therefore disconnects in its own destructor.
#include "Common/ThreadSafe.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace Korvanesh {

template <class ParentType, class ChildType>
class BaseNotifiable;

//! The notifier side; ParentType is the type of the object it stands for, ChildType that of
//! the objects its notifiables stand for
template <class ParentType, class ChildType>
class BaseNotifier : public virtual ThreadSafe {
    friend BaseNotifiable<ParentType, ChildType>;

public:
    using NotifiableType = BaseNotifiable<ParentType, ChildType>;

    explicit BaseNotifier(ParentType* owner) : Owner(owner), OwnMutex(Mutex) {}
    //! Disconnects every notifiable
    virtual ~BaseNotifier();

    BaseNotifier(const BaseNotifier&) = delete;
    BaseNotifier& operator=(const BaseNotifier&) = delete;

    //! Calls OnNotified of every connected notifiable, in connection order
    virtual void NotifyAll(Lock& guard);

    //! Called when a connected notifiable notifies
    virtual void OnNotified(Lock& /*ownlock*/, ChildType* /*child*/, Lock& /*childlock*/) {}

protected:
    virtual void _OnNotifiableConnected(Lock& /*guard*/, ChildType* /*child*/,
                                        Lock& /*childlock*/) {}
    virtual void _OnNotifiableDisconnected(Lock& /*guard*/, ChildType* /*child*/,
                                           Lock& /*childlock*/) {}

public:
    Lock GuardLock() const { return Lock(Mutex); }

    ParentType* GetNotifierObject() const { return Owner; }

    //! Connects with both locks held
    //! \returns false, changing nothing, when the pair is connected already
    bool ConnectToNotifiable(Lock& guard, NotifiableType* child, Lock& childlock);
    //! Locks this notifier, then the notifiable, and connects; a null notifiable connects nothing
    bool ConnectToNotifiable(NotifiableType* child);

    bool IsConnected(NotifiableType* child, Lock& guard) const;

    //! Disconnects every notifiable
    void ReleaseChildHooks(Lock& guard);

protected:
    //! Appends the notifiable and tells this notifier; both locks held
    void _AddNotifiable(Lock& guard, NotifiableType* child, Lock& childlock);
    //! Tells this notifier, then removes the notifiable; both locks held
    void _RemoveNotifiable(Lock& guard, NotifiableType* child, Lock& childlock);

private:
    ParentType* const Owner;
    //! The mutex of the virtual base, for partners: reaching the virtual base itself reads the
    //! object's vtable, which its destructors rewrite
    std::mutex& OwnMutex;
    //! In connection order; not owned
    std::vector<NotifiableType*> ConnectedChildren;
};

//! The notifiable side; see BaseNotifier for the type parameters
template <class ParentType, class ChildType>
class BaseNotifiable : public virtual ThreadSafe {
    friend BaseNotifier<ParentType, ChildType>;

public:
    using NotifierType = BaseNotifier<ParentType, ChildType>;

    explicit BaseNotifiable(ChildType* owner) : Owner(owner), OwnMutex(Mutex) {}
    //! Disconnects from every notifier
    virtual ~BaseNotifiable();

    BaseNotifiable(const BaseNotifiable&) = delete;
    BaseNotifiable& operator=(const BaseNotifiable&) = delete;

    //! Calls OnNotified of every connected notifier. The own lock is let go for a moment while
    //! a busy notifier is waited for, so the list may change during the walk: the walk calls
    //! each notifier at most once and goes on with the first listed notifier not yet called.
    virtual void NotifyAll(Lock& guard);

    //! Called when a connected notifier notifies
    virtual void OnNotified(Lock& /*ownlock*/, ParentType* /*parent*/, Lock& /*parentlock*/) {}

protected:
    virtual void _OnNotifierConnected(Lock& /*guard*/, ParentType* /*parent*/,
                                      Lock& /*parentlock*/) {}
    virtual void _OnNotifierDisconnected(Lock& /*guard*/, ParentType* /*parent*/,
                                         Lock& /*parentlock*/) {}

public:
    Lock GuardLock() const { return Lock(Mutex); }

    ChildType* GetNotifiableObject() const { return Owner; }

    //! Locks the notifier, then this notifiable, and connects
    //! \returns false, changing nothing, when the pair is connected already or the notifier is
    //! null
    bool ConnectToNotifier(NotifierType* notifier);

    bool IsConnected(NotifierType* notifier, Lock& guard) const;

    //! Disconnects from every notifier
    void ReleaseParentHooks(Lock& guard);

protected:
    //! Appends the notifier and tells this notifiable; both locks held
    void _AddNotifier(Lock& guard, NotifierType* notifier, Lock& notifierlock);
    //! Tells this notifiable, then removes the notifier; both locks held
    void _RemoveNotifier(Lock& guard, NotifierType* notifier, Lock& notifierlock);

private:
    //! The notifier's lock, taken while this notifiable's lock is held; an empty lock when the
    //! notifier left the list while the own lock was let go
    Lock _LockListedNotifier(Lock& guard, NotifierType* notifier);

    ChildType* const Owner;
    //! See BaseNotifier::OwnMutex
    std::mutex& OwnMutex;
    //! In connection order; not owned
    std::vector<NotifierType*> ConnectedParents;
};

// ------------------------------------ //
// BaseNotifier
template <class ParentType, class ChildType>
BaseNotifier<ParentType, ChildType>::~BaseNotifier() {
    Lock guard(Mutex);
    if (!ConnectedChildren.empty())
        ReleaseChildHooks(guard);
}

template <class ParentType, class ChildType>
void BaseNotifier<ParentType, ChildType>::NotifyAll(Lock& guard) {
    CheckLockHeld(guard);

    for (size_t i = 0; i < ConnectedChildren.size(); ++i) {
        NotifiableType* child = ConnectedChildren[i];
        Lock childlock(child->OwnMutex);
        child->OnNotified(childlock, Owner, guard);
    }
}

template <class ParentType, class ChildType>
bool BaseNotifier<ParentType, ChildType>::ConnectToNotifiable(Lock& guard, NotifiableType* child,
                                                              Lock& childlock) {
    CheckLockHeld(guard);
    KORVANESH_ASSERT(childlock.owns_lock(), "lock not locked");

    if (IsConnected(child, guard))
        return false;

    child->_AddNotifier(childlock, this, guard);
    _AddNotifiable(guard, child, childlock);
    return true;
}

template <class ParentType, class ChildType>
bool BaseNotifier<ParentType, ChildType>::ConnectToNotifiable(NotifiableType* child) {
    if (!child)
        return false;

    Lock guard(Mutex);
    Lock childlock(child->OwnMutex);
    return ConnectToNotifiable(guard, child, childlock);
}

template <class ParentType, class ChildType>
bool BaseNotifier<ParentType, ChildType>::IsConnected(NotifiableType* child, Lock& guard) const {
    CheckLockHeld(guard);
    return std::find(ConnectedChildren.begin(), ConnectedChildren.end(), child) !=
           ConnectedChildren.end();
}

template <class ParentType, class ChildType>
void BaseNotifier<ParentType, ChildType>::ReleaseChildHooks(Lock& guard) {
    CheckLockHeld(guard);

    while (!ConnectedChildren.empty()) {
        NotifiableType* child = ConnectedChildren.front();
        Lock childlock(child->OwnMutex);

        child->_RemoveNotifier(childlock, this, guard);
        _RemoveNotifiable(guard, child, childlock);
    }
}

template <class ParentType, class ChildType>
void BaseNotifier<ParentType, ChildType>::_AddNotifiable(Lock& guard, NotifiableType* child,
                                                         Lock& childlock) {
    ConnectedChildren.push_back(child);
    _OnNotifiableConnected(guard, child->GetNotifiableObject(), childlock);
}

template <class ParentType, class ChildType>
void BaseNotifier<ParentType, ChildType>::_RemoveNotifiable(Lock& guard, NotifiableType* child,
                                                            Lock& childlock) {
    const auto found = std::find(ConnectedChildren.begin(), ConnectedChildren.end(), child);
    if (found == ConnectedChildren.end())
        return;

    _OnNotifiableDisconnected(guard, child->GetNotifiableObject(), childlock);
    ConnectedChildren.erase(found);
}

// ------------------------------------ //
// BaseNotifiable
template <class ParentType, class ChildType>
BaseNotifiable<ParentType, ChildType>::~BaseNotifiable() {
    Lock guard(Mutex);
    if (!ConnectedParents.empty())
        ReleaseParentHooks(guard);
}

template <class ParentType, class ChildType>
void BaseNotifiable<ParentType, ChildType>::NotifyAll(Lock& guard) {
    CheckLockHeld(guard);

    std::vector<NotifierType*> called;

    while (true) {
        const auto next = std::find_if(
            ConnectedParents.begin(), ConnectedParents.end(), [&](NotifierType* notifier) {
                return std::find(called.begin(), called.end(), notifier) == called.end();
            });
        if (next == ConnectedParents.end())
            return;

        NotifierType* notifier = *next;
        Lock notifierlock = _LockListedNotifier(guard, notifier);
        if (!notifierlock.owns_lock())
            continue;

        called.push_back(notifier);
        notifier->OnNotified(notifierlock, Owner, guard);
    }
}

template <class ParentType, class ChildType>
bool BaseNotifiable<ParentType, ChildType>::ConnectToNotifier(NotifierType* notifier) {
    if (!notifier)
        return false;

    Lock notifierlock(notifier->OwnMutex);
    Lock guard(Mutex);

    if (IsConnected(notifier, guard))
        return false;

    notifier->_AddNotifiable(notifierlock, this, guard);
    _AddNotifier(guard, notifier, notifierlock);
    return true;
}

template <class ParentType, class ChildType>
bool BaseNotifiable<ParentType, ChildType>::IsConnected(NotifierType* notifier, Lock& guard) const {
    CheckLockHeld(guard);
    return std::find(ConnectedParents.begin(), ConnectedParents.end(), notifier) !=
           ConnectedParents.end();
}

template <class ParentType, class ChildType>
void BaseNotifiable<ParentType, ChildType>::ReleaseParentHooks(Lock& guard) {
    CheckLockHeld(guard);

    while (!ConnectedParents.empty()) {
        NotifierType* notifier = ConnectedParents.front();
        Lock notifierlock = _LockListedNotifier(guard, notifier);
        // A notifier that is not listed any more has unhooked itself
        if (!notifierlock.owns_lock())
            continue;

        notifier->_RemoveNotifiable(notifierlock, this, guard);
        _RemoveNotifier(guard, notifier, notifierlock);
    }
}

template <class ParentType, class ChildType>
void BaseNotifiable<ParentType, ChildType>::_AddNotifier(Lock& guard, NotifierType* notifier,
                                                         Lock& notifierlock) {
    ConnectedParents.push_back(notifier);
    _OnNotifierConnected(guard, notifier->GetNotifierObject(), notifierlock);
}

template <class ParentType, class ChildType>
void BaseNotifiable<ParentType, ChildType>::_RemoveNotifier(Lock& guard, NotifierType* notifier,
                                                            Lock& notifierlock) {
    const auto found = std::find(ConnectedParents.begin(), ConnectedParents.end(), notifier);
    if (found == ConnectedParents.end())
        return;

    _OnNotifierDisconnected(guard, notifier->GetNotifierObject(), notifierlock);
    ConnectedParents.erase(found);
}

template <class ParentType, class ChildType>
Lock BaseNotifiable<ParentType, ChildType>::_LockListedNotifier(Lock& guard,
                                                                NotifierType* notifier) {
    while (true) {
        Lock notifierlock(notifier->OwnMutex, std::try_to_lock);
        if (notifierlock.owns_lock())
            return notifierlock;

        // The notifier is busy, possibly waiting for this notifiable's lock
        guard.unlock();
        std::this_thread::yield();
        guard.lock();

        if (!IsConnected(notifier, guard))
            return Lock();
    }
}

// ------------------------------------ //
// The instantiation the engine uses
class BaseNotifierAll;
class BaseNotifiableAll;

extern template class BaseNotifier<BaseNotifierAll, BaseNotifiableAll>;
extern template class BaseNotifiable<BaseNotifierAll, BaseNotifiableAll>;

class BaseNotifierAll : public BaseNotifier<BaseNotifierAll, BaseNotifiableAll> {
public:
    BaseNotifierAll() : BaseNotifier(this) {}
    //! Disconnects every notifiable before anything of this object is torn down
    ~BaseNotifierAll() override;
};

class BaseNotifiableAll : public BaseNotifiable<BaseNotifierAll, BaseNotifiableAll> {
public:
    BaseNotifiableAll() : BaseNotifiable(this) {}
    //! Disconnects from every notifier before anything of this object is torn down
    ~BaseNotifiableAll() override;
};

} // namespace Korvanesh
