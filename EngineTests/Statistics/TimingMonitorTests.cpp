/*
 * Checks timers that are started and stopped by name, the report on those still running, and the
 * timers bound to a scope. The timers are reached through static calls and outlast a test case, so
 * each test begins with ClearTimers. The log is marked after that, which keeps a report on
 * leftovers out of the lines a test reads. As real time passes, the tests compare the logged
 * numbers with each other or with the returned one, not with fixed values.
 */
#include "Statistics/TimingMonitor.h"

#include "Common/Convert.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <regex>
#include <string>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// The microseconds of a "<seconds> s (<microseconds> micro seconds)" text, after checking that
// both numbers agree
int ElapsedIn(const std::string& line) {
    static const std::regex elapsed(R"(([^ ]+) s \((-?[0-9]+) micro seconds\)$)");
    std::smatch match;
    REQUIRE(std::regex_search(line, match, elapsed));
    const int microseconds = std::stoi(match[2]);
    // The expected seconds go through the same float division and Convert::ToString, so the two
    // texts can be compared exactly, without a tolerance.
    CHECK(match[1] == Convert::ToString(static_cast<float>(microseconds) / 1000000.f));
    return microseconds;
}

} // namespace

TEST_CASE("Timers are read and stopped by name", "[timingmonitor]") {
    TimingMonitor::ClearTimers();
    const auto mark = TestLog().Mark();

    SECTION("Unknown names") {
        CHECK(TimingMonitor::GetCurrentElapsed("nothing") == -1);
        CHECK(TimingMonitor::StopTiming("nothing", true) == -1);
        CHECK(TestLog().LinesSince(mark).empty());
    }

    SECTION("A stopped timer logs its time when asked") {
        TimingMonitor::StartTiming("load", 1);
        CHECK(TimingMonitor::GetCurrentTimerCount() == 1);
        const int elapsed = TimingMonitor::StopTiming("load", true);
        CHECK(TimingMonitor::GetCurrentTimerCount() == 0);

        const auto lines = TestLog().LinesSince(mark);
        REQUIRE(lines.size() == 1);
        CHECK_THAT(lines[0], Catch::StartsWith("[INFO] TimingMonitor: Timer \"load\" stopped "
                                               "elapsed "));
        CHECK(ElapsedIn(lines[0]) == elapsed);
    }

    SECTION("Timers of one name are stopped one at a time") {
        TimingMonitor::StartTiming("same", 1);
        TimingMonitor::StartTiming("same", 2);
        // Two timers share the name, so the first stop must leave one running; only the third
        // finds none and returns -1.
        TimingMonitor::StopTiming("same", false);
        CHECK(TimingMonitor::GetCurrentTimerCount() == 1);
        TimingMonitor::StopTiming("same", false);
        CHECK(TimingMonitor::GetCurrentTimerCount() == 0);
        CHECK(TimingMonitor::StopTiming("same", false) == -1);
        CHECK(TestLog().LinesSince(mark).empty());
    }
}

TEST_CASE("Clearing names the timers still running", "[timingmonitor]") {
    TimingMonitor::ClearTimers();
    TimingMonitor::StartTiming("first", 0);
    TimingMonitor::StartTiming("second", 0);

    const auto mark = TestLog().Mark();
    TimingMonitor::ClearTimers();
    CHECK(TimingMonitor::GetCurrentTimerCount() == 0);
    CHECK(
        TestLog().LinesSince(mark) ==
        std::vector<std::string>{"[INFO] TimingMonitor: leaked timers! names:", "first", "second"});

    // With no timer left, clearing logs nothing: the count stays at the heading and two names from
    // before.
    TimingMonitor::ClearTimers();
    CHECK(TestLog().LinesSince(mark).size() == 3);
}

TEST_CASE("A scope timer logs the time spent in its scope", "[timingmonitor]") {
    TimingMonitor::ClearTimers();
    const auto mark = TestLog().Mark();
    {
        ScopeTimer timer("loading the level");
        CHECK(TimingMonitor::GetCurrentTimerCount() == 1);
    }
    CHECK(TimingMonitor::GetCurrentTimerCount() == 0);

    const auto lines = TestLog().LinesSince(mark);
    REQUIRE(lines.size() == 1);
    CHECK_THAT(lines[0],
               Catch::StartsWith("[INFO] ScopeTimer: loading the level Stopped elapsed: "));
    ElapsedIn(lines[0]);

    SECTION("Scope timers are numbered one after another") {
        const auto namesmark = TestLog().Mark();
        ScopeTimer first("first");
        ScopeTimer second("second");
        // Clearing while both scope timers live makes the leak report list their generated names,
        // which are not otherwise visible here: a heading, then one line for each.
        TimingMonitor::ClearTimers();

        const auto names = TestLog().LinesSince(namesmark);
        REQUIRE(names.size() == 3);
        const std::string prefix = "Scopetimer_for_id_:";
        REQUIRE(names[1].starts_with(prefix));
        REQUIRE(names[2].starts_with(prefix));
        // Only the difference is checked, since earlier scope timers, such as the one above, have
        // already used up numbers.
        CHECK(std::stoi(names[2].substr(prefix.size())) ==
              std::stoi(names[1].substr(prefix.size())) + 1);
    }
}
