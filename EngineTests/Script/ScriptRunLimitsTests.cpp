#include "Script/ScriptRunLimits.h"

#include "Handlers/IDFactory.h"
#include "Script/ScriptConsole.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <chrono>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace std::chrono_literals;

namespace {

//! A clock that moves on by the step at each reading
struct SteppingClock {
    std::chrono::steady_clock::duration Step;
    std::chrono::steady_clock::time_point Now{};

    std::chrono::steady_clock::time_point operator()() { return Now += Step; }
};

//! Runs the module's "Run"; true when the call succeeded
bool RunsThrough(ScriptFixture& fixture, const std::shared_ptr<ScriptModule>& module) {
    ScriptRunningSetup setup("Run");
    return fixture.Executor.RunScript<void>(module, setup).Status == SCRIPT_CALL_STATUS::Success;
}

const std::string EndedLine = "[ERROR] Script call ended: it ran longer than 10000 ms, in ";

} // namespace

TEST_CASE("Script calls deeper than the call depth bound end with a stack overflow",
          "[script][limits]") {
    ScriptFixture fixture;

    SECTION("in the initialisation of a module's globals, which fails the module with its "
            "reason") {
        const auto [code, global, thrower] = GENERATE(table<std::string, std::string, std::string>({
            {"int f(int n) { return f(n + 1); } int x = f(0);", "x", "int f(int)"},
            {"class A { A() { A b; } } A g;", "g", "A::A()"},
        }));
        CAPTURE(code);
        const size_t mark = TestLog().Mark();
        CHECK(fixture.Module(code)->GetModule() == nullptr);
        CHECK(TestLog().HasLineContaining("Failed to initialize global variable '" + global + "'",
                                          mark));
        CHECK(TestLog().HasLineContaining("Exception 'Stack overflow' in '" + thrower + "'", mark));
    }

    SECTION("in a call, whose call stack is written without its middle, and the next call runs") {
        auto module = fixture.Module(R"(
            int deeper(int n) { return deeper(n + 1); }
            int depth(int n) { return n == 0 ? 0 : 1 + depth(n - 1); }
            void Run() { deeper(0); }
            void Deep() { Note('' + depth(4000)); }
        )");
        const size_t mark = TestLog().Mark();
        CHECK_FALSE(RunsThrough(fixture, module));
        CHECK(TestLog().HasLineContaining("[SCRIPT][EXCEPTION] Stack overflow", mark));
        CHECK(TestLog().HasLineContaining(" levels not shown ...", mark));
        CHECK(TestLog().LinesSince(mark).size() < 50);

        ScriptRunningSetup deep("Deep");
        CHECK(fixture.Executor.RunScript<void>(module, deep).Status == SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"4000"});
    }

    SECTION("at the console") {
        IDFactory ids;
        ScriptConsole console;
        REQUIRE(console.Init(&fixture.Executor));
        CHECK(console.RunConsoleCommand(">ADDFUNC int deeper(int n) { return deeper(n + 1); }") ==
              ScriptConsole::RESULT_OK);
        const size_t mark = TestLog().Mark();
        CHECK(console.RunConsoleCommand("deeper(0);") == ScriptConsole::RESULT_FAILED);
        CHECK(TestLog().HasLineContaining("[SCRIPT][EXCEPTION] Stack overflow", mark));
        CHECK(console.RunConsoleCommand("Note('next');") == ScriptConsole::RESULT_OK);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"next"});
        console.Release();
    }
}

TEST_CASE("A script call that runs longer than the time bound is ended with its reason in the "
          "log, and the next call runs",
          "[script][limits]") {
    ScriptFixture fixture;
    // Each reading of the clock, one per thousand script lines, is a second later
    fixture.Executor.GetRunLimits().SetClock(SteppingClock{1s});
    REQUIRE(fixture.Executor.GetRunLimits().GetMaxRunTime() == 10s);

    SECTION("a call from the engine, whatever the script catches or calls") {
        const auto [code, where] = GENERATE(table<std::string, std::string>({
            {"void Run() { while (true) {} }", "void Run() (test.as, line 1)"},
            {"void Run() {\n while (true) { try { while (true) {} } catch {} }\n}",
             "void Run() (test.as, line 2)"},
            // Twice as many calls at each level: only the time ends it
            {"void f(int n) { try { f(n + 1); } catch {} try { f(n + 1); } catch {} }\n"
             "void Run() { f(0); }",
             "void f(int) (test.as, line 1)"},
            // The constructors run on contexts of their own, inside the call
            {"class A { A() { while (true) {} } }\nvoid Run() { array<A> x(2); }",
             "A::A() (test.as, line 1)"},
        }));
        CAPTURE(code);
        auto module = fixture.Module(code + "\nvoid After() { Note('after'); }");
        const size_t mark = TestLog().Mark();
        CHECK_FALSE(RunsThrough(fixture, module));
        CHECK(TestLog().LinesSince(mark).size() == 1);
        CHECK(TestLog().HasLineContaining(EndedLine + where, mark));

        ScriptRunningSetup after("After");
        CHECK(fixture.Executor.RunScript<void>(module, after).Status ==
              SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"after"});
    }

    SECTION("the initialisation of a module's globals, which fails the module") {
        const size_t mark = TestLog().Mark();
        CHECK(fixture.Module("int f() { while (true) {} return 0; }\nint x = f();")->GetModule() ==
              nullptr);
        CHECK(TestLog().HasLineContaining(EndedLine + "int f() (test.as, line 1)", mark));
        CHECK(TestLog().HasLineContaining("Failed to initialize global variable 'x'", mark));
    }

    SECTION("a console line") {
        IDFactory ids;
        ScriptConsole console;
        REQUIRE(console.Init(&fixture.Executor));
        const size_t mark = TestLog().Mark();
        CHECK(console.RunConsoleCommand("while (true) {}") == ScriptConsole::RESULT_FAILED);
        CHECK(TestLog().HasLineContaining(EndedLine, mark));
        CHECK(TestLog().HasLineContaining(
            "[CONSOLE] Command ran longer than a script call may and was ended", mark));
        CHECK(console.RunConsoleCommand("Note('next');") == ScriptConsole::RESULT_OK);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"next"});
        console.Release();
    }
}

TEST_CASE("A long script call within the time bound runs to its end", "[script][limits]") {
    ScriptFixture fixture;
    // A millisecond per thousand lines: a million lines take a second
    fixture.Executor.GetRunLimits().SetClock(SteppingClock{1ms});
    auto module = fixture.Module(
        "void Run() { int sum = 0; for (int i = 0; i < 1000000; i++) sum += i % 3; Note('' + "
        "sum); }");
    CHECK(RunsThrough(fixture, module));
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"999999"});
}
