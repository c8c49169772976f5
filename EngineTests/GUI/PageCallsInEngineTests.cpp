// A page on the browser engine that hands the engine more than it should: values that hold
// themselves, many keys, long texts and arrays, and a listener registered over and over. Each call
// returns to the page at once and costs the engine's main thread little, while the game ticks.
#include "Application/Engine.h"
#include "Common/DataStoring/NamedVars.h"
#include "Events/CallableObject.h"
#include "Events/EventHandler.h"
#include "GUI/BrowserValueConversions.h"
#include "GUI/GuiView.h"
#include "Support/ChildProcess.h"
#include "Support/EnginePages.h"

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! The page: counts the ticks it hears, and times a call, logging what it took
const char* const ATTACK_PAGE = R"(<!DOCTYPE html>
<html><head><script>
var ticks = 0;
function countTick() { ticks++; }
function timed(call) {
    var start = performance.now();
    try { call(); } catch (e) { return 'threw ' + e.message; }
    return Math.round(performance.now() - start);
}
</script></head><body>Calls</body></html>)";

//! The longest pass of the engine's main loop while a call is handled, in milliseconds: far
//! above what handling a call takes (see the benchmark PageCall), far below what the calls took
//! before they were bounded (seconds, minutes, or never returning). The page's own process
//! reads every text it is handed, 16 MB ones too, which a debug build on a busy machine takes
//! seconds over, so the page's wait has the wider bound; before, an object holding itself never
//! returned.
constexpr double PASS_BOUND_MS = 1000;
constexpr double CALL_BOUND_MS = 20'000;

//! Records the generic events of a name that reach the engine, with their values
class GenericRecorder : public CallableObject {
public:
    explicit GenericRecorder(const std::string& name) { RegisterForEvent(name); }
    ~GenericRecorder() override { UnRegisterAllEvents(); }

    int OnEvent(Event*) override { return 0; }
    int OnGenericEvent(GenericEvent* event) override {
        Received.emplace_back(event);
        return 0;
    }

    std::vector<boost::intrusive_ptr<GenericEvent>> Received;
};

//! The page in a View of a started engine whose game ticks in every pass of the main loop
class TickingPage : public EnginePages {
public:
    TickingPage() : EnginePages("PageCallsInEngine") {
        Gui.AddFile("Data/Tests/calls.html", ATTACK_PAGE);
        Page = Show("Data/Tests/calls.html");
        // (the page may still be loading when it first paints)
        REQUIRE(Pump([this] {
            return Ask("ready ", "console.log('ready ' + typeof timed)") == "function";
        }));
    }

    using EnginePages::Ask;
    std::string Ask(const std::string& marker, const std::string& script) {
        return Ask(Page, marker, script);
    }

    //! The milliseconds the call took in the page, -1 when it threw
    double TimeCall(const std::string& setup, const std::string& call) {
        LongestPassMs = 0;
        const std::string took =
            Ask("took ", setup + "; console.log('took ' + timed(function() { " + call + "; }))");
        CAPTURE(call, took);
        return took.empty() || took.rfind("threw", 0) == 0 ? -1 : std::stod(took);
    }

    int Ticks() { return std::stoi("0" + Ask("ticks ", "console.log('ticks ' + ticks)")); }

    boost::intrusive_ptr<GUI::View> Page;
};

} // namespace

TEST_CASE("A page's oversized calls return at once while the game ticks",
          "[.][engine-page-calls]") {
    TickingPage page;
    GenericRecorder attack("Attack");
    REQUIRE(page.TimeCall("", "Korvanesh.OnEvent('OnTick', countTick)") >= 0);

    struct Row {
        const char* What;
        std::string Setup;
        std::string Call;
        //! The number of values the event reaches the engine with
        size_t Values;
    };
    const std::vector<Row> rows{
        {"an object that holds itself", "var o = {a: 1}; o.self = o; o.list = [o, o]",
         "Korvanesh.CallGenericEvent('Attack', o)", 2},
        {"100,000 keys", "var o = {}; for (var i = 0; i < 100000; ++i) o['k' + i] = i",
         "Korvanesh.CallGenericEvent('Attack', o)", GUI::MAX_PAGE_CALL_VALUES},
        {"100,000 numbers", "var a = []; for (var i = 0; i < 100000; ++i) a.push(i)",
         "Korvanesh.CallGenericEvent('Attack', {numbers: a})", 1},
        {"a 16 MB string", "var s = 'x'.repeat(16 * 1024 * 1024)",
         "Korvanesh.CallGenericEvent('Attack', {s: s, t: 1})", 0},
        {"an array of length 3e9", "var a = []; a.length = 3e9",
         "Korvanesh.CallGenericEvent('Attack', {a: a})", 1},
    };
    for (const Row& row : rows) {
        CAPTURE(row.What);
        const size_t heard = attack.Received.size();
        const int ticks = page.Ticks();
        const double took = page.TimeCall(row.Setup, row.Call);
        CHECK(took >= 0);
        CHECK(took < CALL_BOUND_MS);
        REQUIRE(page.Pump([&] { return attack.Received.size() > heard; }));
        CHECK(page.LongestPassMs < PASS_BOUND_MS);
        CHECK(attack.Received.back()->GetVariables()->GetVariableCount() == row.Values);
        // The game ticked on, and the page heard it
        CHECK(page.Pump([&] { return page.Ticks() > ticks; }));
    }

    // A 16 MB file name is refused in the page; the engine never carries it
    page.LongestPassMs = 0;
    CHECK(page.Ask("thrown ", "var s = 'x'.repeat(16 * 1024 * 1024); try { "
                              "Korvanesh.PlayCutscene(s, function() {}); console.log('thrown "
                              "nothing'); } catch (e) { console.log('thrown ' + e.message); }") ==
          "Invalid arguments passed, a name longer than 4096 characters");
    CHECK(page.LongestPassMs < PASS_BOUND_MS);
}

TEST_CASE("A page's listener registered a thousand times hears each tick once",
          "[.][engine-page-calls]") {
    TickingPage page;
    const double took =
        page.TimeCall("", "for (var i = 0; i < 1000; ++i) Korvanesh.OnEvent('OnTick', countTick)");
    CHECK(took >= 0);
    CHECK(took < CALL_BOUND_MS);

    // Each tick reaches the page once and calls the listener once: the count of the page's ticks
    // follows the engine's
    const int start = Engine::Get()->GetCurrentTick();
    const int heard = page.Ticks();
    REQUIRE(page.Pump([&] { return page.Ticks() > heard + 20; }));
    const int ticked = Engine::Get()->GetCurrentTick() - start;
    CHECK(page.Ticks() - heard <= ticked);
}

TEST_CASE("A page's oversized calls are bounded in a process of their own",
          "[gui][view][browser]") {
    // As the other pages on the browser engine, in a new run of the test program
    CheckBrowserPassesInNewProcess("[engine-page-calls]");
}
