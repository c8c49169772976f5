/*
 * Registers with AngelScript the types, functions and constants that give scripts named values,
 * events, delegates, logging and assertions. BindEngineCommon runs the sub-binders first, because
 * events and delegates use types that BindNamedVars has to register before them, and a failed
 * registration ends the whole chain with false. The small functions in the unnamed namespace adapt
 * native classes to the signatures declared to scripts, and the factories among them hand the new
 * object's first reference to the script. Calls that pass strings go through generic adapters,
 * while calls that pass only pointers, enums or bools are mostly bound natively. The script string
 * type has to be registered before these binders run.
 */
#include "Script/Bindings/CommonEngineBind.h"

#include "Application/Application.h"
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Define.h"
#include "Engine.h"
#include "Events/Delegate.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "Exceptions.h"
#include "Logger.h"
#include "Script/Bindings/GenericNatives.h"
#include "Script/ScriptEventListener.h"
#include "Script/ScriptExecutor.h"

#include <angelscript.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <string>

using namespace AngelScript;

namespace Korvanesh {
namespace {

// ------------------------------------ //
// Values that scripts read through their addresses for the whole process

const float ScriptPi = 3.14159265358979323846f;
// Far below the spacing of floats near 1 (about 1.2e-7), so 1 + EPSILON is still 1 in float; it
// can only tell apart values close to zero.
const float ScriptEpsilon = 1e-8f;
// About 0.0174533, so 90 degrees times this gives about 1.5708. ScriptPi has to stay above the two
// factors, which are computed from it.
const float ScriptDegreesToRadians = ScriptPi / 180.f;
const float ScriptRadiansToDegrees = 180.f / ScriptPi;
// A copy with an address of its own, typed int to match the "const int" that scripts are told to
// read.
const int ScriptTickSpeed = Engine::TICKSPEED;
const uint8_t ScriptDefaultRenderQueue = 50;

// Takes a reference so that T is deduced from the variable itself and the address is the
// variable's own. Pass only objects that outlive the script engine: a literal would bind to a
// temporary, and the engine would keep a dangling address.
template <class T>
void* PropertyAddress(const T& value) {
    // Registered as const, so scripts can't write through it
    return const_cast<T*>(&value);
}

// ------------------------------------ //
// Named values

NamedVars* NamedVarsFactory() {
    // Returned without an AddRef: the reference a new object starts with is the one the script
    // takes over and later releases. The other factories here follow the same rule.
    return new NamedVars();
}

// Wraps the value in a typed DataBlock and gives that a name. T fixes the stored type, so the
// overload a script picks decides what the block holds: 5 selects the int factory and 5.0f the
// float one.
template <class T>
ScriptSafeVariableBlock* ScriptSafeVariableBlockFactory(const std::string& blockname, T value) {
    return new ScriptSafeVariableBlock(new DataBlock<T>(value), blockname);
}

// AngelScript's int8 arrives as int8_t, which in C++ is usually a different type from char. The
// value is stored as char so that it matches the int8 conversion, which is bound to
// ConvertBlock<char>.
ScriptSafeVariableBlock* ScriptSafeVariableBlockFactoryInt8(const std::string& blockname,
                                                            int8_t value) {
    return ScriptSafeVariableBlockFactory<char>(blockname, static_cast<char>(value));
}

// Takes the value by const reference, as the script declaration does; the template itself takes T
// by value, so instantiating it directly would not match "const string &in value".
ScriptSafeVariableBlock* ScriptSafeVariableBlockFactoryString(const std::string& blockname,
                                                              const std::string& value) {
    return ScriptSafeVariableBlockFactory<std::string>(blockname, value);
}

//! The value converted for an implicit conversion in a script. A value without that conversion
//! raises a script exception instead of reaching the conversion, which would end the process.
template <class T>
T ConvertBlock(const ScriptSafeVariableBlock* block) {
    if (!block->IsConvertibleTo<T>()) {
        throw InvalidType("ScriptSafeVariableBlock \"" + block->GetName() +
                          "\" has no conversion to the requested type");
    }
    return block->ConvertToValue<T>();
}

// ------------------------------------ //
// Events

Event* EventFactory(EVENT_TYPE type) {
    // A C++ exception from the constructor stops here: it is logged, and the script receives a
    // null handle in place of the event. Only exceptions derived from Exception are caught.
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

// Both parameters are declared to scripts as plain handles, so each function that is passed
// arrives with a reference this side must release. The listener takes over both, and for that
// reason nothing is released here, not even when construction fails.
Script::EventListener* EventListenerFactory(asIScriptFunction* onevent,
                                            asIScriptFunction* ongeneric) {
    try {
        return new Script::EventListener(onevent, ongeneric);
    } catch (const Exception& e) {
        // The listener released both functions as it went away
        Logger::Log().Error("Failed to construct Script::EventListener, exception: ");
        e.PrintToLog();
        return nullptr;
    }
}

// ------------------------------------ //
// Delegates

void DelegateRegisterProxy(Delegate* self, asIScriptFunction* callback) {
    // A script may pass null for the handle; there is then no reference to give back and nothing
    // to register.
    if (!callback)
        return;
    // The false tells intrusive_ptr to adopt the reference the new slot already has. With the
    // default of true the count would be one too high and the slot would never be freed.
    self->Register(boost::intrusive_ptr<BaseDelegateSlot>(new Script::ScriptDelegateSlot(callback),
                                                          false));
}

// ------------------------------------ //
// Global functions

std::string GetKorvaneshVersion() {
    return KORVANESH_VERSION;
}

void LogWrite(const std::string& message) {
    Logger::Log().Write(message);
}

void LogInfo(const std::string& message) {
    Logger::Log().Info(message);
}

void LogWarning(const std::string& message) {
    Logger::Log().Warning(message);
}

void LogError(const std::string& message) {
    Logger::Log().Error(message);
}

// False also while no Engine exists, so a script that asks early is told there is no graphical
// mode instead of causing a null access.
bool IsInGraphicalMode() {
    const Engine* engine = Engine::Get();
    return engine && !engine->GetNoGui();
}

} // namespace

void AngelScriptAssertWrapper(asIScriptGeneric* generic) {
    // A script bool is passed as one byte. Any value other than zero means the assertion held, and
    // the call ends without touching the message.
    if (generic->GetArgByte(0) != 0)
        return;

    std::string message = "No message specified in assert() call";
    // One native function serves both script overloads, and the argument count tells them apart:
    // assert(x) has one argument and keeps the default text, assert(x, "bad size") has two. The
    // type id is compared first because the read below treats the argument as a string.
    if (generic->GetArgCount() > 1) {
        if (generic->GetArgTypeId(1) != generic->GetEngine()->GetTypeIdByDecl("string")) {
            AssertionFailed("AngelScriptAssertWrapper got invalid type of message object in "
                            "generic call",
                            __FILE__, __LINE__);
        }
        message = GenericDetail::Argument<const std::string&>(generic, 1).Get();
    }

    Logger::Log().Write("[SCRIPT] [ASSERT] FAILED. Message: " + message);

    // SetException only marks the context; the script stops once this function has returned to it.
    // With the message "bad size" the exception text is "Assertion failed: bad size".
    if (asIScriptContext* context = asGetActiveContext()) {
        context->SetException(("Assertion failed: " + message).c_str());
        return;
    }

    // Without an active context there is no script to raise the exception in, so the application
    // is asked to close instead, provided that one exists.
    Logger::Log().Error("Assertion couldn't retrieve active context");
    if (KorvaneshApplication* application = KorvaneshApplication::Get())
        application->MarkAsClosing();
}

void PrintASCallStack() {
    // While a script calls a native function, the active context is the one running that script,
    // so the stack printed is the caller's.
    asIScriptContext* context = asGetActiveContext();
    if (!context) {
        Logger::Log().Error("PrintASCallStack couldn't retrieve active context");
        return;
    }
    ScriptExecutor::PrintCallstack(context, Logger::Log());
}

// ------------------------------------ //
// Binders

//! The reference behaviours of a counted type, registered right after the type
template <class T>
bool BindReferenceBehaviours(asIScriptEngine* engine, const char* type) {
    // The type name must already be registered in the engine. The casts in asMETHODPR select the
    // const overloads returning void, so T has to offer AddRef and Release in exactly that form.
    KORVANESH_BIND(engine->RegisterObjectBehaviour(type, asBEHAVE_ADDREF, "void f()",
                                                   asMETHODPR(T, AddRef, () const, void),
                                                   asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(type, asBEHAVE_RELEASE, "void f()",
                                                   asMETHODPR(T, Release, () const, void),
                                                   asCALL_THISCALL));
    return true;
}

// The type comes first, then its reference behaviours, then the factories and methods, since each
// later step names the type. A failure part way returns false but does not undo what was already
// registered.
bool BindScriptSafeVariableBlock(asIScriptEngine* engine) {
    const char* type = "ScriptSafeVariableBlock";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<ScriptSafeVariableBlock>(engine, type));

    // The six factories differ only in the type of the second parameter, by which AngelScript
    // chooses among them. Each declaration has to agree with the native signature it is paired
    // with.
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY,
        "ScriptSafeVariableBlock@ f(const string &in blockname, const string &in value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactoryString)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY, "ScriptSafeVariableBlock@ f(const string &in blockname, float value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<float>)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY, "ScriptSafeVariableBlock@ f(const string &in blockname, int value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<int>)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY,
        "ScriptSafeVariableBlock@ f(const string &in blockname, double value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<double>)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY, "ScriptSafeVariableBlock@ f(const string &in blockname, int8 value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactoryInt8)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_FACTORY, "ScriptSafeVariableBlock@ f(const string &in blockname, bool value)",
        KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<bool>)));

    // AngelScript allows opImplConv to be overloaded by return type alone and picks one by the
    // type the script needs: "int x = block;" runs ConvertBlock<int>. The block comes in as the
    // first argument because ConvertBlock is a free function and not a method.
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "string opImplConv() const", KORVANESH_GENERIC_OBJFIRST(ConvertBlock<std::string>)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "int opImplConv() const",
                                                KORVANESH_GENERIC_OBJFIRST(ConvertBlock<int>)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "int8 opImplConv() const",
                                                KORVANESH_GENERIC_OBJFIRST(ConvertBlock<char>)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "float opImplConv() const",
                                                KORVANESH_GENERIC_OBJFIRST(ConvertBlock<float>)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "double opImplConv() const",
                                                KORVANESH_GENERIC_OBJFIRST(ConvertBlock<double>)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "bool opImplConv() const",
                                                KORVANESH_GENERIC_OBJFIRST(ConvertBlock<bool>)));

    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "bool IsValidType()", asMETHOD(ScriptSafeVariableBlock, IsValidType),
        asCALL_THISCALL));
    return true;
}

bool BindNamedVars(asIScriptEngine* engine) {
    const char* type = "NamedVars";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<NamedVars>(engine, type));

    // Has to run before the methods below, whose declarations mention ScriptSafeVariableBlock@;
    // AngelScript rejects a declaration with an unknown type.
    KORVANESH_BIND_ALL(BindScriptSafeVariableBlock(engine));

    KORVANESH_BIND(engine->RegisterObjectBehaviour(type, asBEHAVE_FACTORY, "NamedVars@ f()",
                                                   asFUNCTION(NamedVarsFactory), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "ScriptSafeVariableBlock@ GetSingleValueByName(const string &in name)",
        KORVANESH_GENERIC(&NamedVars::GetSingleValueByName)));
    // A plain handle parameter gives the native side a reference of its own, so AddValue is
    // responsible for releasing or keeping the one it receives.
    KORVANESH_BIND(engine->RegisterObjectMethod(type,
                                                "bool AddValue(ScriptSafeVariableBlock@ value)",
                                                asMETHOD(NamedVars, AddValue), asCALL_THISCALL));
    // A script may leave out lineprefix. AngelScript then supplies the declared default, so the
    // native method still receives its argument.
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "string Serialize(const string &in lineprefix = \"\") const",
        KORVANESH_GENERIC(&NamedVars::Serialize)));
    return true;
}

bool BindEvents(asIScriptEngine* engine) {
    // The enum has to exist before its values and before the Event factory that takes it. Scripts
    // can use only the names listed here, so a further native event type needs a line of its own.
    KORVANESH_BIND(engine->RegisterEnum("EVENT_TYPE"));
    KORVANESH_BIND(engine->RegisterEnumValue("EVENT_TYPE", "EVENT_TYPE_SHOW", EVENT_TYPE_SHOW));
    KORVANESH_BIND(engine->RegisterEnumValue("EVENT_TYPE", "EVENT_TYPE_HIDE", EVENT_TYPE_HIDE));
    KORVANESH_BIND(engine->RegisterEnumValue("EVENT_TYPE", "EVENT_TYPE_TICK", EVENT_TYPE_TICK));
    KORVANESH_BIND(engine->RegisterEnumValue("EVENT_TYPE", "EVENT_TYPE_LISTENERVALUEUPDATED",
                                             EVENT_TYPE_LISTENERVALUEUPDATED));

    KORVANESH_BIND(engine->RegisterObjectType("Event", 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<Event>(engine, "Event"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Event", asBEHAVE_FACTORY,
                                                   "Event@ f(EVENT_TYPE type)",
                                                   asFUNCTION(EventFactory), asCALL_CDECL));

    KORVANESH_BIND(engine->RegisterObjectType("GenericEvent", 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<GenericEvent>(engine, "GenericEvent"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("GenericEvent", asBEHAVE_FACTORY,
                                                   "GenericEvent@ f(const string &in typename)",
                                                   KORVANESH_GENERIC(GenericEventFactory)));
    // The script releases the handle it gets back, so the method bound here must return a pointer
    // that already carries a reference for it.
    KORVANESH_BIND(engine->RegisterObjectMethod("GenericEvent", "NamedVars@ GetNamedVars()",
                                                asMETHOD(GenericEvent, GetNamedVarsRefCounted),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("GenericEvent", "string GetType() const",
                                                KORVANESH_GENERIC(&GenericEvent::GetType)));

    // asOBJ_NOHANDLE keeps scripts from storing handles to the handler, which is why this type has
    // no AddRef, Release or factory. Scripts can only use an instance the application exposes to
    // them.
    KORVANESH_BIND(engine->RegisterObjectType("EventHandler", 0, asOBJ_REF | asOBJ_NOHANDLE));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "EventHandler", "void CallEvent(GenericEvent@ event)",
        asMETHODPR(EventHandler, CallEvent, (GenericEvent*), void), asCALL_THISCALL));

    KORVANESH_BIND(engine->RegisterObjectType("EventListener", 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<Script::EventListener>(engine, "EventListener"));
    // Both callback types must be known before the factory below, whose declaration takes handles
    // to them. Their signatures in turn need Event and GenericEvent, registered above.
    KORVANESH_BIND(engine->RegisterFuncdef("int OnEventCallback(Event@ event)"));
    KORVANESH_BIND(engine->RegisterFuncdef("int OnGenericEventCallback(GenericEvent@ event)"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "EventListener", asBEHAVE_FACTORY,
        "EventListener@ f(OnEventCallback@ onevent, OnGenericEventCallback@ ongeneric)",
        asFUNCTION(EventListenerFactory), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "EventListener", "bool RegisterForEvent(EVENT_TYPE type)",
        asMETHODPR(Script::EventListener, RegisterForEvent, (EVENT_TYPE), bool), asCALL_THISCALL));
    // RegisterForEvent is overloaded, so the cast picks the version that takes a string; the enum
    // version above is picked by asMETHODPR.
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "EventListener", "bool RegisterForEvent(const string &in name)",
        KORVANESH_GENERIC(static_cast<bool (Script::EventListener::*)(const std::string&)>(
            &Script::EventListener::RegisterForEvent))));
    return true;
}

bool BindDelegate(asIScriptEngine* engine) {
    // Needs NamedVars, so BindNamedVars must have run on this engine, and it has to come before
    // the Register method that takes a handle to the callback.
    KORVANESH_BIND(engine->RegisterFuncdef("void DelegateCallbackFunc(NamedVars@ values)"));
    // No factory is registered, so scripts cannot create a Delegate and work with the ones they
    // are handed.
    KORVANESH_BIND(engine->RegisterObjectType("Delegate", 0, asOBJ_REF));
    KORVANESH_BIND_ALL(BindReferenceBehaviours<Delegate>(engine, "Delegate"));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Delegate", "void Call(NamedVars@ values) const",
        asMETHODPR(Delegate, Call, (NamedVars*) const, void), asCALL_THISCALL));
    // asCALL_CDECL_OBJFIRST passes the Delegate as the first argument, which lets the free
    // function DelegateRegisterProxy act as a method and wrap the callback in a slot.
    KORVANESH_BIND(engine->RegisterObjectMethod("Delegate",
                                                "void Register(DelegateCallbackFunc@ callback)",
                                                asFUNCTION(DelegateRegisterProxy),
                                                asCALL_CDECL_OBJFIRST));
    return true;
}

bool BindEngineCommon(asIScriptEngine* engine) {
    // Must stay first: GenericEvent.GetNamedVars and the delegate callback both refer to
    // NamedVars.
    KORVANESH_BIND_ALL(BindNamedVars(engine));
    KORVANESH_BIND_ALL(BindEvents(engine));
    // The sound, file system, graphics, threading, window, engine, application and game module
    // binders join here, in that order, with their services
    KORVANESH_BIND_ALL(BindDelegate(engine));

    KORVANESH_BIND(engine->RegisterGlobalFunction("string GetKorvaneshVersion()",
                                                  KORVANESH_GENERIC(GetKorvaneshVersion)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void LOG_WRITE(const string &in message)",
                                                  KORVANESH_GENERIC(LogWrite)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void LOG_INFO(const string &in message)",
                                                  KORVANESH_GENERIC(LogInfo)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void LOG_WARNING(const string &in message)",
                                                  KORVANESH_GENERIC(LogWarning)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void LOG_ERROR(const string &in message)",
                                                  KORVANESH_GENERIC(LogError)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void Print(const string &in message)",
                                                  KORVANESH_GENERIC(&Logger::Print)));
    // Registered with asCALL_GENERIC because the wrapper reads its arguments from the generic
    // interface; the shorter form below shares the same function.
    KORVANESH_BIND(engine->RegisterGlobalFunction("void assert(bool expression, const string &in "
                                                  "message)",
                                                  asFUNCTION(AngelScriptAssertWrapper),
                                                  asCALL_GENERIC));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void assert(bool expression)",
                                                  asFUNCTION(AngelScriptAssertWrapper),
                                                  asCALL_GENERIC));
    KORVANESH_BIND(engine->RegisterGlobalFunction("bool IsInGraphicalMode()",
                                                  asFUNCTION(IsInGraphicalMode), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void PrintCallStack()",
                                                  asFUNCTION(PrintASCallStack), asCALL_CDECL));

    // The engine keeps the address and reads the variable at each use, so the declared type must
    // match the native one in size: float for float, int for int, uint8 for uint8_t.
    KORVANESH_BIND(engine->RegisterGlobalProperty("const float PI", PropertyAddress(ScriptPi)));
    KORVANESH_BIND(
        engine->RegisterGlobalProperty("const float EPSILON", PropertyAddress(ScriptEpsilon)));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const float DEGREES_TO_RADIANS",
                                                  PropertyAddress(ScriptDegreesToRadians)));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const float RADIANS_TO_DEGREES",
                                                  PropertyAddress(ScriptRadiansToDegrees)));
    KORVANESH_BIND(
        engine->RegisterGlobalProperty("const int TICKSPEED", PropertyAddress(ScriptTickSpeed)));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const uint8 DEFAULT_RENDER_QUEUE",
                                                  PropertyAddress(ScriptDefaultRenderQueue)));
    return true;
}

} // namespace Korvanesh
