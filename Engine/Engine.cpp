/*
 * Brings up the program's services, runs its ticks and frames, and takes everything down again.
 * Init fills the service members in order and ends with PostLoad; after that MessagePump feeds
 * window events, Tick runs the simulation and RenderFrame draws. Closing takes three steps:
 * PreRelease, one more Tick, then Release, which asserts that the tick happened unless it is
 * forced. Work from other threads reaches the main thread through Invoke and is run by Tick. The
 * engine mutex covers the main steps, while the network handler, the world list and the posted
 * functions each have a lock of their own.
 */
#include "Engine.h"

#include "Addons/GameModuleLoader.h"
#include "Application/AppDefine.h"
#include "Application/Application.h"
#include "Application/ConsoleInput.h"
#include "Application/DataStore.h"
#include "Common/ProcessInstance.h"
#include "Editor/Editor.h"
#include "Editor/Importer.h"
#include "Entities/GameWorld.h"
#include "Entities/GameWorldFactory.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "Exceptions.h"
#include "FileSystem.h"
#include "GUI/GlobalCEFHandler.h"
#include "Handlers/IDFactory.h"
#include "Handlers/OutOfMemoryHandler.h"
#include "Handlers/ResourceRefreshHandler.h"
#include "Logger.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/RemoteConsole.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Rendering/Graphics.h"
#include "Script/ScriptConsole.h"
#include "Script/ScriptExecutor.h"
#include "Sound/SoundDevice.h"
#include "Statistics/RenderingStatistics.h"
#include "Statistics/TimingMonitor.h"
#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"
#include "Utility/Random.h"
#include "Window.h"

#include <SDL.h>
#include <utf8.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <utility>

namespace Korvanesh {
namespace {

ProcessInstance<Engine> Instance;

//! Set on the thread that ran Engine::Init
thread_local int MainThreadMarker = 0;
// Each thread starts with its own marker at 0, so a thread that has not run Init compares unequal.
constexpr int MAIN_THREAD_MAGIC = 42;

//! Numbers the windows of OpenNewWindow; the main window counts as the first
std::atomic<int> OpenedWindowNumber{1};

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               Time::GetThreadSafeSteadyTimePoint().time_since_epoch())
        .count();
}

//! Runs a start-up step on the thread pool. An exception that the step lets out is carried back
//! to the thread that takes the result, instead of ending in the pool.
template <class Result>
std::future<Result> QueueStartupTask(ThreadingManager& pool, std::function<Result()> step) {
    // The promise is shared because it has to outlive this call and, being move-only, cannot be
    // copied along with the lambda.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();

    pool.QueueTask(std::make_shared<QueuedTask>([promise, step = std::move(step)] {
        try {
            // A promise of void takes no value, so the two cases need separate code chosen at
            // compile time.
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

//! Runs the release step of a service, when there is one, and destroys it
template <class Service>
void ReleaseAndDestroy(std::unique_ptr<Service>& service) {
    if (service)
        service->Release();
    // The place is empty afterwards, so a second call does nothing. _DestroyServices counts on
    // this for services that PreRelease has released already.
    service.reset();
}

//! Puts the service into the engine's empty place for it
template <class Service>
Service& Adopt(std::unique_ptr<Service>& place, std::unique_ptr<Service> service) {
    // Both checks come before the move: on a refusal the place keeps what it had, and the refused
    // service is destroyed with the parameter.
    if (!service)
        throw InvalidArgument("Engine: Adopt: no service given");
    if (place)
        throw InvalidState("Engine: Adopt: the engine has this service already");
    place = std::move(service);
    return *place;
}

} // namespace

Engine::Engine(KorvaneshApplication* owner) : Engine(owner, &SteadyMilliseconds) {}

Engine::Engine(KorvaneshApplication* owner, TickClock clock)
    : Owner(owner), Clock(std::move(clock)) {
    // Gives GetTimeSinceLastTick a sensible start before the first tick; PostLoad sets it again
    // once loading is over.
    LastTickTime = Clock();
    Instance.Register(this);
}

Engine::~Engine() {
    // As in a forced release: tasks still queued never run, running ones end first
    if (Threading)
        Threading->FlushActiveThreads();
    _DestroyServices(true);

    // Comes last because an editor that is closed by _DestroyServices still looks the engine up
    // through Get.
    Instance.Unregister(this);
}

Engine* Engine::Get() {
    return Instance.Get();
}

Engine* Engine::GetEngine() {
    return Instance.Get();
}

// ------------------------------------ //
// Start-up

bool Engine::Init(AppDef* definition, NETWORKED_TYPE ntype, NetworkInterface* packethandler) {
    // Throws before anything is changed. The later failures return false and leave the services
    // made so far in place; _DestroyServices copes with a half-filled engine because it checks for
    // or resets each one.
    if (!definition)
        throw InvalidArgument("Engine: Init: no application definition given");

    Lock guard(Mutex);

    // Set before any service starts, so that main thread checks made during the start already
    // pass.
    MainThreadMarker = MAIN_THREAD_MAGIC;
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

    // The start time doubles as the seed, cut to its low 32 bits.
    MainRandom = std::make_unique<Random>(static_cast<int32_t>(startTime));
    MainRandom->SetAsMain();

    if (!NoStdInput) {
        StdInput = std::make_unique<ConsoleInput>();
        // The callback only posts the text, so a command typed during the start waits for the
        // first Tick instead of meeting a half-made engine.
        if (!StdInput->Init([this](const std::string& text) { return _ReceiveConsoleInput(text); },
                            NoGui)) {
            log->Error("Engine: Init: failed to read stdin, perhaps pass --nocin");
            return false;
        }
    }

    if (NoGui)
        log->Write("// ----------- " + Configuration->GetWindowDetails().Title + " ----------- //");

    Remote = std::make_unique<RemoteConsole>();

    // A program without a network role object has no network handler
    if (packethandler) {
        // Tick reads Network under this lock, so it is also held while the handler is made and
        // started.
        Lock networkguard(NetworkHandlerLock);
        Network = std::make_unique<NetworkHandler>(ntype, packethandler);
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

    MainEvents = std::make_unique<EventHandler>();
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
        GraphicsInstance = std::make_unique<Graphics>();
    }

    Threading->WaitForAllTasksToFinish();
    // get hands over the step's result and rethrows an exception that the step let out, so such an
    // exception leaves Init here rather than being lost in the pool.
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
            graphical.wait();
            return false;
        }

        try {
            MainWindow = std::make_unique<Window>(GraphicsInstance.get(), Configuration);
        } catch (...) {
            // A future that comes from a promise does not wait when it is destroyed. Without this
            // wait the task would go on writing to the engine while the exception unwinds out of
            // Init.
            graphical.wait();
            throw;
        }
        // Here an exception from the graphical services comes out; a sound device that merely
        // fails to start has only been logged.
        graphical.get();
    }

    log->Info("Engine init took " + std::to_string(Clock() - startTime) + " ms");

    const int64_t postLoadStart = Clock();
    PostLoad();
    const int64_t postLoadTime = Clock() - postLoadStart;
    if (postLoadTime > 5)
        log->Info("PostLoad took " + std::to_string(postLoadTime) + " ms");

    return true;
}

// Runs on a pool thread while Init goes on, and fills MainScript, MainConsole and ModuleLoader. An
// executor that throws an Exception fails the start, whereas a console that does not initialize is
// logged and kept. The executor comes first because the console is given a pointer to it.
bool Engine::_StartScripting() {
    try {
        MainScript = std::make_unique<ScriptExecutor>();
    } catch (const Exception&) {
        Logger::Log().Error("Engine: Init: failed to create ScriptInterface");
        return false;
    }

    MainConsole = std::make_unique<ScriptConsole>();
    if (!MainConsole->Init(MainScript.get()))
        Logger::Log().Error("Engine: Init: failed to initialize Console, continuing anyway");

    ModuleLoader = std::make_unique<GameModuleLoader>();
    ModuleLoader->Init();
    return true;
}

// Runs on a pool thread beside the renderer's start, so it must touch neither GraphicsInstance nor
// MainWindow, which Init is working on at that time.
void Engine::_StartGraphicalServices() {
    Sound = std::make_unique<SoundDevice>();
    if (!Sound->Init(false, false))
        Logger::Log().Error("Engine: Init: failed to init SoundDevice. Continuing anyway");

    RenderTimer = std::make_unique<RenderingStatistics>();
}

void Engine::PostLoad() {
    int startCount = 0;
    // Counts the program's starts: a stored 3 becomes 4. When no value can be read, the variable
    // is added with 1 and marked persistent, so that the next start finds it.
    if (MainStore->GetValueAndConvertTo("StartCount", startCount)) {
        MainStore->SetValue("StartCount", VariableBlock(new DataBlock<int>(startCount + 1)));
    } else {
        MainStore->AddVar(std::make_shared<NamedVariableList>(
            "StartCount", VariableBlock(new DataBlock<int>(1))));
        MainStore->SetPersistance("StartCount", true);
    }

    // Without this reset the time spent on loading would count as missed ticks, and Tick would
    // catch up on them one per call.
    LastTickTime = Clock();

    ExecuteCommandLine();

    _RunQueuedConsoleCommands();

    _RunQueuedImports();
}

void Engine::_RunQueuedConsoleCommands() {
    if (QueuedConsoleCommands.empty())
        return;

    // Asserted only after the check for an empty queue, so an engine without a console is fine as
    // long as no commands wait.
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

void Engine::_RunQueuedImports() {
    if (QueuedImports.empty())
        return;

    // An importer that fails or throws an Exception is logged, and the next one still gets its
    // turn.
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
    // Queued imports turn the run into an import job: the program closes after them, whether they
    // worked or not.
    MarkQuit();
}

void Engine::PreFirstTick() {
    Lock guard(Mutex);

    if (Threading)
        Threading->NotifyQueuerThread();

    Logger::Log().Info("Engine: PreFirstTick: everything fine to start running");
}

// ------------------------------------ //
// Main loop

template <class Action>
void Engine::_ForEachWindow(Action action) {
    // The main window comes first. The action must not open or close windows, as that would change
    // the list while it is being walked.
    if (MainWindow)
        action(*MainWindow);
    for (const std::unique_ptr<Window>& window : AdditionalWindows)
        action(*window);
}

void Engine::MessagePump() {
    // Without a GUI there is no browser and no window to get messages for
    if (NoGui)
        return;

    GlobalCEFHandler::DoCEFMessageLoopWork();

    SDL_Event event;
    while (SDL_PollEvent(&event))
        _HandleSDLEvent(event);

    GlobalCEFHandler::DoCEFMessageLoopWork();

    // Comes after the last event of this call. A window that was closed by one of the events is
    // off the lists by now and is not visited.
    _ForEachWindow([](Window& window) { window.InputEnd(); });
}

// Works in two passes: the first switch finds the window, whose ID sits in a different member of
// the SDL union for each event type, and the second acts on it. A new event type needs a case in
// both, since the first drops whatever it does not list.
void Engine::_HandleSDLEvent(const SDL_Event& event) {
    // Handled ahead of the window lookup because a quit event belongs to no window.
    if (event.type == SDL_QUIT) {
        Logger::Log().Info("SDL_QUIT received, marked as closing");
        MarkQuit();
        return;
    }

    uint32_t windowID = 0;
    switch (event.type) {
    case SDL_WINDOWEVENT:
        windowID = event.window.windowID;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        windowID = event.key.windowID;
        break;
    case SDL_TEXTINPUT:
        windowID = event.text.windowID;
        break;
    case SDL_MOUSEMOTION:
        windowID = event.motion.windowID;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        windowID = event.button.windowID;
        break;
    case SDL_MOUSEWHEEL:
        windowID = event.wheel.windowID;
        break;
    default:
        return;
    }

    Window* window = GetWindowFromSDLID(windowID);
    // Events may still be queued for a window that has been closed, and those end here.
    if (!window)
        return;

    switch (event.type) {
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_RESIZED: {
            int width = 0;
            int height = 0;
            // The size is asked from the window itself and not taken from the event's data.
            window->GetSize(width, height);
            Logger::Log().Info("SDL window resize: " + std::to_string(width) + "x" +
                               std::to_string(height));
            window->OnResize(width, height);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            window->OnFocusChange(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            window->OnFocusChange(false);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            Logger::Log().Info("SDL window close");
            // This destroys the window, so the pointer must not be used after the call.
            ReportClosedWindow(window);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        // F10 opens the editor instead of reaching the window
        if (event.key.keysym.sym == SDLK_F10) {
            Logger::Log().Info("Editor key pressed");
            FocusOrOpenEditor();
            break;
        }
        window->InjectKeyDown(event);
        break;
    case SDL_KEYUP:
        window->InjectKeyUp(event);
        break;
    case SDL_TEXTINPUT: {
        // Each code point goes in with the whole event; text that is not valid UTF-8 ends
        // where it stops being valid
        const char* text = event.text.text;
        const char* end = text + std::strlen(text);
        try {
            while (text != end) {
                // next moves text past one whole code point, so a two-byte "é" leads to one call
                // and not two. It throws on a malformed sequence, which leaves the code points
                // before it already delivered.
                utf8::next(text, end);
                window->InjectCodePoint(event);
            }
        } catch (const utf8::exception& error) {
            Logger::Log().Warning(std::string("Engine: text input is not valid UTF-8: ") +
                                  error.what());
        }
        break;
    }
    case SDL_MOUSEMOTION:
        window->InjectMouseMove(event);
        break;
    case SDL_MOUSEBUTTONDOWN:
        window->InjectMouseButtonDown(event);
        break;
    case SDL_MOUSEBUTTONUP:
        window->InjectMouseButtonUp(event);
        break;
    case SDL_MOUSEWHEEL:
        window->InjectMouseWheel(event);
        break;
    default:
        break;
    }
}

void Engine::Tick() {
    {
        // Let go before the engine mutex is taken. Init, PreRelease and Release take this lock
        // while they hold the engine mutex, so holding both here in the opposite order could
        // deadlock.
        Lock networkguard(NetworkHandlerLock);
        if (Network)
            Network->UpdateAllConnections();
    }

    // Runs before the engine mutex is taken, and on each call, even when no tick is due yet.
    ProcessInvokes();

    Lock guard(Mutex);

    // The first call after PreRelease does nothing more than this below the posted functions: no
    // world, window or event is ticked. It sets the flag that an unforced Release asserts.
    if (PreReleaseWaiting) {
        PreReleaseDone = true;
        PreReleaseWaiting = false;
        Logger::Log().Info("Engine: performing final release tick");
        return;
    }

    // Read once, so that the check for a due tick and the tick's duration at the end start from
    // the same moment.
    const int64_t now = Clock();
    // Measured on the low 32 bits, as the tick counters are 32 bits
    TimePassed = static_cast<int32_t>(static_cast<uint32_t>(now) -
                                      static_cast<uint32_t>(LastTickTime.load()));
    // Were TICKSPEED 50 and 120 ms gone by, the first call would run a tick and leave 70, the
    // second would run one and leave 20, and the third would return here.
    if (TimePassed < TICKSPEED)
        return;

    // One tick length at a time, so that a late engine catches up one tick per call
    LastTickTime += TICKSPEED;
    ++TickCount;

    if (!NoGui) {
        if (Sound)
            Sound->Tick(TimePassed);
        _ForEachWindow([this](Window& window) { window.Tick(TimePassed); });
    }

    {
        // The lock is held while the worlds run, and a std::mutex cannot be taken twice by one
        // thread. A world's Tick must therefore not call CreateWorld or DestroyWorld directly; it
        // can post that work with Invoke.
        std::lock_guard<std::mutex> worldsguard(GameWorldsLock);
        for (const std::shared_ptr<GameWorld>& world : GameWorlds)
            world->Tick(TickCount);
    }

    if (TickCount % STATISTICS_INTERVAL == 0 && MainStore) {
        MainStore->SetTickCount(TickCount);
        // TickTime is set at the end of a tick, so the value stored here is the duration of the
        // tick before this one.
        MainStore->SetTickTime(TickTime);

        if (!NoGui && RenderTimer)
            RenderTimer->ReportStats(MainStore.get());
    }

    if (ResourceRefresh)
        ResourceRefresh->CheckFileStatus();

    if (MainEvents)
        MainEvents->CallEvent(new Event(EVENT_TYPE_TICK, new IntegerEventData(TickCount)));

    // The owner comes after the worlds, windows and tick event, and so sees their state for this
    // tick.
    if (Owner)
        Owner->Tick(TimePassed);

    // Covers the work done under the engine mutex, not the network update or the posted functions
    // above.
    TickTime = static_cast<int32_t>(Clock() - now);
}

void Engine::RenderFrame() {
    if (NoGui)
        return;

    Lock guard(Mutex);

    // The timer decides when a frame is due, so nothing is drawn until the start-up task has made
    // it.
    if (!RenderTimer)
        return;

    int microsecondsSinceLastFrame = 0;
    // A refused frame leaves no trace: neither the frame count nor the frame events have been
    // touched yet.
    if (!RenderTimer->CanRenderNow(FrameLimit, microsecondsSinceLastFrame))
        return;

    ++FrameCount;
    RenderTimer->RenderingStart();

    if (MainEvents) {
        MainEvents->CallEvent(new Event(EVENT_TYPE_FRAME_BEGIN,
                                        new IntegerEventData(microsecondsSinceLastFrame / 1000)));
    }

    // The tick being drawn and how far into it: a clock more than a tick ahead draws the ticks
    // it is ahead by
    const int64_t sinceTick = Clock() - LastTickTime;
    int extraTicks = 0;
    int progress = static_cast<int>(sinceTick);
    if (sinceTick > TICKSPEED) {
        // Were TICKSPEED 50, then 120 ms would give 69 / 50 + 1 = 2 extra ticks and a progress of
        // 69 % 50 + 1 = 20. Exactly 100 ms gives 1 extra tick and a progress of 50: an exact
        // multiple counts as the end of a tick, not as the start of the next, so progress here
        // stays between 1 and TICKSPEED.
        extraTicks = static_cast<int>((sinceTick - TICKSPEED - 1) / TICKSPEED + 1);
        progress = static_cast<int>((sinceTick - TICKSPEED - 1) % TICKSPEED + 1);
    }

    bool shouldRender = false;
    _ForEachWindow([&](Window& window) {
        // Each window is asked, even after one has said yes, and a single yes is enough to draw
        // the frame.
        if (window.Render(microsecondsSinceLastFrame / 1000, TickCount + extraTicks, progress))
            shouldRender = true;
    });

    // When no window rendered, the drawing is left out, but the end event and the timer's end
    // below still match their beginnings.
    if (shouldRender && GraphicsInstance) {
        // Other threads may take the engine mutex while the frame is drawn
        guard.unlock();
        GraphicsInstance->Frame();
        guard.lock();
    }

    if (MainEvents)
        MainEvents->CallEvent(new Event(EVENT_TYPE_FRAME_END, new IntegerEventData(FrameCount)));

    RenderTimer->RenderingEnd();
}

// Does not run the command itself: the text is copied into a posted function that Tick runs later.
// Whether there is a console is checked at that time, not now. The result is true only between
// PreRelease and the tick that follows it.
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

// On the main thread the function runs at once, ahead of those already queued. From another thread
// the call returns before the function has run, so what it captures by reference must live until a
// later Tick.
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
            // Held only to take one function off the queue, so the function itself may call
            // Invoke. What it posts runs in this same call, since the loop ends only at an empty
            // queue; a function that posts itself again each time would keep it going.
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

    // A positive amount moves the last tick later and so delays the next one; a negative amount
    // brings it nearer.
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

// Changes the number alone and leaves the tick clock as it is. Worlds and windows get the new
// number with the next tick or frame.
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

// ------------------------------------ //
// Worlds and windows

std::shared_ptr<GameWorld>
Engine::CreateWorld(Window* window, int worldtype,
                    const std::shared_ptr<PhysicsMaterialManager>& physicsmaterials,
                    const WorldNetworkSettings& networking, int overrideid) {
    // The world's renderer objects belong to the main thread
    if (GraphicsInstance)
        AssertIfNotMainThread();

    std::shared_ptr<GameWorld> world;
    // Types from 1024 up are built in and need no factory. Lower ones come from the registered
    // factory, and without one the world stays null and is reported below.
    if (worldtype >= 1024) {
        world = CreateInbuiltWorld(worldtype, physicsmaterials, overrideid);
    } else if (GameWorldFactory* factory = GameWorldFactory::Get()) {
        world = factory->CreateNewWorld(worldtype, physicsmaterials, overrideid);
    }

    if (!world) {
        Logger::Log().Error("Engine: CreateWorld: factory failed to create a world of type: " +
                            std::to_string(worldtype));
        return nullptr;
    }

    // In console mode there is no graphics object, and the world is given null.
    world->Init(networking, GraphicsInstance.get());

    if (window)
        window->LinkObjects(world);

    // Listed last, so that Tick does not meet a world before its Init is done. The list shares
    // ownership, which keeps the world alive until DestroyWorld or _ReleaseWorlds drops it, even
    // when the caller lets go earlier.
    std::lock_guard<std::mutex> guard(GameWorldsLock);
    GameWorlds.push_back(world);
    return world;
}

void Engine::DestroyWorld(const std::shared_ptr<GameWorld>& world) {
    if (!world)
        return;

    if (GraphicsInstance)
        AssertIfNotMainThread();

    // Off the list first, so that no tick runs the world while it is taken apart
    {
        std::lock_guard<std::mutex> guard(GameWorldsLock);
        const auto found = std::find(GameWorlds.begin(), GameWorlds.end(), world);
        if (found != GameWorlds.end())
            GameWorlds.erase(found);
    }

    // Called without the list's lock, and also for a world that was not on the list. Others that
    // share the world keep the object, but in its released state.
    world->Release();
}

// The windows let go of their worlds first, so that none is still linked to a world being
// released. The list's lock is held throughout, so a world's Release must not come back to
// DestroyWorld.
void Engine::_ReleaseWorlds() {
    for (const std::unique_ptr<Window>& window : AdditionalWindows)
        window->UnlinkAll();
    if (MainWindow)
        MainWindow->UnlinkAll();

    std::lock_guard<std::mutex> guard(GameWorldsLock);
    while (!GameWorlds.empty()) {
        GameWorlds.front()->Release();
        GameWorlds.erase(GameWorlds.begin());
    }
}

Window* Engine::GetWindowFromSDLID(uint32_t sdlid) {
    if (MainWindow && MainWindow->GetSDLID() == sdlid)
        return MainWindow.get();

    for (const std::unique_ptr<Window>& window : AdditionalWindows) {
        if (window->GetSDLID() == sdlid)
            return window.get();
    }
    return nullptr;
}

// The pointer is only compared with the windows held and not followed, so callers can check one
// before they use it.
bool Engine::IsValidWindow(Window* window) const {
    if (!window)
        return false;
    if (window == MainWindow.get())
        return true;
    return std::any_of(
        AdditionalWindows.begin(), AdditionalWindows.end(),
        [window](const std::unique_ptr<Window>& held) { return held.get() == window; });
}

int Engine::GetWindowOpenCount() {
    // Console mode has no windows but reports one, so a count of zero can come up only with a GUI.
    if (NoGui)
        return 1;

    return (MainWindow ? 1 : 0) + static_cast<int>(AdditionalWindows.size());
}

Window* Engine::OpenNewWindow() {
    AssertIfNotMainThread();

    const WindowDataDetails& configured = Configuration->GetWindowDetails();
    // This definition ends with the method, so a window must not hold on to the pointer it is
    // given.
    AppDef windowDefinition;
    // The number is raised before use, so the first extra window is called "Korvanesh Window 2".
    // Size and title are set here, while display, antialiasing and icon follow the configured
    // window.
    windowDefinition.SetWindowDetails(WindowDataDetails(
        "Korvanesh Window " + std::to_string(++OpenedWindowNumber), 1280, 720, "no", false, true,
        configured.DisplayNumber, configured.FSAA, false, configured.Icon, nullptr));

    AdditionalWindows.push_back(
        std::make_unique<Window>(GraphicsInstance.get(), &windowDefinition));
    // The engine keeps ownership. The list holds pointers, so the window stays where it is when
    // more are added, and the result is good until the window is closed.
    return AdditionalWindows.back().get();
}

bool Engine::CloseWindow(Window* window) {
    if (!IsValidWindow(window))
        return false;

    ReportClosedWindow(window);
    return true;
}

// Each single window close ends up here, whether it came from SDL or from CloseWindow. Afterwards
// the window is destroyed and the caller's pointer is dead.
void Engine::ReportClosedWindow(Window* window) {
    if (!IsValidWindow(window)) {
        Logger::Log().Error("Engine: couldn't find closing Window");
        return;
    }

    // Done before the editors destroy their worlds, so that the window is no longer linked to
    // them.
    window->UnlinkAll();

    // An editor goes with its window: it lets its world go and is forgotten, so that F10 opens
    // a new one
    std::vector<std::unique_ptr<Editor>> closedEditors;
    for (auto editor = OpenedEditors.begin(); editor != OpenedEditors.end();) {
        if ((*editor)->GetShownOnWindow() == window) {
            closedEditors.push_back(std::move(*editor));
            editor = OpenedEditors.erase(editor);
        } else {
            ++editor;
        }
    }
    // The editors are told only once the list is complete again. Being on no window from then on,
    // they do not try to close it a second time when they are destroyed at the end of this method.
    for (const std::unique_ptr<Editor>& editor : closedEditors)
        editor->ReportWindowClosed();

    // Losing the main window does not by itself close the program; the other windows go on.
    if (window == MainWindow.get()) {
        MainWindow.reset();
        return;
    }

    // The check at the top showed that the engine holds the window, and it is not the main one, so
    // the search is sure to find it.
    AdditionalWindows.erase(std::find_if(
        AdditionalWindows.begin(), AdditionalWindows.end(),
        [window](const std::unique_ptr<Window>& held) { return held.get() == window; }));
}

void Engine::OpenEditorWindow(Window* window) {
    AssertIfNotMainThread();

    if (window && !IsValidWindow(window)) {
        Logger::Log().Warning(
            "Engine: OpenEditorWindow: invalid window given, defaulting to opening a new window");
        window = nullptr;
    }
    if (!window)
        window = OpenNewWindow();

    // The editor's constructor makes its world and loads its page at once, which is why this has
    // to be on the main thread.
    OpenedEditors.push_back(std::make_unique<Editor>(window, this));
}

void Engine::FocusOrOpenEditor() {
    if (OpenedEditors.empty()) {
        OpenEditorWindow();
        return;
    }
    // With several editors open, the one opened first is raised.
    OpenedEditors.front()->BringToFront();
}

void Engine::_CloseEditors() {
    // Out of the list first: closing an editor's window looks through the list
    std::vector<std::unique_ptr<Editor>> closing;
    closing.swap(OpenedEditors);
    // Each destructor closes its window and destroys its world through the engine, so this has to
    // run while both are still there.
    closing.clear();
}

void Engine::SaveScreenShot() {
    KORVANESH_ASSERT(!NoGui, "really shouldn't try to screenshot in text-only mode");

    Lock guard(Mutex);
    if (MainWindow)
        MainWindow->SaveScreenShot(FileSystem::GetDataFolder() + "Screenshots/Captured_frame_");
}

// ------------------------------------ //
// Shutdown

void Engine::PreRelease() {
    Lock guard(Mutex);

    // A second call does nothing, so the close stages cannot be started over.
    if (PreReleaseStarted)
        return;

    // Makes the next Tick the final one, which in turn allows Release.
    PreReleaseWaiting = true;
    PreReleaseStarted = true;

    if (StdInput) {
        // The reader thread ends on its own; the engine's destruction waits for it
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

    // The owner is told before the network handler is released and while the worlds are still
    // there.
    if (Owner)
        Owner->EnginePreShutdown();

    // Its sessions tell their peers that they end, over connections that are still open
    Remote.reset();

    ReleaseNetworkHandler();

    ReleaseAndDestroy(ResourceRefresh);

    {
        std::lock_guard<std::mutex> worldsguard(GameWorldsLock);
        // The worlds are only marked here and stay on the list; Release takes them apart after the
        // final tick.
        for (const std::shared_ptr<GameWorld>& world : GameWorlds)
            world->MarkForClear();
    }

    if (Threading) {
        // Tasks that wait for a condition or repeat themselves could otherwise keep the wait in
        // Release from ending.
        Threading->SetDiscardConditionalTasks(true);
        Threading->SetDisallowRepeatingTasks(true);
    }

    Logger::Log().Info("Engine: prerelease done, waiting for a tick");
}

void Engine::Release(bool forced) {
    Lock guard(Mutex);

    // A forced release may come without PreRelease and the final tick, so the steps below cannot
    // rely on either.
    if (!forced)
        KORVANESH_ASSERT(PreReleaseDone, "PreReleaseDone must be done before actual release!");

    // Comes first, while the worlds and services that script objects may refer to still exist.
    if (MainScript)
        MainScript->CollectGarbage();

    _ReleaseWorlds();

    {
        Lock networkguard(NetworkHandlerLock);
        // After a PreRelease the handler is gone already, so this matters when a forced release
        // comes without one.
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
    // Tick tests and uses Network under the same lock, so it sees either a working handler or
    // none, not one being released.
    Lock networkguard(NetworkHandlerLock);
    if (Network) {
        Network->Release();
        Network.reset();
    }
}

// Shared by Release and the destructor, in an order where users go before what they use. Each step
// accepts a missing service, so the destructor can run it again after Release, or on an engine
// whose Init failed halfway.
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
        StdInput->Release(false);
        StdInput.reset();
    }
    ReleaseAndDestroy(ResourceRefresh);

    // Additional windows go before the main window
    AdditionalWindows.clear();
    // The windows were made with a pointer to the graphics object, which is therefore released
    // only further down.
    MainWindow.reset();

    // Then what runs scripts and game modules, and the script host they run on. Work posted
    // to the main thread that never ran, and tasks still waiting in the pool, may hold script
    // functions, so they go first.
    {
        std::list<std::function<void()>> unrun;
        {
            std::lock_guard<std::mutex> guard(InvokeLock);
            // Swapped out under the lock but destroyed after it is let go, so that a function
            // whose captured objects call Invoke as they go does not deadlock.
            unrun.swap(InvokeQueue);
        }
    }
    if (Threading)
        Threading->DiscardWaitingTasks();
    // The console was given a pointer to the script executor, so it goes before it.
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

// ------------------------------------ //
// For a host that fills in an engine

EventHandler& Engine::_Adopt(std::unique_ptr<EventHandler> events) {
    // Like the overloads below, takes ownership for a host that supplies services itself instead
    // of calling Init. A null service or a place already filled throws, and the returned reference
    // is good until the engine destroys the service.
    return Adopt(MainEvents, std::move(events));
}

ThreadingManager& Engine::_Adopt(std::unique_ptr<ThreadingManager> threading) {
    return Adopt(Threading, std::move(threading));
}

IDFactory& Engine::_Adopt(std::unique_ptr<IDFactory> ids) {
    return Adopt(Ids, std::move(ids));
}

FileSystem& Engine::_Adopt(std::unique_ptr<FileSystem> files) {
    return Adopt(MainFileHandler, std::move(files));
}

DataStore& Engine::_Adopt(std::unique_ptr<DataStore> store) {
    return Adopt(MainStore, std::move(store));
}

Random& Engine::_Adopt(std::unique_ptr<Random> random) {
    return Adopt(MainRandom, std::move(random));
}

ScriptExecutor& Engine::_Adopt(std::unique_ptr<ScriptExecutor> executor) {
    return Adopt(MainScript, std::move(executor));
}

ScriptConsole& Engine::_Adopt(std::unique_ptr<ScriptConsole> console) {
    return Adopt(MainConsole, std::move(console));
}

GameModuleLoader& Engine::_Adopt(std::unique_ptr<GameModuleLoader> loader) {
    return Adopt(ModuleLoader, std::move(loader));
}

ResourceRefreshHandler& Engine::_Adopt(std::unique_ptr<ResourceRefreshHandler> refresh) {
    return Adopt(ResourceRefresh, std::move(refresh));
}

RenderingStatistics& Engine::_Adopt(std::unique_ptr<RenderingStatistics> statistics) {
    return Adopt(RenderTimer, std::move(statistics));
}

OutOfMemoryHandler& Engine::_Adopt(std::unique_ptr<OutOfMemoryHandler> outofmemory) {
    return Adopt(OutOfMemory, std::move(outofmemory));
}

NetworkHandler& Engine::_Adopt(std::unique_ptr<NetworkHandler> network) {
    // Network is read under this lock, so it is filled under it too.
    Lock networkguard(NetworkHandlerLock);
    return Adopt(Network, std::move(network));
}

RemoteConsole& Engine::_Adopt(std::unique_ptr<RemoteConsole> console) {
    return Adopt(Remote, std::move(console));
}

void Engine::_MakeCurrentEngine() {
    Instance.Register(this);
}

// Only passes the wish on to the owner; nothing stops here, and an engine without an owner ignores
// it.
void Engine::MarkQuit() {
    if (Owner)
        Owner->MarkAsClosing();
}

} // namespace Korvanesh
