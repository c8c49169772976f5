// The engine's start-up: its services, the start-up tasks and the command line's requests
#include "Application/Engine.h"

#include "Addons/GameModuleLoader.h"
#include "Application/ConsoleInput.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Configuration/AppDefine.h"
#include "Configuration/DataStore.h"
#include "Editor/Importer.h"
#include "Events/EventHandler.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Handlers/OutOfMemoryHandler.h"
#include "Handlers/ResourceRefreshHandler.h"
#include "Networking/NetworkHandler.h"
#include "Networking/RemoteConsole.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Rendering/Graphics.h"
#include "Rendering/Window.h"
#include "Script/ScriptConsole.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"
#include "Sound/SoundDevice.h"
#include "Statistics/RenderingStatistics.h"
#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"
#include "Utility/Random.h"

#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

namespace Korvanesh {
namespace {

//! Runs a start-up step on the thread pool. An exception that the step lets out is carried back
//! to the thread that takes the result, instead of ending in the pool.
template <class Result>
std::future<Result> QueueStartupTask(ThreadingManager& pool, std::function<Result()> step) {
    // The task's lambda shares ownership of the promise, so the promise outlives this function and
    // lasts until the task has stored a result in it.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();

    pool.QueueTask(std::make_shared<QueuedTask>([promise, step = std::move(step)] {
        try {
            // A void step has no value to pass on, so set_value takes no argument then; if
            // constexpr leaves out the branch that would not compile for the given Result.
            if constexpr (std::is_void_v<Result>) {
                step();
                promise->set_value();
            } else {
                promise->set_value(step());
            }
        } catch (...) {
            // The exception waits in the future: get rethrows it on the calling thread, while wait
            // only blocks and leaves it there.
            promise->set_exception(std::current_exception());
        }
    }));
    return result;
}

} // namespace

// Starts the services in the order they need each other. Scripting runs on the pool and must have
// succeeded before the graphical half begins, in which the pool and the main thread work side by
// side. A failed step returns false and leaves the services made so far in place; _DestroyServices
// copes with such a partial set, as it checks what exists.
bool Engine::Init(AppDef* definition, NETWORKED_TYPE ntype, NetworkInterface* packethandler) {
    if (!definition)
        throw InvalidArgument("Engine: Init: no application definition given");

    // Held until Init returns, so also while PostLoad runs the queued commands and imports.
    Lock guard(Mutex);

    _MarkMainThread();
    const int64_t startTime = Clock();

    Configuration = definition;
    LErrorReporter* log = &Logger::Log();

    OutOfMemory = std::make_unique<OutOfMemoryHandler>();
    Ids = std::make_unique<IDFactory>();

    Threading = std::make_unique<ThreadingManager>(1);
    if (!Threading->Init()) {
        log->Error("Engine: Init: cannot start threading");
        return false;
    }

    // The cast narrows the 64-bit clock value to its low 32 bits, so 4294967301 gives the seed 5.
    MainRandom = std::make_unique<Random>(static_cast<int32_t>(startTime));
    MainRandom->SetAsMain();

    if (!NoStdInput) {
        StdInput = std::make_unique<ConsoleInput>();
        // The callback holds a bare pointer to the engine, so the reader has to end before the
        // engine does; _DestroyServices destroys it for that reason.
        if (!StdInput->Init([this](const std::string& text) { return _ReceiveConsoleInput(text); },
                            NoGui)) {
            log->Error("Engine: Init: failed to read stdin, perhaps pass --nocin");
            return false;
        }
    }

    if (NoGui)
        log->Write("// ----------- " + Configuration->GetWindowDetails().Title + " ----------- //");

    Remote.Make();

    // A program without a network role object has no network handler
    if (packethandler) {
        // Guards Network while it is made and started, with the same lock that
        // ReleaseNetworkHandler takes. It ends with this block, before the remaining services
        // start.
        Lock networkguard(NetworkHandlerLock);
        Network.Make(ntype, packethandler);
        if (!Network->Init(Configuration->GetMasterServerInfo())) {
            log->Error("Engine: Init: failed to start the network handler");
            return false;
        }
    }

    ResourceRefresh = std::make_unique<ResourceRefreshHandler>();
    if (!ResourceRefresh->Init()) {
        log->Error("Engine: Init: cannot start resource monitor");
        return false;
    }

    MainStore = std::make_unique<DataStore>(true);

    MainFileHandler = std::make_unique<FileSystem>();
    if (!MainFileHandler->Init(log)) {
        log->Error("Engine: Init: failed to init FileSystem");
        return false;
    }

    ObjectFileProcessor::Initialize();

    MainEvents.Make();
    if (!MainEvents->Init()) {
        log->Error("Engine: Init: failed to init MainEvents");
        return false;
    }

    // Asked before the first task is queued: a pool that did not come up would never fulfil the
    // future that Init waits on below.
    if (!Threading->CheckInit()) {
        log->Error("Engine: Init: threading start failed");
        return false;
    }

    // The task fills in the engine's fields, so every exit below waits for it
    std::future<bool> scripting =
        QueueStartupTask<bool>(*Threading, [this] { return _StartScripting(); });

    if (NoGui) {
        // A program without a terminal is still driven: through its standard input when that
        // is a pipe or a service manager's, or through its command line and remote console
        log->Info("Engine: Init: starting in console mode (won't allocate graphical objects) ");
    } else {
        Configuration->GetValues()->LoadIntOrDefault("MaxFPS", FrameLimit, 120, log,
                                                     "Graphics: Init:");
        // Made only with a GUI. In console mode it stays empty, which CreateWorld and DestroyWorld
        // take as the sign that they need not be on the main thread.
        GraphicsInstance.Make();
    }

    // Scripting has to be complete here, as PostLoad runs console commands through it. The get
    // that follows returns the step's result, or rethrows an exception that _StartScripting did
    // not catch.
    Threading->WaitForAllTasksToFinish();
    if (!scripting.get()) {
        log->Error("Engine: Init: one or more queued tasks failed");
        return false;
    }

    if (!NoGui) {
        std::future<void> graphical =
            QueueStartupTask<void>(*Threading, [this] { _StartGraphicalServices(); });

        // The renderer and the main window start on the main thread while the task runs; every
        // exit takes the task's result first
        if (!GraphicsInstance->Init(Configuration)) {
            log->Error("Failed to init Engine, Init graphics failed! Aborting");
            // Waits because the task still writes to Sound and RenderTimer, which the caller may
            // tear down once Init has failed. With wait instead of get, an exception from the task
            // cannot replace the false returned here.
            graphical.wait();
            return false;
        }

        try {
            MainWindow.Make(GraphicsInstance.get(), Configuration);
        } catch (...) {
            // The window's own exception is the one to pass on; get could throw the task's
            // exception in its place.
            graphical.wait();
            throw;
        }
        // Rethrows what escaped _StartGraphicalServices. A sound device that fails to start does
        // not end up here, as that is only logged.
        graphical.get();
    }

    log->Info("Engine init took " + std::to_string(Clock() - startTime) + " ms");

    const int64_t postLoadStart = Clock();
    PostLoad();
    const int64_t postLoadTime = Clock() - postLoadStart;
    // A quick load stays out of the log: 5 ms is not reported, 6 ms is.
    if (postLoadTime > 5)
        log->Info("PostLoad took " + std::to_string(postLoadTime) + " ms");

    return true;
}

// Runs on a pool thread while Init waits. Only a script executor that cannot be made fails the
// start; a console that fails its Init is logged and kept. The console takes a bare pointer to
// MainScript, so the executor comes first here and goes last in _DestroyServices.
bool Engine::_StartScripting() {
    try {
        MainScript = std::make_unique<ScriptExecutor>(EngineScriptBinders());
    } catch (const Exception&) {
        Logger::Log().Error("Engine: Init: failed to create ScriptInterface");
        return false;
    }

    MainConsole.Make();
    if (!MainConsole->Init(MainScript.get()))
        Logger::Log().Error("Engine: Init: failed to initialize Console, continuing anyway");

    ModuleLoader.Make();
    ModuleLoader->Init();
    return true;
}

// Runs on a pool thread while the main thread starts the renderer and the main window. It may
// touch only Sound and RenderTimer, and the main thread must leave those two alone until the
// task's future is ready.
void Engine::_StartGraphicalServices() {
    Sound.Make();
    if (!Sound->Init(false, false))
        Logger::Log().Error("Engine: Init: failed to init SoundDevice. Continuing anyway");

    RenderTimer.Make();
}

void Engine::PostLoad() {
    int startCount = 0;
    // A stored count of 7 becomes 8. At 2147483647 adding one would overflow a signed int, which
    // is undefined behaviour.
    if (MainStore->GetValueAndConvertTo("StartCount", startCount)) {
        // The file is the user's: a count at the largest int stays there
        const int next = startCount < std::numeric_limits<int>::max() ? startCount + 1 : startCount;
        MainStore->SetValue("StartCount", VariableBlock(new DataBlock<int>(next)));
    } else {
        MainStore->AddVar(std::make_shared<NamedVariableList>(
            "StartCount", VariableBlock(new DataBlock<int>(1))));
        // Without this mark the count would not be saved with the persisted values, and the next
        // start would begin at 1 again.
        MainStore->SetPersistance("StartCount", true);
    }

    LastTickTime = Clock();

    ExecuteCommandLine();

    _RunQueuedConsoleCommands();

    // Last, because a run with imports marks the program as closing; the queued commands have all
    // run by then.
    _RunQueuedImports();
}

void Engine::_RunQueuedConsoleCommands() {
    if (QueuedConsoleCommands.empty())
        return;

    // Checked only when there are commands to run. _StartScripting makes the console, and Init has
    // waited for that before it calls PostLoad.
    KORVANESH_ASSERT(MainConsole, "Engine: MainConsole has not been created before running "
                                  "command line passed commands");

    Logger::Log().Info("Engine: Running PostStartup command line. Commands: " +
                       std::to_string(QueuedConsoleCommands.size()));

    for (const std::string& command : QueuedConsoleCommands) {
        Logger::Log().Info("Engine: Running \"" + command + "\"");
        MainConsole->RunConsoleCommand(command);
    }

    QueuedConsoleCommands.clear();
}

// Each importer gets its turn even when an earlier one returns false or throws an Exception.
// Whatever the results, a start that had imports then asks the program to close; without imports
// the early return keeps it running.
void Engine::_RunQueuedImports() {
    if (QueuedImports.empty())
        return;

    for (const std::unique_ptr<Importer>& importer : QueuedImports) {
        try {
            if (!importer->Run())
                Logger::Log().Error("An import operation failed");
        } catch (const Exception& error) {
            Logger::Log().Error("An exception happened in importer:");
            error.PrintToLog();
        }
    }

    QueuedImports.clear();
    Logger::Log().Info("Marking as closing after processing imports");
    MarkQuit();
}

void Engine::PreFirstTick() {
    Lock guard(Mutex);

    if (Threading)
        Threading->NotifyQueuerThread();

    Logger::Log().Info("Engine: PreFirstTick: everything fine to start running");
}

} // namespace Korvanesh
