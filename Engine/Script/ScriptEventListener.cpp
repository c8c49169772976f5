/*
 * Passes engine events and delegate calls on to script functions. A delivery to an EventListener
 * first takes a reference to the listener, then its recursive lock, and then runs the matching
 * callback and hands the script's number back to the caller. Registration checks under the lock
 * that a matching callback exists and then goes through the base class. ScriptDelegateSlot takes
 * no lock and looks up the global executor for each call.
 */
#include "Script/ScriptEventListener.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Events/Event.h"

using namespace AngelScript;

namespace Korvanesh::Script {

// ------------------------------------ //
// EventListener
EventListener::EventListener(asIScriptFunction* onevent, asIScriptFunction* ongeneric)
    : EventCallback(onevent), GenericCallback(ongeneric) {
    if (!onevent && !ongeneric) {
        throw InvalidArgument(
            "At least on event or on generic listeners need to be provided, both are null");
    }
}

EventListener::~EventListener() {
    // The registrations go before the callbacks are reset, and the lock is not held during this
    // call into the base class.
    UnRegisterAllEvents();

    RecursiveLock guard(Mutex);
    EventCallback.Reset();
    GenericCallback.Reset();
}

bool EventListener::RegisterForEvent(EVENT_TYPE type) {
    {
        RecursiveLock guard(Mutex);
        if (!EventCallback)
            return false;
    }
    return CallableObject::RegisterForEvent(type, true);
}

bool EventListener::RegisterForEvent(const std::string& genericname) {
    {
        RecursiveLock guard(Mutex);
        if (!GenericCallback)
            return false;
    }
    return CallableObject::RegisterForEvent(genericname, true);
}

int EventListener::OnEvent(Event* event) {
    // A callback may drop the script's last handle to this listener
    if (!TryAddRef())
        return UNREGISTER_THIS;
    // Adopts the reference that TryAddRef took, as false adds no second one. It is declared before
    // the lock guard, so the mutex is unlocked before this reference goes, even when it is the
    // last one.
    const boost::intrusive_ptr<EventListener> keep(this, false);

    RecursiveLock guard(Mutex);
    if (!EventCallback)
        return UNREGISTER_THIS;

    ScriptRunningSetup setup;
    const auto result = EventCallback.Run<int>(setup, event);
    if (result.Status != SCRIPT_CALL_STATUS::Success) {
        Logger::Log().Error("ScriptEventListener: failed to call OnEventScript callback");
        // A failed call gives 0 and not UNREGISTER_THIS, so one script exception does not cost the
        // listener its registration.
        return 0;
    }
    return result.Value;
}

int EventListener::OnGenericEvent(GenericEvent* event) {
    if (!TryAddRef())
        return UNREGISTER_THIS;
    const boost::intrusive_ptr<EventListener> keep(this, false);

    RecursiveLock guard(Mutex);
    if (!GenericCallback)
        return UNREGISTER_THIS;

    ScriptRunningSetup setup;
    const auto result = GenericCallback.Run<int>(setup, event);
    if (result.Status != SCRIPT_CALL_STATUS::Success) {
        Logger::Log().Error("ScriptEventListener: failed to call OnGenericScript callback");
        return 0;
    }
    return result.Value;
}

// ------------------------------------ //
// ScriptDelegateSlot
ScriptDelegateSlot::ScriptDelegateSlot(asIScriptFunction* callback) : Callback(callback) {}

ScriptDelegateSlot::~ScriptDelegateSlot() {
    Callback->Release();
}

void ScriptDelegateSlot::OnCalled(const boost::intrusive_ptr<NamedVars>& values) {
    ScriptExecutor* executor = ScriptExecutor::Get();
    ScriptRunningSetup setup;
    if (!executor || executor->RunScript<void>(Callback, nullptr, setup, values.get()).Status !=
                         SCRIPT_CALL_STATUS::Success) {
        Logger::Log().Warning("ScriptDelegateSlot: failed to call callback");
    }
}

} // namespace Korvanesh::Script
