/*
 * Connects an object to the process's event handler and translates between listener names and
 * event types. Registered is set by the first attempt that finds a handler and cleared only by
 * UnRegisterAllEvents, which has to run before the destructor.
 */
#include "Events/CallableObject.h"

#include "Common/Define.h"
#include "Common/Services.h"
#include "Events/EventHandler.h"

namespace Korvanesh {
namespace {

// An unknown name gives the value-initialized type, not an error.
EVENT_TYPE Lookup(const std::map<std::string, EVENT_TYPE>& table, const std::string& name) {
    const auto found = table.find(name);
    return found == table.end() ? EVENT_TYPE{} : found->second;
}

//! The process's event handler, null when there is none
EventHandler* EngineEventHandler() {
    return Services::Get<EventHandler>();
}

} // namespace

CallableObject::~CallableObject() {
    KORVANESH_ASSERT(!Registered,
                     "Callable object derived class hasn't called UnRegisterAllEvents");
}

EVENT_TYPE CallableObject::ResolveStringToType(const std::string& listenername) {
    return Lookup(StandardListenerNames, listenername);
}

EVENT_TYPE CallableObject::GetCommonEventType(const std::string& listenername) {
    return Lookup(CommonListenerNames, listenername);
}

// The standard table is searched first, and within a table the alphabetically first name wins when
// several share a type. An unlisted type gives an empty string.
std::string CallableObject::GetListenerNameFromType(EVENT_TYPE type) {
    for (const auto* table : {&StandardListenerNames, &CommonListenerNames}) {
        for (const auto& [name, value] : *table) {
            if (value == type)
                return name;
        }
    }
    return {};
}

bool CallableObject::RegisterForEvent(EVENT_TYPE type, bool fromnextdelivery) {
    EventHandler* handler = EngineEventHandler();
    if (!handler)
        return false;

    // Set before the handler answers, so even a refused registration requires UnRegisterAllEvents.
    Registered = true;
    return handler->RegisterForEvent(this, type, fromnextdelivery);
}

bool CallableObject::RegisterForEvent(const std::string& genericname, bool fromnextdelivery) {
    EventHandler* handler = EngineEventHandler();
    if (!handler)
        return false;

    Registered = true;
    return handler->RegisterForEvent(this, genericname, fromnextdelivery);
}

// Leaves Registered set, even when this was the last registration.
void CallableObject::UnRegister(EVENT_TYPE type, bool all) {
    if (EventHandler* handler = EngineEventHandler())
        handler->Unregister(this, type, all);
}

void CallableObject::UnRegister(const std::string& genericname, bool all) {
    if (EventHandler* handler = EngineEventHandler())
        handler->Unregister(this, genericname, all);
}

// Typed and generic registrations are removed by separate calls. The flag is cleared without a
// handler too, so an object that outlives the handler can still be destroyed.
void CallableObject::UnRegisterAllEvents() {
    if (EventHandler* handler = EngineEventHandler()) {
        handler->Unregister(this, EVENT_TYPE{}, true);
        handler->Unregister(this, std::string(), true);
    }
    Registered = false;
}

} // namespace Korvanesh
