// The engine's shutdown: the first close stage, the release and the order services go in
#include "Application/Engine.h"

#include "Addons/GameModuleLoader.h"
#include "Application/Application.h"
#include "Application/ConsoleInput.h"
#include "Common/Logger.h"
#include "Configuration/DataStore.h"
#include "Entities/GameWorld.h"
#include "Events/EventHandler.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Handlers/OutOfMemoryHandler.h"
#include "Handlers/ResourceRefreshHandler.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/RemoteConsole.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Rendering/Graphics.h"
#include "Rendering/Window.h"
#include "Script/ScriptConsole.h"
#include "Script/ScriptExecutor.h"
#include "Sound/SoundDevice.h"
#include "Statistics/RenderingStatistics.h"
#include "Statistics/TimingMonitor.h"
#include "Threading/ThreadingManager.h"
#include "Utility/Random.h"

#include <list>
#include <memory>

namespace Korvanesh {
namespace {

//! Runs the release step of a service, when there is one, and destroys it
template <class Holder>
void ReleaseAndDestroy(Holder& service) {
    if (service)
        service->Release();
    service.reset();
}

} // namespace

void Engine::PreRelease() {
    Lock guard(Mutex);

    if (PreReleaseStarted)
        return;

    PreReleaseWaiting = true;
    PreReleaseStarted = true;

    // A request to end the program during the close cuts its script code short
    ScriptRunLimits::CutCloseOnTerminate();

    if (StdInput) {
        // The reader thread ends on its own, also where it waits for the main thread to run the
        // lines it posted; the engine's destruction waits for it
        _StopConsoleLines();
        StdInput->Release(false);
        Logger::Log().Info("Successfully stopped command handling");
    }

    _CloseEditors();

    if (Network) {
        Network->ReleaseInputHandler();
        Lock networkguard(NetworkHandlerLock);
        if (Network->GetNetworkType() != NETWORKED_TYPE::Master)
            Network->GetInterface()->CloseDown();
    }

    if (Owner)
        Owner->EnginePreShutdown();

    // Its sessions tell their peers that they end, over connections that are still open
    Remote.reset();

    ReleaseNetworkHandler();

    ReleaseAndDestroy(ResourceRefresh);

    {
        std::lock_guard<std::mutex> worldsguard(GameWorldsLock);
        for (const std::shared_ptr<GameWorld>& world : GameWorlds)
            world->MarkForClear();
    }

    if (Threading) {
        Threading->SetDiscardConditionalTasks(true);
        Threading->SetDisallowRepeatingTasks(true);
    }

    Logger::Log().Info("Engine: prerelease done, waiting for a tick");
}

void Engine::Release(bool forced) {
    Lock guard(Mutex);

    if (!forced)
        KORVANESH_ASSERT(PreReleaseDone, "PreReleaseDone must be done before actual release!");

    // Written before any script code of the close runs, which is bounded but may still take
    // seconds. That code shares one bound, to the script engine's end.
    if (MainStore)
        MainStore->SavePersisted();
    if (MainScript) {
        MainScript->GetRunLimits().BeginClose();
        MainScript->CollectGarbage();
    }

    _ReleaseWorlds();

    {
        Lock networkguard(NetworkHandlerLock);
        if (Network)
            Network->ShutdownCache();
    }

    if (Threading) {
        if (forced) {
            // Tasks still queued never run and the running ones end before the services that
            // they may use go away
            Threading->FlushActiveThreads();
        } else {
            Threading->WaitForAllTasksToFinish();
        }
    }

    _DestroyServices(forced);

    ObjectFileProcessor::Release();
    TimingMonitor::ClearTimers();

    if (Logger* log = Logger::Get())
        log->Save();
    Logger::Log().Write("Goodbye cruel world!");
}

void Engine::ReleaseNetworkHandler() {
    Lock networkguard(NetworkHandlerLock);
    if (Network) {
        Network->Release();
        Network.reset();
    }
}

void Engine::_DestroyServices(bool forced) {
    // Closed in the first close stage already, unless the engine goes without one
    _CloseEditors();

    // Released by Release already, unless the engine goes without one
    _ReleaseWorlds();

    // Gone in the first close stage already, unless the start failed after making them
    Remote.reset();
    ReleaseNetworkHandler();

    // What reads input and watches files stops first
    if (StdInput) {
        // Stopped by the first close stage already; destroying it waits for its thread
        _StopConsoleLines();
        StdInput->Release(false);
        StdInput.reset();
    }
    ReleaseAndDestroy(ResourceRefresh);

    // Additional windows go before the main window
    AdditionalWindows.clear();
    MainWindow.reset();

    // Then what runs scripts and game modules, and the script host they run on. Work posted
    // to the main thread that never ran, and tasks still waiting in the pool, may hold script
    // functions, so they go first.
    {
        std::list<std::function<void()>> unrun;
        {
            std::lock_guard<std::mutex> guard(InvokeLock);
            unrun.swap(InvokeQueue);
        }
    }
    if (Threading)
        Threading->DiscardWaitingTasks();
    ReleaseAndDestroy(MainConsole);
    ModuleLoader.reset();
    MainScript.reset();

    RenderTimer.reset();

    ReleaseAndDestroy(Sound);

    // Saves the persisted values
    MainStore.reset();

    // The pool once nothing is left that queues tasks on it; a forced close keeps it from
    // handing out the tasks that it stopped
    if (Threading && !forced)
        Threading->UnregisterGraphics();
    ReleaseAndDestroy(Threading);

    ReleaseAndDestroy(GraphicsInstance);

    // Last what the others use to the end
    ReleaseAndDestroy(MainEvents);
    MainRandom.reset();
    MainFileHandler.reset();
    OutOfMemory.reset();
    Ids.reset();
}

void Engine::MarkQuit() {
    if (Owner)
        Owner->MarkAsClosing();
}

} // namespace Korvanesh
