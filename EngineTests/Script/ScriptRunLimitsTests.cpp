/*
 * Checks that runaway script code is stopped by a bound on call depth, on the run time of a call
 * or on the total time of a close, and that scripts run normally afterwards. A test marks the log,
 * runs the offending code through the Executor or the console, looks at the lines since the mark
 * and then often runs a harmless call on the same fixture. Where SteppingClock is installed, the
 * time bound is reached after a number of watchdog readings and not after real seconds. The close
 * tests keep objects with endless destructors in a global array, so that the script code runs only
 * when the module or engine ends.
 */
#include "Script/ScriptRunLimits.h"

#include "Handlers/IDFactory.h"
#include "Script/ScriptConsole.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <angelscript.h>
#include <catch2/catch.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace std::chrono_literals;

namespace {

//! A clock that moves on by the step at each reading of the watchdog
struct SteppingClock {
    // The amount of time that one reading adds. With 1s, a bound of 10 s is used up after about
    // ten readings, however quickly they follow each other.
    std::chrono::steady_clock::duration Step;
    std::chrono::steady_clock::time_point Now{};

    // Moves on first and then returns, so no two readings are equal and time passes even if the
    // script thread gets nothing done.
    std::chrono::steady_clock::time_point operator()() { return Now += Step; }
};

//! Runs the module's "Run"; true when the call succeeded
bool RunsThrough(ScriptFixture& fixture, const std::shared_ptr<ScriptModule>& module) {
    // The function must be named "Run" and take no arguments. The false result covers every status
    // other than Success, so callers look in the log for the reason.
    ScriptRunningSetup setup("Run");
    return fixture.Executor.RunScript<void>(module, setup).Status == SCRIPT_CALL_STATUS::Success;
}

// Only the start of the line: tests append the function and position they expect. The 10000 ms is
// the default bound, which the test of the time bound requires to be 10s before it relies on this
// text.
const std::string EndedLine = "[ERROR] Script call ended: it ran longer than 10000 ms, in ";

} // namespace

TEST_CASE("Script calls deeper than the call depth bound end with a stack overflow",
          "[script][limits]") {
    ScriptFixture fixture;

    SECTION("in the initialisation of a module's globals, which fails the module with its "
            "reason") {
        // Two ways to recurse without end: a function that calls itself, and a constructor whose
        // local variable is of its own class, so that each A builds another A. Each row also names
        // the global that fails and the function in which the overflow is reported.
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
        // "deeper" never returns, while "depth" stops at 0 and adds 1 on the way back: depth(4000)
        // makes 4001 nested calls and gives 4000. That shows the bound leaves room for deep but
        // finite recursion.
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
        // The stack is thousands of calls deep, so a report under 50 lines is possible only with
        // its middle left out.
        CHECK(TestLog().LinesSince(mark).size() < 50);

        ScriptRunningSetup deep("Deep");
        CHECK(fixture.Executor.RunScript<void>(module, deep).Status == SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"4000"});
    }

    SECTION("at the console") {
        IDFactory ids;
        ScriptConsole console;
        REQUIRE(console.Init(&fixture.Executor));
        // The function is added in a command of its own, so that the next command can call it.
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
          "[script][limits][threading]") {
    ScriptFixture fixture;
    // Each reading of the watchdog's clock is a second later
    fixture.Executor.GetRunLimits().SetClock(SteppingClock{1s});
    // The expected log lines spell out 10000 ms, so a changed default stops the test here and not
    // in a puzzling text mismatch.
    REQUIRE(fixture.Executor.GetRunLimits().GetMaxRunTime() == 10s);

    SECTION("a call from the engine, whatever the script catches or calls") {
        // Each row pairs the code with the place where it must be stopped. In the second, a catch
        // inside an endless loop must not swallow the end of the call. In the third, stack
        // overflows are caught, and the calls double with each level (1, 2, 4, 8 and so on), so
        // the depth bound alone would practically never finish it.
        const auto [code, where] = GENERATE(table<std::string, std::string>({
            {"void Run() { while (true) {} }", "void Run() (test.as, line 1)"},
            {"void Run() {\n while (true) { try { while (true) {} } catch {} }\n}",
             "void Run() (test.as, line 2)"},
            // Twice as many calls at each level: only the time ends it
            {"void f(int n) { try { f(n + 1); } catch {} try { f(n + 1); } catch {} }\n"
             "void Run() { f(0); }",
             "void f(int) (test.as, line 1)"},
            // The constructors run inside the call; the script stops where it made the array
            {"class A { A() { while (true) {} } }\nvoid Run() { array<A> x(2); }",
             "void Run() (test.as, line 2)"},
        }));
        CAPTURE(code);
        // After is appended behind the tested code, so the line numbers expected in the table stay
        // right.
        auto module = fixture.Module(code + "\nvoid After() { Note('after'); }");
        const size_t mark = TestLog().Mark();
        CHECK_FALSE(RunsThrough(fixture, module));
        // Exactly one line: the end of the call is not reported a second time as a script
        // exception.
        CHECK(TestLog().LinesSince(mark).size() == 1);
        CHECK(TestLog().HasLineContaining(EndedLine + where, mark));

        ScriptRunningSetup after("After");
        CHECK(fixture.Executor.RunScript<void>(module, after).Status ==
              SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"after"});
    }

    SECTION("the initialisation of a module's globals, which fails the module") {
        const size_t mark = TestLog().Mark();
        // The endless loop is in a function that only the initialiser of x calls, so the time
        // bound applies while the module is built. Both lines are expected: why the call ended,
        // and which global failed because of it.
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
        // No place is appended here, unlike for module code; the console adds a message of its
        // own, checked next.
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
    // A millisecond per reading of the watchdog: the call would have to take 10,000 readings
    fixture.Executor.GetRunLimits().SetClock(SteppingClock{1ms});
    // The remainders 0, 1, 2 add up to 3 per three steps: 333,333 full groups give 999,999, and
    // the last i, 999,999, adds 0. The exact sum shows that the loop ran to its end and was not
    // cut short.
    auto module = fixture.Module(
        "void Run() { int sum = 0; for (int i = 0; i < 1000000; i++) sum += i % 3; Note('' + "
        "sum); }");
    CHECK(RunsThrough(fixture, module));
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"999999"});
}

TEST_CASE("A script call of few statements, each a slow native, is ended by the clock and the "
          "next call runs",
          "[script][limits]") {
    ScriptFixture fixture;
    // The call is ended after 100 readings of the watchdog, two seconds: well after the array is
    // made, and long before the sorts are through
    fixture.Executor.GetRunLimits().SetClock(SteppingClock{100ms});
    // Each sort of 16 million elements takes a good part of a second: 80 of them run minutes
    std::string sorts;
    for (int i = 0; i < 40; ++i)
        sorts += "a.sortDesc(); a.sortAsc(); ";
    // Fills 8,388,608 elements with 1 and then doubles the length to 16,777,216, so only a few
    // script statements are needed for a very large array.
    const std::string fill = "array<int> a(16777216 / 2, 1); a.resize(16777216); ";

    SECTION("at the console, in one line") {
        IDFactory ids;
        ScriptConsole console;
        REQUIRE(console.Init(&fixture.Executor));
        const size_t mark = TestLog().Mark();
        // The braces make one command of the whole block. "sorted" must not reach Notes, which the
        // later check for "next" alone also confirms.
        CHECK(console.RunConsoleCommand("{ " + fill + sorts + "Note('sorted'); }") ==
              ScriptConsole::RESULT_FAILED);
        CHECK(TestLog().HasLineContaining(EndedLine, mark));
        CHECK(console.RunConsoleCommand("Note('next');") == ScriptConsole::RESULT_OK);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"next"});
        console.Release();
    }

    SECTION("in a module's function, a loop of a few lines") {
        auto module = fixture.Module("void Run() {\n " + fill +
                                     "\n for (int i = 0; i < 40; i++) {\n  a.sortDesc();\n  "
                                     "a.sortAsc();\n }\n Note('sorted');\n}\n"
                                     "void After() { Note('after'); }");
        const size_t mark = TestLog().Mark();
        CHECK_FALSE(RunsThrough(fixture, module));
        // The line number is left open, as the call may be stopped at either sort or at the loop
        // around them.
        CHECK(TestLog().HasLineContaining(EndedLine + "void Run() (test.as, line ", mark));
        ScriptRunningSetup after("After");
        CHECK(fixture.Executor.RunScript<void>(module, after).Status ==
              SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"after"});
    }
}

TEST_CASE("Sorts of a large array of objects by script comparisons are ended by the clock and the "
          "next call runs",
          "[script][limits]") {
    ScriptFixture fixture;
    fixture.Executor.GetRunLimits().SetClock(SteppingClock{100ms});
    // Each sort makes millions of script calls; once the call is ended, the next comparison
    // ends the sort
    const std::string fill =
        "array<V@> a(200000); for (uint i = 0; i < a.length(); i++) @a[i] = V((i * 7919) % "
        "200000);";
    std::string sorts;
    for (int i = 0; i < 20; ++i)
        sorts += "a.sortDesc(); a.sortAsc(); a.sort(function(x, y) { return x.v > y.v; }); ";
    auto module = fixture.Module(
        "class V { int v; V(int x) { v = x; } int opCmp(const V &in o) const { return v - o.v; } "
        "}\nvoid Run() {\n " +
        fill + "\n " + sorts + "Note('sorted');\n}\nvoid After() { Note('after'); }");
    const size_t mark = TestLog().Mark();
    CHECK_FALSE(RunsThrough(fixture, module));
    CHECK(TestLog().HasLineContaining(EndedLine + "void Run() (test.as, line 4)", mark));
    ScriptRunningSetup after("After");
    CHECK(fixture.Executor.RunScript<void>(module, after).Status == SCRIPT_CALL_STATUS::Success);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"after"});
}

TEST_CASE("Sorts of a large array of strings by a less function in one console line are ended by "
          "the clock and the next line runs",
          "[script][limits]") {
    ScriptFixture fixture;
    fixture.Executor.GetRunLimits().SetClock(SteppingClock{100ms});
    std::string sorts;
    // A less function that returns x > y sorts downwards and sortAsc turns the order round again,
    // so each of the 40 sorts has real work to do.
    for (int i = 0; i < 20; ++i)
        sorts += "a.sort(function(x, y) { return x > y; }); a.sortAsc(); ";
    IDFactory ids;
    ScriptConsole console;
    REQUIRE(console.Init(&fixture.Executor));
    const size_t mark = TestLog().Mark();
    CHECK(console.RunConsoleCommand("{ array<string> a(200000); for (uint i = 0; i < a.length(); "
                                    "i++) a[i] = '' + (i * 7919) % 200000; " +
                                    sorts + "Note('sorted'); }") == ScriptConsole::RESULT_FAILED);
    CHECK(TestLog().HasLineContaining(EndedLine, mark));
    CHECK(console.RunConsoleCommand("Note('next');") == ScriptConsole::RESULT_OK);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"next"});
    console.Release();
}

TEST_CASE("A request to stop a call never lands on the next call on the same context",
          "[script][limits][threading]") {
    ScriptFixture fixture;
    ScriptRunLimits& limits = fixture.Executor.GetRunLimits();
    // Calls of random length that the watchdog ends at any reading, or that end on their own
    // just as it reads, each followed on the same context by calls that are far within their
    // bound and must run through
    auto module = fixture.Module("void Spin(int n) { int sum = 0; for (int i = 0; i < n; i++) "
                                 "sum += i; }\nvoid Quick() {}");
    // A fixed seed gives the same lengths in each run with the same library; the timing between
    // the threads still varies.
    std::mt19937 random(116);
    std::uniform_int_distribution<int> length(0, 20000);
    int ended = 0;
    for (int round = 0; round < 300; ++round) {
        // With a bound of zero any reading of the watchdog may end the call, so a stop request can
        // be made at the very moment the call finishes by itself.
        limits.SetMaxRunTime(0ms);
        ScriptRunningSetup spin("Spin");
        // Ended calls are expected here in large numbers, so they are kept from being reported.
        spin.ReportErrors = false;
        // Both outcomes are accepted and only counted, since which one occurs depends on timing.
        if (fixture.Executor.RunScript<void>(module, spin, length(random)).Status !=
            SCRIPT_CALL_STATUS::Success) {
            ++ended;
        }

        // With an hour to run, none of the quick calls can use up its own time. If one fails, a
        // stop request meant for the Spin call before it is the likely cause.
        limits.SetMaxRunTime(1h);
        for (int quick = 0; quick < 3; ++quick) {
            ScriptRunningSetup setup("Quick");
            REQUIRE(fixture.Executor.RunScript<void>(module, setup).Status ==
                    SCRIPT_CALL_STATUS::Success);
        }
    }
    CAPTURE(ended);
}

namespace {

//! A module whose end releases the count of objects whose destructors never return
std::string NeverEndingDestructors(int count) {
    return "class D { ~D() { Note('destructor'); while (true) {} } }\narray<D@> kept;\n"
           "void Run() { for (int i = 0; i < " +
           std::to_string(count) + "; i++) kept.insertLast(D()); }";
}

// The two lines tell different things: this one names the destructor that was cut off, the other
// says that those still waiting are skipped. Both hold the default close bound of 5000 ms.
const std::string CloseEndedLine =
    "[ERROR] Script code of the close ended: it ran longer than 5000 ms in all, in D::~D()";
const std::string CloseLeftLine =
    "[ERROR] Script code of the close ran longer than 5000 ms in all: the script code left "
    "(destructors of script objects) is not run";

// Counts lines and not occurrences: a line that has the text twice counts once.
size_t CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
        return line.find(text) != std::string::npos;
    }));
}

} // namespace

TEST_CASE("The script code of a close shares one bound: past it the destructors left are not "
          "run, with one line",
          "[script][limits]") {
    // The results must be the same for 20 and 1000 objects. If each destructor had a bound of its
    // own, the notes and the time taken would grow with the count.
    const int count = GENERATE(20, 1000);
    CAPTURE(count);

    SECTION("a module's end") {
        ScriptFixture fixture;
        fixture.Executor.GetRunLimits().SetClock(SteppingClock{1s});
        auto module = fixture.Module(NeverEndingDestructors(count));
        REQUIRE(RunsThrough(fixture, module));
        // Gives up the test's own reference, which would otherwise keep the module alive past
        // DeleteModule.
        module.reset();

        const size_t mark = TestLog().Mark();
        // The shared_ptr that lock() returns lives until the end of this statement, so the raw
        // pointer stays valid during the call, and the module is gone before the log is read.
        fixture.Executor.DeleteModule(fixture.Executor.GetModule(1).lock().get());
        const auto lines = TestLog().LinesSince(mark);
        CHECK(CountContaining(lines, CloseEndedLine) == 1);
        CHECK(CountContaining(lines, CloseLeftLine) == 1);
        // One note for all the objects: the first destructor used up the whole bound and no other
        // was started.
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"destructor"});

        // A later close has a bound of its own, and calls run again
        auto next = fixture.Module("void Run() { Note('next'); }");
        CHECK(RunsThrough(fixture, next));
    }

    SECTION("the script engine's end") {
        // Held by pointer so that the engine's end can be placed between the mark and the reading
        // of the log. Notes is static and can still be read afterwards.
        auto fixture = std::make_unique<ScriptFixture>();
        fixture->Executor.GetRunLimits().SetClock(SteppingClock{1s});
        REQUIRE(RunsThrough(*fixture, fixture->Module(NeverEndingDestructors(count))));

        const size_t mark = TestLog().Mark();
        fixture.reset();
        const auto lines = TestLog().LinesSince(mark);
        CHECK(CountContaining(lines, CloseEndedLine) == 1);
        CHECK(CountContaining(lines, CloseLeftLine) == 1);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"destructor"});
    }
}

TEST_CASE("SIGTERM during a close cuts its script code short", "[script][limits]") {
    ScriptFixture fixture;
    // Only the signal can end this close
    fixture.Executor.GetRunLimits().SetMaxCloseTime(std::chrono::hours(1));
    // Uses Print and not Note because its text goes to the log, which the main thread watches
    // while the other thread is closing.
    auto module =
        fixture.Module("class D { ~D() { Print('closing'); while (true) {} } }\n"
                       "array<D@> kept;\n"
                       "void Run() { for (int i = 0; i < 3; i++) kept.insertLast(D()); }");
    REQUIRE(RunsThrough(fixture, module));
    module.reset();

    // Has to come before the signal is raised: under the default handling SIGTERM would end the
    // test process.
    ScriptRunLimits::CutCloseOnTerminate();
    const size_t mark = TestLog().Mark();
    // The close gets a thread of its own because its first destructor never returns by itself, and
    // the main thread must stay free to raise the signal. asThreadCleanup frees the data
    // AngelScript keeps per thread before this one ends.
    std::thread close([&] {
        fixture.Executor.DeleteModule(fixture.Executor.GetModule(1).lock().get());
        AngelScript::asThreadCleanup();
    });

    // A bounded wait for the first destructor to run
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (!TestLog().HasLineContaining("closing", mark) &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    // CHECK and not REQUIRE: a REQUIRE that fails would throw past the join, and destroying a
    // joinable std::thread ends the program. This way the signal is still raised and the thread
    // can finish.
    CHECK(TestLog().HasLineContaining("closing", mark));
    std::raise(SIGTERM);
    // The thread uses the fixture by reference, so it must be through before the log is judged and
    // the fixture goes.
    close.join();
    // The handler has given SIGTERM back to its default
    CHECK(std::signal(SIGTERM, SIG_DFL) == SIG_DFL);

    const auto lines = TestLog().LinesSince(mark);
    // Three objects were kept but only one "closing" is logged: the signal cut off the first
    // destructor and the other two were never started.
    CHECK(CountContaining(lines, "closing") == 1);
    CHECK(CountContaining(lines, "the script code left (destructors of script objects) is not "
                                 "run") == 1);
}
