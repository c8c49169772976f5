/*
 * Lets scripts create notifiers and notifiables that run a script callback, and connect them to
 * the engine's own through methods bound on the two base types. A notification arrives in
 * OnNotified with the locks held, records the pair in thread-local lists and runs the callback
 * through the script executor. The connect proxies look in those lists first and throw if the
 * callback running on this thread involves either side. Each object owns one reference to its
 * callback and releases it in its destructor, after its connections are gone.
 */
#include "Script/ScriptNotifiers.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Script/BindHelpers.h"
#include "Script/ScriptCalls.h"

#include <angelscript.h>

#include <boost/intrusive_ptr.hpp>

#include <algorithm>
#include <vector>

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! The notifiers and notifiables whose locks this thread holds because it runs one of their
//! script callbacks
thread_local std::vector<const BaseNotifierAll*> NotifyingNotifiers;
// Both lists grow and shrink together as stacks, since a callback may set off another notification
// on the same thread before it returns. Being per thread, they don't refuse a connection made from
// another thread.
thread_local std::vector<const BaseNotifiableAll*> NotifyingNotifiables;

//! Marks a notifying pair for the length of a callback
class NotifyingScope {
public:
    NotifyingScope(const BaseNotifierAll* notifier, const BaseNotifiableAll* notifiable) {
        NotifyingNotifiers.push_back(notifier);
        NotifyingNotifiables.push_back(notifiable);
    }
    // Runs on an exception too, so a pair never stays marked after its callback has been left.
    ~NotifyingScope() {
        NotifyingNotifiers.pop_back();
        NotifyingNotifiables.pop_back();
    }

    // A copy would pop the lists a second time and unmark an outer callback's pair.
    NotifyingScope(const NotifyingScope&) = delete;
    NotifyingScope& operator=(const NotifyingScope&) = delete;
};

template <class T>
bool Contains(const std::vector<const T*>& list, const T* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

//! A callback connecting the pair it runs for would lock a mutex its own thread holds
void RefuseConnectWhileNotifying(const BaseNotifierAll* notifier,
                                 const BaseNotifiableAll* notifiable) {
    // One match is enough, as either lock would block. While notifier A runs its callback for
    // notifiable B, connecting A to C or D to B is refused, but D to C goes through.
    if (Contains(NotifyingNotifiers, notifier) || Contains(NotifyingNotifiables, notifiable)) {
        throw InvalidState("a notifier and a notifiable can't be connected from a callback that "
                           "runs for either of them");
    }
}

// False when there is no executor, when the callback is null, or when the run ends in any status
// but Success; the callers only log it.
bool RunCallback(asIScriptFunction* callback) {
    ScriptExecutor* executor = ScriptExecutor::Get();
    if (!executor || !callback)
        return false;

    ScriptRunningSetup setup;
    return executor->RunScript<void>(callback, nullptr, setup).Status ==
           SCRIPT_CALL_STATUS::Success;
}

// A null callback is accepted here; the object can still be connected, and each notification then
// logs an error.
ScriptNotifier* ScriptNotifierFactory(asIScriptFunction* callback) {
    return new ScriptNotifier(callback);
}

ScriptNotifiable* ScriptNotifiableFactory(asIScriptFunction* callback) {
    return new ScriptNotifiable(callback);
}

// The handle parameters bring one reference each, which the proxies release
void NotifiableConnectToNotifierProxy(BaseNotifiableAll* self, ScriptNotifier* notifier) {
    if (!notifier)
        return;
    // Passing false adopts the reference that came with the handle instead of adding one. It is
    // taken before the check below so that the reference is released when that throws.
    const boost::intrusive_ptr<ScriptNotifier> held(notifier, false);

    RefuseConnectWhileNotifying(notifier, self);
    self->ConnectToNotifier(notifier);
}

void NotifierConnectToNotifiableProxy(BaseNotifierAll* self, ScriptNotifiable* notifiable) {
    if (!notifiable)
        return;
    const boost::intrusive_ptr<ScriptNotifiable> held(notifiable, false);

    RefuseConnectWhileNotifying(self, notifiable);
    self->ConnectToNotifiable(notifiable);
}

} // namespace

// ------------------------------------ //
// ScriptNotifier
ScriptNotifier::ScriptNotifier(asIScriptFunction* callback) : Callback(callback) {}

ScriptNotifier::~ScriptNotifier() {
    // Hooks are released under the lock and before the callback, so no notification can reach a
    // callback that has already been let go. This has to happen in this destructor, while
    // OnNotified still resolves to this class.
    Lock guard(GuardLock());
    ReleaseChildHooks(guard);

    if (Callback) {
        Callback->Release();
        Callback = nullptr;
    }
}

void ScriptNotifier::OnNotified(Lock& ownlock, BaseNotifiableAll* child, Lock& /*childlock*/) {
    CheckLockHeld(ownlock);
    const NotifyingScope scope(this, child);

    if (!RunCallback(Callback))
        Logger::Log().Error("ScriptNotifier: OnNotified: failed to call script callback");
}

// ------------------------------------ //
// ScriptNotifiable
ScriptNotifiable::ScriptNotifiable(asIScriptFunction* callback) : Callback(callback) {}

ScriptNotifiable::~ScriptNotifiable() {
    Lock guard(GuardLock());
    ReleaseParentHooks(guard);

    if (Callback) {
        Callback->Release();
        Callback = nullptr;
    }
}

void ScriptNotifiable::OnNotified(Lock& ownlock, BaseNotifierAll* parent, Lock& /*parentlock*/) {
    CheckLockHeld(ownlock);
    // The parent is the notifier here, so the arguments are the other way round from
    // ScriptNotifier::OnNotified; the scope takes the notifier first.
    const NotifyingScope scope(parent, this);

    if (!RunCallback(Callback))
        Logger::Log().Error("ScriptNotifiable: OnNotified: failed to call script callback");
}

// ------------------------------------ //
bool BindNotifiers(asIScriptEngine* engine) {
    // Registered first because both factory declarations below name this type.
    KORVANESH_BIND(engine->RegisterFuncdef("void NotifierCallback()"));

    // With asOBJ_NOHANDLE scripts can't keep handles to the base types, so these need no reference
    // counting, unlike the two script types below.
    ClassBinder<BaseNotifiableAll> notifiableBase(engine, "BaseNotifiableAll",
                                                  asOBJ_REF | asOBJ_NOHANDLE);
    if (!notifiableBase.Done())
        return false;
    ClassBinder<BaseNotifierAll> notifierBase(engine, "BaseNotifierAll",
                                              asOBJ_REF | asOBJ_NOHANDLE);
    if (!notifierBase.Done())
        return false;

    ClassBinder<ScriptNotifier> notifier(engine, "ScriptNotifier", asOBJ_REF);
    notifier.ReferenceCounting();
    notifier.Factory("ScriptNotifier@ f(NotifierCallback @cb)", asFUNCTION(ScriptNotifierFactory),
                     asCALL_CDECL);
    if (!notifier.Done())
        return false;

    ClassBinder<ScriptNotifiable> notifiable(engine, "ScriptNotifiable", asOBJ_REF);
    notifiable.ReferenceCounting();
    notifiable.Factory("ScriptNotifiable@ f(NotifierCallback @cb)",
                       asFUNCTION(ScriptNotifiableFactory), asCALL_CDECL);
    if (!notifiable.Done())
        return false;

    // The connect methods wait until here because their declarations name ScriptNotifier and
    // ScriptNotifiable, which the engine must already know when it parses them. That is why the
    // base binders are checked with Done a second time.
    notifiableBase.Method("void ConnectToNotifier(ScriptNotifier@ notifier)",
                          asFUNCTION(NotifiableConnectToNotifierProxy), asCALL_CDECL_OBJFIRST);
    if (!notifiableBase.Done())
        return false;
    notifierBase.Method("void ConnectToNotifiable(ScriptNotifiable@ notifiable)",
                        asFUNCTION(NotifierConnectToNotifiableProxy), asCALL_CDECL_OBJFIRST);
    return notifierBase.Done();
}

} // namespace Korvanesh
