/*
 * Keeps registrations in one list per key and walks the matching list for each event. Every
 * registration gets a serial from a counter shared by both indexes, and a running delivery
 * remembers its place by that serial. All CallEvent forms end in _Deliver, which runs under the
 * recursive lock, so receivers can register, unregister or send further events from inside their
 * callbacks.
 */
#include "Events/EventHandler.h"

#include "Common/Exceptions.h"
#include "Events/CallableObject.h"

#include <algorithm>
#include <iterator>

namespace Korvanesh {

EventHandler::EventHandler() = default;

EventHandler::~EventHandler() = default;

bool EventHandler::Init() {
    return true;
}

void EventHandler::Release() {
    RecursiveLock guard(Mutex);
    // When a receiver calls this during a delivery, the walk finds no list for its key afterwards
    // and ends.
    EventRegistrations.clear();
    GenericRegistrations.clear();
}

// ------------------------------------ //
// Registrations

bool EventHandler::RegisterForEvent(CallableObject* receiver, EVENT_TYPE type,
                                    bool fromnextdelivery) {
    // Refusing null here lets _Deliver call every stored receiver without a check.
    if (!receiver)
        return false;

    RecursiveLock guard(Mutex);
    // Taking the serial and appending under one lock keeps the list sorted, which the binary
    // searches in _Deliver depend on.
    EventRegistrations[type].push_back({NextSerial++, receiver, fromnextdelivery});
    return true;
}

bool EventHandler::RegisterForEvent(CallableObject* receiver, const std::string& genericname,
                                    bool fromnextdelivery) {
    if (!receiver)
        return false;

    RecursiveLock guard(Mutex);
    GenericRegistrations[genericname].push_back({NextSerial++, receiver, fromnextdelivery});
    return true;
}

// Setting all covers numbered events only; generic registrations are removed through the other
// overload.
void EventHandler::Unregister(CallableObject* receiver, EVENT_TYPE type, bool all) {
    RecursiveLock guard(Mutex);
    _Unregister(EventRegistrations, receiver, type, all);
}

void EventHandler::Unregister(CallableObject* receiver, const std::string& genericname, bool all) {
    RecursiveLock guard(Mutex);
    _Unregister(GenericRegistrations, receiver, genericname, all);
}

template <class Key>
void EventHandler::_Unregister(RegistrationIndex<Key>& index, const CallableObject* receiver,
                               const Key& key, bool all) {
    const auto ofReceiver = [receiver](const Registration& registration) {
        return registration.Receiver == receiver;
    };
    if (!all) {
        const auto found = index.find(key);
        if (found != index.end() && std::erase_if(found->second, ofReceiver) != 0 &&
            found->second.empty())
            index.erase(found);
        return;
    }
    for (auto entry = index.begin(); entry != index.end();) {
        std::erase_if(entry->second, ofReceiver);
        // Erasing returns the entry after the removed one, so the loop must not advance again.
        entry = entry->second.empty() ? index.erase(entry) : std::next(entry);
    }
}

// ------------------------------------ //
// Delivery

void EventHandler::CallEvent(Event* event) {
    if (!event)
        throw NULLPtr("EventHandler: CallEvent: null event");

    const EVENT_TYPE type = event->GetType();

    RecursiveLock guard(Mutex);
    // Declared after the lock, so the reference goes while the lock is still held
    const boost::intrusive_ptr<Event> held(event, false);

    _Deliver(EventRegistrations, type,
             [event](CallableObject* receiver) { return receiver->OnEvent(event); });
}

void EventHandler::CallEvent(GenericEvent* event) {
    if (!event)
        throw NULLPtr("EventHandler: CallEvent: null event");

    // A local copy of the name stays valid as the delivery's key even if the event or the index
    // entry changes.
    const std::string type = event->GetType();

    RecursiveLock guard(Mutex);
    // Adopts the caller's reference, so it is released even when a receiver throws.
    const boost::intrusive_ptr<GenericEvent> held(event, false);

    _Deliver(GenericRegistrations, type,
             [event](CallableObject* receiver) { return receiver->OnGenericEvent(event); });
}

void EventHandler::CallEvent(const boost::intrusive_ptr<Event>& event) {
    if (event)
        event->AddRef();
    CallEvent(event.get());
}

void EventHandler::CallEvent(const boost::intrusive_ptr<GenericEvent>& event) {
    // The added reference is the one the raw form takes over; a null pointer goes through and
    // throws there.
    if (event)
        event->AddRef();
    CallEvent(event.get());
}

template <class Key, class Call>
void EventHandler::_Deliver(RegistrationIndex<Key>& index, const Key& key, Call call) {
    // The walk remembers the serial of the last registration it called rather than a position,
    // and looks the key's list up again after every call: receivers may add and remove
    // registrations while they run, which moves positions and may drop the list, but leaves the
    // order of serials as it was
    const auto bySerial = [](uint64_t serial, const Registration& registration) {
        return serial < registration.Serial;
    };

    // Registrations made from now on have this serial or a later one
    const uint64_t begun = NextSerial;

    // Serials start at 1, so 0 stands before the oldest registration.
    uint64_t last = 0;
    while (true) {
        const auto found = index.find(key);
        if (found == index.end())
            return;
        RegistrationList& list = found->second;

        // With serials 3, 5 and 9 and last at 5, the search starts at 9. If begun is 8 and 9 is
        // marked FromNextDelivery, it is skipped and the walk ends; unmarked, it is called.
        const auto next = std::find_if(std::upper_bound(list.begin(), list.end(), last, bySerial),
                                       list.end(), [begun](const Registration& registration) {
                                           return !(registration.FromNextDelivery &&
                                                    registration.Serial >= begun);
                                       });
        if (next == list.end())
            return;

        // Saved before the call, since the receiver may change the list and leave next dangling.
        last = next->Serial;
        if (call(next->Receiver) != CallableObject::UNREGISTER_THIS)
            continue;

        // The receiver may already have removed the registration itself
        const auto held = index.find(key);
        if (held == index.end())
            continue;
        const auto called = std::lower_bound(held->second.begin(), held->second.end(), last,
                                             [](const Registration& registration, uint64_t serial) {
                                                 return registration.Serial < serial;
                                             });
        // If the receiver removed serial 5 itself, the search lands on 9; comparing serials keeps
        // that other registration from being erased.
        if (called != held->second.end() && called->Serial == last)
            held->second.erase(called);
        if (held->second.empty())
            index.erase(held);
    }
}

} // namespace Korvanesh
