#include "Engine.h"

#include "Addons/GameModuleLoader.h"
#include "Application/AppDefine.h"
#include "Application/Application.h"
#include "Application/ConsoleInput.h"
#include "Common/DataStoring/DataStore.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "Exceptions.h"
#include "FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Handlers/OutOfMemoryHandler.h"
#include "Handlers/ResourceRefreshHandler.h"
#include "Logger.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Script/ScriptConsole.h"
#include "Script/ScriptExecutor.h"
#include "Statistics/RenderingStatistics.h"
#include "Statistics/TimingMonitor.h"
#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"
#include "Utility/Random.h"

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <utility>

namespace Korvanesh {
namespace {

std::atomic<Engine*> Instance{nullptr};

//! Set on the thread that ran Engine::Init
thread_local int MainThreadMarker = 0;
constexpr int MAIN_THREAD_MAGIC = 42;

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               Time::GetThreadSafeSteadyTimePoint().time_since_epoch())
        .count();
}

//! Runs a start-up step on the thread pool. An exception that the step lets out is carried back
//! to the thread that takes the result, instead of ending in the pool.
template <class Result>
std::future<Result> QueueStartupTask(ThreadingManager& pool, std::function<Result()> step) {
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();

    pool.QueueTask(std::make_shared<QueuedTask>([promise, step = std::move(step)] {
        try {
            if constexpr (std::is_void_v<Result>) {
                step();
                promise->set_value();
            } else {
                promise->set_value(step());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    }));
    return result;
}

//! Destroys a service and clears the engine's pointer to it
template <class Service>
void Destroy(Service*& service) {
    delete service;
    service = nullptr;
}

//! Runs the release step of a service, when there is one, and destroys it
template <class Service>
void ReleaseAndDestroy(Service*& service) {
    if (service)
        service->Release();
    Destroy(service);
}

} // namespace

Engine::Engine(KorvaneshApplication* owner) : Engine(owner, &SteadyMilliseconds) {}

Engine::Engine(KorvaneshApplication* owner, TickClock clock)
    : Owner(owner), Clock(std::move(clock)) {
    LastTickTime = Clock();
    Instance = this;
}

Engine::~Engine() {
    // Stopped by the first close stage; destroying it waits for its thread
    StdInput.reset();

    ModuleLoader.reset();

    Engine* self = this;
    Instance.compare_exchange_strong(self, nullptr);
}

Engine* Engine::Get() {
    return Instance;
}

Engine* Engine::GetEngine() {
    return Instance;
}

// ------------------------------------ //
// Start-up

bool Engine::Init(AppDef* definition, NETWORKED_TYPE ntype, NetworkInterface* packethandler) {
    if (!definition)
        throw InvalidArgument("Engine: Init: no application definition given");

    Lock guard(Mutex);

    MainThreadMarker = MAIN_THREAD_MAGIC;
    const int64_t startTime = Clock();

    Configuration = definition;
    Logger* log = Logger::Get();

    OutOfMemory = new OutOfMemoryHandler();
    Ids = new IDFactory();

    Threading = new ThreadingManager(1);
    if (!Threading->Init()) {
        log->Error("Engine: Init: cannot start threading");
        return false;
    }

    MainRandom = new Random(static_cast<int32_t>(startTime));
    MainRandom->SetAsMain();

    if (!NoStdInput) {
        StdInput = std::make_unique<ConsoleInput>();
        if (!StdInput->Init([this](const std::string& text) { return _ReceiveConsoleInput(text); },
                            NoGui)) {
            log->Error("Engine: Init: failed to read stdin, perhaps pass --nocin");
            return false;
        }
    }

    if (NoGui)
        log->Write("// ----------- " + Configuration->GetWindowDetails().Title + " ----------- //");

    // The remote console is created here

    // A program without a network role object has no network handler
    if (packethandler) {
        Lock networkguard(NetworkHandlerLock);
        Network = std::make_unique<NetworkHandler>(ntype, packethandler);
        if (!Network->Init(Configuration->GetMasterServerInfo())) {
            log->Error("Engine: Init: failed to start the network handler");
            return false;
        }
    }

    ResourceRefresh = new ResourceRefreshHandler();
    if (!ResourceRefresh->Init()) {
        log->Error("Engine: Init: cannot start resource monitor");
        return false;
    }

    MainStore = new DataStore(true);

    MainFileHandler = new FileSystem();
    if (!MainFileHandler->Init(log)) {
        log->Error("Engine: Init: failed to init FileSystem");
        return false;
    }

    ObjectFileProcessor::Initialize();

    MainEvents = new EventHandler();
    if (!MainEvents->Init()) {
        log->Error("Engine: Init: failed to init MainEvents");
        return false;
    }

    if (!Threading->CheckInit()) {
        log->Error("Engine: Init: threading start failed");
        return false;
    }

    // The task fills in the engine's fields, so every exit below waits for it
    std::future<bool> scripting =
        QueueStartupTask<bool>(*Threading, [this] { return _StartScripting(); });

    if (NoGui) {
        log->Info("Engine: Init: starting in console mode (won't allocate graphical objects) ");
        if (!ConsoleInput::IsAttachedToConsole()) {
            log->Error("Engine: Init: in nogui mode and no input terminal connected, quitting");
            scripting.wait();
            return false;
        }
    } else {
        Configuration->GetValues()->LoadIntOrDefault("MaxFPS", FrameLimit, 120, log,
                                                     "Graphics: Init:");
        // The renderer object (Graphics) is created here
    }

    Threading->WaitForAllTasksToFinish();
    if (!scripting.get()) {
        log->Error("Engine: Init: one or more queued tasks failed");
        return false;
    }

    if (!NoGui) {
        std::future<void> graphical =
            QueueStartupTask<void>(*Threading, [this] { _StartGraphicalServices(); });

        // While the task runs, the renderer object is initialised with the definition and the
        // main window is created from it here, on the main thread; then the task's result is
        // taken. A graphical start cannot go on without the renderer.
        log->Error("Engine: Init: failed to create instance of Graphics");
        graphical.wait();
        return false;
    }

    log->Info("Engine init took " + std::to_string(Clock() - startTime) + " ms");

    const int64_t postLoadStart = Clock();
    PostLoad();
    const int64_t postLoadTime = Clock() - postLoadStart;
    if (postLoadTime > 5)
        log->Info("PostLoad took " + std::to_string(postLoadTime) + " ms");

    return true;
}

bool Engine::_StartScripting() {
    try {
        MainScript = new ScriptExecutor();
    } catch (const Exception&) {
        Logger::Log().Error("Engine: Init: failed to create ScriptInterface");
        return false;
    }

    MainConsole = new ScriptConsole();
    if (!MainConsole->Init(MainScript))
        Logger::Log().Error("Engine: Init: failed to initialize Console, continuing anyway");

    ModuleLoader = std::make_unique<GameModuleLoader>();
    ModuleLoader->Init();
    return true;
}

void Engine::_StartGraphicalServices() {
    // The sound device is created and initialised here

    RenderTimer = new RenderingStatistics();
}

void Engine::PostLoad() {
    int startCount = 0;
    if (MainStore->GetValueAndConvertTo("StartCount", startCount)) {
        MainStore->SetValue("StartCount", VariableBlock(new DataBlock<int>(startCount + 1)));
    } else {
        MainStore->AddVar(std::make_shared<NamedVariableList>(
            "StartCount", VariableBlock(new DataBlock<int>(1))));
        MainStore->SetPersistance("StartCount", true);
    }

    LastTickTime = Clock();

    // The remote-console directives of the command line are carried out here

    _RunQueuedConsoleCommands();

    // The queued imports run here, one after the other, after which the program is marked for
    // closing
}

void Engine::_RunQueuedConsoleCommands() {
    if (QueuedConsoleCommands.empty())
        return;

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

void Engine::PreFirstTick() {
    Lock guard(Mutex);

    if (Threading)
        Threading->NotifyQueuerThread();

    Logger::Log().Info("Engine: PreFirstTick: everything fine to start running");
}

// ------------------------------------ //
// Main loop

void Engine::Tick() {
    {
        Lock networkguard(NetworkHandlerLock);
        if (Network)
            Network->UpdateAllConnections();
    }

    ProcessInvokes();

    Lock guard(Mutex);

    if (PreReleaseWaiting) {
        PreReleaseDone = true;
        PreReleaseWaiting = false;
        Logger::Log().Info("Engine: performing final release tick");
        return;
    }

    const int64_t now = Clock();
    // Measured on the low 32 bits, as the tick counters are 32 bits
    TimePassed = static_cast<int32_t>(static_cast<uint32_t>(now) -
                                      static_cast<uint32_t>(LastTickTime.load()));
    if (TimePassed < TICKSPEED)
        return;

    // One tick length at a time, so that a late engine catches up one tick per call
    LastTickTime += TICKSPEED;
    ++TickCount;

    // Unless NoGui: the sound device's tick, then the main window's and each additional
    // window's tick with TimePassed

    // Each world ticks here, in list order, under the worlds mutex

    if (TickCount % STATISTICS_INTERVAL == 0 && MainStore) {
        MainStore->SetTickCount(TickCount);
        MainStore->SetTickTime(TickTime);

        if (!NoGui && RenderTimer)
            RenderTimer->ReportStats(MainStore);
    }

    if (ResourceRefresh)
        ResourceRefresh->CheckFileStatus();

    if (MainEvents)
        MainEvents->CallEvent(new Event(EVENT_TYPE_TICK, new IntegerEventData(TickCount)));

    if (Owner)
        Owner->Tick(TimePassed);

    TickTime = static_cast<int32_t>(Clock() - now);
}

void Engine::RenderFrame() {
    if (NoGui)
        return;

    Lock guard(Mutex);

    if (!RenderTimer)
        return;

    int microsecondsSinceLastFrame = 0;
    if (!RenderTimer->CanRenderNow(FrameLimit, microsecondsSinceLastFrame))
        return;

    ++FrameCount;
    RenderTimer->RenderingStart();

    if (MainEvents) {
        MainEvents->CallEvent(new Event(EVENT_TYPE_FRAME_BEGIN,
                                        new IntegerEventData(microsecondsSinceLastFrame / 1000)));
    }

    // Each window renders here, the main window first, with the tick number plus the ticks the
    // clock is ahead and the progress into the current tick; when one of them asks to be drawn,
    // the renderer draws the frame with the engine mutex released

    if (MainEvents)
        MainEvents->CallEvent(new Event(EVENT_TYPE_FRAME_END, new IntegerEventData(FrameCount)));

    RenderTimer->RenderingEnd();
}

bool Engine::_ReceiveConsoleInput(const std::string& text) {
    Invoke([this, text] {
        if (MainConsole) {
            MainConsole->RunConsoleCommand(text);
        } else {
            Logger::Log().Warning("No console handler attached, cannot run command");
        }
    });
    return PreReleaseWaiting;
}

void Engine::Invoke(const std::function<void()>& function) {
    std::lock_guard<std::mutex> guard(InvokeLock);
    InvokeQueue.push_back(function);
}

void Engine::RunOnMainThread(const std::function<void()>& function) {
    if (!IsOnMainThread()) {
        Invoke(function);
        return;
    }

    function();
}

void Engine::ProcessInvokes() {
    while (true) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> guard(InvokeLock);
            if (InvokeQueue.empty())
                return;

            next = std::move(InvokeQueue.front());
            InvokeQueue.pop_front();
        }

        next();
    }
}

bool Engine::IsOnMainThread() const {
    return MainThreadMarker == MAIN_THREAD_MAGIC;
}

void Engine::AssertIfNotMainThread() const {
    KORVANESH_ASSERT(IsOnMainThread(),
                     "Function not called on main thread (AssertIfNotMainThread)");
}

int64_t Engine::GetTimeSinceLastTick() const {
    return Clock() - LastTickTime;
}

void Engine::_AdjustTickClock(int amount, bool absolute) {
    Lock guard(Mutex);

    if (!absolute) {
        Logger::Log().Info("Engine: adjusted tick timer by " + std::to_string(amount));
        LastTickTime += amount;
        return;
    }

    const int64_t now = Clock();
    int64_t start = LastTickTime;
    if (now - start >= TICKSPEED)
        start += (now - start) / TICKSPEED * TICKSPEED;

    const int64_t change = amount - (now - start);
    Logger::Log().Info("Engine: changing tick counter by " + std::to_string(change));
    LastTickTime += change;
}

void Engine::_AdjustTickNumber(int amount, bool absolute) {
    Lock guard(Mutex);

    if (absolute) {
        TickCount = amount;
        Logger::Log().Info("Engine: tick set to " + std::to_string(TickCount));
        return;
    }

    TickCount += amount;
    Logger::Log().Info("Engine: adjusted tick by " + std::to_string(amount) + ", tick is now " +
                        std::to_string(TickCount));
}

int Engine::GetWindowOpenCount() {
    if (NoGui)
        return 1;

    // The main window and each additional window count here
    return 0;
}

// ------------------------------------ //
// Shutdown

void Engine::PreRelease() {
    Lock guard(Mutex);

    if (PreReleaseStarted)
        return;

    PreReleaseWaiting = true;
    PreReleaseStarted = true;

    if (StdInput) {
        // The reader thread ends on its own; the engine's destruction waits for it
        StdInput->Release(false);
        Logger::Log().Info("Successfully stopped command handling");
    }

    // The open editors are destroyed here

    if (Network) {
        Network->ReleaseInputHandler();
        Lock networkguard(NetworkHandlerLock);
        if (Network->GetNetworkType() != NETWORKED_TYPE::Master)
            Network->GetInterface()->CloseDown();
    }

    if (Owner)
        Owner->EnginePreShutdown();

    // The remote console is destroyed here

    {
        Lock networkguard(NetworkHandlerLock);
        if (Network) {
            Network->Release();
            Network.reset();
        }
    }

    ReleaseAndDestroy(ResourceRefresh);

    // Every world is marked for clearing here, under the worlds mutex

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

    if (MainScript)
        MainScript->CollectGarbage();

    // Every window is unlinked from its objects here, the additional ones first; then, under
    // the worlds mutex, the worlds are released and dropped from the front; then the network
    // handler's cache is shut down when the handler still exists

    if (Threading) {
        if (forced) {
            // Tasks still queued never run and the running ones end before the services that
            // they may use go away
            Threading->FlushActiveThreads();
        } else {
            Threading->WaitForAllTasksToFinish();
        }
    }

    // The additional windows and then the main window are destroyed here

    ReleaseAndDestroy(MainConsole);
    ModuleLoader.reset();
    Destroy(MainScript);

    if (Logger* log = Logger::Get())
        log->Save();

    Destroy(RenderTimer);

    // The sound device is released and destroyed here

    // Saves the persisted values
    Destroy(MainStore);

    // A forced release keeps the pool from handing out the tasks it stopped above
    if (Threading && !forced)
        Threading->UnregisterGraphics();
    ReleaseAndDestroy(Threading);

    // The renderer object is released and destroyed here

    ReleaseAndDestroy(MainEvents);
    Destroy(MainRandom);

    ObjectFileProcessor::Release();

    Destroy(MainFileHandler);

    TimingMonitor::ClearTimers();

    Destroy(OutOfMemory);
    Destroy(Ids);

    Logger::Log().Write("Goodbye cruel world!");
}

void Engine::MarkQuit() {
    if (Owner)
        Owner->MarkAsClosing();
}

} // namespace Korvanesh
