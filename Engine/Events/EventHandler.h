#pragma once
#include "Common/ThreadSafe.h"
#include "Events/Event.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Korvanesh {

class CallableObject;

//! Delivers events to the receivers registered for them, in registration order. The handler
//! neither owns nor counts its receivers: a receiver removes its registrations before it dies.
//! Registrations are kept by event type and by generic name, so that a delivery finds its
//! receivers without passing over those of other events.
//!
//! Every operation holds the handler's recursive lock for its whole length, so the receivers of
//! one delivery run one after another on the delivering thread. A receiver may call back into the
//! handler: a registration it adds is reached by the running delivery when it matches (unless it
//! was made to start with the next delivery), and a registration it removes is not called after
//! that, without moving any other receiver out of its turn.
class EventHandler : public ThreadSafeRecursive {
public:
    EventHandler();
    ~EventHandler();

    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    //! Nothing to prepare; always true
    [[nodiscard]] bool Init();
    //! Drops every registration without telling the receivers
    void Release();

    //! Appends one registration; a receiver may be registered for the same type several times and
    //! is then called once per registration. With fromnextdelivery set, deliveries that are
    //! running when it is made pass over it.
    //! \returns false for a null receiver
    bool RegisterForEvent(CallableObject* receiver, EVENT_TYPE type, bool fromnextdelivery = false);
    //! As above for the generic events of the name (compared exactly)
    bool RegisterForEvent(CallableObject* receiver, const std::string& genericname,
                          bool fromnextdelivery = false);

    //! Removes the receiver's registrations for the type, or for every type when all is set
    void Unregister(CallableObject* receiver, EVENT_TYPE type, bool all = false);
    //! Removes the receiver's registrations for the generic name, or for every name when all is
    //! set
    void Unregister(CallableObject* receiver, const std::string& genericname, bool all = false);

    //! Calls OnEvent of every receiver registered for the event's type. A receiver that answers
    //! -1 loses the registration through which it was called. Takes over the caller's reference
    //! and releases it when the delivery is over.
    //! \exception NULLPtr for a null event
    void CallEvent(Event* event);
    //! As above with OnGenericEvent of the receivers of the event's type name
    void CallEvent(GenericEvent* event);
    //! As the forms above, without taking the caller's reference
    void CallEvent(const boost::intrusive_ptr<Event>& event);
    void CallEvent(const boost::intrusive_ptr<GenericEvent>& event);

private:
    //! A registration of a key; serials grow in registration order, so every list is sorted by
    //! them
    struct Registration {
        uint64_t Serial;
        CallableObject* Receiver;
        //! Not reached by deliveries that began before it was made
        bool FromNextDelivery;
    };

    using RegistrationList = std::vector<Registration>;
    //! The registrations of each key, oldest first; a key without registrations has no entry
    template <class Key>
    using RegistrationIndex = std::unordered_map<Key, RegistrationList>;

    //! Calls every registration of the key, from the oldest on, through call
    template <class Key, class Call>
    void _Deliver(RegistrationIndex<Key>& index, const Key& key, Call call);
    //! Removes the receiver's registrations of the key, or of every key when all is set
    template <class Key>
    static void _Unregister(RegistrationIndex<Key>& index, const CallableObject* receiver,
                            const Key& key, bool all);

    uint64_t NextSerial = 1;
    RegistrationIndex<EVENT_TYPE> EventRegistrations;
    RegistrationIndex<std::string> GenericRegistrations;
};

} // namespace Korvanesh
