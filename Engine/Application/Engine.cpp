// The engine object's construction and destruction (which need every service it holds), the
// process's engine and the main thread
#include "Application/Engine.h"

#include "Addons/GameModuleLoader.h"
#include "Application/ConsoleInput.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Services.h"
#include "Common/Time.h"
#include "Configuration/DataStore.h"
#include "Editor/Editor.h"
#include "Editor/Importer.h"
#include "Events/EventHandler.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Handlers/OutOfMemoryHandler.h"
#include "Handlers/ResourceRefreshHandler.h"
#include "Networking/NetworkHandler.h"
#include "Networking/RemoteConsole.h"
#include "Rendering/Graphics.h"
#include "Rendering/Window.h"
#include "Script/ScriptConsole.h"
#include "Script/ScriptExecutor.h"
#include "Sound/SoundDevice.h"
#include "Statistics/RenderingStatistics.h"
#include "Threading/ThreadingManager.h"
#include "Utility/Random.h"

#include <chrono>

namespace Korvanesh {
namespace {

//! Set on the thread that ran Engine::Init
thread_local int MainThreadMarker = 0;
// Differs from the marker's initial 0, so a thread that was not marked never compares equal.
constexpr int MAIN_THREAD_MAGIC = 42;

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               Time::GetThreadSafeSteadyTimePoint().time_since_epoch())
        .count();
}

} // namespace

Engine::Engine(KorvaneshApplication* owner) : Engine(owner, &SteadyMilliseconds) {}

Engine::Engine(KorvaneshApplication* owner, TickClock clock)
    : Owner(owner), Clock(std::move(clock)) {
    // The tick reference starts at the present clock value, so time before construction does not
    // count as overdue ticks.
    LastTickTime = Clock();
    _MakeCurrentEngine();
}

Engine::~Engine() {
    // As in a forced release: tasks still queued never run, running ones end first
    if (Threading)
        Threading->FlushActiveThreads();
    // The flush comes first because a forced _DestroyServices needs a pool that no longer hands
    // out tasks.
    _DestroyServices(true);
}

Engine* Engine::Get() {
    return Services::Get<Engine>();
}

Engine* Engine::GetEngine() {
    return Services::Get<Engine>();
}

// Registers the engine under both kinds, so that lookups of Engine and of MainLoop lead to the
// same object.
void Engine::_MakeCurrentEngine() {
    EngineRegistration.Register(this);
    MainLoopRegistration.Register(this);
}

void Engine::_MarkMainThread() {
    MainThreadMarker = MAIN_THREAD_MAGIC;
}

// The marker belongs to the thread, not to this object, so the answer does not depend on which
// engine is asked.
bool Engine::IsOnMainThread() const {
    return MainThreadMarker == MAIN_THREAD_MAGIC;
}

void Engine::AssertIfNotMainThread() const {
    KORVANESH_ASSERT(IsOnMainThread(),
                     "Function not called on main thread (AssertIfNotMainThread)");
}

// _Adopt calls this before it changes the place, so a refused adoption leaves the held service as
// it was. With no service given and the place taken, InvalidArgument is thrown.
void Engine::_CheckAdoption(bool given, bool held) {
    if (!given)
        throw InvalidArgument("Engine: Adopt: no service given");
    if (held)
        throw InvalidState("Engine: Adopt: the engine has this service already");
}

} // namespace Korvanesh
