#pragma once
// The engine object: starts, ticks, renders and shuts down every engine service
#include "Common/MainLoop.h"
#include "Common/Services.h"
#include "Common/ThreadSafe.h"
#include "Common/Time.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

union SDL_Event;

namespace Korvanesh {

class AppDef;
class ConsoleInput;
class DataStore;
class Editor;
class EventHandler;
class FileSystem;
class GameModuleLoader;
class GameWorld;
class Graphics;
class IDFactory;
class Importer;
class KorvaneshApplication;
class NetworkHandler;
class NetworkInterface;
class OutOfMemoryHandler;
class PhysicsMaterialManager;
class Random;
class RemoteConsole;
class RenderingStatistics;
class ResourceRefreshHandler;
class ScriptConsole;
class ScriptExecutor;
class SoundDevice;
class ThreadingManager;
class Window;

struct WorldNetworkSettings;

enum class NETWORKED_TYPE : int;

//! The one engine object of a process. It owns every engine service, runs the fixed 50 ms game
//! tick and the work posted to the main thread, and closes in two stages (PreRelease, one final
//! tick, Release).
//!
//! Life cycle: constructed → PassCommandLine → Init → PreFirstTick → Tick/RenderFrame per main
//! loop pass → PreRelease → one Tick → Release → destroyed. Everything but Invoke,
//! RunOnMainThread, IsOnMainThread, GetTimeSinceLastTick and MarkQuit belongs to the main thread
//! (the one that called Init).
class Engine : public ThreadSafe, public MainLoop {
public:
    //! Milliseconds of a monotonic clock
    using TickClock = std::function<int64_t()>;

    //! The length of one game tick in milliseconds
    static constexpr int TICKSPEED = Korvanesh::TICKSPEED;
    //! Statistics go to the data store every this many ticks
    static constexpr int STATISTICS_INTERVAL = 25;

    //! Ticks by the steady clock; becomes the process's engine
    explicit Engine(KorvaneshApplication* owner);
    //! Ticks by the given clock
    Engine(KorvaneshApplication* owner, TickClock clock);
    //! Destroys what Release left: nothing after a release, else (after a failed start, say)
    //! every service still held, as a forced release would
    virtual ~Engine();

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    //! The process's engine, null when none exists
    [[nodiscard]] static Engine* Get();
    [[nodiscard]] static Engine* GetEngine();

    // ------------------------------------ //
    // Start-up

    //! Parses the engine's options ("Engine Options"), sets the start-up flags and queues the
    //! commands and imports. Meant to run once, before Init.
    //! \returns false, with the reason in the log, when the command line cannot be parsed or an
    //! import does not have exactly a source and a destination
    [[nodiscard]] bool PassCommandLine(int argc, char* const* argv);

    //! Starts every service; the calling thread becomes the main thread. Meant to run once.
    //! \returns false with an error line when a step fails; what was created stays for Release
    //! \exception InvalidArgument for a null definition
    [[nodiscard]] bool Init(AppDef* definition, NETWORKED_TYPE ntype,
                            NetworkInterface* packethandler);

    //! Wakes the thread pool and says that the main loop is about to begin
    void PreFirstTick();

    // ------------------------------------ //
    // Main loop

    //! Gives the browser its work before and after the window-system messages; in no-GUI mode
    //! there is no browser
    void MessagePump();
    //! Runs the work posted to the main thread, then one game tick when one is due. After
    //! PreRelease the next call is the final release tick instead.
    void Tick();
    //! Draws a frame when the frame limiter allows one; nothing in no-GUI mode
    void RenderFrame();

    //! Queues the function for the main thread, where it runs early in the next Tick in posting
    //! order. Callable from any thread.
    void Invoke(const std::function<void()>& function) override;
    //! Runs the function at once on the main thread, else queues it with Invoke
    //! \exception std::bad_function_call for an empty function on the main thread
    void RunOnMainThread(const std::function<void()>& function) override;

    //! True on the thread that ran Init
    [[nodiscard]] bool IsOnMainThread() const override;
    //! Ends the process when called off the main thread
    void AssertIfNotMainThread() const override;

    //! Game ticks run so far. Callable from any thread.
    int GetCurrentTick() const override { return TickCount; }
    //! Milliseconds by which the clock is ahead of the tick reference; above 50 while ticks are
    //! late. Callable from any thread.
    int64_t GetTimeSinceLastTick() const override;

    //! Moves the tick reference by the amount, or with absolute set, so that the current tick
    //! began the amount of milliseconds ago
    void _AdjustTickClock(int amount, bool absolute);
    //! Changes the tick number by the amount, or sets it with absolute set
    void _AdjustTickNumber(int amount, bool absolute);

    // ------------------------------------ //
    // Worlds and windows

    //! A new world of the type, initialised (with the renderer unless in no-GUI mode), shown in
    //! the window when one is given, and ticked from now on. The types below 1024 are the
    //! program's, made by the registered GameWorldFactory; from 1024 up the engine's own (1024:
    //! a StandardWorld). With the renderer only on the main thread, which owns the world's
    //! renderer objects; else from any thread.
    //! \param overrideid the world's id, -1 for a new one
    //! \returns an empty pointer, with an error line, when nothing makes the type
    std::shared_ptr<GameWorld>
    CreateWorld(Window* window, int worldtype,
                const std::shared_ptr<PhysicsMaterialManager>& physicsmaterials,
                const WorldNetworkSettings& networking, int overrideid = -1);
    //! Stops ticking the world, then releases it; nothing for an empty pointer. A world not in
    //! the engine's list is still released. The object lives on while others hold it. With the
    //! renderer only on the main thread.
    void DestroyWorld(const std::shared_ptr<GameWorld>& world);

    //! The main window when its SDL id is the one given, else the first additional window with
    //! it, else null
    Window* GetWindowFromSDLID(uint32_t sdlid);
    //! True for the main window and the additional windows
    bool IsValidWindow(Window* window) const;
    //! 1 in no-GUI mode, else the number of open windows
    int GetWindowOpenCount();
    //! Opens an additional window of 1280 by 720 titled "Korvanesh Window " and its number
    //! (2 for the first, counting on for the process). Main thread only.
    //! \exception Exception "Failed to create bsf window" when the renderer gives none
    Window* OpenNewWindow();
    //! Closes and destroys one of the engine's windows
    //! \returns false, changing nothing, for null or a window that is not the engine's
    bool CloseWindow(Window* window);
    //! Forgets a window whose close was reported: unlinks its world, removes the editors on it
    //! (each destroys its world) and destroys it
    void ReportClosedWindow(Window* window);
    //! Opens an editor on the window, or on a new window when it is null or not the engine's (the
    //! latter with a warning). Main thread only.
    void OpenEditorWindow(Window* window = nullptr);
    //! Raises the first open editor's window, or opens an editor when none is open
    void FocusOrOpenEditor();
    //! Asks the main window to save its picture under the data folder's "Screenshots/"; ends
    //! the process in no-GUI mode
    void SaveScreenShot();

    // ------------------------------------ //
    // Shutdown

    //! First close stage: stops what feeds the engine, lets the application drop its game
    //! objects and asks for one final tick. Runs once; later calls do nothing.
    void PreRelease();
    //! Destroys every service, in the order of _DestroyServices. Unless forced the final release
    //! tick must have run; a forced release also cleans up after a failed Init and does not wait
    //! for queued pool tasks.
    void Release(bool forced = false);
    //! True once the final release tick has run
    bool HasPreReleaseBeenDone() const { return PreReleaseDone; }
    //! Asks the owning application to close; callable from any thread
    void MarkQuit();

    // ------------------------------------ //
    // Services and settings

    // The services are looked up in the process's registry (Services), which the engine fills

    AppDef* GetDefinition() const override { return Configuration; }
    KorvaneshApplication* GetOwningApplication() const { return Owner; }
    ThreadingManager* GetThreadingManager() const { return Services::Get<ThreadingManager>(); }
    //! Null when the program has no network role object, and after PreRelease
    NetworkHandler* GetNetworkHandler() const { return Services::Get<NetworkHandler>(); }
    //! Null before Init and after PreRelease
    RemoteConsole* GetRemoteConsole() const { return Services::Get<RemoteConsole>(); }
    EventHandler* GetEventHandler() const { return Services::Get<EventHandler>(); }
    FileSystem* GetFileSystem() const { return Services::Get<FileSystem>(); }
    //! Null until the start-up made it and after Release
    GameModuleLoader* GetGameModuleLoader() const { return Services::Get<GameModuleLoader>(); }
    Random* GetRandom() const { return Services::Get<Random>(); }
    //! The renderer object; null in no-GUI mode
    Graphics* GetGraphics() const { return Services::Get<Graphics>(); }
    //! The main window; null in no-GUI mode
    Window* GetWindowEntity() const { return Services::Get<Window>(); }
    //! Sound output; null in no-GUI mode
    SoundDevice* GetSoundDevice() const { return Services::Get<SoundDevice>(); }

    bool GetNoGui() const override { return NoGui; }
    bool GetNoLeap() const { return NoLeap; }
    bool GetNoStdInput() const { return NoStdInput; }
    //! Server programs run without graphics whatever their command line says
    void SetNoGui(bool nogui) { NoGui = nogui; }

    //! The commands from the command line, in order, until the start-up runs them
    const std::vector<std::string>& GetQueuedConsoleCommands() const {
        return QueuedConsoleCommands;
    }
    //! The imports from the command line, in order, until the start-up runs them
    const std::vector<std::unique_ptr<Importer>>& GetQueuedImports() const { return QueuedImports; }
    //! The remote console directives from the command line, in order, until the start-up runs
    //! them
    const std::vector<std::string>& GetPassedCommands() const { return PassedCommands; }

protected:
    //! Runs the queued functions, each taken off the queue before it runs and run without the
    //! queue's lock, so that it (or a thread it waits for) may post more; those run in the same
    //! call. An exception from a function leaves through this call.
    void ProcessInvokes();

    //! Runs the remote console directives from the command line ("RemoteConsole:OpenTo:" with an
    //! address in quotes and a token number, "RemoteConsole:CloseIfNone"), empties their list
    //! and then arms the remote console's close rule
    void ExecuteCommandLine();

    // ------------------------------------ //
    // For a host that fills in an engine instead of starting it, such as a test

    //! The engine owns the service from now on, in the place of the one that Init makes, and
    //! destroys it with the others. Any service of _AdoptablePlaces; the network handler is
    //! adopted under its lock. Those that the engine registers (the event handler, the network
    //! handler, the remote console, the script console, the module loader, the rendering
    //! statistics) become the process's services of their kinds (Services); the others registered
    //! themselves as they were made (a random number generator only once made the main one).
    //! \returns the service
    //! \exception InvalidArgument for a null service
    //! \exception InvalidState when the engine has one already
    template <class Service>
    Service& _Adopt(std::unique_ptr<Service> service);

    //! Makes this engine the process's engine (Get) again, after a newer engine took its place
    void _MakeCurrentEngine();

    //! Releases and destroys every service still held, in the one order that every close
    //! follows (PreRelease takes the first ones earlier). The pool must have stopped handing out
    //! tasks when forced. A host that filled in the engine calls it to close the services
    //! before what they may use to the end (its log, say) goes.
    void _DestroyServices(bool forced);

    //! Borrowed from the program, which keeps it until the engine is gone
    AppDef* Configuration = nullptr;

    KorvaneshApplication* Owner = nullptr;

    const TickClock Clock;

    //! The start of the tick window last consumed; advances by exactly TICKSPEED per game tick
    std::atomic<int64_t> LastTickTime{0};
    //! From the tick reference to the start of the current Tick, as last measured
    int32_t TimePassed = 0;
    //! Frames per second allowed ("MaxFPS")
    int32_t FrameLimit = 0;
    //! Counted on the main thread, read on any
    std::atomic<int32_t> TickCount{0};
    //! How long the last game tick took, in milliseconds
    int32_t TickTime = 0;
    int32_t FrameCount = 0;

    bool PreReleaseDone = false;
    //! Also read by the standard-input reader's thread
    std::atomic<bool> PreReleaseWaiting{false};
    bool PreReleaseStarted = false;

    bool NoGui = false;
    bool NoLeap = false;
    bool NoStdInput = false;

    std::mutex InvokeLock;
    std::list<std::function<void()>> InvokeQueue;

    std::vector<std::string> QueuedConsoleCommands;
    //! Arguments that begin, after any '-', with "RemoteConsole:" in any letter case
    std::vector<std::string> PassedCommands;
    //! Run by PostLoad, after which the program closes
    std::vector<std::unique_ptr<Importer>> QueuedImports;
    //! Open editors, in opening order; an editor goes with its window, the rest in PreRelease
    std::vector<std::unique_ptr<Editor>> OpenedEditors;

private:
    //! The engine's place in the registry, as itself and as the main loop. Declared before the
    //! services, so that the engine is found until its services are gone.
    ServiceRegistration<Engine> EngineRegistration;
    ServiceRegistration<MainLoop> MainLoopRegistration;

    //! Releases and destroys the network handler under its lock, when there is one
    void ReleaseNetworkHandler();
    //! Unlinks every window's world, then releases the worlds and empties the list
    void _ReleaseWorlds();
    //! Destroys every open editor; each closes its window and destroys its world
    void _CloseEditors();
    //! Hands the window-system event to its window
    void _HandleSDLEvent(const SDL_Event& event);
    //! The main window, then the additional windows
    void _ForEachWindow(const std::function<void(Window&)>& action);

    //! Makes the calling thread the main thread
    static void _MarkMainThread();

    //! The places of the services that a host may fill in (_Adopt), one of each type
    static constexpr auto _AdoptablePlaces() {
        return std::make_tuple(&Engine::MainEvents, &Engine::Threading, &Engine::Ids,
                               &Engine::MainFileHandler, &Engine::MainStore, &Engine::MainRandom,
                               &Engine::MainScript, &Engine::MainConsole, &Engine::ModuleLoader,
                               &Engine::ResourceRefresh, &Engine::RenderTimer, &Engine::OutOfMemory,
                               &Engine::Network, &Engine::Remote);
    }
    //! \exception InvalidArgument when no service is given
    //! \exception InvalidState when the engine holds one
    static void _CheckAdoption(bool given, bool held);

    //! The last start-up step: counts the start and handles the command line's requests
    void PostLoad();
    //! Start-up task A: the script host
    bool _StartScripting();
    //! Start-up task B: what a graphical start needs besides the renderer
    void _StartGraphicalServices();
    //! Runs the commands from the command line through the script console
    void _RunQueuedConsoleCommands();
    //! Runs the imports from the command line and marks the program for closing
    void _RunQueuedImports();

    //! The standard-input reader's line handler, called on its thread: posts the text to the
    //! main thread, where the script console runs it. With MAX_QUEUED_CONSOLE_LINES lines posted
    //! and not run yet it waits for the main thread, so that input piped in faster than the
    //! console runs it waits in the pipe rather than in memory.
    bool _ReceiveConsoleInput(const std::string& text);
    //! Ends the reader's waits in _ReceiveConsoleInput for good; later lines are not posted
    void _StopConsoleLines();

    // The services, each created by Init (or adopted) and destroyed by _DestroyServices. Those
    // held in an OwnedService are registered by the engine; the others register themselves.

    //! Reads commands from standard input unless NoStdInput
    std::unique_ptr<ConsoleInput> StdInput;
    //! The standard-input lines posted to the main thread and not run yet, which the reader's
    //! thread waits on; no more are posted once stopped
    static constexpr int MAX_QUEUED_CONSOLE_LINES = 64;
    std::mutex ConsoleLinesLock;
    std::condition_variable ConsoleLineRun;
    int QueuedConsoleLines = 0;
    bool ConsoleLinesStopped = false;
    //! Goes before the network handler, as its sessions send through their connections
    OwnedService<RemoteConsole> Remote;
    //! Held around every use of the network handler
    std::mutex NetworkHandlerLock;
    OwnedService<NetworkHandler> Network;
    std::unique_ptr<ResourceRefreshHandler> ResourceRefresh;
    OwnedService<ScriptConsole> MainConsole;
    OwnedService<GameModuleLoader> ModuleLoader;
    std::unique_ptr<ScriptExecutor> MainScript;
    OwnedService<RenderingStatistics> RenderTimer;
    OwnedService<SoundDevice> Sound;
    std::unique_ptr<DataStore> MainStore;
    std::unique_ptr<ThreadingManager> Threading;
    OwnedService<EventHandler> MainEvents;
    std::unique_ptr<Random> MainRandom;
    std::unique_ptr<FileSystem> MainFileHandler;
    std::unique_ptr<OutOfMemoryHandler> OutOfMemory;
    std::unique_ptr<IDFactory> Ids;
    OwnedService<Graphics> GraphicsInstance;
    //! The main window, registered as the process's window
    OwnedService<Window> MainWindow;
    //! Windows opened after the main window, in opening order
    std::vector<std::unique_ptr<Window>> AdditionalWindows;

    //! Every world, in creation order; ticked under GameWorldsLock
    std::vector<std::shared_ptr<GameWorld>> GameWorlds;
    std::mutex GameWorldsLock;
};

template <class Service>
Service& Engine::_Adopt(std::unique_ptr<Service> service) {
    std::unique_lock<std::mutex> networkguard(NetworkHandlerLock, std::defer_lock);
    if constexpr (std::is_same_v<Service, NetworkHandler>)
        networkguard.lock();

    // The service's place holds it either registered by the engine or plainly
    using Places = decltype(_AdoptablePlaces());
    using Registered = OwnedService<Service> Engine::*;
    constexpr bool registers = []<class... Place>(std::tuple<Place...>*) {
        return (std::is_same_v<Place, Registered> || ...);
    }(static_cast<Places*>(nullptr));

    if constexpr (registers) {
        OwnedService<Service>& place = this->*std::get<Registered>(_AdoptablePlaces());
        _CheckAdoption(service != nullptr, place.get() != nullptr);
        return *place.Adopt(std::move(service));
    } else {
        std::unique_ptr<Service>& place =
            this->*std::get<std::unique_ptr<Service> Engine::*>(_AdoptablePlaces());
        _CheckAdoption(service != nullptr, place != nullptr);
        place = std::move(service);
        return *place;
    }
}

} // namespace Korvanesh
