// Hostile pages on the browser engine against what a page may hold: the memory of its web process,
// its workers and what it stores
#include "../../Platform/cef/src/wpe/ExtensionProtocol.h"
#include "Common/DataStoring/NamedVars.h"
#include "Events/CallableObject.h"
#include "Support/ChildProcess.h"
#include "Support/EnginePages.h"
#include "Support/TestLog.h"

#include "cef/StandIn.h"

#include <catch2/catch.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

constexpr size_t MB = size_t{1} << 20;

//! What the web processes of this process hold resident, now and at their peak, in bytes
struct WebProcessMemory {
    size_t Resident = 0;
    size_t Peak = 0;
    int Count = 0;
};

//! A field of /proc/PID/status in kilobytes, as bytes
size_t StatusBytes(const std::string& status, const std::string& field) {
    const size_t at = status.find(field + ":");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + field.size() + 1)) * 1024;
}

WebProcessMemory MeasureWebProcesses() {
    WebProcessMemory memory;
    for (const pid_t process : ChildProcesses("WPEWebProcess")) {
        std::ifstream statusFile("/proc/" + std::to_string(process) + "/status");
        const std::string status((std::istreambuf_iterator<char>(statusFile)), {});
        memory.Resident += StatusBytes(status, "VmRSS");
        memory.Peak += StatusBytes(status, "VmHWM");
        ++memory.Count;
    }
    return memory;
}

//! The largest peak of resident memory of the processes that this one started and that ended
size_t EndedChildrenPeak() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

//! The value "outcome" of the generic event of a name that a page fires
class OutcomeRecorder : public CallableObject {
public:
    explicit OutcomeRecorder(const std::string& name) { RegisterForEvent(name); }
    ~OutcomeRecorder() override { UnRegisterAllEvents(); }

    int OnEvent(Event*) override { return 0; }
    int OnGenericEvent(GenericEvent* event) override {
        event->GetVariables()->GetValueAndConvertTo("outcome", Outcome);
        return 0;
    }

    std::string Outcome;
};

//! The engine showing a page of the test that tells its outcome through the generic event
//! "Outcome", as its console lines may pass the page's log limit before it is done
struct OutcomePage {
    OutcomePage(const std::string& file, const std::string& content) {
        Pages.Gui.AddFile(file, content);
        View = Pages.Show(file);
    }

    //! What the page told, once it has
    std::string WaitForOutcome() {
        REQUIRE(Pages.Pump([&] { return !Recorder.Outcome.empty(); }));
        return Recorder.Outcome;
    }

    EnginePages Pages{"PageBounds"};
    OutcomeRecorder Recorder{"Outcome"};
    boost::intrusive_ptr<GUI::View> View;
};

//! Holds typed arrays, every page of them written, 64 MB at a time up to 4 GB, in one run of its
//! script that never yields
const char* const ARRAYS_PAGE = R"(<!DOCTYPE html>
<html><head><title>Arrays</title></head><body><script>
var kept = [];
function hold() {
  for (var i = 0; i < 64; ++i) {
    var block = new Float64Array(8 << 20);
    block.fill(i + 1);
    kept.push(block);
  }
  console.log('held ' + kept.length * 64 + ' MB.');
}
console.log('ready ' + document.title + '.');
</script></body></html>
)";

} // namespace

TEST_CASE("A page that holds arrays to 4 GB loses its web process, and the engine goes on",
          "[.][page-bounds]") {
    EnginePages pages("PageBounds");
    pages.Gui.AddFile("Data/Bounds/arrays.html", ARRAYS_PAGE);
    const size_t mark = TestLog().Mark();
    const auto view = pages.Show("Data/Bounds/arrays.html");
    // (the page may still be loading when it first paints)
    REQUIRE(pages.Pump([&] { return TestLog().HasLineContaining("[CEF] ready Arrays", mark); }));

    const size_t held = TestLog().Mark();
    view->GetBrowserHost()->GetBrowser()->GetMainFrame()->ExecuteJavaScript("hold()", "", 0);
    WebProcessMemory largest;
    REQUIRE(pages.Pump([&] {
        const WebProcessMemory now = MeasureWebProcesses();
        largest.Resident = std::max(largest.Resident, now.Resident);
        return pages.Library.LogText().find("The web process of browser") != std::string::npos;
    }));
    const std::string log = pages.Library.LogText();
    INFO(log);
    CHECK_FALSE(TestLog().HasLineContaining("[CEF] held", held));

    // The process said what it held when it ended, in whole megabytes: past the limit by no more
    // than a check's growth
    const std::string said = "A page's web process holds ";
    const size_t at = log.find(said);
    REQUIRE(at != std::string::npos);
    const size_t ended = std::stoul(log.substr(at + said.size())) * MB;
    CHECK(ended >= cef_detail::WEB_PROCESS_MEMORY_LIMIT);
    CHECK(ended < 1024 * MB);
    CHECK(largest.Resident < 1024 * MB);
    // Its peak, as the system counted it once the process is gone. The system's count of a process
    // killed as it crosses the limit may trail the process's own last reading by a few pages, so
    // this shows only that the ended process is counted, and the bound it kept.
    REQUIRE(
        pages.Pump([] { return EndedChildrenPeak() > cef_detail::WEB_PROCESS_MEMORY_LIMIT / 2; }));
    CHECK(EndedChildrenPeak() < 1024 * MB);

    // Loading the page again starts a new process, which runs the page as before
    view->GetBrowserHost()->GetBrowser()->GetMainFrame()->LoadURL(
        "http://korvanesh.invalid/Data/Bounds/arrays.html");
    CHECK(pages.Pump([&] { return TestLog().HasLineContaining("[CEF] ready Arrays", held); }));
    CHECK(pages.Ask(view, "alive ", "console.log('alive ' + kept.length)") == "0");
}

namespace {

//! Asks for 3,000 workers that would each hold 16 MB, a shared one, and one from a frame it
//! makes, and says how many it got
const char* const WORKERS_PAGE = R"(<!DOCTYPE html>
<html><head><title>Workers</title></head><body><script>
var source = URL.createObjectURL(new Blob(
  ['var held = new Uint8Array(16 << 20); held.fill(1);']));
var made = 0, refused = 0, errors = {};
function start(Kind) {
  try {
    new Kind(source);
    ++made;
  } catch (e) {
    ++refused;
    errors[e.name] = true;
  }
}
for (var i = 0; i < 3000; ++i) start(Worker);
if (window.SharedWorker) start(SharedWorker);
var frame = document.createElement('iframe');
document.body.appendChild(frame);
start(frame.contentWindow.Worker);
// (a frame of data shows nothing: pages go only to the program's own pages)
Korvanesh.CallGenericEvent('Outcome',
  {outcome: made + ' ' + refused + ' ' + Object.keys(errors).join(',')});
</script></body></html>
)";

} // namespace

TEST_CASE("A page that starts 3,000 workers of 16 MB gets none, and its process stays small",
          "[.][page-bounds]") {
    OutcomePage page("Data/Bounds/workers.html", WORKERS_PAGE);
    // Every worker refused as the page asked, also the one of the frame it made (each refusal a
    // line of the page's console)
    CHECK(page.WaitForOutcome() == "0 3002 SecurityError");

    // The page's process lives on, small, and answers
    const WebProcessMemory memory = MeasureWebProcesses();
    CHECK(memory.Count >= 1);
    CHECK(memory.Peak < 1024 * MB);
    CHECK(page.Pages.Ask(page.View, "alive ", "console.log('alive ' + document.title)") ==
          "Workers");
    CHECK(page.Pages.Library.LogText().find("The web process of browser") == std::string::npos);
}

namespace {

//! Stores what it can: IndexedDB and cache storage, in the page and in a frame it makes, and
//! local and session storage half a million characters at a time up to 50 million
const char* const STORAGE_PAGE = R"(<!DOCTYPE html>
<html><head><title>Storage</title></head><body><script>
function fill(storage) {
  var text = 'x'.repeat(1 << 19), stored = 0;
  try {
    for (var i = 0; i < 100; ++i) { storage.setItem('k' + i, text); ++stored; }
    return stored + ' none';
  } catch (e) { return stored + ' ' + e.name; }
}
function attempt(open) {
  try { open(); return 'opened'; } catch (e) { return e.name; }
}
var frame = document.createElement('iframe');
document.body.appendChild(frame);
var outcomes = [
  attempt(function() { indexedDB.open('kept', 1); }),
  attempt(function() { frame.contentWindow.indexedDB.open('kept', 1); }),
  attempt(function() { caches.open('kept'); }),
  fill(localStorage),
  fill(sessionStorage)
];
Korvanesh.CallGenericEvent('Outcome', {outcome: outcomes.join('|')});
</script></body></html>
)";

} // namespace

TEST_CASE("A page's stored data stops at a few megabytes with the page's own errors",
          "[.][page-bounds]") {
    OutcomePage page("Data/Bounds/storage.html", STORAGE_PAGE);
    // IndexedDB and cache storage are not offered; local and session storage stop at their quota
    // of 5 MB, with the error a page expects
    CHECK(page.WaitForOutcome() == "ReferenceError|TypeError|ReferenceError|9 QuotaExceededError|"
                                   "9 QuotaExceededError");

    // What reached the disk, once the page is gone
    page.View->ReleaseResources();
    CHECK(PumpUntil([] { return CefStandIn::GetOpenBrowserCount() == 0; }));
    CHECK(FolderBytes(page.Pages.Library.CacheFolder()) < 20 * MB);
}

TEST_CASE(
    "Pages past their bounds of memory, workers and stored data run in a process of their own",
    "[gui][view][browser]") {
    CheckPassesInNewProcess("[page-bounds]");
}
