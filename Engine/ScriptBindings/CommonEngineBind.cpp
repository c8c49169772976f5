/*
 * Gives scripts the engine's common API: the sub-binders run first, then global functions for
 * logging, assertions and state are registered, and the constants last. The first failure ends the
 * run with false and leaves the earlier registrations in place. The functions run later, when a
 * script calls them. The assertion and call-stack functions then work on the script context active
 * on the calling thread.
 */
#include "ScriptBindings/CommonEngineBind.h"

#include "Application/Application.h"
#include "Application/Engine.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"
#include "Script/ScriptExecutor.h"

#include <angelscript.h>

#include <cstdint>
#include <string>

using namespace AngelScript;

namespace Korvanesh {
namespace {

// ------------------------------------ //
// Values that scripts read through their addresses for the whole process

const float ScriptPi = 3.14159265358979323846f;
const float ScriptEpsilon = 1e-8f;
// With these factors 90 degrees becomes about 1.5708 radians, and 1 radian about 57.2958 degrees.
const float ScriptDegreesToRadians = ScriptPi / 180.f;
const float ScriptRadiansToDegrees = 180.f / ScriptPi;
// A copy with its own storage, because a global property is registered by address and not by
// value.
const int ScriptTickSpeed = Engine::TICKSPEED;
const uint8_t ScriptDefaultRenderQueue = 50;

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

// Gives false both for an engine started without a GUI and when no engine exists, so a script
// can't tell the two apart.
bool IsInGraphicalMode() {
    const Engine* engine = Engine::Get();
    return engine && !engine->GetNoGui();
}

} // namespace

void AngelScriptAssertWrapper(asIScriptGeneric* generic) {
    // A script bool takes one byte in the argument slot. A true expression leaves here, before a
    // message is built.
    if (generic->GetArgByte(0) != 0)
        return;

    std::string message = "No message specified in assert() call";
    if (generic->GetArgCount() > 1) {
        // Only the two-argument form has an argument 1. The generic interface carries no static
        // types, so the type id is compared before the slot is read as a string reference.
        if (generic->GetArgTypeId(1) != generic->GetEngine()->GetTypeIdByDecl("string")) {
            AssertionFailed("AngelScriptAssertWrapper got invalid type of message object in "
                            "generic call",
                            __FILE__, __LINE__);
        }
        message = GenericDetail::Argument<const std::string&>(generic, 1).Get();
    }

    // Written before the context is looked up, so the failure reaches the log whether or not a
    // script is running.
    Logger::Log().Write("[SCRIPT] [ASSERT] FAILED. Message: " + message);

    // SetException doesn't throw in C++: it marks the context, and the script stops once this
    // function has returned.
    if (asIScriptContext* context = asGetActiveContext()) {
        context->SetException(("Assertion failed: " + message).c_str());
        return;
    }

    // With no context there is no script to stop, so the application, if there is one, is asked to
    // close instead.
    Logger::Log().Error("Assertion couldn't retrieve active context");
    if (KorvaneshApplication* application = KorvaneshApplication::Get())
        application->MarkAsClosing();
}

// The active context belongs to the calling thread, so this finds a script only on the thread that
// runs it. Without one it logs an error and prints no stack.
void PrintASCallStack() {
    asIScriptContext* context = asGetActiveContext();
    if (!context) {
        Logger::Log().Error("PrintASCallStack couldn't retrieve active context");
        return;
    }
    ScriptExecutor::PrintCallstack(context, Logger::Log());
}

bool BindEngineCommon(asIScriptEngine* engine) {
    // AngelScript resolves the type names in a declaration when it is registered, so a type must
    // exist before any declaration that uses it. Keep this in mind when moving a binder. The
    // "string" type used further down must be registered by then too.
    KORVANESH_BIND_ALL(BindNamedVars(engine));
    KORVANESH_BIND_ALL(BindEvents(engine));
    KORVANESH_BIND_ALL(BindAudioSourceInterface(engine));
    KORVANESH_BIND_ALL(BindSoundDevice(engine));
    KORVANESH_BIND_ALL(BindFileSystem(engine));
    KORVANESH_BIND_ALL(BindGraphics(engine));
    KORVANESH_BIND_ALL(BindThreadingManager(engine));
    KORVANESH_BIND_ALL(BindWindow(engine));
    KORVANESH_BIND_ALL(BindEngine(engine));
    KORVANESH_BIND_ALL(BindApplication(engine));
    KORVANESH_BIND_ALL(BindGameModule(engine));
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
    // The wrapper already takes the generic interface, so it is registered directly, without
    // KORVANESH_GENERIC. Both overloads share it and differ in their argument count.
    KORVANESH_BIND(engine->RegisterGlobalFunction("void assert(bool expression, const string &in "
                                                  "message)",
                                                  asFUNCTION(AngelScriptAssertWrapper),
                                                  asCALL_GENERIC));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "void assert(bool expression)", asFUNCTION(AngelScriptAssertWrapper), asCALL_GENERIC));
    KORVANESH_BIND(engine->RegisterGlobalFunction("bool IsInGraphicalMode()",
                                                  asFUNCTION(IsInGraphicalMode), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction("void PrintCallStack()",
                                                  asFUNCTION(PrintASCallStack), asCALL_CDECL));

    // The engine keeps these addresses, so the variables must outlive it. The "const" in each
    // declaration makes the script compiler reject writes, and the declared type must match the
    // C++ type in size, as uint8 does uint8_t.
    KORVANESH_BIND(engine->RegisterGlobalProperty("const float PI", ConstantAddress(ScriptPi)));
    KORVANESH_BIND(
        engine->RegisterGlobalProperty("const float EPSILON", ConstantAddress(ScriptEpsilon)));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const float DEGREES_TO_RADIANS",
                                                  ConstantAddress(ScriptDegreesToRadians)));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const float RADIANS_TO_DEGREES",
                                                  ConstantAddress(ScriptRadiansToDegrees)));
    KORVANESH_BIND(
        engine->RegisterGlobalProperty("const int TICKSPEED", ConstantAddress(ScriptTickSpeed)));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const uint8 DEFAULT_RENDER_QUEUE",
                                                  ConstantAddress(ScriptDefaultRenderQueue)));
    return true;
}

} // namespace Korvanesh
