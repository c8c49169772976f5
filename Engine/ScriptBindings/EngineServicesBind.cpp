// The script types of the engine, its services and the application
#include "Addons/GameModule.h"
#include "Application/Application.h"
#include "Application/Engine.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Handlers/FileSystem.h"
#include "Networking/NetworkedType.h"
#include "Rendering/Window.h"
#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"
#include "Script/ScriptAccess.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/CommonEngineBind.h"
#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"
#include "Utility/Random.h"

#include <angelscript.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

using namespace AngelScript;

namespace Korvanesh {
namespace {

// Bound as the script's global GetEngine, whose return type is a reference. A reference has no
// null state, so a missing engine has to end the call inside ReferenceOrRaise instead of coming
// back as a null pointer.
Engine* GetEngineOrRaise() {
    return ReferenceOrRaise(Engine::Get());
}

KorvaneshApplication* GetApplicationOrRaise() {
    return ReferenceOrRaise(KorvaneshApplication::Get());
}

//! The native of an engine method that gives a service; without the service the script gets the
//! null-pointer exception
template <auto Accessor>
asSFuncPtr ServiceGetter() {
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two. Accessor is fixed at compile time, so each getter is a free
    // function that takes only the engine, which is why BindEngine registers them with
    // asCALL_CDECL_OBJFIRST.
    return asFUNCTION((GetOrRaise<Accessor, const Engine>));
}

// ------------------------------------ //
// Script callbacks run later

//! Holds the reference to a script function that a script handed over; the last copy gives it
//! back, after the run or when the callback is dropped unrun
using ScriptFunctionOwner = std::shared_ptr<asIScriptFunction>;

// Adopts the one reference that the script call handed over, without adding another, so it must be
// called once per callback and before anything else that can throw. The caller's name only goes
// into the message, as in "Invoke: the callback is null".
ScriptFunctionOwner TakeScriptCallback(asIScriptFunction* callback, const char* caller) {
    // Has to come before the owner is made: a shared_ptr built from a null pointer and a deleter
    // still runs the deleter, which would call Release on null.
    if (!callback)
        throw InvalidArgument(std::string(caller) + ": the callback is null");
    // Should the owner fail to be made, it gives the reference back itself
    return ScriptFunctionOwner(callback, [](asIScriptFunction* function) { function->Release(); });
}

//! Runs the callback without arguments; a run that does not succeed (the executor has reported
//! why) is logged with the warning. An exception is logged with the error and passed on.
void RunScriptCallback(asIScriptFunction* callback, const char* failure, const char* passing) {
    try {
        ScriptRunningSetup setup;
        // The executor is looked up when the callback runs, not when it was queued. If there is
        // none by then, the || stops before RunScript and the same warning is logged as for a
        // failed run.
        ScriptExecutor* executor = ScriptExecutor::Get();
        if (!executor || executor->RunScript<void>(callback, nullptr, setup).Status !=
                             SCRIPT_CALL_STATUS::Success) {
            Logger::Log().Warning(failure);
        }
    } catch (...) {
        Logger::Log().Error(passing);
        throw;
    }
}

} // namespace

void InvokeProxy(Engine* engine, asIScriptFunction* callback) {
    ScriptFunctionOwner owner = TakeScriptCallback(callback, "Invoke");
    // The lambda holds its own copy of the owner. The local one ends with this call, while the
    // copy keeps the function alive until the engine drops the lambda. Copies of the lambda share
    // the one reference, which is released once.
    engine->Invoke([owner] {
        RunScriptCallback(owner.get(), "InvokeProxy: failed to run script callback",
                          "Invoke proxy passing exception up the call chain");
    });
}

void QueueTaskDelayedProxy(ThreadingManager* threads, asIScriptFunction* callback,
                           int milliseconds) {
    ScriptFunctionOwner owner = TakeScriptCallback(callback, "QueueTaskDelayed");
    // Widened before the multiplication, since a 32-bit int would overflow above 2,147,483 ms,
    // about 36 minutes. 1500 ms gives 1,500,000 microseconds; 3,000,000 ms gives 3,000,000,000,
    // which such an int could not hold. A negative argument gives a due time that is already past.
    const auto delay = std::chrono::microseconds(static_cast<int64_t>(milliseconds) * 1000);
    // The due time is absolute, taken from the manager's own clock at queuing, so time spent in
    // the queue counts towards the delay rather than adding to it.
    threads->QueueTask(std::make_shared<DelayedTask>(
        [owner] {
            RunScriptCallback(owner.get(), "Script queued task: failed to run script callback",
                              "Queued task proxy passing exception up the call chain");
        },
        threads->GetTime() + delay));
}

// FILEGROUP is registered first because the declaration of SearchForFile names it. The type has no
// factory and allows no handles, so scripts use it through the reference that the engine's
// GetFileSystem returns.
bool BindFileSystem(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindEnum(engine, "FILEGROUP",
                                {{"FILEGROUP_MODEL", FILEGROUP_MODEL},
                                 {"FILEGROUP_TEXTURE", FILEGROUP_TEXTURE},
                                 {"FILEGROUP_SOUND", FILEGROUP_SOUND},
                                 {"FILEGROUP_SCRIPT", FILEGROUP_SCRIPT},
                                 {"FILEGROUP_OTHER", FILEGROUP_OTHER}}));

    ClassBinder<FileSystem> files(engine, "FileSystem", asOBJ_REF | asOBJ_NOHANDLE);
    if (!files.Done())
        return false;

    // Being constexpr, it can be read in the nested lambda below without being captured.
    constexpr auto fullFileSystem = static_cast<uint32_t>(ScriptAccess::FullFileSystem);
    // Only what is registered in this lambda falls under the FullFileSystem mask. The enum and the
    // type stay outside it, so naming them does not need that access, while calling SearchForFile
    // does.
    KORVANESH_BIND_ALL(BindWithAccessMask(engine, fullFileSystem, [&files] {
        files.Method("string SearchForFile(FILEGROUP which, const string &in name, const string "
                     "&in extensions, bool searchall = true)",
                     KORVANESH_GENERIC(&FileSystem::SearchForFile));
        return files.Done();
    }));

    // The function goes into a namespace with the type's name, so scripts call it as
    // FileSystem::FileExists(path), like a static method. It carries the same mask as the search.
    return BindInNamespace(engine, "FileSystem", [engine] {
        return BindWithAccessMask(engine, fullFileSystem, [engine] {
            KORVANESH_BIND(
                engine->RegisterGlobalFunction("bool FileExists(const string &in filepath)",
                                               KORVANESH_GENERIC(&FileSystem::FileExists)));
            return true;
        });
    });
}

// Gives scripts the type's name without members, which the declaration of GetGraphics in
// BindEngine needs. Handles are not counted, so holding one does not keep the object alive.
bool BindGraphics(asIScriptEngine* engine) {
    return ClassBinder<Graphics>(engine, "Graphics", asOBJ_REF | asOBJ_NOCOUNT).Done();
}

bool BindThreadingManager(asIScriptEngine* engine) {
    ClassBinder<ThreadingManager> threads(engine, "ThreadingManager", asOBJ_REF | asOBJ_NOCOUNT);
    if (!threads.Done())
        return false;
    KORVANESH_BIND(engine->RegisterFuncdef("void BackgroundThreadTask()"));
    threads.Method("void QueueTaskDelayed(BackgroundThreadTask@ callback, int milliseconds)",
                   KORVANESH_GENERIC_OBJFIRST(QueueTaskDelayedProxy));
    return threads.Done();
}

bool BindWindow(asIScriptEngine* engine) {
    ClassBinder<Window> window(engine, "Window", asOBJ_REF | asOBJ_NOCOUNT);
    window.Method("void SaveScreenShot(const string &in filename)",
                  KORVANESH_GENERIC(&Window::SaveScreenShot));
    window.Method<&Window::GetAspectRatio>("float GetAspectRatio() const");
    window.Method<&Window::GetSize>("void GetSize(int32 &out width, int32 &out height) const");
    window.Method<&Window::GetPosition>("void GetPosition(int32 &out x, int32 &out y) const");
    window.Method<&Window::GetRelativeMouse>(
        "void GetRelativeMouse(int32 &out x, int32 &out y) const");
    window.Method<&Window::GetUnclampedRelativeMouse>(
        "void GetUnclampedRelativeMouse(int32 &out x, int32 &out y) const");
    window.Method<&Window::GetNormalizedRelativeMouse>(
        "void GetNormalizedRelativeMouse(float &out x, float &out y) const");
    window.Method<&Window::IsMouseOutsideWindowClientArea>(
        "bool IsMouseOutsideWindowClientArea() const");
    window.Method<&Window::IsWindowFocused>("bool IsWindowFocused() const");
    window.Method<&Window::GetWindowNumber>("int GetWindowNumber() const");
    if (!window.Done())
        return false;

    return BindInNamespace(engine, "Window", [engine] {
        KORVANESH_BIND(engine->RegisterGlobalFunction(
            "int GetGlobalWindowCount()", asFUNCTION(Window::GetGlobalWindowCount), asCALL_CDECL));
        return true;
    });
}

bool BindRandom(asIScriptEngine* engine) {
    ClassBinder<Random> random(engine, "Random", asOBJ_REF | asOBJ_NOCOUNT);
    // Through the generic adapter: a range with max below min throws into the script
    random.Method("int GetNumber(int min, int max)",
                  KORVANESH_GENERIC(static_cast<int (Random::*)(int, int)>(&Random::GetNumber)));
    // Both overloads share a name in scripts, which pick by argument type: GetNumber(1, 6) reaches
    // the int version and GetNumber(0.5f, 2.0f) this one. The cast above and asMETHODPR here
    // select the matching C++ overload.
    random.Method("float GetNumber(float min, float max)",
                  asMETHODPR(Random, GetNumber, (float, float), float), asCALL_THISCALL);
    random.Method<&Random::GetFloat>("float GetFloat(float min, float max)");
    return random.Done();
}

// The service types named in the getters must be registered before those getters are. Random is
// the one this function registers itself, between the Engine type and GetRandom; the others have
// to exist before it is called.
bool BindEngine(asIScriptEngine* engine) {
    ClassBinder<Engine> type(engine, "Engine", asOBJ_REF | asOBJ_NOHANDLE);
    if (!type.Done())
        return false;
    // Without an engine, or without the service asked for, the script gets the null-pointer
    // exception
    KORVANESH_BIND(engine->RegisterGlobalFunction("Engine& GetEngine()",
                                                  asFUNCTION(GetEngineOrRaise), asCALL_CDECL));

    KORVANESH_BIND_ALL(BindRandom(engine));

    type.Method("Random& GetRandom()", ServiceGetter<&Engine::GetRandom>(), asCALL_CDECL_OBJFIRST);
    type.Method("EventHandler& GetEventHandler()", ServiceGetter<&Engine::GetEventHandler>(),
                asCALL_CDECL_OBJFIRST);
    type.Method("SoundDevice& GetSoundDevice()", ServiceGetter<&Engine::GetSoundDevice>(),
                asCALL_CDECL_OBJFIRST);
    type.Method("FileSystem& GetFileSystem()", ServiceGetter<&Engine::GetFileSystem>(),
                asCALL_CDECL_OBJFIRST);
    type.Method("ThreadingManager& GetThreadingManager()",
                ServiceGetter<&Engine::GetThreadingManager>(), asCALL_CDECL_OBJFIRST);
    type.Method("Window& GetWindowEntity()", ServiceGetter<&Engine::GetWindowEntity>(),
                asCALL_CDECL_OBJFIRST);
    type.Method("Graphics& GetGraphics()", ServiceGetter<&Engine::GetGraphics>(),
                asCALL_CDECL_OBJFIRST);
    type.Method<&Engine::GetTimeSinceLastTick>("int64 GetTimeSinceLastTick()");
    type.Method<&Engine::GetCurrentTick>("int GetCurrentTick()");
    type.Method<&Engine::GetWindowOpenCount>("int GetWindowOpenCount()");
    type.Method<&Engine::MarkQuit>("void MarkQuit()");
    type.Method<&Engine::IsOnMainThread>("bool IsOnMainThread()");
    if (!type.Done())
        return false;
    KORVANESH_BIND(engine->RegisterFuncdef("void InvokeCallbackFunc()"));
    // The proxy throws on a null callback, so it is bound through the generic adapter, which
    // passes the exception into the script.
    type.Method("void Invoke(InvokeCallbackFunc@ callback)",
                KORVANESH_GENERIC_OBJFIRST(InvokeProxy));
    return type.Done();
}

bool BindApplication(asIScriptEngine* engine) {
    // The enum comes before the class because the declaration of GetProgramNetType returns it.
    KORVANESH_BIND_ALL(BindEnum(engine, "NETWORKED_TYPE",
                                {{"Client", static_cast<int>(NETWORKED_TYPE::Client)},
                                 {"Server", static_cast<int>(NETWORKED_TYPE::Server)},
                                 {"Master", static_cast<int>(NETWORKED_TYPE::Master)},
                                 {"Error", static_cast<int>(NETWORKED_TYPE::Error)}}));

    ClassBinder<KorvaneshApplication> application(engine, "KorvaneshApplication",
                                                  asOBJ_REF | asOBJ_NOCOUNT);
    if (!application.Done())
        return false;
    KORVANESH_BIND(engine->RegisterGlobalFunction("KorvaneshApplication& GetKorvaneshApplication()",
                                                  asFUNCTION(GetApplicationOrRaise), asCALL_CDECL));
    application.Method<&KorvaneshApplication::MarkAsClosing>("void MarkAsClosing()");
    application.Method<&KorvaneshApplication::Quitting>("bool Quitting()");
    application.Method<&KorvaneshApplication::GetProgramNetType>(
        "NETWORKED_TYPE GetProgramNetType() const");
    return application.Done();
}

// Unlike the engine's services, modules are reference counted, so a handle in a script keeps its
// module alive. No factory is bound, so scripts work with modules they are handed.
// GetDescription() without an argument passes false.
bool BindGameModule(asIScriptEngine* engine) {
    ClassBinder<GameModule> module(engine, "GameModule", asOBJ_REF);
    module.ReferenceCounting();
    module.Method("string GetDescription(bool full = false)",
                  KORVANESH_GENERIC(&GameModule::GetDescription));
    return module.Done();
}

} // namespace Korvanesh
