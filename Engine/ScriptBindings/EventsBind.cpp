// The script types of events and delegates
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Events/Delegate.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptEventListener.h"
#include "ScriptBindings/CommonEngineBind.h"

#include <angelscript.h>

#include <boost/intrusive_ptr.hpp>

#include <string>

using namespace AngelScript;

namespace Korvanesh {
namespace {

// When the constructor throws an Exception, the reason is logged and the script gets a null
// handle. An exception of another type is not caught here.
Event* EventFactory(EVENT_TYPE type) {
    try {
        return new Event(type, nullptr);
    } catch (const Exception& e) {
        Logger::Log().Error("Failed to construct Event for script, exception: ");
        e.PrintToLog();
        return nullptr;
    }
}

GenericEvent* GenericEventFactory(const std::string& type) {
    return new GenericEvent(type);
}

Script::EventListener* EventListenerFactory(asIScriptFunction* onevent,
                                            asIScriptFunction* ongeneric) {
    try {
        // The listener takes over the references to both functions, so nothing is released here on
        // either path.
        return new Script::EventListener(onevent, ongeneric);
    } catch (const Exception& e) {
        // The listener released both functions as it went away
        Logger::Log().Error("Failed to construct Script::EventListener, exception: ");
        e.PrintToLog();
        return nullptr;
    }
}

void DelegateRegisterProxy(Delegate* self, asIScriptFunction* callback) {
    // A null callback is dropped without an error or a log entry, and no slot is made for it.
    if (!callback)
        return;
    // Passing false adopts the reference that a new slot starts with. Adding one more would keep
    // the slot alive after the delegate lets go of it.
    self->Register(
        boost::intrusive_ptr<BaseDelegateSlot>(new Script::ScriptDelegateSlot(callback), false));
}

} // namespace

// Event and GenericEvent come before the handler and the listener's funcdefs, whose declarations
// name them. NamedVars must be registered before this runs, because GetNamedVars returns a handle
// to it.
bool BindEvents(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(
        BindEnum(engine, "EVENT_TYPE",
                 {{"EVENT_TYPE_SHOW", EVENT_TYPE_SHOW},
                  {"EVENT_TYPE_HIDE", EVENT_TYPE_HIDE},
                  {"EVENT_TYPE_TICK", EVENT_TYPE_TICK},
                  {"EVENT_TYPE_LISTENERVALUEUPDATED", EVENT_TYPE_LISTENERVALUEUPDATED}}));

    ClassBinder<Event> event(engine, "Event", asOBJ_REF);
    event.ReferenceCounting();
    event.Factory("Event@ f(EVENT_TYPE type)", asFUNCTION(EventFactory), asCALL_CDECL);
    if (!event.Done())
        return false;

    ClassBinder<GenericEvent> generic(engine, "GenericEvent", asOBJ_REF);
    generic.ReferenceCounting();
    generic.Factory("GenericEvent@ f(const string &in typename)",
                    KORVANESH_GENERIC(GenericEventFactory));
    // The script releases the handle it receives, so the native bound here has to return one that
    // carries its own reference.
    generic.Method<&GenericEvent::GetNamedVarsRefCounted>("NamedVars@ GetNamedVars()");
    generic.Method("string GetType() const", KORVANESH_GENERIC(&GenericEvent::GetType));
    if (!generic.Done())
        return false;

    ClassBinder<EventHandler> handler(engine, "EventHandler", asOBJ_REF | asOBJ_NOHANDLE);
    // Only the overload for GenericEvent is bound, so scripts can't pass a plain Event to the
    // handler.
    handler.Method("void CallEvent(GenericEvent@ event)",
                   asMETHODPR(EventHandler, CallEvent, (GenericEvent*), void), asCALL_THISCALL);
    if (!handler.Done())
        return false;

    ClassBinder<Script::EventListener> listener(engine, "EventListener", asOBJ_REF);
    listener.ReferenceCounting();
    if (!listener.Done())
        return false;
    // Both funcdefs have to stand before the factory, whose declaration names them as its
    // parameter types.
    KORVANESH_BIND(engine->RegisterFuncdef("int OnEventCallback(Event@ event)"));
    KORVANESH_BIND(engine->RegisterFuncdef("int OnGenericEventCallback(GenericEvent@ event)"));
    listener.Factory(
        "EventListener@ f(OnEventCallback@ onevent, OnGenericEventCallback@ ongeneric)",
        asFUNCTION(EventListenerFactory), asCALL_CDECL);
    listener.Method("bool RegisterForEvent(EVENT_TYPE type)",
                    asMETHODPR(Script::EventListener, RegisterForEvent, (EVENT_TYPE), bool),
                    asCALL_THISCALL);
    // Scripts choose the overload by argument: an EVENT_TYPE value goes to the one above, a string
    // to this one.
    listener.Method(
        "bool RegisterForEvent(const string &in name)",
        KORVANESH_GENERIC(static_cast<bool (Script::EventListener::*)(const std::string&)>(
            &Script::EventListener::RegisterForEvent)));
    return listener.Done();
}

// No factory is bound, so scripts work with delegates they are handed and can't make one. The
// funcdef needs NamedVars registered first, and Register in turn needs the funcdef.
bool BindDelegate(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterFuncdef("void DelegateCallbackFunc(NamedVars@ values)"));
    ClassBinder<Delegate> delegate(engine, "Delegate", asOBJ_REF);
    delegate.ReferenceCounting();
    delegate.Method("void Call(NamedVars@ values) const",
                    asMETHODPR(Delegate, Call, (NamedVars*) const, void), asCALL_THISCALL);
    delegate.Method("void Register(DelegateCallbackFunc@ callback)",
                    asFUNCTION(DelegateRegisterProxy), asCALL_CDECL_OBJFIRST);
    return delegate.Done();
}

} // namespace Korvanesh
