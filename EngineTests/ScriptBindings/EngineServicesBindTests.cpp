/*
 * Runs scripts against the engine's services: files, windows, posted callbacks, delayed worker
 * tasks, random numbers, the application's role and, at the end, a graphical engine. Most cases
 * use a HostEngine that holds just the services the test adopts, and PoolClock lets delays pass
 * without sleeping. Callbacks are followed in two ways: by what they report, through Notes or
 * through Runs, and by the reference count of their script function, which must rise by one while
 * they wait and fall back once they ran or were dropped. Worker threads write to Runs, so it is
 * reached under RunsMutex.
 */
#include "ScriptBindings/CommonEngineBind.h"

#include "Addons/GameModule.h"
#include "Application/ClientApplication.h"
#include "Application/Engine.h"
#include "Application/MasterServerApplication.h"
#include "Application/ServerApplication.h"
#include "Common/Exceptions.h"
#include "Configuration/AppDefine.h"
#include "Rendering/Window.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "ScriptBindings/EngineScriptBinders.h"
#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"
#include "Utility/Random.h"

#include "Support/CommandLine.h"
#include "Support/GraphicsFixture.h"
#include "Support/ScriptFixture.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"

#include <boost/filesystem/operations.hpp>
#include <catch2/catch.hpp>

#include <angelscript.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;
using namespace std::chrono_literals;

namespace {

//! An engine that is never started, without GUI, that a test fills with services
class HostEngine : public Engine {
public:
    // The engine gets no application, which is why MarkQuit from a script has nobody to ask. The
    // GUI is switched off before a test can add services.
    HostEngine() : Engine(nullptr) { SetNoGui(true); }

    using Engine::_Adopt;
};

//! A pool clock that moves only when the test moves it
class PoolClock {
public:
    // The returned function keeps a pointer to this clock, so the clock has to outlive the pool
    // that calls it. The tests declare it ahead of the engine for that reason, as locals are
    // destroyed in reverse order.
    ThreadingManager::Clock Function() {
        return [this] { return Start + std::chrono::milliseconds(Milliseconds.load()); };
    }

    // Atomic because the test thread moves it while the pool's threads may be reading the time.
    std::atomic<int64_t> Milliseconds{0};

private:
    // Taken once, so time stands still between changes to Milliseconds: with 1500 set, the clock
    // reads exactly 1500 milliseconds past this point.
    const PreciseTimePoint Start = Time::GetThreadSafeSteadyTimePoint();
};

//! What scripts on worker threads reported through "void Ran(int)"
std::mutex RunsMutex;
std::vector<int> Runs;

void Ran(int value) {
    std::lock_guard<std::mutex> guard(RunsMutex);
    Runs.push_back(value);
}

// Returns a copy made under the lock, so a test can sort or compare it while a worker is still
// adding to the original.
std::vector<int> RunsSoFar() {
    std::lock_guard<std::mutex> guard(RunsMutex);
    return Runs;
}

//! Script fixture whose scripts also see "void Ran(int)"
class ServiceScripts : public ScriptFixture {
public:
    // Registration belongs in the constructor, before a test compiles a module that calls Ran.
    // Runs outlives the fixture, so it is emptied here; otherwise values from an earlier test or
    // section would be counted.
    ServiceScripts() {
        REQUIRE(Executor.GetASEngine()->RegisterGlobalFunction("void Ran(int value)",
                                                               asFUNCTION(Ran), asCALL_CDECL) >= 0);
        std::lock_guard<std::mutex> guard(RunsMutex);
        Runs.clear();
    }

    SCRIPT_CALL_STATUS Call(const std::shared_ptr<ScriptModule>& module,
                            const std::string& function) {
        return RunFunction<void>(*this, module, function).Status;
    }
};

//! The references that the module's function has now from outside its module, besides those
//! of the executor's idle contexts
int References(ScriptExecutor& executor, const std::shared_ptr<ScriptModule>& module,
               const char* function) {
    // A context that has finished keeps its last function prepared, and with it a reference.
    // Without this step the count would depend on which scripts ran before.
    executor.UnprepareIdleContexts();
    asIScriptFunction* found = module->GetModule()->GetFunctionByName(function);
    REQUIRE(found);
    // Release returns the count that is left, so adding a reference and giving it back reads the
    // number without changing it. The tests compare it with an earlier reading and don't rely on
    // its absolute value.
    found->AddRef();
    return found->Release();
}

} // namespace

TEST_CASE_METHOD(ServiceScripts,
                 "What scripts see of files and windows depends on where and "
                 "under which mask it was registered",
                 "[script][bindings]") {
    struct Row {
        std::string Code;
        uint32_t Mask;
        bool Compiles;
    };
    // Rows that repeat the same code under masks 3 and 7 show that the bit 4 decides, as with
    // SearchForFile and FileSystem::FileExists. The bare FileExists fails even under 7, so there
    // the namespace decides. Scripts may hold handles to a Window, Graphics or Random, but for the
    // file system and the engine just the accessor compiles, not a handle variable.
    const auto row = GENERATE(values<Row>({
        {"void f() { GetEngine().GetFileSystem(); }", 3, true},
        {"FILEGROUP f() { return FILEGROUP_SOUND; }", 3, true},
        {"string f() { return GetEngine().GetFileSystem().SearchForFile(FILEGROUP_SCRIPT, "
         "\"a\", \"as\"); }",
         3, false},
        {"string f() { return GetEngine().GetFileSystem().SearchForFile(FILEGROUP_SCRIPT, "
         "\"a\", \"as\"); }",
         7, true},
        {"bool f() { return FileSystem::FileExists(\"a\"); }", 3, false},
        {"bool f() { return FileSystem::FileExists(\"a\"); }", 7, true},
        {"bool f() { return FileExists(\"a\"); }", 7, false},
        {"int f() { return Window::GetGlobalWindowCount(); }", 3, true},
        {"int f() { return GetGlobalWindowCount(); }", 3, false},
        {"int f(Window@ window) { return window.GetGlobalWindowCount(); }", 3, false},
        {"int f(Window@ window) { return window.GetWindowNumber(); }", 3, true},
        {"void f() { Graphics@ graphics = GetEngine().GetGraphics(); }", 3, true},
        {"void f() { FileSystem@ files; }", 3, false},
        {"void f() { Engine@ engine; }", 3, false},
        {"void f() { Random@ random = GetEngine().GetRandom(); }", 3, true},
        {"void f() { KorvaneshApplication@ app = GetKorvaneshApplication(); }", 3, true},
        {"void f() { GetEngine().Invoke(null); }", 1, false},
    }));
    CAPTURE(row.Code, row.Mask);

    auto module = Module(row.Code);
    module->SetAccessMask(row.Mask);
    // Every row is judged by compiling alone; the functions are not run, so no engine or window
    // has to exist.
    CHECK((module->GetModule() != nullptr) == row.Compiles);
}

TEST_CASE_METHOD(ServiceScripts, "Invoke runs the callback on the engine's next tick",
                 "[script][bindings]") {
    HostEngine engine;
    // Each callback leaves its own name in Notes, so the order of the list shows the order in
    // which things ran. The null case catches its exception inside the script, which lets the call
    // itself succeed.
    auto module = Module(R"(
        void later() { Note("later"); }
        void post() { GetEngine().Invoke(@later); Note("posted"); }
        void inner() { Note("inner"); }
        void outer() { Note("outer"); GetEngine().Invoke(@inner); }
        void postNested() { GetEngine().Invoke(@outer); }
        void raising() { Throw(6, "callback failed"); }
        void postRaising() { GetEngine().Invoke(@raising); }
        void postNull() {
            try { GetEngine().Invoke(null); } catch { NoteException(); }
        }
    )");
    REQUIRE(module->GetModule());

    SECTION("the call returns at once and the callback runs in the next tick") {
        const int references = References(Executor, module, "later");
        REQUIRE(Call(module, "post") == SCRIPT_CALL_STATUS::Success);
        // The note after the Invoke call is there and the callback's is not, so Invoke came back
        // without running it. The extra reference checked next is what keeps the function alive
        // while it waits.
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"posted"});
        CHECK(References(Executor, module, "later") == references + 1);

        engine.Tick();
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"posted", "later"});
        CHECK(References(Executor, module, "later") == references);

        // A second tick adds no note, so the callback was taken off the queue when it ran.
        engine.Tick();
        CHECK(ScriptFixture::Notes.size() == 2);
    }

    SECTION("a callback posted by a callback runs in the same drain") {
        REQUIRE(Call(module, "postNested") == SCRIPT_CALL_STATUS::Success);
        // One tick is enough for both notes: outer posts inner while the queue is being drained,
        // and the drain picks up work added during it.
        engine.Tick();
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"outer", "inner"});
    }

    SECTION("a raising callback is reported by the executor, then by the proxy, and released") {
        const int references = References(Executor, module, "raising");
        REQUIRE(Call(module, "postRaising") == SCRIPT_CALL_STATUS::Success);

        const size_t mark = TestLog().Mark();
        engine.Tick();
        const auto lines = TestLog().LinesSince(mark);
        REQUIRE_FALSE(lines.empty());
        CHECK(TestLog().HasLineContaining("callback failed", mark));
        // Looking at the last line checks the order: the executor's report of the exception comes
        // first and the proxy's warning closes it. The count checked after it shows that a failing
        // callback is let go like one that succeeds.
        CHECK(lines.back() == "[WARNING] InvokeProxy: failed to run script callback");
        CHECK(References(Executor, module, "raising") == references);
    }

    SECTION("a null callback raises in the script and nothing is queued") {
        REQUIRE(Call(module, "postNull") == SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes ==
              std::vector<std::string>{
                  "Caught Korvanesh::InvalidArgument exception: Invoke: the callback is null"});
        // The mark is taken after the script ran, so a null callback that had been queued all the
        // same would show up as a line logged by the tick.
        const size_t mark = TestLog().Mark();
        engine.Tick();
        CHECK(TestLog().LinesSince(mark).empty());
    }

    SECTION("a callback dropped unrun is released") {
        const int references = References(Executor, module, "later");
        {
            // While this second engine lives, GetEngine answers with it and the callback goes into
            // its queue. It is destroyed without a tick, which gives the reference back and leaves
            // the callback unrun.
            HostEngine dropping;
            REQUIRE(Call(module, "post") == SCRIPT_CALL_STATUS::Success);
            CHECK(References(Executor, module, "later") == references + 1);
        }
        CHECK(References(Executor, module, "later") == references);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"posted"});
    }
}

TEST_CASE_METHOD(ServiceScripts,
                 "QueueTaskDelayed runs the callback on a worker once the pool's "
                 "clock passed the delay",
                 "[script][bindings][threading]") {
    // Each callback reports its own number, so Runs tells which of them ran. The queue functions
    // take the pool from GetEngine, so they need an engine that has adopted one.
    auto module = Module(R"(
        void now() { Ran(0); }
        void negative() { Ran(-5); }
        void later() { Ran(1500); }
        void raising() { Throw(6, "task failed"); }
        ThreadingManager@ Pool() { return GetEngine().GetThreadingManager(); }
        void queueNow() { Pool().QueueTaskDelayed(@now, 0); }
        void queueNegative() { Pool().QueueTaskDelayed(@negative, -5); }
        void queueLater() { Pool().QueueTaskDelayed(@later, 1500); }
        void queueRaising() { Pool().QueueTaskDelayed(@raising, 0); }
        void queueNull() {
            try { Pool().QueueTaskDelayed(null, 0); } catch { NoteException(); }
        }
    )");
    REQUIRE(module->GetModule());

    PoolClock clock;
    std::vector<int> references;
    // The counts are taken before a pool exists, as the baseline for the checks at the end. The
    // order must match the list used there, and references[2] below stands for later.
    for (const char* function : {"now", "negative", "later", "raising"})
        references.push_back(References(Executor, module, function));

    {
        // The inner scope destroys the engine and its pool before the counts are compared again,
        // so tasks still waiting must have been discarded by then.
        HostEngine engine;
        ThreadingManager& pool =
            engine._Adopt(std::make_unique<ThreadingManager>(1, clock.Function()));
        REQUIRE(pool.Init());
        REQUIRE(pool.CheckInit());

        // A task behind a waiting one runs only after a pass of the queuer judged both
        const auto passJudgedEverything = [&pool] {
            std::promise<void> ran;
            pool.QueueTask(std::make_shared<QueuedTask>([&ran] { ran.set_value(); }));
            REQUIRE(ran.get_future().wait_for(10s) == std::future_status::ready);
        };

        SECTION("0 and -5 milliseconds run at the first chance") {
            REQUIRE(Call(module, "queueNow") == SCRIPT_CALL_STATUS::Success);
            REQUIRE(Call(module, "queueNegative") == SCRIPT_CALL_STATUS::Success);
            pool.WaitForAllTasksToFinish();
            auto runs = RunsSoFar();
            // The two tasks may finish in either order, so the values are sorted before the
            // comparison.
            std::sort(runs.begin(), runs.end());
            CHECK(runs == std::vector<int>{-5, 0});
        }

        SECTION("1500 milliseconds run not before the clock passed them") {
            REQUIRE(Call(module, "queueLater") == SCRIPT_CALL_STATUS::Success);
            CHECK(References(Executor, module, "later") == references[2] + 1);
            passJudgedEverything();
            // One millisecond short of the delay, the task must still wait, which pins the limit:
            // 1499 is too early and 1500 is enough.
            clock.Milliseconds = 1499;
            passJudgedEverything();
            CHECK(RunsSoFar().empty());

            clock.Milliseconds = 1500;
            // Moving the clock is just a store to a number and wakes no thread, so the queuer has
            // to be told to look again.
            pool.NotifyQueuerThread();
            pool.WaitForAllTasksToFinish();
            CHECK(RunsSoFar() == std::vector<int>{1500});
        }

        SECTION("a raising callback is reported by the executor, then by the proxy") {
            // The mark comes before the call, because a worker may run the callback, and log its
            // failure, before the call has returned.
            const size_t mark = TestLog().Mark();
            REQUIRE(Call(module, "queueRaising") == SCRIPT_CALL_STATUS::Success);
            pool.WaitForAllTasksToFinish();
            const auto lines = TestLog().LinesSince(mark);
            REQUIRE_FALSE(lines.empty());
            CHECK(TestLog().HasLineContaining("task failed", mark));
            CHECK(lines.back() == "[WARNING] Script queued task: failed to run script callback");
        }

        SECTION("a null callback raises in the script and nothing is queued") {
            REQUIRE(Call(module, "queueNull") == SCRIPT_CALL_STATUS::Success);
            CHECK(ScriptFixture::Notes ==
                  std::vector<std::string>{"Caught Korvanesh::InvalidArgument exception: "
                                           "QueueTaskDelayed: the callback is null"});
            pool.WaitForAllTasksToFinish();
            CHECK(RunsSoFar().empty());
        }

        SECTION("a task that never ran is discarded with the pool") {
            // The clock stays at 0, so the task with its delay of 1500 is still waiting when the
            // scope ends. The check after the scope then covers the release of a task that never
            // ran.
            REQUIRE(Call(module, "queueLater") == SCRIPT_CALL_STATUS::Success);
            passJudgedEverything();
        }
    }

    // Run or discarded, every callback gave its reference back once the pool had gone
    const std::vector<const char*> functions{"now", "negative", "later", "raising"};
    for (size_t i = 0; i < functions.size(); ++i) {
        CAPTURE(functions[i]);
        CHECK(References(Executor, module, functions[i]) == references[i]);
    }
    // No section runs more than two callbacks; the one with 0 and -5 reaches that number.
    CHECK(RunsSoFar().size() <= 2);
}

TEST_CASE("A delayed script task still waiting when the engine goes is dropped before the "
          "script host",
          "[script][bindings][threading]") {
    // Declared ahead of the engine so that it is destroyed after it, since the engine's pool reads
    // this clock.
    PoolClock clock;
    HostEngine engine;
    // Here the engine owns the script executor as well as the pool. A waiting task holds a
    // reference to a script function, so it must be gone before the executor is.
    ScriptExecutor& executor =
        engine._Adopt(std::make_unique<ScriptExecutor>(EngineScriptBinders()));
    ThreadingManager& pool = engine._Adopt(std::make_unique<ThreadingManager>(1, clock.Function()));
    REQUIRE(pool.Init());
    REQUIRE(pool.CheckInit());

    // CreateNewModule gives a weak pointer, and this local one shares the module for the length of
    // the test. Being declared after the engine, it is let go before the engine is torn down.
    auto module = executor.CreateNewModule("Test", "waiting.as", 1).lock();
    module->AddScriptSegment("waiting.as", 1, R"(
        void later() {}
        void queue() { GetEngine().GetThreadingManager().QueueTaskDelayed(@later, 1000000); }
    )");
    // The baseline without a waiting task. The clock is never moved, so the delay can't pass and
    // the callback can't run; a change in the count comes from queueing or discarding.
    const int unheld = References(executor, module, "later");
    ScriptRunningSetup setup("queue");
    REQUIRE(executor.RunScript<void>(module, setup).Status == SCRIPT_CALL_STATUS::Success);
    CHECK(References(executor, module, "later") == unheld + 1);

    // Discarding gives the reference back at once, while the engine and the executor are still
    // there.
    pool.DiscardWaitingTasks();
    CHECK(References(executor, module, "later") == unheld);

    // The engine drops this one before its script host goes, which the sanitizers watch
    REQUIRE(executor.RunScript<void>(module, setup).Status == SCRIPT_CALL_STATUS::Success);
    CHECK(References(executor, module, "later") == unheld + 1);
}

TEST_CASE_METHOD(ServiceScripts, "The engine's services without GUI", "[script][bindings]") {
    // Each accessor has its own try block, so an exception is noted and the call still succeeds;
    // the tests then tell the cases apart by Notes and not by the status.
    auto module = Module(R"(
        int windows() { return GetEngine().GetWindowOpenCount(); }
        int tick() { return GetEngine().GetCurrentTick(); }
        bool mainThread() { return GetEngine().IsOnMainThread(); }
        void sound() { try { GetEngine().GetSoundDevice(); } catch { NoteException(); } }
        void graphics() { try { GetEngine().GetGraphics(); } catch { NoteException(); } }
        void window() { try { GetEngine().GetWindowEntity(); } catch { NoteException(); } }
        void engine() { try { GetEngine(); } catch { NoteException(); } }
        void quit() { GetEngine().MarkQuit(); }
    )");
    REQUIRE(module->GetModule());

    SECTION("without an engine GetEngine raises") {
        // The script does nothing with the result of GetEngine, so the exception comes from the
        // call itself and not from a later use of a null engine.
        REQUIRE(Call(module, "engine") == SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"Null pointer access"});
    }

    SECTION("with an engine") {
        HostEngine engine;
        // The count is 1 although this engine was never started and has no GUI, so a script can't
        // take it as proof that a window exists.
        CHECK(RunFunction<int>(*this, module, "windows").Value == 1);
        CHECK(RunFunction<int>(*this, module, "tick").Value == 0);
        CHECK(RunFunction<bool>(*this, module, "mainThread").Value == engine.IsOnMainThread());
        // Without an application there is nobody to ask
        CHECK(Call(module, "quit") == SCRIPT_CALL_STATUS::Success);

        for (const char* accessor : {"sound", "graphics", "window"}) {
            CAPTURE(accessor);
            // Notes gather over the calls of one run, so they are cleared to leave just what this
            // accessor added.
            ScriptFixture::Notes.clear();
            REQUIRE(Call(module, accessor) == SCRIPT_CALL_STATUS::Success);
            CHECK(ScriptFixture::Notes == std::vector<std::string>{"Null pointer access"});
        }
    }
}

TEST_CASE_METHOD(ServiceScripts, "The float GetNumber and GetFloat draw the same",
                 "[script][bindings]") {
    HostEngine engine;
    // The generator is handed to the engine first and then made the main one; the scripts reach it
    // through GetEngine. Its starting seed has no part in the comparisons, as the loop sets its
    // own.
    engine._Adopt(std::make_unique<Random>(1234)).SetAsMain();
    // GetNumber has a float and an int form, and the literals choose between them: -2.5f and 7.f
    // take the first, 3 and 9 the second.
    auto module = Module(R"(
        float number() { return GetEngine().GetRandom().GetNumber(-2.5f, 7.f); }
        float floating() { return GetEngine().GetRandom().GetFloat(-2.5f, 7.f); }
        int integer() { return GetEngine().GetRandom().GetNumber(3, 9); }
        void badRange() {
            try { GetEngine().GetRandom().GetNumber(9, 3); } catch { NoteException(); }
        }
    )");

    Random& random = *engine.GetRandom();
    for (int seed = 1; seed <= 5; ++seed) {
        // Seeding again before each of the two draws starts both from the same state, so equal
        // results mean that the two names draw alike. The values must be identical, hence the
        // comparison without a tolerance.
        random.SetSeed(seed);
        const float number = RunFunction<float>(*this, module, "number").Value;
        random.SetSeed(seed);
        CHECK(RunFunction<float>(*this, module, "floating").Value == number);
        CHECK(number >= -2.5f);
        CHECK(number <= 7.f);
    }

    const int drawn = RunFunction<int>(*this, module, "integer").Value;
    CHECK(drawn >= 3);
    CHECK(drawn <= 9);

    REQUIRE(Call(module, "badRange") == SCRIPT_CALL_STATUS::Success);
    // A lower bound above the upper one raises an exception instead of drawing. Just the start of
    // its text is checked, as rfind from position 0 finds a match at the beginning or none.
    REQUIRE(ScriptFixture::Notes.size() == 1);
    CHECK(ScriptFixture::Notes[0].rfind("Caught Korvanesh::InvalidArgument exception", 0) == 0);
}

TEST_CASE_METHOD(ServiceScripts, "GetProgramNetType answers each application's role",
                 "[script][bindings]") {
    // The role is converted to int in the script so that it can be returned as a plain number;
    // roleOf turns it back into the enum.
    auto module = Module(R"(
        int role() { return int(GetKorvaneshApplication().GetProgramNetType()); }
        bool quitting() { return GetKorvaneshApplication().Quitting(); }
        void close() { GetKorvaneshApplication().MarkAsClosing(); }
    )");

    class Client : public ClientApplication {
    public:
        // Lets the test read the inherited request flag, which it needs to tell a request to close
        // from a release that has begun.
        bool CloseAsked() const { return QuitRequested; }

    protected:
        NetworkInterface* _GetNetworkInterface() override { return nullptr; }
        void _ReleaseNetworkInterface() override {}
    };
    class Server : public ServerApplication {
    protected:
        NetworkInterface* _GetNetworkInterface() override { return nullptr; }
        void _ReleaseNetworkInterface() override {}
    };
    class Master : public MasterServerApplication {
    protected:
        NetworkInterface* _GetNetworkInterface() override { return nullptr; }
        void _ReleaseNetworkInterface() override {}
    };

    // Makes sure first that the application under test is the one that scripts find, as the answer
    // could otherwise come from another. It also checks that a new application isn't quitting.
    const auto roleOf = [&](KorvaneshApplication& application) {
        REQUIRE(KorvaneshApplication::Get() == &application);
        CHECK_FALSE(RunFunction<bool>(*this, module, "quitting").Value);
        return static_cast<NETWORKED_TYPE>(RunFunction<int>(*this, module, "role").Value);
    };

    SECTION("client") {
        Client client;
        CHECK(roleOf(client) == NETWORKED_TYPE::Client);
    }
    SECTION("server") {
        Server server;
        CHECK(roleOf(server) == NETWORKED_TYPE::Server);
    }
    SECTION("master") {
        Master master;
        CHECK(roleOf(master) == NETWORKED_TYPE::Master);
    }
    SECTION("closing is asked for but the release has not begun") {
        Client client;
        // MarkAsClosing sets the request, while Quitting stays false until the release begins. A
        // script that asks for the end therefore can't use Quitting to see that it was asked.
        REQUIRE(Call(module, "close") == SCRIPT_CALL_STATUS::Success);
        CHECK(client.CloseAsked());
        CHECK_FALSE(RunFunction<bool>(*this, module, "quitting").Value);
    }
}

TEST_CASE("Scripts reach the main window, the renderer and the sound of a graphical engine",
          "[script][bindings][graphics][sound]") {
    // The last argument decides whether a value already set is kept: 0 keeps a video driver chosen
    // from outside, 1 forces the dummy for sound. SDL reads both when it starts, so they must be
    // set before the application is initialized.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EngineFolder folder("ScriptGraphicalEngine");
    StandardInput input(StandardInput::Kind::Terminal);
    CopyOverlayShader();
    AppDef definition;
    definition.FillDefaultEngineConf(*definition.GetValues());
    definition.StoreWindowDetails("Scripted", false, nullptr, nullptr);

    TestApplication app;
    REQUIRE(PassArguments(app, {"--nocin"}));
    REQUIRE(app.Initialize(&definition));
    Engine& engine = *app.GetEngine();
    Window* window = engine.GetWindowEntity();
    REQUIRE(window);
    REQUIRE(engine.GetSoundDevice());

    // The scripts run in the executor that the application set up, not in one of a fixture, so
    // they see the engine and window made above.
    ScriptExecutor* executor = ScriptExecutor::Get();
    REQUIRE(executor);
    auto module = executor->CreateNewModule("Test", "graphical.as", 1).lock();
    // insideOrNot holds wherever the mouse is: it compares the window's answer with whether the
    // clamped and unclamped positions differ, and wants both normalized coordinates from 0 to 1.
    // Two functions return width and height separately, since GetSize hands them out through its
    // parameters.
    module->AddScriptSegment("graphical.as", 1, R"(
        Window@ Main() { return GetEngine().GetWindowEntity(); }
        int windowNumber() { return Main().GetWindowNumber(); }
        int openWindows() { return GetEngine().GetWindowOpenCount(); }
        int globalWindows() { return Window::GetGlobalWindowCount(); }
        bool graphics() { Graphics@ renderer = GetEngine().GetGraphics(); return renderer !is null; }
        int width() { int width, height; Main().GetSize(width, height); return width; }
        int height() { int width, height; Main().GetSize(width, height); return height; }
        float aspect() { return Main().GetAspectRatio(); }
        int x() { int x, y; Main().GetPosition(x, y); return x; }
        bool insideOrNot() {
            int x, y, ux, uy;
            Main().GetRelativeMouse(x, y);
            Main().GetUnclampedRelativeMouse(ux, uy);
            float nx, ny;
            Main().GetNormalizedRelativeMouse(nx, ny);
            return Main().IsMouseOutsideWindowClientArea() == (x != ux || y != uy) &&
                nx >= 0 && nx <= 1 && ny >= 0 && ny <= 1;
        }
        bool focused() { return Main().IsWindowFocused(); }
        void screenshot() { Main().SaveScreenShot("shot.png"); }
        bool missingSound() {
            return GetEngine().GetSoundDevice().Play2DSound("missing.wav", true, false) is null;
        }
    )");

    // The type given to RunScript has to fit what the script function returns, hence one helper
    // for each of int, float and bool.
    const auto run = [&](const char* function) {
        ScriptRunningSetup setup(function);
        return executor->RunScript<int>(module, setup);
    };
    const auto runFloat = [&](const char* function) {
        ScriptRunningSetup setup(function);
        return executor->RunScript<float>(module, setup).Value;
    };
    const auto runBool = [&](const char* function) {
        ScriptRunningSetup setup(function);
        return executor->RunScript<bool>(module, setup).Value;
    };

    // The expected values are read from the window itself, so the test doesn't depend on the size
    // or position it was given.
    int width = 0;
    int height = 0;
    window->GetSize(width, height);
    int x = 0;
    int y = 0;
    window->GetPosition(x, y);

    CHECK(run("windowNumber").Value == window->GetWindowNumber());
    CHECK(run("openWindows").Value == 1);
    CHECK(run("globalWindows").Value == Window::GetGlobalWindowCount());
    CHECK(runBool("graphics"));
    CHECK(run("width").Value == width);
    CHECK(run("height").Value == height);
    CHECK(runFloat("aspect") == window->GetAspectRatio());
    CHECK(run("x").Value == x);
    CHECK(runBool("insideOrNot"));
    CHECK(runBool("focused") == window->IsWindowFocused());

    ScriptRunningSetup screenshot("screenshot");
    // The function returns nothing, so its status is what tells that the call went through.
    CHECK(executor->RunScript<void>(module, screenshot).Status == SCRIPT_CALL_STATUS::Success);

    const size_t mark = TestLog().Mark();
    // A missing sound file gives the script a null handle and leaves a line in the log; it raises
    // no exception that the script would have to catch.
    CHECK(runBool("missingSound"));
    CHECK(TestLog().HasLineContaining("SoundDevice: file 'missing.wav' doesn't exist", mark));

    // The test lets go of its module before the application is released, so that it doesn't keep a
    // script module alive past the executor it belongs to.
    module.reset();
    app.ForceRelease();
}
