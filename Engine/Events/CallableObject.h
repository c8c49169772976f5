#pragma once
#include "Events/Event.h"

#include <atomic>
#include <map>
#include <string>

namespace Korvanesh {

//! The script listener names of the events that objects register for with the event handler
inline const std::map<std::string, EVENT_TYPE> StandardListenerNames{
    {"OnListenUpdate", EVENT_TYPE_LISTENERVALUEUPDATED}, {"OnTick", EVENT_TYPE_TICK}};

//! The script listener names of the events that an object's owner delivers to it directly
inline const std::map<std::string, EVENT_TYPE> CommonListenerNames{
    {"OnInit", EVENT_TYPE_INIT},
    {"OnRelease", EVENT_TYPE_RELEASE},
    {"OnShow", EVENT_TYPE_SHOW},
    {"OnHide", EVENT_TYPE_HIDE}};

//! A receiver of events from the engine's EventHandler. A derived class calls
//! UnRegisterAllEvents before it is destroyed; destroying an object that is still registered
//! ends the process, as the handler would otherwise call a dead object.
class CallableObject {
public:
    CallableObject() = default;
    virtual ~CallableObject();

    CallableObject(const CallableObject&) = delete;
    CallableObject& operator=(const CallableObject&) = delete;

    //! The answer of OnEvent and OnGenericEvent that drops the registration the call came through
    static constexpr int UNREGISTER_THIS = -1;

    //! Called by the handler for every registration that matches the event's type
    //! \returns UNREGISTER_THIS to drop the registration the call came through; other values are
    //! ignored
    virtual int OnEvent(Event* event) = 0;
    //! As OnEvent for a generic event
    virtual int OnGenericEvent(GenericEvent* event) = 0;

    //! The event of a standard listener name, 0 when the name is not one
    static EVENT_TYPE ResolveStringToType(const std::string& listenername);
    //! The event of a common listener name, 0 when the name is not one
    static EVENT_TYPE GetCommonEventType(const std::string& listenername);
    //! The listener name of the event, standard names first; empty when it has none
    static std::string GetListenerNameFromType(EVENT_TYPE type);

protected:
    //! Registers with the engine's event handler; with fromnextdelivery set, deliveries that are
    //! running pass over the registration
    //! \returns false when there is no engine or it has no event handler
    bool RegisterForEvent(EVENT_TYPE type, bool fromnextdelivery = false);
    bool RegisterForEvent(const std::string& genericname, bool fromnextdelivery = false);

    //! Removes registrations for the type (every type when all is set); the object still counts
    //! as registered until UnRegisterAllEvents
    void UnRegister(EVENT_TYPE type, bool all);
    void UnRegister(const std::string& genericname, bool all);

    //! Removes every registration of this object
    void UnRegisterAllEvents();

private:
    std::atomic<bool> Registered{false};
};

} // namespace Korvanesh
