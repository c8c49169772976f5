// A page on the browser engine that asks for a file of 60 MB of the data folder 2,500 times at
// once, holding each body after its first piece or reading each to its end. The main loop runs as
// the game's does, on the real clock; the descriptors the program holds, its memory, the pace of
// its ticks and its logs stay within their bounds, and the page's later requests are served. It
// runs in a process of its own held under a memory limit, as an unbounded flood of requests would
// take the machine's memory.
#include "../../Platform/cef/src/LimitedLog.h"
#include "../../Platform/cef/src/wpe/PageRequests.h"
#include "GUI/PageLimits.h"
#include "Support/ChildProcess.h"
#include "Support/EnginePages.h"
#include "Support/GameLoopRun.h"
#include "Support/TestLog.h"
#include "Support/TextCount.h"

#include "cef/StandIn.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

constexpr size_t MB = size_t{1} << 20;

const std::string PAGE_HOST = "http://korvanesh.invalid/";

constexpr uint64_t LARGE_FILE_BYTES = 60 * MB;
constexpr double FLOOD_SECONDS = 15;
//! The most that the game may come to hold over its quiet self while the page floods
constexpr size_t GROWTH_BOUND = 100 * MB;
//! The most descriptors that the program opens over its quiet self while the page floods: the
//! files served and the shared memory of the pieces on their way to the page's process
constexpr size_t DESCRIPTOR_BOUND = 64;
constexpr size_t TEST_MEMORY_LIMIT = size_t{3} << 30;
//! The most that the browser's log and the program's log gain from the flood
constexpr size_t LOG_BOUND = size_t{64} << 10;

//! Asks for the large file 2,500 times at once; later() asks for a small file, many() for a small
//! file the count of times at once, and says how many were served and how many failed once all
//! are settled
const char* const REQUESTS_PAGE = R"(<!DOCTYPE html>
<html><head><title>Requests</title></head><body><script>
var held = [];
function flood(hold) {
  for (var i = 0; i < 2500; ++i) {
    fetch('large.bin?' + i).then(function(response) {
      var reader = response.body.getReader();
      function next() {
        return reader.read().then(function(piece) {
          if (hold)
            held.push(reader);
          else if (!piece.done)
            return next();
        });
      }
      return next();
    }).catch(function() {});
  }
}
function later() {
  fetch('small.txt').then(function(response) { return response.text(); })
    .then(function(text) { console.log('later ' + text + '.'); },
          function(e) { console.log('later ' + e.name + '.'); });
}
function many(count) {
  var served = 0, failed = 0;
  function settled() {
    if (served + failed == count)
      console.log('many ' + served + ' ' + failed + '.');
  }
  for (var i = 0; i < count; ++i) {
    fetch('small.txt?' + i).then(function(response) { return response.text(); })
      .then(function() { ++served; settled(); }, function() { ++failed; settled(); });
  }
}
console.log('ready ' + document.title + '.');
</script></body></html>
)";

} // namespace

TEST_CASE("A page that asks for a file of 60 MB 2,500 times at once has a few served at a time, "
          "and the program's descriptors, memory, main loop and logs stay within their bounds",
          "[.][page-requests]") {
    const bool hold = GENERATE(false, true);
    CAPTURE(hold);

    EnginePages pages("PageRequests");
    pages.Gui.AddFile("Data/Requests/page.html", REQUESTS_PAGE);
    pages.Gui.AddFile("Data/Requests/small.txt", "small");
    {
        // Sparse: the file takes no disk, and reads as zeros
        std::ofstream("Data/Requests/large.bin").close();
        std::filesystem::resize_file("Data/Requests/large.bin", LARGE_FILE_BYTES);
    }
    const size_t ready = TestLog().Mark();
    const auto view = pages.Show("Data/Requests/page.html");
    REQUIRE(pages.Pump([&] { return TestLog().HasLineContaining("[CEF] ready ", ready); }));

    const LoopRun quiet = RunAsGame(pages, 2);
    const size_t browserLogBefore = pages.Library.LogText().size();
    const size_t mark = TestLog().Mark();
    view->GetBrowserHost()->GetBrowser()->GetMainFrame()->ExecuteJavaScript(
        hold ? "flood(true)" : "flood(false)", "", 0);
    const LoopRun flooded = RunAsGame(pages, FLOOD_SECONDS);

    const size_t quietBytes = quiet.Resident.back().second;
    CAPTURE(quietBytes / MB, flooded.Peak() / MB, quiet.MostDescriptors, flooded.MostDescriptors);
    CAPTURE(quiet.TicksPerSecond(), flooded.TicksPerSecond(), flooded.LongestPassMs);
    CHECK(flooded.Peak() < quietBytes + GROWTH_BOUND);
    CHECK(flooded.MostDescriptors < quiet.MostDescriptors + DESCRIPTOR_BOUND);
    CHECK(flooded.TicksPerSecond() >= quiet.TicksPerSecond() / 2);

    // Once the page lets its requests go (it loads anew), a new one is served. (The engine's
    // clock moves on, so that the page's lines pass its log's limit again. Letting thousands of
    // requests go takes the browser engine seconds on a busy machine.)
    pages.Running.Clock.Advance(GUI::PAGE_LOG_WINDOW_MS);
    const size_t reloaded = TestLog().Mark();
    view->GetBrowserHost()->GetBrowser()->GetMainFrame()->LoadURL(PAGE_HOST +
                                                                  "Data/Requests/page.html");
    REQUIRE(pages.Pump([&] { return TestLog().HasLineContaining("[CEF] ready ", reloaded); }));
    CHECK(pages.Ask(view, "later ", "later()") == "small");

    // The requests past the page's queue are refused, each with a line of a limited log
    const std::string browserLog = pages.Library.LogText().substr(browserLogBefore);
    INFO(browserLog.substr(0, 8192));
    CHECK(CountInText(browserLog, "Request refused, the page has") ==
          cef_detail::LimitedLog::LINES);
    CHECK(browserLog.size() < LOG_BOUND);
    size_t pageLines = 0;
    for (const std::string& line : TestLog().LinesSince(mark))
        pageLines += line.size();
    CHECK(pageLines < LOG_BOUND);
}

TEST_CASE("A page's requests past those served wait their turn, and those past the queue fail at "
          "once",
          "[.][page-requests]") {
    EnginePages pages("PageRequests");
    pages.Gui.AddFile("Data/Requests/page.html", REQUESTS_PAGE);
    pages.Gui.AddFile("Data/Requests/small.txt", "small");
    const size_t ready = TestLog().Mark();
    const auto view = pages.Show("Data/Requests/page.html");
    REQUIRE(pages.Pump([&] { return TestLog().HasLineContaining("[CEF] ready ", ready); }));

    // Each refused request is a line of the page's console: every pass of the main loop opens a
    // new window of the page's log, so that the answer passes
    pages.PassMs = GUI::PAGE_LOG_WINDOW_MS;
    using cef_detail::PAGE_REQUESTS_SERVED;
    using cef_detail::PAGE_REQUESTS_WAITING;
    // Within the bounds every request is served; past them, each one settles all the same, and
    // at least those that fit the bounds at once are served
    for (const size_t count : {size_t{1}, PAGE_REQUESTS_SERVED + PAGE_REQUESTS_WAITING,
                               2 * (PAGE_REQUESTS_SERVED + PAGE_REQUESTS_WAITING)}) {
        CAPTURE(count);
        const std::string answer = pages.Ask(view, "many ", "many(" + std::to_string(count) + ")");
        const size_t space = answer.find(' ');
        REQUIRE(space != std::string::npos);
        const size_t served = std::stoul(answer.substr(0, space));
        const size_t failed = std::stoul(answer.substr(space + 1));
        CHECK(served + failed == count);
        CHECK(served >= std::min(count, PAGE_REQUESTS_SERVED + PAGE_REQUESTS_WAITING));
        if (count <= PAGE_REQUESTS_SERVED + PAGE_REQUESTS_WAITING)
            CHECK(failed == 0);
    }
}

TEST_CASE("A page's flood of requests runs in a process of its own under a memory limit",
          "[gui][view][browser]") {
    CheckGameBoundsInNewProcess("[page-requests]", TEST_MEMORY_LIMIT);
}
