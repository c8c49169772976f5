#pragma once
// Event receivers and delegate slots whose handlers are script functions
#include "Common/ReferenceCounted.h"
#include "Common/ThreadSafe.h"
#include "Events/CallableObject.h"
#include "Events/Delegate.h"
#include "Script/NonOwningScriptCallback.h"

namespace Korvanesh::Script {

//! Receives engine events and generic events for a script. Scripts keep it alive through their
//! handles; the event handler holds no reference, and the last handle going away unregisters it.
//!
//! The lock is held while a callback runs, and it is recursive, so a callback may register the
//! listener that runs it. Registrations made by a script start with the next delivery, so a
//! callback that registers its own listener again is not called again for the event it handles.
class EventListener : public ReferenceCounted, public CallableObject, public ThreadSafeRecursive {
public:
    //! Takes over the references to both functions (either may be null)
    //! \exception InvalidArgument when both are null; the functions are released
    EventListener(asIScriptFunction* onevent, asIScriptFunction* ongeneric);
    ~EventListener() override;

    //! Registers for the engine event type
    //! \returns false when the listener has no event callback or there is no event handler
    bool RegisterForEvent(EVENT_TYPE type);
    //! Registers for the generic events of the name
    //! \returns false when the listener has no generic-event callback or there is no event
    //! handler
    bool RegisterForEvent(const std::string& genericname);

    //! Runs the event callback. -1 when the callback is gone (dropping the registration), else
    //! what the script returned, or 0 (logged) when the call failed.
    int OnEvent(Event* event) override;
    //! As OnEvent with the generic-event callback
    int OnGenericEvent(GenericEvent* event) override;

private:
    NonOwningScriptCallback EventCallback;
    NonOwningScriptCallback GenericCallback;
};

//! A delegate slot running a script function with the call's values. It holds the function (and
//! for a method, its object) for as long as the delegate keeps the slot.
class ScriptDelegateSlot : public BaseDelegateSlot {
public:
    //! Takes over the reference to the function, which must not be null
    explicit ScriptDelegateSlot(asIScriptFunction* callback);
    ~ScriptDelegateSlot() override;

    //! Runs the function; a failed call is logged as a warning
    void OnCalled(const boost::intrusive_ptr<NamedVars>& values) override;

private:
    asIScriptFunction* const Callback;
};

} // namespace Korvanesh::Script
