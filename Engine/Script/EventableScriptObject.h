#pragma once
#include "Configuration/AutoUpdateableObject.h"
#include "Events/CallableObject.h"

#include <memory>
#include <vector>

namespace Korvanesh {

class ScriptRunningSetup;
class ScriptScript;
struct ValidListenerData;

template <class ReturnT>
struct ScriptCallResult;

//! An object backed by a script: it registers for the events that the listener metadata of its
//! script's module names and answers each event by running the matching script function. A
//! change of a data-store value that it monitors reaches the script's "OnListenUpdate" listener.
//!
//! A derived class runs the script functions (_DoCallWithParams) and removes the registrations
//! (UnRegisterAllEvents) in its own destructor.
class EventableScriptObject : public AutoUpdateableObject, public CallableObject {
public:
    //! The script may be empty
    explicit EventableScriptObject(std::shared_ptr<ScriptScript> script);
    ~EventableScriptObject() override;

    //! Registers for the generic type of every generic listener and for the event of every
    //! listener with a standard listener name ("OnTick", "OnListenUpdate"). Events of the other
    //! names are delivered by the owner itself.
    void RegisterStandardScriptEvents(const std::vector<std::shared_ptr<ValidListenerData>>& data);

    int OnEvent(Event* event) override;
    int OnGenericEvent(GenericEvent* event) override;

    //! Keeps the value, then runs the script's "OnListenUpdate" listener directly
    bool OnUpdate(const std::shared_ptr<NamedVariableList>& updated) override;

protected:
    //! Runs the script function that listens to the event (exactly one of the two is set)
    //! \returns UNREGISTER_THIS when the script or its listener is missing, so that the event
    //! handler drops the registration; 0 when the function could not be run; else what the function
    //! returned
    virtual int _CallScriptListener(Event* event, GenericEvent* generic);

    //! Runs the setup's entry function with arguments made from the event
    virtual ScriptCallResult<int> _DoCallWithParams(ScriptRunningSetup& setup, Event* event,
                                                    GenericEvent* generic) = 0;

    std::shared_ptr<ScriptScript> Script;
};

} // namespace Korvanesh
