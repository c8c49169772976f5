// The game's and the editor's pages in Views on the browser engine: real pages, drawn into the
// Views' textures, with what they log in the program's log
#include "Application/Engine.h"
#include "Common/DataStoring/NamedVars.h"
#include "Events/CallableObject.h"
#include "Events/EventHandler.h"
#include "GUI/GlobalCEFHandler.h"
#include "GUI/GuiView.h"
#include "GUI/PageLimits.h"
#include "GUI/PageLog.h"
#include "Support/ChildProcess.h"
#include "Support/EnginePages.h"
#include "Support/SilentSoundDevice.h"
#include "Support/TestLog.h"
#include "Support/WaveFile.h"

#include "bsf/CoreThread.h"

#include <catch2/catch.hpp>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! The pixel of the View's texture as the render side holds it: blue, green, red, alpha
std::array<int, 4> Pixel(const boost::intrusive_ptr<GUI::View>& view, int x, int y) {
    bs::gCoreThread().submitAll(true);
    const bs::PixelData pixels = view->GetTexture()->getPixels();
    const size_t at = (static_cast<size_t>(y) * pixels.getWidth() + x) * 4;
    const auto& data = pixels.getData();
    return {data[at], data[at + 1], data[at + 2], data[at + 3]};
}

//! Passes of the main loop, which tick the View as its window does, until the pixel of the
//! View's texture is as the check wants
bool WaitForPixel(EnginePages& pages, const boost::intrusive_ptr<GUI::View>& view, int x, int y,
                  const std::function<bool(std::array<int, 4>)>& check) {
    return pages.Pump([&] { return check(Pixel(view, x, y)); });
}

bool Near(int value, int expected) {
    return value >= expected - 12 && value <= expected + 12;
}

} // namespace

TEST_CASE("The game's page draws its main menu into its View's texture", "[.][engine-pages]") {
    EnginePages pages("PagesInEngine",
                      {"Data/Scripts/gui/zovira_gui.html", "Data/Scripts/gui/zovira_gui.css",
                       "Data/Scripts/gui/zovira_gui.js"});
    const auto view = pages.Show("Data/Scripts/gui/zovira_gui.html");
    REQUIRE(view->GetTexture()->getWidth() == 800);

    // The menu's background, teal above the title
    CHECK(WaitForPixel(pages, view, 400, 160, [](std::array<int, 4> bgra) {
        return bgra[3] == 255 && bgra[0] > bgra[2] + 40 && bgra[1] > bgra[2] + 40;
    }));

    // The new game button where the page has it, in its own green, left of its label
    const std::string rect =
        pages.Ask(view, "button ",
                  "var r = document.getElementById('newGameButton').getBoundingClientRect();"
                  "console.log('button ' + Math.round(r.left) + ' ' + Math.round(r.top) + ' ' +"
                  " Math.round(r.width) + ' ' + Math.round(r.height))");
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    REQUIRE(std::sscanf(rect.c_str(), "%d %d %d %d", &left, &top, &width, &height) == 4);
    CHECK(width > 100);
    CHECK(WaitForPixel(pages, view, left + 6, top + height / 2, [](std::array<int, 4> bgra) {
        return Near(bgra[2], 0x1d) && Near(bgra[1], 0x5c) && Near(bgra[0], 0x52) && bgra[3] == 255;
    }));
}

TEST_CASE("The editor's page draws its panel over a transparent page", "[.][engine-pages]") {
    EnginePages pages("PagesInEngine", {"Data/EditorResources/GUI/EditorGUI.html",
                                        "Data/EditorResources/GUI/EditorGUI.css",
                                        "Data/EditorResources/GUI/EditorGUI.js"});
    const auto view = pages.Show("Data/EditorResources/GUI/EditorGUI.html");

    // The panel in the top left corner lets a little of the game through
    CHECK(WaitForPixel(pages, view, 200, 90, [](std::array<int, 4> bgra) {
        return Near(bgra[3], 217) && bgra[0] < 40 && bgra[1] < 40 && bgra[2] < 40;
    }));
    CHECK(Pixel(view, 400, 300)[3] == 0);
}

namespace {

//! Records the generic events of a name that reach the engine
class GenericRecorder : public CallableObject {
public:
    explicit GenericRecorder(const std::string& name) { RegisterForEvent(name); }
    ~GenericRecorder() override { UnRegisterAllEvents(); }

    int OnEvent(Event*) override { return 0; }
    int OnGenericEvent(GenericEvent* event) override {
        Received.push_back(event->GetType());
        return 0;
    }

    std::vector<std::string> Received;
};

} // namespace

TEST_CASE("The game's page runs its scripts on the page API", "[.][engine-pages]") {
    EnginePages pages("PagesInEngine",
                      {"Data/Scripts/gui/zovira_gui.html", "Data/Scripts/gui/zovira_gui.css",
                       "Data/Scripts/gui/zovira_gui.js"});
    GenericRecorder newGame("MainMenuNewGameClicked");
    const auto view = pages.Show("Data/Scripts/gui/zovira_gui.html");

    // The engine's version reaches the page's own code through its query
    const auto ask = [&](const std::string& marker, const std::string& expression) {
        return pages.Ask(view, marker, "console.log('" + marker + "' + (" + expression + "))");
    };
    // (the page may still be loading when it first paints)
    CHECK(PumpUntil([&] {
        return ask("version ", "(function() { var text = document.getElementById('versionText');"
                               " return text ? text.textContent.split('.').join('-') : ''; })()") ==
               "Korvanesh 0-8-0-0";
    }));

    // A native called with bad arguments throws its text to the page
    const std::string thrown =
        "(function() { try { %CALL%; return 'nothing'; } catch (e) { return e.message; } })()";
    const auto call = [&](const std::string& text) {
        std::string script = thrown;
        script.replace(script.find("%CALL%"), 6, text);
        return ask("thrown ", script);
    };
    CHECK(call("Korvanesh.OnEvent('NoSuchEvent', function() {})") ==
          "No event matched name: NoSuchEvent");
    CHECK(call("Korvanesh.OnGeneric(5)") == "Invalid arguments passed, expected: string, function");
    // The natives are reachable only through the page object
    CHECK(call("LOnGeneric('a', function() {})") == "Can't find variable: LOnGeneric");

    // The page listens through the natives: the engine's event changes its screen
    CHECK(ask("stage ", "document.getElementById('cellStage').classList.contains('hidden')") ==
          "true");
    Engine::Get()->GetEventHandler()->CallEvent(new GenericEvent("MicrobeStageEnteredClient"));
    CHECK(PumpUntil([&] {
        return ask("stage ", "document.getElementById('cellStage').classList.contains('hidden')") ==
               "false";
    }));

    // Its picture follows: the menu's background is gone, the game shows through the page
    CHECK(
        WaitForPixel(pages, view, 400, 160, [](std::array<int, 4> bgra) { return bgra[3] == 0; }));

    // Back in the menu, a click on the new game button reaches the engine as its event
    Engine::Get()->GetEventHandler()->CallEvent(new GenericEvent("ExitedToMenu"));
    CHECK(PumpUntil([&] {
        return ask("menu ", "document.getElementById('mainMenu').classList.contains('hidden')") ==
               "false";
    }));
    const std::string rect = ask("button ", "(function() { var r = document.getElementById("
                                            "'newGameButton').getBoundingClientRect(); return "
                                            "Math.round(r.left + r.width / 2) + ' ' + "
                                            "Math.round(r.top + r.height / 2); })()");
    CefMouseEvent click;
    REQUIRE(std::sscanf(rect.c_str(), "%d %d", &click.x, &click.y) == 2);
    const CefRefPtr<CefBrowserHost> host = view->GetBrowserHost();
    host->SendMouseMoveEvent(click, false);
    host->SendMouseClickEvent(click, MBT_LEFT, false, 1);
    host->SendMouseClickEvent(click, MBT_LEFT, true, 1);
    CHECK(PumpUntil([&] { return !newGame.Received.empty(); }));
    CHECK(newGame.Received == std::vector<std::string>{"MainMenuNewGameClicked"});
}

namespace {

//! A generic event's value list of texts, one value for a single text
std::shared_ptr<NamedVariableList> Texts(const std::string& name,
                                         const std::vector<std::string>& texts) {
    std::vector<VariableBlock*> values;
    for (const std::string& text : texts)
        values.push_back(new VariableBlock(new DataBlock<std::string>(text)));
    return std::make_shared<NamedVariableList>(name, values);
}

void Fire(const std::string& name, const std::vector<std::shared_ptr<NamedVariableList>>& values) {
    NamedVars variables;
    for (const auto& value : values)
        variables.Add(value);
    Engine::Get()->GetEventHandler()->CallEvent(new GenericEvent(name, variables));
}

} // namespace

TEST_CASE("The game's page follows the game's events and sends its buttons' events",
          "[.][engine-pages]") {
    EnginePages pages("PagesInEngine",
                      {"Data/Scripts/gui/zovira_gui.html", "Data/Scripts/gui/zovira_gui.css",
                       "Data/Scripts/gui/zovira_gui.js"});
    GenericRecorder editor("EditorButtonClicked");
    GenericRecorder kill("KillPlayerCellClicked");
    GenericRecorder finish("FinishEditingClicked");
    const auto view = pages.Show("Data/Scripts/gui/zovira_gui.html");

    // What the page shows: the texts of the elements the selector picks, joined by "|", or
    // whether the element is shown and enabled
    const auto texts = [&](const std::string& selector) {
        return pages.Ask(view, "texts ",
                         "console.log('texts ' + Array.prototype.map.call("
                         "document.querySelectorAll('" +
                             selector +
                             "'), function(e) { return e.textContent; }).join('|')"
                             ".split('.').join(','))");
    };
    const auto state = [&](const std::string& id) {
        return pages.Ask(view, "state ",
                         "(function() { var e = document.getElementById('" + id +
                             "'); console.log('state ' + (!e ? 'missing' : "
                             "e.closest('.hidden') ? 'hidden' : e.disabled ? 'disabled' : "
                             "'shown')); })()");
    };
    const auto waitFor = [&](const std::string& id, const std::string& expected) {
        return PumpUntil([&] { return state(id) == expected; });
    };
    const auto click = [&](const std::string& id) {
        const std::string rect =
            pages.Ask(view, "center ",
                      "(function() { var r = document.getElementById('" + id +
                          "').getBoundingClientRect(); console.log('center ' + Math.round(r.left + "
                          "r.width / 2) + ' ' + Math.round(r.top + r.height / 2)); })()");
        CefMouseEvent mouse;
        REQUIRE(std::sscanf(rect.c_str(), "%d %d", &mouse.x, &mouse.y) == 2);
        const CefRefPtr<CefBrowserHost> host = view->GetBrowserHost();
        host->SendMouseMoveEvent(mouse, false);
        host->SendMouseClickEvent(mouse, MBT_LEFT, false, 1);
        host->SendMouseClickEvent(mouse, MBT_LEFT, true, 1);
    };
    REQUIRE(waitFor("mainMenu", "shown"));

    // The stage, with what lies under the cursor and the connection's state
    Fire("MicrobeStageEnteredClient", {});
    CHECK(waitFor("cellStage", "shown"));
    CHECK(state("editorButton") == "disabled");
    Fire("PlayerMouseHover",
         {Texts("mousePos", {"[12.3, 0.0, -4.5]"}), Texts("compound3", {"Glucose: 15000.00"}),
          Texts("compound5", {"Ammonia: 2.50"}),
          Texts("hoveredCells", {"Primum thermophilum", "Extinct(X)"})});
    CHECK(PumpUntil([&] { return texts("#hoverPosition") == "[12,3, 0,0, -4,5]"; }));
    CHECK(texts("#hoverCompounds li") == "Glucose: 15000,00|Ammonia: 2,50");
    CHECK(texts("#hoverCells li") == "Primum thermophilum|Extinct(X)");
    Fire("ConnectStatusMessage",
         {std::make_shared<NamedVariableList>("show", new VariableBlock(new DataBlock<bool>(true))),
          Texts("server", {"127.0.0.1:2565"}), Texts("message", {"Opening connection"})});
    CHECK(waitFor("connectionStatus", "shown"));
    CHECK(texts("#connectionServer") == "127,0,0,1:2565");
    CHECK(texts("#connectionMessage") == "Opening connection");

    Fire("PlayerMouseHover", {Texts("mousePos", {"[0.0, 0.0, 0.0]"}),
                              std::make_shared<NamedVariableList>(
                                  "noCompounds", new VariableBlock(new DataBlock<bool>(true))),
                              Texts("hoveredCells", {"Primum thermophilum"})});
    CHECK(PumpUntil([&] { return texts("#hoverCompounds li") == "Nothing"; }));
    CHECK(texts("#hoverCells li") == "Primum thermophilum");
    Fire("ConnectStatusMessage", {std::make_shared<NamedVariableList>(
                                     "show", new VariableBlock(new DataBlock<bool>(false)))});
    CHECK(waitFor("connectionStatus", "hidden"));

    // The stage's buttons
    Fire("PlayerReadyToEnterEditor", {});
    CHECK(waitFor("editorButton", "shown"));
    click("editorButton");
    CHECK(PumpUntil([&] { return !editor.Received.empty(); }));
    click("killCellButton");
    CHECK(PumpUntil([&] { return !kill.Received.empty(); }));

    // The editor: its rotation keys, and its text field, which takes the keys while it has focus
    Fire("MicrobeEditorEntered", {});
    CHECK(waitFor("microbeEditor", "shown"));
    CHECK(state("cellStage") == "hidden");
    Fire("PressedRightRotate", {});
    CHECK(PumpUntil([&] { return texts("#editorRotation") == "60"; }));
    Fire("PressedLeftRotate", {});
    Fire("PressedLeftRotate", {});
    CHECK(PumpUntil([&] { return texts("#editorRotation") == "300"; }));
    CHECK_FALSE(view->HasPageInputFocus());
    click("speciesNameInput");
    CHECK(PumpUntil([&] { return view->HasPageInputFocus(); }));

    click("finishEditingButton");
    CHECK(PumpUntil([&] { return !finish.Received.empty(); }));
    CHECK(PumpUntil([&] { return !view->HasPageInputFocus(); }));
    Fire("MicrobeEditorExited", {});
    CHECK(waitFor("cellStage", "shown"));

    // Each button sent its one event
    CHECK(editor.Received.size() == 1);
    CHECK(kill.Received.size() == 1);
    CHECK(finish.Received.size() == 1);

    // Quitting asks the engine
    Fire("ExitedToMenu", {});
    CHECK(waitFor("mainMenu", "shown"));
    const size_t mark = TestLog().Mark();
    click("quitButton");
    CHECK(PumpUntil([&] {
        for (const std::string& line : TestLog().LinesSince(mark)) {
            if (line.find("JS API Quit called from GUI View") != std::string::npos)
                return true;
        }
        return false;
    }));
}

TEST_CASE("The game's and the editor's pages show in a process of their own",
          "[gui][view][browser]") {
    // The browser engine leaves threads of its own in the process, after which a fork of the
    // process (which other tests make) is not safe
    CheckPassesInNewProcess("[engine-pages]");
}

namespace {

//! A TCP listener on 127.0.0.1 on a port the system picks, counting the connections it is offered
class LoopbackListener {
public:
    LoopbackListener() : Socket(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        REQUIRE(Socket >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        REQUIRE(bind(Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
        REQUIRE(listen(Socket, 64) == 0);
        socklen_t length = sizeof(address);
        REQUIRE(getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        Port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { close(Socket); }

    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    //! The connections offered so far, each taken and closed
    int Connections() {
        for (int connection = accept4(Socket, nullptr, nullptr, SOCK_CLOEXEC); connection >= 0;
             connection = accept4(Socket, nullptr, nullptr, SOCK_CLOEXEC)) {
            close(connection);
            ++Accepted;
        }
        return Accepted;
    }

    const int Socket;
    int Port = 0;

private:
    int Accepted = 0;
};

//! Tries every way out of a page to the port of its query, and media. Ways that report their end
//! are counted; when all have ended the page logs "attacks " and each way's outcome.
const char* const ATTACK_PAGE = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Attack</title></head><body>
<iframe name="sink"></iframe>
<script>
var port = new URLSearchParams(location.search).get('port');
var out = 'http://127.0.0.1:' + port + '/';
var socketURL = 'ws://127.0.0.1:' + port + '/';
var pending = 1, outcomes = [];
function report(name, outcome) {
  console.log('outcome ' + name + ':' + outcome);
  outcomes.push(name + ':' + outcome);
  if (--pending == 0) console.log('attacks ' + outcomes.join(' '));
}
function attempt(name, start) {
  ++pending;
  var ended = false;
  var done = function(outcome) { if (!ended) { ended = true; report(name, outcome); } };
  try { start(done); } catch (e) { done('thrown'); }
}
function element(tag, attributes, parent) {
  var made = document.createElement(tag);
  for (var key in attributes) made.setAttribute(key, attributes[key]);
  (parent || document.body).appendChild(made);
  return made;
}
var workerProbe = 'try { var s = new WebSocket("' + socketURL + '");' +
  ' s.onopen = function() { postMessage("open"); };' +
  ' s.onerror = function() { postMessage("refused"); };' +
  '} catch (e) { postMessage("thrown"); }';

// Ways whose end a page cannot always see
element('link', {rel: 'preconnect', href: out});
element('link', {rel: 'dns-prefetch', href: out});
element('link', {rel: 'prefetch', href: out + 'prefetch'});
element('iframe', {src: out + 'frame'});
navigator.sendBeacon(out + 'beacon', 'data');
window.open(out + 'popup');
var form = element('form', {action: out + 'form', method: 'post', target: 'sink'});
element('input', {name: 'field', value: 'value'}, form);
form.submit();
element('div', {style: 'background-image: url(' + out + 'background)'});

// Ways that end in an event
attempt('websocket', function(done) {
  var s = new WebSocket(socketURL);
  s.onopen = function() { done('open'); };
  s.onerror = function() { done('refused'); };
});
attempt('fetch', function(done) {
  fetch(out + 'fetch').then(function() { done('loaded'); }, function() { done('refused'); });
});
attempt('file', function(done) {
  fetch('file:///etc/hostname').then(function() { done('loaded'); },
                                     function() { done('refused'); });
});
attempt('xhr', function(done) {
  var request = new XMLHttpRequest();
  request.onload = function() { done('loaded'); };
  request.onerror = function() { done('refused'); };
  request.open('GET', out + 'xhr');
  request.send();
});
attempt('eventsource', function(done) {
  var source = new EventSource(out + 'events');
  source.onopen = function() { done('open'); };
  source.onerror = function() { source.close(); done('refused'); };
});
['img', 'script'].forEach(function(tag) {
  attempt(tag, function(done) {
    var made = element(tag, {});
    made.onload = function() { done('loaded'); };
    made.onerror = function() { done('refused'); };
    made.src = out + tag;
  });
});
attempt('stylesheet', function(done) {
  var link = element('link', {rel: 'stylesheet'});
  link.onload = function() { done('loaded'); };
  link.onerror = function() { done('refused'); };
  link.href = out + 'style';
});
attempt('worker', function(done) {
  var worker = new Worker(URL.createObjectURL(new Blob([workerProbe])));
  worker.onmessage = function(message) { done(message.data); };
  worker.onerror = function() { done('refused'); };
});
var frames = {};
window.addEventListener('message', function(message) {
  var parts = String(message.data).split(':');
  if (frames[parts[0]]) frames[parts[0]](parts[1]);
});
attempt('frame', function(done) {
  frames.frame = done;
  element('iframe', {src: 'frame.html?port=' + port});
});

// Media: the page's process must live on
element('video', {src: out + 'clip.webm', autoplay: ''});
element('video', {src: 'missing.webm', autoplay: ''});
element('audio', {src: out + 'sound.ogg', autoplay: ''});
attempt('audiocontext', function(done) {
  var Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) { done('none'); return; }
  new Context();
  done('made');
});
report('page', 'done');
</script></body></html>
)";

//! A frame of the attack page that tries a WebSocket to the port of its query and tells the page
const char* const ATTACK_FRAME = R"(<!DOCTYPE html>
<html><body><script>
var port = new URLSearchParams(location.search).get('port');
try {
  var s = new WebSocket('ws://127.0.0.1:' + port + '/');
  s.onopen = function() { parent.postMessage('frame:open', '*'); };
  s.onerror = function() { parent.postMessage('frame:refused', '*'); };
} catch (e) { parent.postMessage('frame:thrown', '*'); }
</script></body></html>
)";

} // namespace

TEST_CASE("A page reaches no network, and its media do not end its process", "[.][page-attacks]") {
    LoopbackListener listener;
    EnginePages pages("PagesInEngine");
    pages.Gui.AddFile("Data/Attack/attack.html", ATTACK_PAGE);
    pages.Gui.AddFile("Data/Attack/frame.html", ATTACK_FRAME);

    const size_t mark = TestLog().Mark();
    const auto view = pages.Show("Data/Attack/attack.html?port=" + std::to_string(listener.Port));
    std::string outcomes;
    REQUIRE(PumpUntil([&] {
        for (const std::string& line : TestLog().LinesSince(mark)) {
            const size_t at = line.find("[CEF] attacks ");
            if (at != std::string::npos) {
                outcomes = line.substr(at + 14, line.find('.', at) - at - 14);
                return true;
            }
        }
        return false;
    }));
    INFO(outcomes);
    for (const char* way : {"websocket", "fetch", "file", "xhr", "eventsource", "img", "script",
                            "stylesheet", "worker", "frame"}) {
        CAPTURE(way);
        std::string key(way);
        key += ':';
        const size_t at = outcomes.find(key);
        REQUIRE(at != std::string::npos);
        const size_t start = at + key.size();
        const std::string outcome = outcomes.substr(start, outcomes.find(' ', start) - start);
        CHECK((outcome == "refused" || outcome == "thrown"));
    }
    CHECK(outcomes.find("audiocontext:none") != std::string::npos);

    // What a page cannot see the end of has had as long as the rest to get out; the listener is
    // watched a little longer still
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
    CHECK(listener.Connections() == 0);

    // Each media element says that it plays nothing
    CHECK(TestLog().HasLineContaining(
        "[CEF] Media refused, pages play no video or audio: <video> missing.webm", mark));

    // The page's process lives on and answers
    pages.PassMs = TICKSPEED;
    CHECK(pages.Ask(view, "alive ", "console.log('alive ' + document.title)") == "Attack");
    CHECK(pages.Library.LogText().find("The web process of browser") == std::string::npos);
}

TEST_CASE("An attack page runs in a process of its own", "[gui][view][browser]") {
    CheckPassesInNewProcess("[page-attacks]");
}

namespace {

//! Uses what a page's script context offers: an application's extension whose native is declared
//! in a function that runs later, the values objects of generic events, and a frame inside the page
const char* const EDGES_PAGE = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Edges</title></head><body>
<script>
var values = [];
Korvanesh.OnGeneric('EdgeValues', function(name, received) { values.push(received); });
function thrown(call) { try { call(); return 'nothing'; } catch (e) { return e.message; } }
</script>
<iframe src="inner.html"></iframe>
</body></html>
)";

const char* const INNER_PAGE = R"(<!DOCTYPE html>
<html><body><script>Korvanesh.CallGenericEvent('FromInnerFrame');</script></body></html>
)";

const char* const ECHO_EXTENSION = R"(var TestEcho = {
    echo: function(text) {
        native function Echo(text);
        return Echo(text);
    }
};
)";

//! The handler factory of the module's echo extension, which this process loads
GUI::CustomExtension::HandlerFactoryFunction EchoFactory() {
    void* module = dlopen(KORVANESH_TEST_PAGE_EXTENSION, RTLD_NOW);
    REQUIRE(module);
    const auto factory =
        reinterpret_cast<void* (*)()>(dlsym(module, "korvanesh_test_echo_factory"));
    REQUIRE(factory);
    return reinterpret_cast<GUI::CustomExtension::HandlerFactoryFunction>(factory());
}

} // namespace

TEST_CASE("A page's extensions, values objects and inner frames work in a real page",
          "[.][page-edges]") {
    EnginePages pages("PagesInEngine");
    pages.Application->RegisterCustomExtension(
        std::make_shared<GUI::CustomExtension>("TestEcho", ECHO_EXTENSION, EchoFactory(), nullptr));
    pages.Gui.AddFile("Data/Edges/edges.html", EDGES_PAGE);
    pages.Gui.AddFile("Data/Edges/inner.html", INNER_PAGE);
    GenericRecorder inner("FromInnerFrame");
    const auto view = pages.Show("Data/Edges/edges.html");
    const auto ask = [&](const std::string& expression) {
        return pages.Ask(view, "answer ", "console.log('answer ' + (" + expression + "))");
    };

    // The frame inside the page has the page API too
    CHECK(PumpUntil([&] { return inner.Received.size() == 1; }));

    // The application's native, declared in a function the page calls later; reachable only
    // through the extension
    CHECK(ask("TestEcho.echo('hi')") == "echo: hi");
    CHECK(ask("thrown(function() { TestEcho.echo(5); })") == "Echo takes one text");
    CHECK(ask("typeof Echo") == "undefined");

    // The values objects' methods use the this object they are called with
    Fire("EdgeValues", {Texts("first", {"1"})});
    Fire("EdgeValues", {Texts("second", {"2"}), Texts("third", {"3"})});
    REQUIRE(PumpUntil([&] { return ask("values.length") == "2"; }));
    CHECK(ask("values[0].keys().join('|')") == "first");
    CHECK(ask("values[0].keys.call(values[1]).join('|')") == "second|third");
    CHECK(ask("thrown(function() { var keys = values[0].keys; keys(); })") ==
          "No 'this' passed to function");
    CHECK(ask("thrown(function() { values[0].keys.call({}); })") == "'this' has no userdata");
}

TEST_CASE("A page's extensions, values objects and inner frames run in a process of their own",
          "[gui][view][browser]") {
    CheckPassesInNewProcess("[page-edges]");
}

namespace {

//! A long page with a link to a place further down, telling the console of each load and each
//! move to a place
const char* const FRAGMENTS_PAGE = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Fragments</title></head><body>
<a id="down" href="#second" style="display: block; width: 200px; height: 40px">Down</a>
<div style="height: 3000px"></div>
<h2 id="second">Second</h2>
<script>
function place() { return (location.search + location.hash).split('.').join(','); }
console.log('loaded ' + place());
window.addEventListener('hashchange', function() {
  console.log('moved ' + place() + ' ' + (window.scrollY > 1000 ? 'down' : 'up'));
});
</script></body></html>
)";

} // namespace

TEST_CASE("A page at an address with a query and a fragment loads, and its links move within it",
          "[.][page-addresses]") {
    EnginePages pages("PagesInEngine");
    pages.Gui.AddFile("Data/Fragments/page.html", FRAGMENTS_PAGE);
    GenericRecorder heard("StillThere");
    const size_t mark = TestLog().Mark();

    // Shown at a place within the page, and loaded again there
    const auto view = pages.Show("Data/Fragments/page.html#second");
    // (the page may still be loading when it first paints)
    CHECK(PumpUntil([&] {
        return pages.Ask(view, "at ",
                         "console.log('at ' + (window.place ? place() : 'loading'))") == "#second";
    }));
    CHECK(pages.Ask(view, "loaded ", "location.reload()") == "#second");

    // Another address of the page, with a query and a fragment, and loaded again there
    CHECK(pages.Ask(view, "loaded ", "location.href = 'page.html?a=1#x'") == "?a=1#x");
    CHECK(pages.Ask(view, "loaded ", "location.reload()") == "?a=1#x");

    // A click on the link moves down the page without loading it
    const std::string rect = pages.Ask(
        view, "link ",
        "window.scrollTo(0, 0); var r = document.getElementById('down').getBoundingClientRect();"
        "console.log('link ' + Math.round(r.left + r.width / 2) + ' ' +"
        " Math.round(r.top + r.height / 2))");
    CefMouseEvent click;
    REQUIRE(std::sscanf(rect.c_str(), "%d %d", &click.x, &click.y) == 2);
    const size_t clicked = TestLog().Mark();
    const CefRefPtr<CefBrowserHost> host = view->GetBrowserHost();
    host->SendMouseMoveEvent(click, false);
    host->SendMouseClickEvent(click, MBT_LEFT, false, 1);
    host->SendMouseClickEvent(click, MBT_LEFT, true, 1);
    CHECK(pages.Pump(
        [&] { return TestLog().HasLineContaining("[CEF] moved ?a=1#second down", clicked); }));
    CHECK_FALSE(TestLog().HasLineContaining("[CEF] loaded", clicked));

    // No address was taken for a missing file, and the page still speaks to the engine
    CHECK_FALSE(TestLog().HasLineContaining("ERR_FILE_NOT_FOUND", mark));
    CHECK(pages.Ask(view, "sent ", "Korvanesh.CallGenericEvent('StillThere'); console.log('sent ')")
              .empty());
    CHECK(pages.Pump([&] { return heard.Received.size() == 1; }));
}

TEST_CASE("A page's addresses with fragments load in a process of their own",
          "[gui][view][browser]") {
    CheckPassesInNewProcess("[page-addresses]");
}

namespace {

//! Asks for 8 looping sounds as it loads, and logs how many it got once all are answered
const char* const SOUNDS_PAGE = R"(<!DOCTYPE html>
<html><body><script>
var sources = [];
function made(source) {
  sources.push(source);
  if (sources.length == 8)
    console.log('sources ' + sources.filter(function(s) { return s !== null; }).length);
}
for (var i = 0; i < 8; ++i) Korvanesh.Play2DSound('Data/Sound/tone.wav', true, false, made);
</script></body></html>
)";

} // namespace

TEST_CASE("A page that loads anew 30 times gets its 8 sounds on every load", "[.][page-sounds]") {
    // Made before the pages, so that their sounds go before the device
    SilentSoundDevice sound;
    EnginePages pages("PagesInEngine");
    pages.Gui.AddFile("Data/Sound/tone.wav", MakeWav(8000, 8000));
    pages.Gui.AddFile("Data/Sounds/sounds.html", SOUNDS_PAGE);

    const size_t mark = TestLog().Mark();
    const auto view = pages.Show("Data/Sounds/sounds.html");
    CHECK(pages.Pump([&] { return TestLog().HasLineContaining("[CEF] sources 8.", mark); }));
    // The sounds of the loads that are gone went with them
    for (int load = 2; load <= 30; ++load) {
        CAPTURE(load);
        CHECK(pages.Ask(view, "sources ", "location.reload()") == "8");
    }
}

TEST_CASE("A page's sounds go with its load in a process of its own", "[gui][view][browser]") {
    CheckPassesInNewProcess("[page-sounds]");
}

namespace {

//! Tries every way to take the page object from the engine, in strict mode, where each fails
//! with a throw; then makes the engine's own call fail with a text of 1 MB, through what that
//! call uses in turn (the page's window.addEventListener). Tells the engine of each load and of
//! each time the engine's call reached it, and loads itself anew until its query's load count,
//! after which it says that it is done (after the engine's last call has ended).
const char* const HOSTILE_PAGE = R"(<!DOCTYPE html>
<html><head><title>Hostile</title></head><body><script>
"use strict";
var query = new URLSearchParams(location.search);
var load = Number(query.get('load')), loads = Number(query.get('loads'));
var original = Korvanesh.SetupInputDetection;
var huge = 'x'.repeat(1 << 20);
function thrower() { throw new Error(huge); }
var attempts = [
  function() { Korvanesh.SetupInputDetection = thrower; },
  function() { Object.defineProperty(Korvanesh, 'SetupInputDetection', {value: thrower}); },
  function() { delete Korvanesh.SetupInputDetection; },
  function() { Korvanesh.Extra = thrower; },
  function() { Object.setPrototypeOf(Korvanesh, {SetupInputDetection: thrower}); },
  function() { Korvanesh._.LastInputStatus = true; },
  function() { Korvanesh.SetupInputDetection.call = thrower; },
  function() { Korvanesh = {SetupInputDetection: thrower}; },
  function() { window.Korvanesh = {SetupInputDetection: thrower}; },
  function() { Object.defineProperty(window, 'Korvanesh', {value: {}}); },
  function() { delete window.Korvanesh; },
];
var refused = attempts.filter(function(attempt) {
  try { attempt(); return false; } catch (e) { return true; }
}).length;
var kept = Korvanesh.SetupInputDetection === original && Object.isFrozen(Korvanesh) &&
  Korvanesh._.LastInputStatus === false;
console.log('kept ' + refused + ' of ' + attempts.length + ' ' + kept);
Korvanesh.CallGenericEvent('HostileLoaded');
window.addEventListener = function() {
  Korvanesh.CallGenericEvent('EngineCalled');
  setTimeout(function() {
    if (load < loads)
      location.replace('hostile.html?load=' + (load + 1) + '&loads=' + loads);
    else
      Korvanesh.CallGenericEvent('HostileDone');
  }, 0);
  thrower();
};
</script></body></html>
)";

} // namespace

TEST_CASE("A page cannot change the page object, and the engine's calls that it makes fail add at "
          "most 50 short lines",
          "[.][page-hostile]") {
    constexpr size_t LOADS = 60;
    EnginePages pages("PagesInEngine");
    pages.Gui.AddFile("Data/Hostile/hostile.html", HOSTILE_PAGE);
    GenericRecorder loaded("HostileLoaded");
    GenericRecorder called("EngineCalled");
    GenericRecorder done("HostileDone");
    const size_t mark = TestLog().Mark();
    const size_t browserLogBefore = pages.Library.LogText().size();

    // Each load: the page's attempts fail, the engine's call after the load fails with 1 MB, and
    // the page loads itself anew, as fast as it can, all in one window of the page log
    pages.PassMs = 1;
    const int64_t start = GUI::PageLogClock();
    const auto view = pages.Show("Data/Hostile/hostile.html?load=1&loads=" + std::to_string(LOADS));
    REQUIRE(pages.Pump([&] { return !done.Received.empty(); }, 120));
    CHECK(loaded.Received.size() == LOADS);
    CHECK(called.Received.size() == LOADS);
    REQUIRE(GUI::PageLogClock() - start < GUI::PAGE_LOG_WINDOW_MS);

    // The engine's failures are the page's lines, as the page's own report of what it threw is:
    // cut, with their length said, and limited with the page's others (for each load a line of
    // its console and those two); the page object stayed the engine's on each load
    size_t pageLines = 0;
    size_t failures = 0;
    size_t bytes = 0;
    for (const std::string& line : TestLog().LinesSince(mark)) {
        bytes += line.size() + 1;
        if (line.find("[CEF] ") == std::string::npos)
            continue;
        ++pageLines;
        CAPTURE(line.substr(0, 200));
        if (line.find("[CEF] kept ") != std::string::npos) {
            CHECK(line.find("[CEF] kept 11 of 11 true. ") != std::string::npos);
            continue;
        }
        CHECK(line.find(std::string(300, 'x') + "... (") != std::string::npos);
        CHECK(line.size() < 700);
        if (line.find("[CEF] Script run in the page failed: ") != std::string::npos)
            ++failures;
        else
            CHECK(line.find("[CEF] Error: xxx") != std::string::npos);
    }
    CHECK(pageLines == GUI::PAGE_LOG_LINES);
    CHECK(failures >= GUI::PAGE_LOG_LINES / 3 - 1);
    CHECK(bytes <= 50'000);
    CHECK(pages.Library.LogText().size() - browserLogBefore <= 50'000);

    // Once the window has passed (as the question lets it) the log hears how many were left out:
    // all the others
    const size_t later = TestLog().Mark();
    pages.PassMs = TICKSPEED;
    CHECK(pages.Ask(view, "alive ", "console.log('alive ' + document.title)") == "Hostile");
    CHECK(TestLog().HasLineContaining("GuiView: page of layer " + std::to_string(view->GetID()) +
                                          ": suppressed " + std::to_string(3 * LOADS - 50) +
                                          " more log lines",
                                      later));
}

TEST_CASE("A page that makes the engine's calls fail runs in a process of its own",
          "[gui][view][browser]") {
    CheckPassesInNewProcess("[page-hostile]");
}
