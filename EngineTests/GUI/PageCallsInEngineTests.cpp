// A page on the browser engine that hands the engine more than it should: values that hold
// themselves, many keys, long texts and arrays, proxies, typed arrays and array buffers, and a
// listener registered over and over. Each call returns to the page at once and costs the engine's
// main thread little, while the game ticks.
#include "Application/Engine.h"
#include "Common/DataStoring/NamedVars.h"
#include "Events/CallableObject.h"
#include "Events/EventHandler.h"
#include "GUI/BrowserValueConversions.h"
#include "GUI/GuiView.h"
#include "Support/ChildProcess.h"
#include "Support/EnginePages.h"

#include <catch2/catch.hpp>

#include <optional>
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
    var thrown = '';
    try { call(); } catch (e) { thrown = ' threw ' + e.message; }
    return Math.round(performance.now() - start) + thrown;
}
</script></head><body>Calls</body></html>)";

//! The most processor time a pass of the engine's main loop takes while a call is handled, in
//! milliseconds (a busy machine's other work does not count): far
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

    //! What a call did in the page
    struct Outcome {
        //! The milliseconds it took, -1 when the page did not answer
        double Ms = -1;
        //! What it threw, empty when it returned
        std::string Thrown;
    };

    //! Makes the call after the setup; the longest pass of the main loop is measured from the
    //! setup on
    Outcome Call(const std::string& setup, const std::string& call) {
        LongestPassCpuMs = 0;
        // In a function of its own, so that what the setup made is left behind after the call
        const std::string took =
            Ask("took ", "(function() { " + setup + "; console.log('took ' + timed(function() { " +
                             call + "; })); })()");
        CAPTURE(call, took);
        if (took.empty())
            return {};
        const size_t thrown = took.find(" threw ");
        return {std::stod(took),
                thrown == std::string::npos ? std::string() : took.substr(thrown + 7)};
    }

    //! The milliseconds the call took in the page, -1 when it threw
    double TimeCall(const std::string& setup, const std::string& call) {
        const Outcome outcome = Call(setup, call);
        return outcome.Thrown.empty() ? outcome.Ms : -1;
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

    // Values past a page call's limits are refused whole, counted before they are listed
    const std::string refused = "Invalid arguments passed, the values pass the limit of " +
                                std::to_string(GUI::MAX_PAGE_CALL_VALUES) + " values or " +
                                std::to_string(GUI::MAX_PAGE_CALL_TEXT) + " characters of text";
    struct Row {
        const char* What;
        std::string Setup;
        std::string Call;
        //! The number of values the event reaches the engine with; none when the call is refused
        std::optional<size_t> Values;
    };
    const std::vector<Row> rows{
        {"an object that holds itself", "var o = {a: 1}; o.self = o; o.list = [o, o]",
         "Korvanesh.CallGenericEvent('Attack', o)", 2},
        {"2,000 keys", "var o = {}; for (var i = 0; i < 2000; ++i) o['k' + i] = i",
         "Korvanesh.CallGenericEvent('Attack', o)", GUI::MAX_PAGE_CALL_VALUES},
        {"100,000 keys", "var o = {}; for (var i = 0; i < 100000; ++i) o['k' + i] = i",
         "Korvanesh.CallGenericEvent('Attack', o)", std::nullopt},
        {"100,000 numbers", "var a = []; for (var i = 0; i < 100000; ++i) a.push(i)",
         "Korvanesh.CallGenericEvent('Attack', {numbers: a})", std::nullopt},
        {"a 16 MB string", "var s = 'x'.repeat(16 * 1024 * 1024)",
         "Korvanesh.CallGenericEvent('Attack', {s: s, t: 1})", std::nullopt},
        {"an array of length 3e9", "var a = []; a.length = 3e9",
         "Korvanesh.CallGenericEvent('Attack', {a: a})", std::nullopt},
        {"a proxy with 50,000 keys",
         "var keys = []; for (var i = 0; i < 50000; ++i) keys.push('k' + i);"
         "var p = new Proxy({}, {ownKeys: function() { return keys; },"
         " getOwnPropertyDescriptor: function() {"
         " return {value: 1, enumerable: true, configurable: true}; }})",
         "Korvanesh.CallGenericEvent('Attack', {p: p})", std::nullopt},
        {"a Float64Array of 1,000,000 numbers", "var f = new Float64Array(1000000)",
         "Korvanesh.CallGenericEvent('Attack', f)", std::nullopt},
        {"a 64 MB ArrayBuffer, which holds no values", "var b = new ArrayBuffer(64 * 1024 * 1024)",
         "Korvanesh.CallGenericEvent('Attack', {b: b, t: 1})", 1},
        // What the engine lists a page's keys with was taken before the page's scripts ran: a
        // push, an array's first place or a key list of five million changes nothing
        {"a one-key object once the page replaced the built-ins that list keys",
         "var saved = {push: Array.prototype.push, ownKeys: Reflect.ownKeys};"
         "function million() { var a = []; a.length = 5e6; return a; }"
         "Array.prototype.push = function() { this.length = 5e6; return 5e6; };"
         "Reflect.ownKeys = million;"
         "Object.defineProperty(Array.prototype, '0',"
         " {set: function() { this.length = 5e6; }, configurable: true});"
         "Object.defineProperty(Object.prototype, 'get',"
         " {value: million, writable: true, configurable: true});"
         "function restore() { Array.prototype.push = saved.push; Reflect.ownKeys = saved.ownKeys;"
         " delete Array.prototype[0]; delete Object.prototype.get; }",
         "try { Korvanesh.CallGenericEvent('Attack', {one: 1}); } finally { restore(); }", 1},
    };
    for (const Row& row : rows) {
        CAPTURE(row.What);
        const size_t heard = attack.Received.size();
        const int ticks = page.Ticks();
        const auto [took, thrown] = page.Call(row.Setup, row.Call);
        CHECK(took >= 0);
        CHECK(took < CALL_BOUND_MS);
        CHECK(page.LongestPassCpuMs < PASS_BOUND_MS);
        if (row.Values) {
            CHECK(thrown.empty());
            REQUIRE(page.Pump([&] { return attack.Received.size() > heard; }));
            CHECK(attack.Received.back()->GetVariables()->GetVariableCount() == *row.Values);
        } else {
            CHECK(thrown == refused);
            // Nothing of the refused call reaches the engine: the next call's event comes first
            REQUIRE(page.TimeCall("", "Korvanesh.CallGenericEvent('Attack', {after: 1})") >= 0);
            REQUIRE(page.Pump([&] { return attack.Received.size() > heard; }));
            CHECK(attack.Received.size() == heard + 1);
            CHECK(attack.Received.back()->GetVariables()->Find("after") == 0);
        }
        // The game ticked on, and the page heard it
        CHECK(page.Pump([&] { return page.Ticks() > ticks; }));
    }

    // A 16 MB file name is refused in the page; the engine never carries it
    page.LongestPassCpuMs = 0;
    CHECK(page.Ask("thrown ", "var s = 'x'.repeat(16 * 1024 * 1024); try { "
                              "Korvanesh.PlayCutscene(s, function() {}); console.log('thrown "
                              "nothing'); } catch (e) { console.log('thrown ' + e.message); }") ==
          "Invalid arguments passed, a name longer than 4096 characters");
    CHECK(page.LongestPassCpuMs < PASS_BOUND_MS);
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

TEST_CASE("A page listens to a bounded number of generic names, each heard at once",
          "[.][engine-page-calls]") {
    TickingPage page;
    REQUIRE(page.TimeCall("", "Korvanesh.OnEvent('OnTick', countTick)") >= 0);
    const int ticks = page.Ticks();

    // Three thousand names of 250 characters and more, and one of 4,000; the main loop's passes
    // are measured from here on, not while the page loaded
    page.LongestPassCpuMs = 0;
    const std::string refusals = page.Ask(
        "refused ", "var heard = 0; function hear() { heard++; }"
                    "var prefix = 'x'.repeat(250), refused = 0, told = {};"
                    "for (var i = 0; i < 3000; ++i) {"
                    "  try { Korvanesh.OnGeneric(prefix + i, hear); }"
                    "  catch (e) { refused++; told[e.message] = true; } }"
                    "try { Korvanesh.OnGeneric('y'.repeat(4000), hear); }"
                    "catch (e) { refused++; told[e.message] = true; }"
                    "console.log('refused ' + refused + ': ' + Object.keys(told).join('|'))");
    CHECK(refusals ==
          "2745: Too many generic event names listened to, a page listens to at most 256|Invalid "
          "arguments passed, a generic event name longer than 256 characters");
    CHECK(page.LongestPassCpuMs < PASS_BOUND_MS);

    // An event of a name the page listens to reaches it; the game ticked on
    Engine::Get()->GetEventHandler()->CallEvent(
        new GenericEvent(std::string(250, 'x').append("255")));
    CHECK(page.Pump([&] { return page.Ask("heard ", "console.log('heard ' + heard)") == "1"; }));
    CHECK(page.Pump([&] { return page.Ticks() > ticks; }));
}

TEST_CASE("A page's oversized calls are bounded in a process of their own",
          "[gui][view][browser]") {
    // As the other pages on the browser engine, in a new run of the test program
    CheckPassesInNewProcess("[engine-page-calls]");
}
