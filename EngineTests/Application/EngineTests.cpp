/*
 * Takes engines through start, ticks and close, and checks what can be seen from outside: log
 * lines, registered services, tick counts, persisted files and exit signals. Many cases start an
 * engine in a named test folder with a hand-driven clock, take a log mark, act, and compare the
 * lines since the mark. The staged close is PreRelease, one Tick that performs the final release,
 * then Release; an application's ForceRelease does the whole close in one call, also after a
 * failed start. Services are registered for the whole process, so several cases end by checking
 * which of them are left. Misuse that aborts is run in a child process.
 */
#include "Application/Engine.h"

#include "Addons/GameModule.h"
#include "Addons/GameModuleLoader.h"
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/MainLoop.h"
#include "Common/Services.h"
#include "Configuration/AppDefine.h"
#include "Configuration/DataStore.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Handlers/OutOfMemoryHandler.h"
#include "Handlers/ResourceRefreshHandler.h"
#include "Rendering/Window.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"
#include "Utility/Random.h"

#include "Support/ChildProcess.h"
#include "Support/CommandLine.h"
#include "Support/GraphicsFixture.h"
#include "Support/RecordingReceiver.h"
#include "Support/RegisteredServices.h"
#include "Support/TempFolder.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"

#include "bsf/CoreApplication.h"
#include "bsf/CoreThread.h"
#include "bsf/Renderer.h"

#include <boost/filesystem/operations.hpp>
#include <catch2/catch.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

std::vector<std::string> Lines(size_t mark) {
    // The callers compare whole lines from this list, so the texts they pass include the level
    // prefix and any trailing space.
    return TestLog().LinesSince(mark);
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

//! Where the line first appears, lines.size() when it does not
size_t PositionOf(const std::vector<std::string>& lines, const std::string& line) {
    // A missing line gives lines.size(), which is larger than any real position. "PositionOf(a) <
    // PositionOf(b)" therefore fails when a is missing, while b needs its own check against the
    // size.
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

void QueueOnPool(Engine& engine, std::function<void()> work) {
    // The task runs on a pool thread at some later time. Work that captures locals by reference
    // needs a caller that waits for it, or closes the engine, before those locals go.
    engine.GetThreadingManager()->QueueTask(std::make_shared<QueuedTask>(std::move(work)));
}

//! The kinds of service still registered, the test program's log aside
std::vector<std::string> ServicesLeft() {
    // Erasing keeps the remaining order, which matters because one caller compares the result with
    // an ordered list.
    std::vector<std::string> kinds = RegisteredServiceKinds();
    std::erase(kinds, "Logger");
    return kinds;
}

//! What an application that outlives its engine keeps registered
const std::vector<std::string> ApplicationServices{"KorvaneshApplication", "ProgramClose"};

//! Sends standard error into a file for the object's life
class StandardErrorFile {
public:
    // The original target is duplicated before anything else, since dup2 closes what STDERR_FILENO
    // referred to. Working on the descriptor catches output from streams and from C calls alike.
    explicit StandardErrorFile(const std::string& file) : Saved(dup(STDERR_FILENO)) {
        const int replacement = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        REQUIRE(replacement >= 0);
        dup2(replacement, STDERR_FILENO);
        // STDERR_FILENO now refers to the file as well, so this second descriptor is no longer
        // needed.
        close(replacement);
    }

    ~StandardErrorFile() {
        // The original goes back before its duplicate is closed; in the other order there would be
        // nothing left to restore from.
        dup2(Saved, STDERR_FILENO);
        close(Saved);
    }

    // A copy would restore and close the same saved descriptor a second time.
    StandardErrorFile(const StandardErrorFile&) = delete;
    StandardErrorFile& operator=(const StandardErrorFile&) = delete;

private:
    const int Saved;
};

//! Ticks until the line shows up in the log since the mark; false after the deadline
bool TickUntilLogged(Engine& engine, const std::string& line, size_t mark) {
    // Real time, not the engine's hand-driven clock: the line depends on another thread reading
    // the terminal, and that takes an unknown time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Looked up before the first Tick, so a line that is already there returns true without
    // ticking.
    while (CountLines(Lines(mark), line) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The reader thread only posts what it read; the commands run inside Tick on this thread.
        engine.Tick();
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST_CASE("A no-GUI engine runs a game tick per 50 ms and catches up one tick per call",
          "[engine][threading]") {
    RunningEngine running("EngineTickTiming");
    Engine& engine = running.GetEngine();

    std::vector<std::string> calls;
    std::vector<int> tickEvents;
    RecordingReceiver receiver("tick", calls);
    receiver.KeepEvents = true;
    receiver.Reaction = [&] {
        // The list compared at the end shows that the event's integer is the number of the new
        // tick, counted from 1.
        tickEvents.push_back(receiver.LastEvent->GetIntegerDataForEvent()->IntegerDataValue);
        return 0;
    };
    REQUIRE(receiver.RegisterForEvent(EVENT_TYPE_TICK));

    // One millisecond short of the 50 ms tick length, so this call must not count a tick.
    running.Clock.Advance(49);
    engine.Tick();
    CHECK(engine.GetCurrentTick() == 0);

    running.Clock.Advance(1);
    engine.Tick();
    CHECK(engine.GetCurrentTick() == 1);
    // The reference moved by one tick length, not to the time of the call
    CHECK(engine.GetTimeSinceLastTick() == 0);

    // A stall: three calls catch up one tick each, the fourth has nothing to do
    running.Clock.Advance(180);
    for (int i = 0; i < 4; ++i)
        engine.Tick();

    // One tick from before and three from the stall. The 180 ms shrink by 50 with each tick, to
    // 130, 80 and 30, and 30 is too little for the fourth call.
    CHECK(engine.GetCurrentTick() == 4);
    CHECK(engine.GetTimeSinceLastTick() == 30);
    // Each entry is the time since the reference before that tick moved it: 50 for the first tick,
    // then 180, 130 and 80.
    CHECK(running.App.TickTimes == std::vector<int>{50, 180, 130, 80});
    CHECK(tickEvents == std::vector<int>{1, 2, 3, 4});
}

TEST_CASE("Every 25th tick stores the tick count and the last tick's duration",
          "[engine][threading]") {
    RunningEngine running("EngineTickStatistics");
    Engine& engine = running.GetEngine();
    DataStore* store = DataStore::Get();
    REQUIRE(store);

    // Each game tick takes 3 ms; with 47 ms between them a tick is due at every call
    running.App.OnTick = [&] { running.Clock.Advance(3); };
    // Stands in for the 3 ms of a previous tick, so the first step also adds up to 50: 3 + 47.
    // Later steps get their 3 from the tick itself, which advances the clock after the tick became
    // due.
    running.Clock.Advance(3);

    std::vector<int> storedCounts;
    for (int tick = 1; tick <= 50; ++tick) {
        running.Clock.Advance(47);
        engine.Tick();
        // The indices below rely on one tick per step: storedCounts[i] is the value seen after
        // tick i + 1.
        REQUIRE(engine.GetCurrentTick() == tick);
        storedCounts.push_back(store->GetTickCount());
    }

    // Index 23 is tick 24, just before the first store, and index 24 is tick 25. Index 48 still
    // shows 25, because the next store comes with tick 50.
    CHECK(storedCounts[23] == 0);
    CHECK(storedCounts[24] == 25);
    CHECK(storedCounts[48] == 25);
    CHECK(storedCounts[49] == 50);
    // The duration is measured on the engine's clock, so the 3 ms that OnTick advances are the
    // exact result.
    CHECK(store->GetTickTime() == 3);
}

TEST_CASE("Invoked functions run on the main thread in posting order, also those posted "
          "while they run",
          "[engine][threading]") {
    RunningEngine running("EngineInvokes");
    Engine& engine = running.GetEngine();

    std::vector<std::string> order;
    // Starts as true so that a worker that never ran fails the check at the end. It is atomic
    // because the pool thread writes it and the main thread reads it.
    std::atomic<bool> workerOnMainThread{true};

    engine.Invoke([&] { order.push_back("a"); });
    engine.Invoke([&] {
        order.push_back("b");
        // Posted while "b" runs, so it goes behind "e", which is already queued; the same Tick
        // still reaches it.
        engine.Invoke([&] { order.push_back("c"); });

        // A worker that posts while this function waits for it
        QueueOnPool(engine, [&] {
            workerOnMainThread = engine.IsOnMainThread();
            // Off the main thread this call posts the function and returns. On the main thread, as
            // with "at once" below, the function runs immediately.
            engine.RunOnMainThread([&] { order.push_back("d"); });
        });
        // The main thread blocks here until the worker is done, so a RunOnMainThread that waited
        // for its function would leave both threads stuck. The wait also fixes the order: "d" is
        // in the queue before this function returns.
        engine.GetThreadingManager()->WaitForAllTasksToFinish();
    });
    engine.Invoke([&] { order.push_back("e"); });
    engine.RunOnMainThread([&] { order.push_back("at once"); });

    engine.Tick();

    // "at once" ran before the Tick. The Tick then took a, b and e from the original queue,
    // followed by c and d, which were added while b ran.
    CHECK(order == std::vector<std::string>{"at once", "a", "b", "e", "c", "d"});
    CHECK(engine.IsOnMainThread());
    CHECK_FALSE(workerOnMainThread);
}

TEST_CASE("An invoked function that throws leaves the queue and the rest run on the next Tick",
          "[engine][threading]") {
    RunningEngine running("EngineThrowingInvoke");
    Engine& engine = running.GetEngine();

    // A counter and not a flag, so that a second run of the failing function would show.
    int throws = 0;
    bool after = false;
    engine.Invoke([&] {
        ++throws;
        throw std::runtime_error("invoke failed");
    });
    engine.Invoke([&] { after = true; });

    // The exception passes out through Tick and ends that call's work on the queue, so the second
    // function has not run yet.
    CHECK_THROWS_AS(engine.Tick(), std::runtime_error);
    CHECK_FALSE(after);

    // Does not throw, because the failing function had already left the queue when it ran.
    CHECK_NOTHROW(engine.Tick());
    CHECK(after);
    CHECK(throws == 1);
}

TEST_CASE("Each start counts itself in the persisted StartCount", "[engine]") {
    EngineFolder folder("EngineStartCount");
    StandardInput input(StandardInput::Kind::Terminal);
    AppDef definition;
    definition.GetWindowDetails().Title = "Counting starts";

    // Both rounds share the folder, so the second start reads the storage file left by the first
    // close and counts on from 1 to 2.
    for (int expected : {1, 2}) {
        TestApplication app;
        REQUIRE(PassArguments(app, {"--nogui", "--nocin"}));

        const size_t mark = TestLog().Mark();
        REQUIRE(app.Initialize(&definition));

        int count = 0;
        REQUIRE(DataStore::Get()->GetValueAndConvertTo("StartCount", count));
        CHECK(count == expected);
        CHECK(DataStore::Get()->GetPersistance("StartCount") == 1);

        const auto lines = Lines(mark);
        // The window title supplies this banner even though --nogui means that no window opens.
        CHECK(CountLines(lines, "// ----------- Counting starts ----------- //") == 1);
        CHECK(CountLines(lines, "[INFO] Engine: Init: starting in console mode (won't allocate "
                                "graphical objects) ") == 1);
        // The script host asked the application for its own types on the start-up worker
        CHECK(app.CustomTypeCalls == 1);
        CHECK(app.GetEngine()->IsOnMainThread());

        // Closes this round completely before the next one creates its own application and reads
        // the stored count.
        app.ForceRelease();
    }

    CHECK_THAT(ReadWholeFile(DataStore::GetPersistStorageFile()),
               Catch::Matchers::Contains("StartCount"));
}

TEST_CASE("A persisted StartCount at the largest int or past it stays as it is", "[engine]") {
    EngineFolder folder("EngineStartCountLimit");
    StandardInput input(StandardInput::Kind::Terminal);
    // Past the largest int the count is kept as written
    const std::string content =
        GENERATE(as<std::string>{}, "StartCount = 2147483647;", "StartCount = 2147483648;");
    // Written before the start, which reads it. 2147483647 is the largest 32-bit int, so adding
    // one would overflow; 2147483648 does not fit in an int at all.
    WriteWholeFile(DataStore::GetPersistStorageFile(), content);
    AppDef definition;

    TestApplication app;
    REQUIRE(PassArguments(app, {"--nogui", "--nocin"}));
    REQUIRE(app.Initialize(&definition));

    app.ForceRelease();
    // The whole file is compared, so a changed number, an added variable or different formatting
    // would each fail.
    CHECK(ReadWholeFile(DataStore::GetPersistStorageFile()) == content);
}

TEST_CASE("The start-up lists the game-module files and the release drops the loader",
          "[engine][gamemodule]") {
    EngineFolder folder("EngineGameModules");
    StandardInput input(StandardInput::Kind::Terminal);
    // Both files have to exist before Initialize, because the module files are looked up during
    // the start.
    WriteWholeFile("Data/Scripts/stage.as", "int Nothing() { return 0; }\n");
    WriteWholeFile("Data/Scripts/stage.korgm", "o GameModule \"stage\" {\n"
                                               "    l properties {\n    }\n"
                                               "    t sourcefiles {\n        stage.as\n    }\n}\n");
    AppDef definition;
    TestApplication app;
    REQUIRE(PassArguments(app, {"--nogui", "--nocin"}));

    const size_t mark = TestLog().Mark();
    REQUIRE(app.Initialize(&definition));

    const auto lines = Lines(mark);
    const size_t listed =
        PositionOf(lines, "[INFO] GameModuleLoader: detected following module files: ");
    const size_t found =
        PositionOf(lines, "[INFO] \t./Data/Scripts/stage.korgm which contains module \"stage\"");
    // A missing heading would have the position lines.size() and fail here. A missing module line
    // needs the next check, since its position would then be past the heading.
    CHECK(listed < found);
    CHECK(found < lines.size());

    GameModuleLoader* loader = app.GetEngine()->GetGameModuleLoader();
    REQUIRE(loader);

    // A module that the game keeps past the release is named, and later goes without its loader
    auto module = loader->Load("stage", "EngineTests");
    // Taken while the test still holds the module, so the error searched for below has to come
    // from the release.
    const size_t released = TestLog().Mark();
    app.ForceRelease();
    CHECK(TestLog().HasLineContaining("[ERROR] GameModuleLoader: module \"stage\" still has "
                                      "outside references. It won't be unloaded!",
                                      released));
    module.reset();
}

TEST_CASE("Closing asked for by a worker ends the main loop after the final release tick",
          "[engine][application][threading]") {
    RunningEngine running("EngineLoopClose");
    TestApplication& app = running.App;

    app.OnPreFirstTick = [&] { QueueOnPool(running.GetEngine(), [&] { app.MarkAsClosing(); }); };
    // Starts as true, so the check below also fails if the callback is never called.
    bool quittingDuringPreShutdown = true;
    app.OnPreShutdown = [&] { quittingDuringPreShutdown = app.Quitting(); };

    const size_t mark = TestLog().Mark();
    // Returns only once the worker's request has been noticed and the close is complete; the
    // request is made from a pool thread while the loop runs on this one.
    CHECK(app.RunMessageLoop() == 0);

    const auto lines = Lines(mark);
    // back() on an empty list is undefined, so the test stops here if nothing was logged.
    REQUIRE_FALSE(lines.empty());
    CHECK(lines.back() == "Goodbye cruel world!");

    const size_t close = PositionOf(lines, "[INFO] Application: starting real close");
    const size_t preRelease =
        PositionOf(lines, "[INFO] Engine: prerelease done, waiting for a tick");
    const size_t finalTick = PositionOf(lines, "[INFO] Engine: performing final release tick");
    CHECK(close < preRelease);
    CHECK(preRelease < finalTick);
    // The last index belongs to the goodbye line. A final tick line that is missing would have the
    // position lines.size() and fail too.
    CHECK(finalTick < lines.size() - 1);
    CHECK(CountLines(lines, "[INFO] Application: starting real close") == 1);

    CHECK(app.PreShutdownCalls == 1);
    // The pre-shutdown callback comes before the application counts as quitting; by the end of the
    // loop Quitting is true.
    CHECK_FALSE(quittingDuringPreShutdown);
    CHECK(app.Quitting());
    CHECK(app.NetworkInterfaceReleases == 1);
    CHECK(ThreadingManager::Get() == nullptr);

    // The application only borrowed the engine: released, but still there
    CHECK(app.GetEngine() == nullptr);
    CHECK(running.GetEngine().HasPreReleaseBeenDone());
    // Releasing an engine does not take it out of its place as the current engine; the object is
    // still alive in the fixture.
    CHECK(Engine::Get() == &running.GetEngine());
}

TEST_CASE("The first close stage runs once and the next Tick is only the final release tick",
          "[engine][threading]") {
    RunningEngine running("EnginePreRelease");
    Engine& engine = running.GetEngine();

    const size_t mark = TestLog().Mark();
    engine.PreRelease();
    // Called twice on purpose: the second call must neither log again nor reach the application's
    // pre-shutdown callback again.
    engine.PreRelease();

    CHECK(CountLines(Lines(mark), "[INFO] Engine: prerelease done, waiting for a tick") == 1);
    CHECK(running.App.PreShutdownCalls == 1);
    CHECK(ResourceRefreshHandler::Get() == nullptr);
    // PreRelease only prepares the close. The flag turns true with the Tick below, and Release
    // depends on it.
    CHECK_FALSE(engine.HasPreReleaseBeenDone());

    // Although a game tick is due, the final release tick runs none
    running.Clock.Advance(50);
    engine.Tick();
    CHECK(engine.HasPreReleaseBeenDone());
    CHECK(engine.GetCurrentTick() == 0);

    // Allowed now that the final release tick has run; without that tick Release aborts the
    // process, as a later case shows.
    engine.Release();
    CHECK(Lines(mark).back() == "Goodbye cruel world!");
    CHECK(ScriptExecutor::Get() == nullptr);
}

TEST_CASE("A failed start is cleaned up by a forced release", "[engine][application]") {
    // One way for a start to fail, with the errors it should log. RenderAPI has a default value,
    // so rows that don't need it can leave it out.
    struct FailedStart {
        std::string Name;
        std::vector<std::string> Arguments;
        StandardInput::Kind Input;
        bool CustomTypesSucceed;
        std::vector<std::string> Errors;
        //! "RenderAPI" when not empty
        std::string RenderAPI = "";
    };

    const FailedStart start = GENERATE(values<FailedStart>({
        {"the application's script types fail",
         {"--nogui", "--nocin"},
         StandardInput::Kind::Terminal,
         false,
         {"ScriptExecutor: Init: AngelScript: application register failed",
          "Engine: Init: failed to create ScriptInterface"}},
        {"a graphical start with an unknown render API",
         {"--nocin"},
         StandardInput::Kind::Terminal,
         true,
         {"Graphics: unknown render API selected: D3D11",
          "Failed to init Engine, Init graphics failed! Aborting"},
         "D3D11"},
    }));
    INFO(start.Name);

    // The last argument 0 keeps a video driver that the environment already sets; only an unset
    // variable becomes "dummy".
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    EngineFolder folder("EngineFailedStart");
    StandardInput input(start.Input);
    AppDef definition;
    if (!start.RenderAPI.empty()) {
        // The setting has to be in the definition before Initialize. A row without a render API
        // leaves the variable out instead of storing an empty one.
        definition.GetValues()->AddVar(
            "RenderAPI", new VariableBlock(new DataBlock<std::string>(start.RenderAPI)));
    }

    TestApplication app;
    app.CustomTypesSucceed = start.CustomTypesSucceed;
    REQUIRE(PassArguments(app, start.Arguments));

    const size_t mark = TestLog().Mark();
    // A failed start returns false and leaves the cleaning up to the caller, which is why
    // ForceRelease follows.
    CHECK_FALSE(app.Initialize(&definition));
    for (const std::string& error : start.Errors)
        CHECK(TestLog().HasLineContaining("[ERROR] " + error, mark));

    app.ForceRelease();

    CHECK(Lines(mark).back() == "Goodbye cruel world!");
    // The two failures happen in different parts of the start, one in the script set-up and one in
    // graphics, yet the same services must be gone after both.
    CHECK(ThreadingManager::Get() == nullptr);
    CHECK(ScriptExecutor::Get() == nullptr);
    CHECK(DataStore::Get() == nullptr);
    CHECK(FileSystem::Get() == nullptr);
    CHECK(ResourceRefreshHandler::Get() == nullptr);
    CHECK(Random::Get() == nullptr);
    CHECK(IDFactory::Get() == nullptr);
    CHECK(app.GetEngine() == nullptr);
}

// Input piped in faster than the console runs it waits in the pipe: the reader posts a bounded
// number of lines to the main thread and waits for them to run
TEST_CASE("The engine's console reader waits for posted lines to run, and a close ends its wait",
          "[engine][console][threading]") {
    EngineFolder folder("EngineConsoleLines");
    StandardInput input(StandardInput::Kind::Terminal);
    AppDef definition;
    // This clock is never advanced, so no game tick becomes due and the Tick calls serve to run
    // the posted console lines.
    ManualClock clock;
    // Still null when it is handed to the application, and filled in by the time Initialize
    // returns. It is declared first so that it exists for the whole life of the application that
    // refers to it.
    std::unique_ptr<Engine> engine;
    TestApplication app(engine, clock.Function());
    // Without --nocin, so the engine starts the reader for its terminal.
    REQUIRE(PassArguments(app, {"--nogui"}));
    REQUIRE(app.Initialize(&definition));

    // More lines than are posted at once: each runs, once, as the ticks run the posted ones
    const std::string answer = "[CONSOLE][CONSOLE] Invalid command format, empty command";
    // A line holding a single space gives the "empty command" answer and has no other effect
    // checked here, so counting the answers counts the lines that ran.
    constexpr size_t typed = 300;
    const size_t mark = TestLog().Mark();
    for (size_t line = 0; line < typed; ++line)
        input.Type(" \n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends when enough answers are there or when time is up; the equality check after the loop
    // tells the two apart and also catches a line that ran twice.
    while (CountLines(Lines(mark), answer) < typed && std::chrono::steady_clock::now() < deadline) {
        engine->Tick();
        std::this_thread::yield();
    }
    CHECK(CountLines(Lines(mark), answer) == typed);

    // Lines that nobody runs leave the reader waiting, which the close ends
    for (size_t line = 0; line < typed; ++line)
        input.Type(" \n");
    // No Tick has run since the second batch was typed, so the reader can be waiting when the
    // close starts. What is tested is that these calls return at all.
    engine->PreRelease();
    engine->Tick();
    engine->Release();
    engine.reset();
}

TEST_CASE("Destroying an engine frees every service it holds, whatever close it had",
          "[engine][application]") {
    // None leaves the whole close to the engine's destructor, Release goes through the three
    // stages, and ForceRelease goes through the application.
    enum class Close { None, Release, ForceRelease };
    struct Ending {
        std::string Name;
        std::vector<std::string> Arguments;
        StandardInput::Kind Input;
        // Used twice: it decides whether the application's script types register, and it is the
        // result expected from Initialize.
        bool Starts;
        Close Closing;
    };

    const Ending ending = GENERATE(values<Ending>({
        {"after a failed start",
         {"--nogui", "--nocin"},
         StandardInput::Kind::Terminal,
         false,
         Close::None},
        {"after a release, started without a terminal",
         {"--nogui"},
         StandardInput::Kind::NotTerminal,
         true,
         Close::Release},
        {"after a release",
         {"--nogui", "--nocin"},
         StandardInput::Kind::Terminal,
         true,
         Close::Release},
        {"after a forced release",
         {"--nogui", "--nocin"},
         StandardInput::Kind::Terminal,
         true,
         Close::ForceRelease},
        {"while it runs and reads its terminal",
         {"--nogui"},
         StandardInput::Kind::Terminal,
         true,
         Close::None},
    }));
    INFO(ending.Name);

    EngineFolder folder("EngineDestroyed");
    StandardInput input(ending.Input);
    AppDef definition;
    ManualClock clock;

    {
        // The inner block ends the application's life before the last check, so its own services
        // can be seen to go separately from the engine's.
        std::unique_ptr<Engine> engine;
        TestApplication app(engine, clock.Function());
        app.CustomTypesSucceed = ending.Starts;
        REQUIRE(PassArguments(app, ending.Arguments));
        REQUIRE(app.Initialize(&definition) == ending.Starts);

        switch (ending.Closing) {
        case Close::None:
            break;
        case Close::Release:
            // The fixed order of a staged close: prepare, one Tick for the final release, then
            // release.
            engine->PreRelease();
            engine->Tick();
            engine->Release();
            break;
        case Close::ForceRelease:
            app.ForceRelease();
            break;
        }

        // The application only borrowed the engine and outlives it here
        engine.reset();
        // With the engine destroyed, only the two kinds that belong to the application may remain.
        CHECK(ServicesLeft() == ApplicationServices);
    }
    CHECK(ServicesLeft().empty());
    // What the services allocated and did not free, AddressSanitizer reports at the exit
}

TEST_CASE("Without a logger an engine starts and closes, reporting on standard error",
          "[engine][logger]") {
    EngineFolder folder("EngineWithoutLogger");
    StandardInput input(StandardInput::Kind::Terminal);

    // A new Logger takes over the registration, and destroying it leaves none registered, which
    // the next line makes sure of before the test relies on it.
    std::make_unique<Logger>("Replaced.txt").reset();
    REQUIRE(Logger::Get() == nullptr);

    // Kept outside the block so that its CHECK runs after standard error is restored and a failure
    // report does not end up in the file.
    bool started = false;
    {
        // Declared before the application and so destroyed after it, which keeps output from the
        // application's destructor in the file too.
        StandardErrorFile errors("errors.txt");
        AppDef definition;
        TestApplication app;
        REQUIRE(PassArguments(app, {"--nogui", "--nocin", "--cmd", "help"}));
        started = app.Initialize(&definition);
        app.ForceRelease();
    }

    CHECK(started);
    CHECK(Logger::Get() == nullptr);
    // Compared without ServicesLeft, because here the logger must be gone as well.
    CHECK(RegisteredServiceKinds().empty());

    const std::string errors = ReadWholeFile("errors.txt");
    // The newline at the end of each text shows that the message is finished as a line on standard
    // error.
    for (const char* line :
         {"[INFO] Engine starting in non-GUI mode\n",
          "[INFO] Engine: Init: starting in console mode (won't allocate graphical objects) \n",
          "[INFO] Engine: Running \"help\"\n", "Goodbye cruel world!\n"}) {
        CHECK_THAT(errors, Catch::Matchers::Contains(line));
    }
}

TEST_CASE("A host fills in its engine's services and makes it the current engine again",
          "[engine][threading]") {
    // Makes two members callable that a host uses to supply services itself instead of going
    // through Initialize.
    struct Host : Engine {
        Host() : Engine(nullptr) {}
        using Engine::_Adopt;
        using Engine::_MakeCurrentEngine;
    };

    {
        Host host;
        // Ownership moves to the host; the returned reference stays usable for as long as the host
        // keeps the service.
        EventHandler& events = host._Adopt(std::make_unique<EventHandler>());
        CHECK(host.GetEventHandler() == &events);
        // A kind that is already held is refused, not replaced. A null pointer, on the next line,
        // is refused with a different exception.
        CHECK_THROWS_AS(host._Adopt(std::make_unique<EventHandler>()), InvalidState);
        CHECK_THROWS_AS(host._Adopt(std::unique_ptr<IDFactory>()), InvalidArgument);
        // Neither refused call has disturbed the service adopted first.
        CHECK(host.GetEventHandler() == &events);

        ThreadingManager& pool = host._Adopt(std::make_unique<ThreadingManager>());
        // The pool is really started, so the host's destructor has running threads to deal with
        // and not just an idle object.
        REQUIRE(pool.Init());
        REQUIRE(pool.CheckInit());
        CHECK(host.GetThreadingManager() == &pool);

        {
            // Constructing an engine makes it the current one, so the host has to claim the place
            // back explicitly.
            Engine newer(nullptr);
            CHECK(Engine::Get() == &newer);
            host._MakeCurrentEngine();
            CHECK(Engine::Get() == &host);
        }
        // The newer engine's end leaves the current one alone
        CHECK(Engine::Get() == &host);
    }

    // The engine released and destroyed what it was given
    CHECK(ServicesLeft().empty());
}

TEST_CASE("A service is found the same way through the engine and through the registry",
          "[engine]") {
    struct Host : Engine {
        Host() : Engine(nullptr) {}
        using Engine::_Adopt;
    };

    {
        Host host;
        // The engine registers itself as the MainLoop service too, so code that asks for that base
        // type gets the same object.
        CHECK(Services::Get<MainLoop>() == &host);

        FileSystem& files = host._Adopt(std::make_unique<FileSystem>());
        EventHandler& events = host._Adopt(std::make_unique<EventHandler>());
        CHECK(host.GetFileSystem() == &files);
        CHECK(FileSystem::Get() == &files);
        CHECK(host.GetEventHandler() == &events);
        CHECK(Services::Get<EventHandler>() == &events);

        {
            // A newer file system is the process's, whichever way it is asked for
            FileSystem newer;
            // The registry holds one service per kind and the newest takes the place. The engine's
            // getter gives the same answer, although the engine still owns the older object.
            CHECK(FileSystem::Get() == &newer);
            CHECK(host.GetFileSystem() == &newer);
        }
        // Its end leaves neither way with the older one
        CHECK(FileSystem::Get() == nullptr);
        CHECK(host.GetFileSystem() == nullptr);
        // The event handler is registered under its own kind and is not affected by the change of
        // file systems.
        CHECK(host.GetEventHandler() == &events);
    }

    CHECK(ServicesLeft().empty());
}

TEST_CASE("A graphical start opens the main window and draws its frames", "[engine][graphics]") {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    EngineFolder folder("EngineGraphicalStart");
    StandardInput input(StandardInput::Kind::Terminal);
    CopyOverlayShader();
    AppDef definition;
    definition.FillDefaultEngineConf(*definition.GetValues());
    // The values and the window details go into the definition before Initialize, which opens the
    // window from them.
    definition.StoreWindowDetails("Graphical start", false, nullptr, nullptr);

    TestApplication app;
    REQUIRE(PassArguments(app, {"--nocin"}));
    REQUIRE(app.Initialize(&definition));
    Engine& engine = *app.GetEngine();
    // These two are REQUIREs because the window entity is dereferenced below and a frame needs
    // both.
    REQUIRE(engine.GetGraphics());
    REQUIRE(engine.GetWindowEntity());
    CHECK(engine.GetWindowOpenCount() == 1);

    engine.RenderFrame();
    // Passing true waits until the core thread has worked through what was submitted. Without the
    // wait, the frame record read next might not be the one just drawn.
    bs::gCoreThread().submitAll(true);
    const bs::FrameRecord frame = bs::RendererManager::instance().getActive()->getLastFrame();
    REQUIRE(frame.views.size() == 1);
    // The single view has to draw into the engine's own window and not into some other render
    // target.
    CHECK(frame.views[0].camera.target == engine.GetWindowEntity()->GetBSFWindow());

    const size_t mark = TestLog().Mark();
    app.ForceRelease();
    CHECK(TestLog().HasLineContaining("Window: all windows have been closed", mark));
    CHECK(Window::GetGlobalWindowCount() == 0);
    // The close shuts down the bsf application as well, and not just the engine's objects built on
    // it.
    CHECK_FALSE(bs::CoreApplication::isStarted());
    // The renderer, the window, sound and the statistics went with the engine
    CHECK(ServicesLeft() == ApplicationServices);
}

TEST_CASE("Imports from the command line run after a graphical start and close the program",
          "[engine][graphics][importer]") {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // The last argument 1 replaces an audio driver that the environment sets, unlike the video
    // line above, which keeps it.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EngineFolder folder("EngineImport");
    StandardInput input(StandardInput::Kind::Terminal);
    CopyOverlayShader();
    boost::filesystem::create_directories("Source/Textures");
    boost::filesystem::copy_file(KORVANESH_TEST_FIXTURES "/Assets/a.png", "Source/Textures/a.png");
    AppDef definition;
    definition.FillDefaultEngineConf(*definition.GetValues());
    definition.StoreWindowDetails("Importing", false, nullptr, nullptr);

    const size_t mark = TestLog().Mark();
    TestApplication app;
    // The first import has a source folder and the second names one that was never created, so a
    // single start shows a success and a failure side by side.
    REQUIRE(PassArguments(
        app, {"--nocin", "--import", "Source", "Imported", "--import", "Missing", "Imported"}));
    // Returns true although one import fails. The imports have run by the time it returns, so
    // their results can be checked straight away.
    REQUIRE(app.Initialize(&definition));

    // The sound device started beside the renderer
    CHECK(app.GetEngine()->GetSoundDevice());
    // The path below the source folder is kept under the destination and ".asset" is added:
    // Source/Textures/a.png becomes Imported/Textures/a.png.asset.
    CHECK(boost::filesystem::is_regular_file("Imported/Textures/a.png.asset"));
    CHECK(TestLog().HasLineContaining("[ERROR] An import operation failed", mark));
    CHECK(TestLog().HasLineContaining("[INFO] Marking as closing after processing imports", mark));
    CHECK(app.CloseRequested());
    // The failed import leaves the queue too, so it is not tried again.
    CHECK(app.GetEngine()->GetQueuedImports().empty());

    app.ForceRelease();
}

TEST_CASE("An import without the renderer is reported and still closes the program",
          "[engine][importer]") {
    // Taken before the fixture is constructed, because its constructor starts the engine and the
    // import runs within that start.
    const size_t mark = TestLog().Mark();
    RunningEngine running(
        "EngineImportNoGui",
        {"--nocin", "--import", KORVANESH_TEST_FIXTURES "/Assets/a.png", "out.asset"});

    CHECK(TestLog().HasLineContaining("[ERROR] An exception happened in importer:", mark));
    CHECK(TestLog().HasLineContaining("Importer: the renderer is not running", mark));
    // The failure must not leave a partly written file at the destination.
    CHECK_FALSE(boost::filesystem::exists("out.asset"));
    CHECK(running.App.CloseRequested());
}

TEST_CASE("A forced release lets a running pool task finish before the services go",
          "[engine][application][threading]") {
    RunningEngine running("EngineForcedRelease");

    // Two signals order the threads: "started" tells the test that the task is running, and
    // "closing" tells the task that the release has begun.
    std::promise<void> started;
    std::promise<void> closing;
    std::shared_future<void> closingSignal = closing.get_future().share();
    // Starts as false, so a release that did not wait for the task would leave the check below
    // without its result.
    bool executorStayed = false;

    QueueOnPool(running.GetEngine(), [&] {
        started.set_value();
        closingSignal.wait();

        // The release goes on meanwhile; the executor must outlive this task
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        // Watches the executor for 100 ms, giving a release that did not wait time to destroy it,
        // and stops early once it is gone.
        bool present = true;
        while (present && std::chrono::steady_clock::now() < until) {
            present = ScriptExecutor::Get() != nullptr;
            std::this_thread::yield();
        }
        executorStayed = present;
    });
    // Without this wait the release could begin while the task was still queued, and the test
    // would not cover a running one.
    started.get_future().wait();

    // Runs inside ForceRelease, so the task starts watching only when the close is under way.
    running.App.OnPreShutdown = [&] { closing.set_value(); };
    running.App.ForceRelease();

    CHECK(executorStayed);
    CHECK(ScriptExecutor::Get() == nullptr);
}

TEST_CASE("The tick clock and the tick number can be adjusted", "[engine]") {
    ManualClock clock;
    Engine engine(nullptr, clock.Function());
    const size_t mark = TestLog().Mark();

    SECTION("tick number") {
        // With true the number is set, with false it is added: 5, then 5 + 3 = 8.
        engine._AdjustTickNumber(5, true);
        engine._AdjustTickNumber(3, false);
        CHECK(engine.GetCurrentTick() == 8);
        // The whole list is compared, so the two adjustments must log exactly these two lines.
        CHECK(Lines(mark) ==
              std::vector<std::string>{"[INFO] Engine: tick set to 5",
                                       "[INFO] Engine: adjusted tick by 3, tick is now 8"});
    }

    SECTION("by an amount") {
        clock.Advance(20);
        // A negative amount moves the reference back, which makes more time seem to have passed:
        // 20 ms become 30.
        engine._AdjustTickClock(-10, false);
        CHECK(engine.GetTimeSinceLastTick() == 30);
        CHECK(TestLog().HasLineContaining("Engine: adjusted tick timer by -10", mark));
    }

    SECTION("to a position within the current tick") {
        // 130 ms past the reference is 30 ms into the third tick: the reference moves by the
        // amount less those 30 ms
        clock.Advance(130);
        // 20 less the 30 ms already into the tick is -10, the amount that the log line reports.
        engine._AdjustTickClock(20, true);
        CHECK(engine.GetTimeSinceLastTick() == 140);
        CHECK(TestLog().HasLineContaining("Engine: changing tick counter by -10", mark));
    }
}

TEST_CASE("Lines typed on the terminal run on the main thread through the script console",
          "[engine][console][threading]") {
    // Without --nocin the engine reads its terminal
    RunningEngine running("EngineConsoleInput", {});

    size_t mark = TestLog().Mark();
    // The test waits for the answer to each command before typing the next, and takes a new mark
    // each time so that an earlier answer cannot count.
    running.Input.Type(">ADDFUNC void Typed(){ }\n");
    CHECK(TickUntilLogged(running.GetEngine(), "[CONSOLE][CONSOLE] Function added", mark));

    mark = TestLog().Mark();
    running.Input.Type("PRINTFUNC\n");
    // Listing the function shows that the definition typed before it was kept by the console
    // between two separate commands.
    CHECK(TickUntilLogged(running.GetEngine(), "\t> void Typed()", mark));

    // Makes sure that the close request seen below comes from "quit" and not from one of the
    // earlier commands.
    CHECK_FALSE(running.App.CloseRequested());
    mark = TestLog().Mark();
    running.Input.Type("quit\n");
    CHECK(TickUntilLogged(running.GetEngine(), "[CONSOLE][CONSOLE] Marking the program as closing",
                          mark));
    CHECK(running.App.CloseRequested());

    mark = TestLog().Mark();
    running.App.ForceRelease();
    const auto lines = Lines(mark);
    // The reader has to be stopped before the engine finishes its release, as it posts its lines
    // to that engine.
    CHECK(PositionOf(lines, "[INFO] Successfully stopped command handling") <
          PositionOf(lines, "Goodbye cruel world!"));
}

TEST_CASE("Commands from the command line run through the script console after start-up",
          "[engine][console]") {
    // Taken before the fixture, whose constructor already runs the queued commands as part of the
    // start.
    const size_t mark = TestLog().Mark();
    RunningEngine running("EngineCommandLineCommands",
                          {"--nocin", "--cmd", ">ADDVAR int started = 1", "help", "q"});

    const auto lines = Lines(mark);
    // All three words after --cmd count as commands, including the first, whose spaces belong to a
    // single argument.
    CHECK(CountLines(lines, "[INFO] Engine: Running PostStartup command line. Commands: 3") == 1);
    // The commands run in the order given on the command line; "q" then produces the close message
    // below.
    CHECK(PositionOf(lines, "[INFO] Engine: Running \">ADDVAR int started = 1\"") <
          PositionOf(lines, "[INFO] Engine: Running \"help\""));
    CHECK(PositionOf(lines, "[INFO] Engine: Running \"q\"") <
          PositionOf(lines, "[CONSOLE][CONSOLE] Marking the program as closing"));
    CHECK(running.App.CloseRequested());
    // The queue is emptied once the commands have run, so they do not run a second time.
    CHECK(running.GetEngine().GetQueuedConsoleCommands().empty());
}

TEST_CASE("Misusing the close or the main thread ends the process", "[engine]") {
    SECTION("releasing before the final release tick") {
        // The abort would end the test program itself, so the misuse runs in a child whose signal
        // and output are then examined.
        const ChildResult result = RunInChildProcess([] {
            Engine engine(nullptr);
            // Neither PreRelease nor the final Tick came before, which is the order that the
            // message below insists on.
            engine.Release();
        });
        CHECK(result.Signal == SIGABRT);
        CHECK_THAT(result.Output,
                   Catch::Matchers::Contains("PreReleaseDone must be done before actual release!"));
    }

    SECTION("asserting the main thread elsewhere") {
        const ChildResult result = RunInChildProcess([] {
            Engine engine(nullptr);
            // The engine was constructed on the child's main thread, so the assertion is called
            // from a different one. The abort comes before join can return.
            std::thread([&] { engine.AssertIfNotMainThread(); }).join();
        });
        CHECK(result.Signal == SIGABRT);
        CHECK_THAT(result.Output,
                   Catch::Matchers::Contains(
                       "Function not called on main thread (AssertIfNotMainThread)"));
    }
}

TEST_CASE("A close whose scripts hold objects with destructors that never return ends within "
          "its script bound, with the persisted values written",
          "[engine][script]") {
    // The bound applies to the close as a whole and not to each object. At 200 ms for each
    // destructor, 20 objects would take 4 seconds and 1000 would take 200.
    const int count = GENERATE(20, 1000);
    CAPTURE(count);
    RunningEngine running("EngineCloseDestructors");
    ScriptExecutor* executor = ScriptExecutor::Get();
    REQUIRE(executor);
    // A short bound keeps the test quick; the close is the same at the real one
    executor->GetRunLimits().SetMaxCloseTime(std::chrono::milliseconds(200));
    // CreateNewModule returns a weak pointer; locking it gives the test a reference of its own,
    // which has to be dropped again before the close.
    auto module = executor->CreateNewModule("Kept", "kept.as", 116).lock();
    // The global array keeps the objects alive after Fill has returned, so their endless
    // destructors first run when the script module is taken down.
    module->AddScriptSegment(
        "kept.as", 1,
        "class D { ~D() { while (true) {} } }\narray<D@> kept;\n"
        "void Fill(int n) { for (int i = 0; i < n; i++) kept.insertLast(D()); }");
    ScriptRunningSetup setup("Fill");
    // Fill itself has to succeed, because only the destructors run without end. With no objects
    // stored, the close would have nothing to cut short.
    REQUIRE(executor->RunScript<void>(module, setup, count).Status == SCRIPT_CALL_STATUS::Success);
    // A module with outside references is not unloaded, so keeping this one would stop the
    // destructors from running in the close.
    module.reset();
    DataStore::Get()->AddVar(
        std::make_shared<NamedVariableList>("KeptOnClose", VariableBlock(new DataBlock<int>(116))));
    // Marks the variable for the storage file, so its presence there shows that the values were
    // written although the scripts used up their time.
    DataStore::Get()->SetPersistance("KeptOnClose", true);

    const size_t mark = TestLog().Mark();
    running.App.ForceRelease();
    const auto lines = Lines(mark);
    // Counts lines that contain the text, unlike CountLines, which needs the full line.
    const auto containing = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    // Exactly one report is expected for 20 and for 1000 objects alike: after the first overrun,
    // the destructors still left are skipped and do not each report their own.
    CHECK(containing("Script code of the close ended: it ran longer than 200 ms in all, in "
                     "D::~D()") == 1);
    CHECK(containing("the script code left (destructors of script objects) is not run") == 1);
    CHECK_THAT(ReadWholeFile(DataStore::GetPersistStorageFile()),
               Catch::Matchers::Contains("KeptOnClose"));
}
