#pragma once
#include "Events/CallableObject.h"

#include <boost/intrusive_ptr.hpp>

#include <functional>
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! An event receiver that writes its name to a shared call list on every event and answers what
//! its reaction returns (0 without one)
class RecordingReceiver : public CallableObject {
public:
    RecordingReceiver(const std::string& name, std::vector<std::string>& calls)
        : Name(name), Calls(calls) {}
    ~RecordingReceiver() override { UnRegisterAllEvents(); }

    using CallableObject::RegisterForEvent;
    using CallableObject::UnRegister;
    using CallableObject::UnRegisterAllEvents;

    int OnEvent(Event* event) override {
        if (KeepEvents)
            LastEvent = event;
        return _Record();
    }

    int OnGenericEvent(GenericEvent* event) override {
        if (KeepEvents)
            LastGeneric = event;
        return _Record();
    }

    const std::string Name;
    //! Runs after the call was recorded; its result is the receiver's answer
    std::function<int()> Reaction;
    //! Keep a reference to the last event of each kind
    bool KeepEvents = false;
    boost::intrusive_ptr<Event> LastEvent;
    boost::intrusive_ptr<GenericEvent> LastGeneric;

private:
    int _Record() {
        Calls.push_back(Name);
        return Reaction ? Reaction() : 0;
    }

    std::vector<std::string>& Calls;
};

} // namespace Korvanesh::Test
