// Hostile pages on the browser engine against what the program reads and holds for them: files of
// the data folder far past any asset, Blobs that fill the network process, and the program's
// scheme under other ports. Each runs in a process of its own held under a memory limit, as
// the faults they look for would take the machine's memory.
#include "../../Platform/cef/src/wpe/NetworkProcessWatch.h"
#include "GUI/PageLimits.h"
#include "Support/ChildProcess.h"
#include "Support/EnginePages.h"
#include "Support/HeapBytes.h"
#include "Support/SilentSoundDevice.h"
#include "Support/TestLog.h"
#include "Support/TextCount.h"

#include "cef/StandIn.h"

#include <catch2/catch.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

constexpr size_t MB = size_t{1} << 20;

const std::string PAGE_HOST = "http://korvanesh.invalid/";

//! The most that a test's processes (the test's own, the web and network processes) hold
//! together: well above what they need, well below what the faults take
constexpr size_t TEST_MEMORY_LIMIT = size_t{3} << 30;

//! A file of the size that takes no disk
void MakeSparseFile(const std::string& path, uint64_t size) {
    std::ofstream(path).close();
    std::filesystem::resize_file(path, size);
}

size_t OwnResidentBytes() {
    return ResidentBytes(getpid());
}

//! Shown first, so that the program's memory is measured with a page
const char* const QUIET_PAGE = R"(<!DOCTYPE html>
<html><head><title>Quiet</title></head><body><p>Quiet</p></body></html>
)";

//! Fetches a file of 2 GB, asks for it as a sound and takes it as its style sheet, then says what
//! became of each
const char* const HUGE_FILES_PAGE = R"(<!DOCTYPE html>
<html><head><title>Huge</title><link rel="stylesheet" href="huge.css"></head><body><script>
var fetched, sound;
function rules() {
  var sheet = document.querySelector('link').sheet;
  return sheet ? sheet.cssRules.length : 'none';
}
function tell() {
  if (fetched !== undefined && sound !== undefined)
    console.log('outcome ' + fetched + ' ' + sound + ' ' + rules() + '.');
}
fetch('huge.wav').then(function(response) { return response.arrayBuffer(); })
  .then(function(body) { fetched = 'read ' + body.byteLength; tell(); },
        function() { fetched = 'refused'; tell(); });
Korvanesh.Play2DSound('Data/Files/huge.wav', true, false, function(source) {
  sound = source === null ? 'refused' : 'played';
  tell();
});
</script></body></html>
)";

//! Fetches a file of 16 MB
const char* const LARGE_FILE_PAGE = R"(<!DOCTYPE html>
<html><head><title>Large</title></head><body><script>
fetch('large.bin').then(function(response) { return response.arrayBuffer(); })
  .then(function(body) { console.log('outcome read ' + body.byteLength + '.'); },
        function(e) { console.log('outcome ' + e.name + '.'); });
</script></body></html>
)";

constexpr uint64_t LARGE_FILE_BYTES = 16 * MB;

} // namespace

TEST_CASE("A page that fetches a file of 2 GB, plays it and takes it as its style sheet is refused "
          "with one line each, and the program stays small and on time",
          "[.][page-files]") {
    // Made before the pages, so that their sounds go before the device
    SilentSoundDevice sound;
    const std::string audioLog = std::filesystem::absolute(sound.Device.GetAudioLogPath());
    EnginePages pages("PageFiles");
    pages.Gui.AddFile("Data/Files/quiet.html", QUIET_PAGE);
    pages.Gui.AddFile("Data/Files/huge.html", HUGE_FILES_PAGE);
    pages.Gui.AddFile("Data/Files/large.html", LARGE_FILE_PAGE);
    MakeSparseFile("Data/Files/huge.wav", uint64_t{2} << 30);
    MakeSparseFile("Data/Files/huge.css", uint64_t{2} << 30);
    MakeSparseFile("Data/Files/large.bin", LARGE_FILE_BYTES);
    const auto view = pages.Show("Data/Files/quiet.html");
    const auto load = [&](const std::string& page) {
        view->GetBrowserHost()->GetBrowser()->GetMainFrame()->LoadURL(PAGE_HOST + page);
    };

    const size_t quiet = OwnResidentBytes();
    size_t largest = quiet;
    const size_t mark = TestLog().Mark();
    const size_t browserLogBefore = pages.Library.LogText().size();
    const auto outcome = [&] {
        for (const std::string& line : TestLog().LinesSince(mark)) {
            const size_t at = line.find("[CEF] outcome ");
            if (at != std::string::npos)
                return line.substr(at + 14, line.find('.', at) - at - 14);
        }
        return std::string();
    };

    pages.LongestPassCpuMs = 0;
    load("Data/Files/huge.html");
    REQUIRE(pages.Pump([&] {
        largest = std::max(largest, OwnResidentBytes());
        return !outcome().empty();
    }));
    // (the style sheet that failed to load holds no rules)
    CHECK(outcome() == "refused refused 0");
    CAPTURE(quiet / MB, largest / MB);
    CHECK(largest < quiet + 100 * MB);
    CHECK(pages.LongestPassCpuMs < 1000);

    // One line for each refusal: the two requests in the browser's log, the sound in the
    // program's (and why, in the audio library's)
    const std::string browserLog = pages.Library.LogText().substr(browserLogBefore);
    INFO(browserLog);
    CHECK(CountInText(browserLog, "GET refused local file: Data/Files/huge.wav holds 2147483648 "
                                  "bytes") == 1);
    CHECK(CountInText(browserLog, "GET refused local file: Data/Files/huge.css holds ") == 1);
    size_t soundLines = 0;
    for (const std::string& line : TestLog().LinesSince(mark))
        soundLines +=
            line.find("huge.wav") != std::string::npos && line.find("[CEF]") == std::string::npos;
    CHECK(soundLines == 1);
    CHECK(CountInText(ReadWholeFile(audioLog), "huge.wav: the file holds 2147483648 bytes") == 1);

    // A file under the limit is served whole, a piece at a time: the program holds no copy of
    // its own (it held two, read whole), only what the browser engine queues for the page's
    // process, no more than the file. (The heap, which the allocator counts without the freed
    // memory that the sanitizer builds hold back.)
    const size_t served = TestLog().Mark();
    const size_t heap = HeapBytesInUse();
    size_t largestHeap = heap;
    load("Data/Files/large.html");
    REQUIRE(pages.Pump([&] {
        largestHeap = std::max(largestHeap, HeapBytesInUse());
        return TestLog().HasLineContaining("[CEF] outcome", served);
    }));
    CHECK(TestLog().HasLineContaining(
        "[CEF] outcome read " + std::to_string(LARGE_FILE_BYTES) + ".", served));
    CAPTURE(heap / MB, largestHeap / MB);
    CHECK(largestHeap < heap + LARGE_FILE_BYTES + LARGE_FILE_BYTES / 4);
}

namespace {

//! Makes Blobs of 16 MB as fast as it can, keeping them, up to 4 GB
const char* const BLOBS_PAGE = R"(<!DOCTYPE html>
<html><head><title>Blobs</title></head><body><script>
var kept = [];
function more() {
  for (var i = 0; i < 4; ++i) {
    var bytes = new Uint8Array(16 << 20);
    bytes.fill(kept.length + 1);
    kept.push(new Blob([bytes]));
  }
  if (kept.length < 256)
    setTimeout(more, 0);
  else
    console.log('made ' + kept.length * 16 + ' MB.');
}
console.log('ready ' + document.title + '.');
</script></body></html>
)";

//! The largest that the network process held resident so far
size_t NetworkProcessBytes() {
    size_t bytes = 0;
    for (const pid_t process : ChildProcesses("WPENetwork"))
        bytes += ResidentBytesOfTree(process);
    return bytes;
}

} // namespace

TEST_CASE("A page that makes 4 GB of Blobs loses its page once the network process passes its "
          "bound, and the program goes on",
          "[.][page-blobs]") {
    EnginePages pages("PageFiles");
    pages.Gui.AddFile("Data/Blobs/blobs.html", BLOBS_PAGE);
    const size_t mark = TestLog().Mark();
    const auto view = pages.Show("Data/Blobs/blobs.html");
    REQUIRE(pages.Pump([&] { return TestLog().HasLineContaining("[CEF] ready Blobs", mark); }));

    const size_t started = TestLog().Mark();
    view->GetBrowserHost()->GetBrowser()->GetMainFrame()->ExecuteJavaScript("more()", "", 0);
    size_t largest = 0;
    REQUIRE(pages.Pump(
        [&] {
            largest = std::max(largest, NetworkProcessBytes());
            return pages.Library.LogText().find("The web process of browser") !=
                       std::string::npos ||
                   TestLog().HasLineContaining("[CEF] made", started);
        },
        120));
    INFO(pages.Library.LogText());
    CAPTURE(largest / MB);
    // The page never got its 4 GB: the network process ended at its bound, and its page with it
    CHECK_FALSE(TestLog().HasLineContaining("[CEF] made", started));
    CHECK(CountInText(pages.Library.LogText(), "The browser's network process held ") == 1);
    CHECK(largest < cef_detail::NETWORK_PROCESS_MEMORY_LIMIT + 64 * MB);

    // Loading the page again starts new processes, which run it as before
    view->GetBrowserHost()->GetBrowser()->GetMainFrame()->LoadURL(PAGE_HOST +
                                                                  "Data/Blobs/blobs.html");
    CHECK(pages.Pump([&] { return TestLog().HasLineContaining("[CEF] ready Blobs", started); }));
    CHECK(pages.Ask(view, "alive ", "console.log('alive ' + kept.length)") == "0");
}

namespace {

//! Fills its own storage, then puts the page that stores into frames under 100 other ports of
//! the program's host, and goes to it under each of them; tells what it stored, and how many of
//! the other ports' pages told it that they stored
const char* const ORIGINS_PAGE = R"(<!DOCTYPE html>
<html><head><title>Origins</title></head><body><script>
function fill(storage) {
  var text = 'x'.repeat(1 << 19), stored = 0;
  try { for (var i = 0; i < 100; ++i) { storage.setItem('k' + i, text); ++stored; } }
  catch (e) {}
  return stored;
}
var own = fill(localStorage), others = 0, port = 1001;
window.addEventListener('message', function() { ++others; });
for (var p = 1001; p <= 1100; ++p) {
  var frame = document.createElement('iframe');
  frame.src = '//korvanesh.invalid:' + p + '/Data/Origins/store.html';
  document.body.appendChild(frame);
}
function go() {
  if (port <= 1100) {
    location.href = '//korvanesh.invalid:' + port++ + '/Data/Origins/store.html';
    setTimeout(go, 10);
  }
}
go();
</script></body></html>
)";

//! What a page of another port would store, telling the page that holds it in a frame (a page
//! navigated to it would be another page, which could tell the test nothing)
const char* const STORE_PAGE = R"(<!DOCTYPE html>
<html><body><script>
var text = 'x'.repeat(1 << 19), stored = 0;
try { for (var i = 0; i < 100; ++i) { localStorage.setItem('k' + i, text); ++stored; } }
catch (e) {}
if (parent !== window) parent.postMessage('stored', '*');
</script></body></html>
)";

} // namespace

TEST_CASE("Frames and navigations of the program's scheme under 100 other ports are refused, and "
          "what the page stores stays one origin's",
          "[.][page-origins]") {
    EnginePages pages("PageFiles");
    pages.Gui.AddFile("Data/Origins/origins.html", ORIGINS_PAGE);
    pages.Gui.AddFile("Data/Origins/store.html", STORE_PAGE);
    const size_t cacheBefore = FolderBytes(pages.Library.CacheFolder());
    const size_t browserLogBefore = pages.Library.LogText().size();

    const auto view = pages.Show("Data/Origins/origins.html");
    // (the page's refusals pass its log's limit: each question has the next window to itself)
    REQUIRE(PumpUntil(
        [&] { return pages.Ask(view, "port ", "console.log('port ' + port + '.')") == "1101"; },
        60));
    // The page is still the one shown (its state kept through every refused navigation): it
    // filled its own storage, and no page of another port stored anything
    CHECK(pages.Ask(view, "told ", "console.log('told ' + own + ' ' + others + '.')") == "9 0");

    // What reached the disk, once the page is gone: one origin's storage
    view->ReleaseResources();
    CHECK(PumpUntil([] { return CefStandIn::GetOpenBrowserCount() == 0; }));
    const size_t cacheGrowth = FolderBytes(pages.Library.CacheFolder()) - cacheBefore;
    CAPTURE(cacheGrowth / MB);
    CHECK(cacheGrowth < 20 * MB);
    const std::string browserLog = pages.Library.LogText().substr(browserLogBefore);
    INFO(browserLog);
    CHECK(browserLog.size() < 4096);
}

TEST_CASE("A page's files of 2 GB run in a process of its own under a memory limit",
          "[gui][view][browser]") {
    CheckPassesInNewProcessWithin("[page-files]", TEST_MEMORY_LIMIT);
}

TEST_CASE("A page's Blobs past the network process's bound run in a process of their own under a "
          "memory limit",
          "[gui][view][browser]") {
    CheckPassesInNewProcessWithin("[page-blobs]", TEST_MEMORY_LIMIT);
}

TEST_CASE("A page's frames and navigations under other ports run in a process of their own under "
          "a memory limit",
          "[gui][view][browser]") {
    CheckPassesInNewProcessWithin("[page-origins]", TEST_MEMORY_LIMIT);
}
