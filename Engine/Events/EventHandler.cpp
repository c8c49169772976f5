#include "Events/EventHandler.h"

#include "Common/Exceptions.h"
#include "Events/CallableObject.h"

#include <algorithm>

namespace Korvanesh {

EventHandler::EventHandler() = default;

EventHandler::~EventHandler() = default;

bool EventHandler::Init() {
    return true;
}

void EventHandler::Release() {
    RecursiveLock guard(Mutex);
    EventRegistrations.clear();
    GenericRegistrations.clear();
}

// ------------------------------------ //
// Registrations

bool EventHandler::RegisterForEvent(CallableObject* receiver, EVENT_TYPE type,
                                    bool fromnextdelivery) {
    if (!receiver)
        return false;

    RecursiveLock guard(Mutex);
    EventRegistrations.push_back({NextSerial++, type, receiver, fromnextdelivery});
    return true;
}

bool EventHandler::RegisterForEvent(CallableObject* receiver, const std::string& genericname,
                                    bool fromnextdelivery) {
    if (!receiver)
        return false;

    RecursiveLock guard(Mutex);
    GenericRegistrations.push_back({NextSerial++, genericname, receiver, fromnextdelivery});
    return true;
}

void EventHandler::Unregister(CallableObject* receiver, EVENT_TYPE type, bool all) {
    RecursiveLock guard(Mutex);
    std::erase_if(EventRegistrations, [&](const Registration<EVENT_TYPE>& registration) {
        return registration.Receiver == receiver && (all || registration.Type == type);
    });
}

void EventHandler::Unregister(CallableObject* receiver, const std::string& genericname, bool all) {
    RecursiveLock guard(Mutex);
    std::erase_if(GenericRegistrations, [&](const Registration<std::string>& registration) {
        return registration.Receiver == receiver && (all || registration.Type == genericname);
    });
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

    const std::string type = event->GetType();

    RecursiveLock guard(Mutex);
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
    if (event)
        event->AddRef();
    CallEvent(event.get());
}

template <class Key, class Call>
void EventHandler::_Deliver(RegistrationList<Key>& list, const Key& key, Call call) {
    // The walk remembers the serial of the last registration it called rather than a position:
    // receivers may add and remove registrations while they run, which moves positions but
    // leaves the order of serials as it was
    const auto bySerial = [](uint64_t serial, const Registration<Key>& registration) {
        return serial < registration.Serial;
    };

    // Registrations made from now on have this serial or a later one
    const uint64_t begun = NextSerial;

    uint64_t last = 0;
    while (true) {
        const auto next =
            std::find_if(std::upper_bound(list.begin(), list.end(), last, bySerial), list.end(),
                         [&key, begun](const Registration<Key>& registration) {
                             return registration.Type == key && !(registration.FromNextDelivery &&
                                                                  registration.Serial >= begun);
                         });
        if (next == list.end())
            return;

        last = next->Serial;
        if (call(next->Receiver) != CallableObject::UNREGISTER_THIS)
            continue;

        // The receiver may already have removed the registration itself
        const auto called =
            std::lower_bound(list.begin(), list.end(), last,
                             [](const Registration<Key>& registration, uint64_t serial) {
                                 return registration.Serial < serial;
                             });
        if (called != list.end() && called->Serial == last)
            list.erase(called);
    }
}

} // namespace Korvanesh
