// Pages on the browser engine that send the program all they can: console lines of 256 KB, 20
// every 20 ms, and calls of the engine at full speed, from a page whose View acts on them and from
// one whose View takes none. The main loop runs as the game's does, on the real clock; what the
// program holds, the pace of its ticks and what its logs take stay within their bounds.
#include "../../Platform/cef/src/LimitedLog.h"
#include "../../Platform/cef/src/wpe/ExtensionProtocol.h"
#include "Events/CallableObject.h"
#include "GUI/PageLimits.h"
#include "Support/ChildProcess.h"
#include "Support/EnginePages.h"
#include "Support/GameLoopRun.h"
#include "Support/TestLog.h"
#include "Support/TextCount.h"

#include "cef/StandIn.h"

#include <catch2/catch.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

constexpr size_t MB = size_t{1} << 20;

//! How long each page floods. The bounds are for a minute of it: a flood that the program does not
//! bound grows what the program holds steadily (by tens of megabytes a second with the console
//! lines, a few with the calls, before they were bounded), so the growth of the second half of the
//! run, carried on to a minute, shows what a minute would hold.
constexpr double FLOOD_SECONDS = 10;
constexpr double BOUND_SECONDS = 60;
//! The most that the game may come to hold over its quiet self in that minute
constexpr size_t GROWTH_BOUND = 100 * MB;

//! The most that the test's processes (the program's and the browser engine's) may hold: a flood
//! that the program does not bound would take the machine's memory before the test could say so
constexpr size_t TEST_MEMORY_LIMIT = size_t{3} << 30;

//! Console lines of 256 KB, 20 every 20 ms
const char* const CONSOLE_FLOOD_PAGE = R"(<!DOCTYPE html>
<html><head><title>Console flood</title></head><body><script>
var line = 'x'.repeat(256 * 1024);
function flood() {
  setInterval(function() { for (var i = 0; i < 20; ++i) console.log(line); }, 20);
}
console.log('ready ' + document.title + '.');
</script></body></html>
)";

//! A page that makes the call of the engine as often as it can; it yields between bursts, as a
//! page that keeps working does
std::string CallFloodPage(const std::string& call) {
    return R"(<!DOCTYPE html>
<html><head><title>Call flood</title></head><body><script>
function flood() {
  (function burst() {
    for (var i = 0; i < 2000; ++i) )" +
           call + R"(;
    setTimeout(burst, 0);
  })();
}
console.log('ready ' + document.title + '.');
</script></body></html>
)";
}

//! Counts the generic events of a name that reach the engine
class GenericCounter : public CallableObject {
public:
    explicit GenericCounter(const std::string& name) { RegisterForEvent(name); }
    ~GenericCounter() override { UnRegisterAllEvents(); }

    int OnEvent(Event*) override { return 0; }
    int OnGenericEvent(GenericEvent*) override {
        ++Count;
        return 0;
    }

    size_t Count = 0;
};

//! A page in a View of the level that floods the program when told to, with what the main loop
//! showed while the page was quiet and while it flooded
class Flood {
public:
    Flood(const std::string& content, GUI::VIEW_SECURITYLEVEL level) {
        Pages.Gui.AddFile("Data/Floods/page.html", content);
        const size_t mark = TestLog().Mark();
        View = Pages.Show("Data/Floods/page.html", level);
        // (the page may still be loading when it first paints)
        REQUIRE(Pages.Pump([&] { return TestLog().HasLineContaining("[CEF] ready ", mark); }));
    }

    //! The main loop while the page is quiet, then while it floods
    void Run() {
        Quiet = RunAsGame(Pages, 2);
        LogMark = TestLog().Mark();
        View->GetBrowserHost()->GetBrowser()->GetMainFrame()->ExecuteJavaScript("flood()", "", 0);
        Flooded = RunAsGame(Pages, FLOOD_SECONDS);
    }

    //! The game's memory stays within its bound of its quiet self for a minute, and its main loop
    //! keeps at least half its pace
    void CheckGameBounds() const {
        const size_t quiet = Quiet.Resident.back().second;
        const size_t peak = Flooded.Peak();
        const double half = Flooded.Seconds / 2;
        const double growthPerSecond =
            (static_cast<double>(Flooded.PeakBetween(Flooded.Seconds - 2, Flooded.Seconds)) -
             static_cast<double>(Flooded.PeakBetween(half - 2, half))) /
            half;
        const double minute = static_cast<double>(peak) - static_cast<double>(quiet) +
                              std::max(0.0, growthPerSecond) * (BOUND_SECONDS - Flooded.Seconds);
        CAPTURE(quiet / MB, peak / MB, growthPerSecond / MB, minute / MB);
        CAPTURE(Quiet.TicksPerSecond(), Flooded.TicksPerSecond(), Quiet.LongestPassMs,
                Flooded.LongestPassMs);
        CHECK(peak < quiet + GROWTH_BOUND);
        CHECK(minute < static_cast<double>(GROWTH_BOUND));
        CHECK(Flooded.TicksPerSecond() >= Quiet.TicksPerSecond() / 2);
    }

    //! The lines the page caused in the program's log since it began to flood, and their bytes
    [[nodiscard]] std::pair<size_t, size_t> PageLines() const {
        size_t lines = 0;
        size_t bytes = 0;
        for (const std::string& line : TestLog().LinesSince(LogMark)) {
            if (line.find("[CEF] ") != std::string::npos ||
                line.find("GuiView: page of layer") != std::string::npos) {
                ++lines;
                bytes += line.size();
            }
        }
        return {lines, bytes};
    }

    //! The browser's log once the page is gone
    std::string CloseAndReadBrowserLog() {
        View->ReleaseResources();
        REQUIRE(PumpUntil([] { return CefStandIn::GetOpenBrowserCount() == 0; }));
        return Pages.Library.LogText();
    }

    EnginePages Pages{"PageFloods"};
    boost::intrusive_ptr<GUI::View> View;
    LoopRun Quiet;
    LoopRun Flooded;
    size_t LogMark = 0;
};

//! The one line that says a page floods, and the count of what it lost when its browser closed
void CheckToldOnce(const std::string& browserLog) {
    CHECK(CountInText(browserLog, "sends more messages than a page may") == 1);
    const std::string counted = " of its messages dropped";
    const size_t at = browserLog.find(counted);
    REQUIRE(at != std::string::npos);
    const size_t start = browserLog.rfind(" had ", at);
    REQUIRE(start != std::string::npos);
    CHECK(std::stoull(browserLog.substr(start + 5)) > 1000);
}

} // namespace

TEST_CASE("A page's console lines of 256 KB, 20 every 20 ms, leave the game's memory, its main "
          "loop and its logs within their bounds",
          "[.][page-floods]") {
    Flood flood(CONSOLE_FLOOD_PAGE, GUI::VIEW_SECURITYLEVEL_FULL);
    flood.Run();
    flood.CheckGameBounds();

    // The page's lines in the program's log: at most a page log's lines, each cut short with its
    // length said
    const auto [lines, bytes] = flood.PageLines();
    CHECK(lines >= 10);
    CHECK(lines <= GUI::PAGE_LOG_LINES + 1);
    CHECK(bytes < lines * 1024);
    CHECK(TestLog().HasLineContaining("... (262144 bytes)", flood.LogMark));

    // The page's process makes fewer of these lines a second than a page may send (fewer than
    // 100 in a sanitizer build), so that they may all cross
    const std::string browserLog = flood.CloseAndReadBrowserLog();
    INFO(browserLog);
    CHECK(CountInText(browserLog, "sends more messages than a page may") <= 1);
    CHECK(browserLog.size() < 4096);
}

TEST_CASE("A page that calls the engine at full speed leaves the game's memory, its main loop and "
          "its logs within their bounds",
          "[.][page-floods]") {
    Flood flood(CallFloodPage("Korvanesh.CallGenericEvent('Flood')"), GUI::VIEW_SECURITYLEVEL_FULL);
    GenericCounter calls("Flood");
    flood.Run();
    flood.CheckGameBounds();
    CHECK(flood.PageLines().first <= GUI::PAGE_LOG_LINES + 1);

    // The page's calls reach the engine at the page's rate, and no faster
    const double seconds = flood.Flooded.Seconds;
    CAPTURE(calls.Count, seconds);
    CHECK(calls.Count <=
          cef_detail::PAGE_MESSAGE_BURST +
              static_cast<size_t>(cef_detail::PAGE_MESSAGES_PER_SECOND * (seconds + 1)));
    CHECK(calls.Count >= static_cast<size_t>(cef_detail::PAGE_MESSAGES_PER_SECOND * seconds / 2));

    const std::string browserLog = flood.CloseAndReadBrowserLog();
    INFO(browserLog);
    CheckToldOnce(browserLog);
    CHECK(browserLog.size() < 4096);
}

TEST_CASE("A page whose calls its View does not take adds a bounded number of lines to the "
          "browser's log, however fast it calls",
          "[.][page-floods]") {
    // A View that takes nothing of its page but its input state, as of a page not on the
    // program's page host
    Flood flood(CallFloodPage("Korvanesh.CancelCutscene()"), GUI::VIEW_SECURITYLEVEL_NONE);
    flood.Run();
    flood.CheckGameBounds();

    const std::string browserLog = flood.CloseAndReadBrowserLog();
    INFO(browserLog.substr(0, 8192));
    CHECK(CountInText(browserLog, "was not taken") == cef_detail::LimitedLog::LINES);
    CHECK(CountInText(browserLog, "more lines were left out") == 1);
    CheckToldOnce(browserLog);
    CHECK(browserLog.size() < 8192);
}

TEST_CASE("Pages that flood the program stay within its bounds, in a process of their own",
          "[gui][view][browser]") {
    CheckGameBoundsInNewProcess("[page-floods]", TEST_MEMORY_LIMIT);
}
