/*
 * Passes engine events on to the listener functions of a script module. Registration turns
 * listener data into event subscriptions; both event handlers and the update hook then end in one
 * shared call, which finds the function by name and runs it. When the script, its module or the
 * listener is gone, the answer is UNREGISTER_THIS.
 */
#include "Script/EventableScriptObject.h"

#include "Common/Logger.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"

namespace Korvanesh {

EventableScriptObject::EventableScriptObject(std::shared_ptr<ScriptScript> script)
    : Script(std::move(script)) {}

EventableScriptObject::~EventableScriptObject() = default;

void EventableScriptObject::RegisterStandardScriptEvents(
    const std::vector<std::shared_ptr<ValidListenerData>>& data) {
    for (const auto& listener : data) {
        // A generic type name takes precedence, and the listener name is then not looked at.
        if (listener->GenericTypeName && !listener->GenericTypeName->empty()) {
            RegisterForEvent(*listener->GenericTypeName);
            continue;
        }

        // A name that resolves to the zero event type is skipped without a message.
        const EVENT_TYPE type = ResolveStringToType(listener->ListenerName);
        if (type != EVENT_TYPE{})
            RegisterForEvent(type);
    }
}

int EventableScriptObject::OnEvent(Event* event) {
    return _CallScriptListener(event, nullptr);
}

int EventableScriptObject::OnGenericEvent(GenericEvent* event) {
    return _CallScriptListener(nullptr, event);
}

bool EventableScriptObject::OnUpdate(const std::shared_ptr<NamedVariableList>& updated) {
    AutoUpdateableObject::OnUpdate(updated);

    // The false makes the pointer take over the reference the new event starts with, instead of
    // adding one that nobody would release.
    const boost::intrusive_ptr<Event> event(new Event(EVENT_TYPE_LISTENERVALUEUPDATED, nullptr),
                                            false);
    OnEvent(event.get());
    return true;
}

// Exactly one of the two events is expected: generic is dereferenced whenever event is null.
int EventableScriptObject::_CallScriptListener(Event* event, GenericEvent* generic) {
    if (!Script)
        return UNREGISTER_THIS;

    // Kept for the call, so that the module cannot go away while its function runs
    const std::shared_ptr<ScriptModule> module = Script->GetModuleSafe();
    if (!module)
        return UNREGISTER_THIS;

    ScriptRunningSetup setup;

    if (event) {
        const std::string listener = GetListenerNameFromType(event->GetType());
        if (!module->DoesListenersContainSpecificListener(listener))
            return UNREGISTER_THIS;
        setup.EntryFunction = module->GetListeningFunctionName(listener);
    } else {
        const std::string type = generic->GetType();
        if (!module->DoesListenersContainSpecificListener("", &type))
            return UNREGISTER_THIS;
        setup.EntryFunction = module->GetListeningFunctionName("", &type);
    }

    const ScriptCallResult<int> result = _DoCallWithParams(setup, event, generic);
    if (result.Status == SCRIPT_CALL_STATUS::Success)
        return result.Value;

    // A failed run is logged and answered with 0, not with UNREGISTER_THIS as for a missing
    // listener.
    Logger::Log().Warning("EventableScriptObject: failed to run script listener");
    return 0;
}

} // namespace Korvanesh
