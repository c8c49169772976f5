// The browser library on the browser engine: real pages in web processes, drawn into OnPaint
#include "Support/BrowserLibrary.h"
#include "Support/ChildProcess.h"

#include "cef/App.h"
#include "cef/Client.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Korvanesh::Test::BrowserEngineSession;
using Korvanesh::Test::ChildProcesses;
using Korvanesh::Test::PumpUntil;

namespace {

constexpr const char* HOST = "http://pages.invalid/";

//! Where the handlers' reads ran: on the thread that took their requests, or elsewhere
struct ReadThreads {
    // Atomic, as the handlers may count on the engine's threads while the test reads the counts on
    // its own.
    std::atomic<int> OnRequestThread{0};
    std::atomic<int> Elsewhere{0};
};

//! Serves its pages from memory, as the engine serves its data folder
class PageHandler : public CefResourceHandler {
public:
    // The counters are shared with the factory and its other handlers, so they outlast this
    // handler, which serves a single request.
    PageHandler(std::string mimeType, std::string body, std::shared_ptr<ReadThreads> reads)
        : MimeType(std::move(mimeType)), Body(std::move(body)), Reads(std::move(reads)) {}

    // The body is already in memory, so the request may continue at once. The thread is noted
    // before Continue(), because reads may follow on another thread and compare themselves with
    // it.
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override {
        RequestThread = std::this_thread::get_id();
        callback->Continue();
        return true;
    }
    // The whole length is known beforehand and told here. The status is the one that comes back to
    // PageClient::OnLoadEnd, where the tests expect 200.
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& length, CefString&) override {
        response->SetStatus(200);
        response->SetStatusText("OK");
        response->SetMimeType(MimeType);
        length = static_cast<int64_t>(Body.size());
    }
    // Hands out the next piece of the body and moves Offset past it. With a body of 100 bytes and
    // room for 64, the calls give 64 bytes, then 36, then 0 with false, which ends the response.
    bool ReadResponse(void* out, int size, int& read, CefRefPtr<CefCallback>) override {
        // The conditional picks one of the two counters itself, not a copy of its value, and the
        // increment then applies to that counter.
        ++(std::this_thread::get_id() == RequestThread ? Reads->OnRequestThread : Reads->Elsewhere);
        // Offset grows just by what was copied and so never passes the body's size: the
        // subtraction cannot wrap. The result is at most size, so it fits an int again.
        read = static_cast<int>(std::min<size_t>(static_cast<size_t>(size), Body.size() - Offset));
        std::copy_n(Body.data() + Offset, read, static_cast<char*>(out));
        Offset += static_cast<size_t>(read);
        return read > 0;
    }
    void Cancel() override {}

private:
    std::string MimeType;
    std::string Body;
    const std::shared_ptr<ReadThreads> Reads;
    std::thread::id RequestThread;
    size_t Offset = 0;
};

// Looks up the page that a request names and makes a new handler for it. A handler keeps its place
// in the body, so two requests cannot share one, even for the same page.
class PageFactory : public CefSchemeHandlerFactory {
public:
    explicit PageFactory(std::map<std::string, std::string> pages) : Pages(std::move(pages)) {}

    // Returning null for an unknown name leaves the request without a handler, which the test of a
    // missing page sees as a failed load.
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         const CefString&, CefRefPtr<CefRequest> request) override {
        const std::string url = request->GetURL().ToString();
        // Takes for granted that the URL begins with HOST, which holds as long as the factory is
        // registered for that host alone. What follows the prefix must equal a key of the map
        // exactly; a query would count as part of the name.
        const auto page = Pages.find(url.substr(std::string(HOST).size()));
        if (page == Pages.end())
            return nullptr;
        // The type goes by the ending of the name: "long.js" is a script, anything else HTML,
        // including a page named just ".js".
        const bool script = page->first.size() > 3 && page->first.ends_with(".js");
        // The handler gets its own copy of the body, so it does not depend on the map while the
        // engine reads from it.
        return new PageHandler(script ? "application/javascript" : "text/html", page->second,
                               Reads);
    }

    // Public so that a test can look at the counts once its page has loaded; each handler made
    // here adds to the same ones.
    const std::shared_ptr<ReadThreads> Reads = std::make_shared<ReadThreads>();

private:
    std::map<std::string, std::string> Pages;
};

//! Records what a browser tells its client
class PageClient : public CefClient,
                   public CefRenderHandler,
                   public CefLoadHandler,
                   public CefDisplayHandler,
                   public CefLifeSpanHandler,
                   public CefRequestHandler {
public:
    // The size is that of the view, which the browser asks for through GetViewRect. The callbacks
    // below store what they are told, and the tests pump the engine's messages until the stored
    // values are as expected.
    PageClient(int width = 320, int height = 200) : Width(width), Height(height) {}

    // This and the next four getters return the client itself, so a single object receives all the
    // events and one reference keeps the handlers alive.
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

    // Answers with the fields as they are at the moment, so a test resizes the view by changing
    // Width and then calling WasResized().
    void GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
        rect = CefRect(0, 0, Width, Height);
    }
    // Copies the whole frame, whatever part of it changed, because the tests look at pixels after
    // the callback has returned and the buffer is the browser's. A frame of 320 × 200 takes 320 *
    // 200 * 4 = 256000 bytes.
    void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const void* buffer,
                 int width, int height) override {
        ++Frames;
        FrameWidth = width;
        FrameHeight = height;
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        Pixels.assign(bytes, bytes + static_cast<size_t>(width) * height * 4);
    }
    void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) override {
        Starts.push_back(frame->GetURL().ToString());
    }
    // Keeps the HTTP status, one entry for each load that ended, so the size of Loads tells a test
    // how many loads there were.
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override {
        Loads.push_back(status);
    }
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                     const CefString& url) override {
        Errors.push_back({code, url.ToString()});
    }
    // Returning true says that the client has dealt with the message, which keeps it out of the
    // engine's own log. The test of failing scripts relies on this.
    bool OnConsoleMessage(CefRefPtr<CefBrowser>, cef_log_severity_t level, const CefString& message,
                          const CefString&, int) override {
        Console.push_back({level, message.ToString()});
        return true;
    }
    // CreateBrowser tells only whether it succeeded, so this is where the tests get the browser
    // that they drive.
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { Browser = browser; }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override { Closed = true; }
    // Only records the navigation: returning false lets it go on.
    bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                        bool, bool) override {
        Navigations.push_back(request->GetURL().ToString());
        return false;
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status) override {
        Terminations.push_back(status);
    }

    //! The pixel's bytes in the order blue, green, red, alpha
    std::array<int, 4> PixelAt(int x, int y) const {
        // Rows follow each other without gaps, four bytes a pixel. In a frame 320 wide the point
        // 70,55 is at (55 * 320 + 70) * 4 = 70680. The point must lie within the last frame, as
        // nothing checks the index.
        const size_t at = (static_cast<size_t>(y) * FrameWidth + x) * 4;
        return {Pixels[at], Pixels[at + 1], Pixels[at + 2], Pixels[at + 3]};
    }

    // Compares whole lines, so a test waiting for "field: ok" is not satisfied by "field: o".
    bool HasConsoleLine(const std::string& text) const {
        for (const auto& line : Console) {
            if (line.second == text)
                return true;
        }
        return false;
    }

    //! The view's size that the browser is told
    int Width;
    int Height;
    CefRefPtr<CefBrowser> Browser;
    int Frames = 0;
    // The size of the last frame drawn, which differs from the view's size between a resize and
    // the next frame.
    int FrameWidth = 0;
    int FrameHeight = 0;
    std::vector<unsigned char> Pixels;
    //! The URL of each new document, as it began
    std::vector<std::string> Starts;
    std::vector<int> Loads;
    std::vector<std::pair<int, std::string>> Errors;
    std::vector<std::pair<cef_log_severity_t, std::string>> Console;
    std::vector<std::string> Navigations;
    std::vector<TerminationStatus> Terminations;
    bool Closed = false;
};

// Windowless browsers draw into OnPaint instead of a window; the 0 stands for no parent window.
CefWindowInfo Windowless() {
    CefWindowInfo info;
    info.SetAsWindowless(0);
    return info;
}

//! A page with a red square at 40,30 of 60 × 50 pixels on a transparent page, which logs what
//! happens to it
const std::string SQUARE_PAGE = R"(<!DOCTYPE html>
<html><head><style>
html, body { margin: 0; background: transparent; }
#square { position: absolute; left: 40px; top: 30px; width: 60px; height: 50px; background: #ff0000; }
#field { position: absolute; left: 200px; top: 100px; width: 100px; height: 30px; }
</style></head>
<body>
<div id="square"></div>
<input id="field" type="text">
<script>
const square = document.getElementById("square");
square.addEventListener("click", () => {
    square.style.background = "#0000ff";
    console.log("square clicked");
});
const field = document.getElementById("field");
field.addEventListener("input", () => console.log("field: " + field.value));
window.addEventListener("wheel", event => console.log("wheel " + Math.sign(event.deltaY)));
console.warn("page ready");
</script>
</body></html>)";

//! A started engine with the test pages registered; false when the engine cannot start here
struct EngineWithPages {
    // Session is declared before Factory, so the engine has been started, or has failed to, by the
    // time the factory is made and registered. The constructor does not check which, so each test
    // requires Session.Started() first.
    explicit EngineWithPages(std::map<std::string, std::string> pages = {{"square.html",
                                                                          SQUARE_PAGE}})
        : Factory(new PageFactory(std::move(pages))) {
        // The domain is that of HOST without scheme and slash. If the two differed, the pages
        // would not reach the factory.
        CefRegisterSchemeHandlerFactory("http", "pages.invalid", Factory);
    }

    //! Opens a browser on the page and waits for its load and first frame
    CefRefPtr<PageClient> Open(const std::string& page, int width = 320, int height = 200) {
        CefRefPtr<PageClient> client = new PageClient(width, height);
        // A failed REQUIRE ends the whole test case, so callers may use the returned client
        // without checking it.
        REQUIRE(CefBrowserHost::CreateBrowser(Windowless(), client, HOST + page,
                                              CefBrowserSettings(), nullptr, nullptr));
        // Waits for both, since the end of the load and the first frame need not come in a fixed
        // order. That first frame may still lack the page's final look, which is why tests wait
        // for colours with ShowsColour.
        REQUIRE(PumpUntil([&] { return !client->Loads.empty() && client->Frames > 0; }));
        return client;
    }

    // Declared first so that it is destroyed last: the reference to the factory is given up before
    // the session ends.
    BrowserEngineSession Session;
    CefRefPtr<PageFactory> Factory;
};

//! Waits until the page shows the colour at the point
bool ShowsColour(const CefRefPtr<PageClient>& client, int x, int y, std::array<int, 4> bgra) {
    // The count of frames is tested first because PixelAt would index an empty buffer before the
    // first frame. All four bytes must match exactly, in the order blue, green, red, alpha.
    return PumpUntil([&] { return client->Frames > 0 && client->PixelAt(x, y) == bgra; });
}

} // namespace

// The "[.]" tag hides this test from a plain run; the last test of this file runs it by its other
// tag in a new process. Catch runs the body anew for each section, so every section begins with
// its own engine and a freshly loaded page.
TEST_CASE("The browser engine shows a served page in its frames", "[.][browser-engine]") {
    EngineWithPages engine;
    REQUIRE(engine.Session.Started());
    const CefRefPtr<PageClient> client = engine.Open("square.html");

    CHECK(client->Starts == std::vector<std::string>{std::string(HOST) + "square.html"});
    CHECK(client->Loads == std::vector<int>{200});
    CHECK(client->Browser->GetMainFrame()->GetURL().ToString() ==
          std::string(HOST) + "square.html");
    CHECK(client->Navigations == std::vector<std::string>{std::string(HOST) + "square.html"});
    CHECK(client->FrameWidth == 320);
    CHECK(client->FrameHeight == 200);

    // The square in red, opaque, the page around it transparent
    CHECK(ShowsColour(client, 70, 55, {0, 0, 255, 255}));
    // Only alpha counts, as a fully transparent pixel has no colour to see. Both points lie
    // outside the square, which covers 40 to 99 across and 30 to 79 down, and outside the field,
    // which starts at 200,100.
    CHECK(client->PixelAt(10, 10)[3] == 0);
    CHECK(client->PixelAt(150, 150)[3] == 0);
    CHECK(client->HasConsoleLine("page ready"));
    // The page logs with console.warn, so its level must arrive as a warning, and as the first
    // line.
    CHECK(client->Console.front().first == LOGSEVERITY_WARNING);

    SECTION("a resize draws frames of the new size") {
        // Changed before WasResized(), which makes the browser ask GetViewRect for the new size.
        client->Width = 200;
        client->Browser->GetHost()->WasResized();
        CHECK(PumpUntil([&] { return client->FrameWidth == 200; }));
    }

    SECTION("a click at the square reaches its handler, which repaints it") {
        CefMouseEvent mouse;
        // The middle of the square: 40 + 60 / 2 across and 30 + 50 / 2 down.
        mouse.x = 70;
        mouse.y = 55;
        const auto host = client->Browser->GetHost();
        host->SendMouseMoveEvent(mouse, false);
        // The button goes down with this event and up with the next, the flag telling which; the
        // page sees a click after the pair.
        host->SendMouseClickEvent(mouse, MBT_LEFT, false, 1);
        host->SendMouseClickEvent(mouse, MBT_LEFT, true, 1);
        CHECK(PumpUntil([&] { return client->HasConsoleLine("square clicked"); }));
        // Blue comes first in the pixel, so this is the #0000ff that the click handler sets.
        CHECK(ShowsColour(client, 70, 55, {255, 0, 0, 255}));
    }

    SECTION("typed characters reach the focused field") {
        const auto host = client->Browser->GetHost();
        // Two focuses are needed: the browser's own, given here, and the field's within the page,
        // given by the script.
        host->SendFocusEvent(true);
        client->Browser->GetMainFrame()->ExecuteJavaScript("field.focus()", "", 0);
        REQUIRE(PumpUntil([&] { return client->Frames > 1; }));
        // Each character is an event of its own, so the page logs "field: o" and then "field: ok";
        // the wait is for the second.
        for (const char16_t character : std::u16string(u"ok")) {
            CefKeyEvent key;
            key.type = KEYEVENT_CHAR;
            key.windows_key_code = character;
            host->SendKeyEvent(key);
        }
        CHECK(PumpUntil([&] { return client->HasConsoleLine("field: ok"); }));
    }

    SECTION("a wheel turned down scrolls the page down") {
        CefMouseEvent mouse;
        mouse.x = 100;
        mouse.y = 100;
        client->Browser->GetHost()->SendMouseMoveEvent(mouse, false);
        // The signs are opposite: a negative delta here turns the wheel down, which the page sees
        // as a positive deltaY and logs as "wheel 1".
        client->Browser->GetHost()->SendMouseWheelEvent(mouse, 0, -120);
        CHECK(PumpUntil([&] { return client->HasConsoleLine("wheel 1"); }));
    }

    SECTION("a reload starts a new document, a move to a place in the page does not") {
        const auto frame = client->Browser->GetMainFrame();
        frame->ExecuteJavaScript("location.reload()", "", 0);
        // The first load was that of Open, the second is the reload's. Waiting for it ensures that
        // the next script runs in the new document.
        REQUIRE(PumpUntil([&] { return client->Loads.size() == 2; }));
        frame->ExecuteJavaScript("location.hash = 'x'; console.log('moved')", "", 0);
        REQUIRE(PumpUntil([&] { return client->HasConsoleLine("moved"); }));
        // One entry from Open and one from the reload. Had the move to "#x" counted as a document,
        // there would be a third.
        CHECK(client->Starts == std::vector<std::string>(2, std::string(HOST) + "square.html"));
    }

    SECTION("a script run in the page runs there, and a failing one is an error of the page's "
            "console") {
        // The script computes its number, so "ran 42" can come only from running it and not from
        // an echo of its text.
        client->Browser->GetMainFrame()->ExecuteJavaScript("console.log('ran ' + (6 * 7))",
                                                           "test.js", 1);
        CHECK(PumpUntil([&] { return client->HasConsoleLine("ran 42"); }));
        // Remembers where the log ends now, so that the search below covers only what the failing
        // script could add.
        const size_t logged = engine.Session.LogText().size();
        client->Browser->GetMainFrame()->ExecuteJavaScript("notDefinedAnywhere()", "bad.js", 3);
        CHECK(PumpUntil([&] {
            return std::any_of(
                client->Console.begin(), client->Console.end(), [](const auto& line) {
                    // Searching backwards from position 0 can match only at the start, so this
                    // tests for a prefix.
                    return line.first == LOGSEVERITY_ERROR &&
                           line.second.rfind("Script run in the page failed: ", 0) == 0 &&
                           line.second.find("notDefinedAnywhere") != std::string::npos;
                });
        }));
        // The client took it
        CHECK(engine.Session.LogText().find("notDefinedAnywhere", logged) == std::string::npos);
    }

    SECTION("closing the browser tells the client last") {
        client->Browser->GetHost()->CloseBrowser(true);
        CHECK(PumpUntil([&] { return client->Closed; }));
        // Counted once the client has heard of the closing; another round of messages must not
        // bring a frame after that.
        const int frames = client->Frames;
        CefDoMessageLoopWork();
        CHECK(client->Frames == frames);
    }
}

TEST_CASE("Pages of the browser engine reach only the program's own pages", "[.][browser-engine]") {
    EngineWithPages engine({{"square.html", SQUARE_PAGE}, {"outside.html", R"(<html><body><script>
const image = new Image();
image.onerror = () => console.log("image failed");
image.src = "https://example.com/picture.png";
fetch("file:///etc/hostname").catch(() => console.log("file failed"));
</script></body></html>)"}});
    REQUIRE(engine.Session.Started());

    SECTION("requests to the network or to files are refused and logged") {
        const CefRefPtr<PageClient> client = engine.Open("outside.html");
        // The two failures arrive independently, so the wait is for both lines in whichever order.
        CHECK(PumpUntil([&] {
            return client->HasConsoleLine("image failed") && client->HasConsoleLine("file failed");
        }));
        // Refused by the page's content policy before the request, with a line that names it
        CHECK(std::any_of(client->Console.begin(), client->Console.end(), [](const auto& line) {
            return line.second.find("Refused") != std::string::npos &&
                   line.second.find("https://example.com/picture.png") != std::string::npos;
        }));
    }

    SECTION("navigation to another host, port or scheme is refused, the page stays") {
        const CefRefPtr<PageClient> client = engine.Open("square.html");
        // The client hears of each as of a load that failed, and says it as it sees fit: a page
        // may ask for them as often as it likes. The program's host under a port, or with a
        // user, is another origin, which the program does not serve.
        const std::string longURL = "http://example.com/" + std::string(100'000, 'a');
        const std::vector<std::string> urls{"http://example.com/", "file:///etc/hostname", longURL,
                                            "http://pages.invalid:8080/square.html",
                                            "http://user@pages.invalid/square.html"};
        for (const std::string& url : urls) {
            // The count before the request lets the wait below tell this URL's error from those of
            // earlier rounds.
            const size_t errors = client->Errors.size();
            client->Browser->GetMainFrame()->LoadURL(url);
            REQUIRE(PumpUntil([&] { return client->Errors.size() > errors; }));
            CHECK(client->Errors.back().first == ERR_ABORTED);
            CHECK(client->Errors.back().second == url);
        }
        CHECK(engine.Session.LogText().find("example.com") == std::string::npos);
        // One error for each URL: none was reported twice. The checks after it show that no
        // refused address began a document or ended a load.
        CHECK(client->Errors.size() == urls.size());
        CHECK(client->Starts.size() == 1);
        CHECK(client->Loads.size() == 1);
        CHECK(client->Browser->GetMainFrame()->GetURL().ToString() ==
              std::string(HOST) + "square.html");
    }

    SECTION("a missing page fails its load") {
        // Open is of no use here, since it waits for a finished load and this page has none.
        CefRefPtr<PageClient> client = new PageClient();
        REQUIRE(CefBrowserHost::CreateBrowser(Windowless(), client,
                                              std::string(HOST) + "missing.html",
                                              CefBrowserSettings(), nullptr, nullptr));
        REQUIRE(PumpUntil([&] { return !client->Errors.empty(); }));
        CHECK(client->Errors.front().second == std::string(HOST) + "missing.html");
        CHECK(client->Loads.empty());
    }
}

TEST_CASE("The browser engine reads a served body a piece at a time, on threads of its own",
          "[.][browser-engine]") {
    // A script of a megabyte
    EngineWithPages engine(
        {{"long.html", R"(<html><body><script src="long.js"></script></body>
</html>)"},
         {"long.js", "console.log('long script ran');\n//" + std::string(size_t{1} << 20, 'x')}});
    REQUIRE(engine.Session.Started());
    const CefRefPtr<PageClient> client = engine.Open("long.html");
    // A script runs only once it has arrived whole, so when this line appears the megabyte has
    // been read.
    CHECK(PumpUntil([&] { return client->HasConsoleLine("long script ran"); }));
    // None on the main thread, where the requests were taken
    CHECK(engine.Factory->Reads->OnRequestThread == 0);
    // The script has a little over 1048576 bytes, which is 16 pieces of 65536. More than 16 reads
    // show that the body was not fetched in a few large gulps; the reads of the small HTML page
    // count as well.
    CHECK(engine.Factory->Reads->Elsewhere > 16);
}

TEST_CASE("Two browsers of the engine show their pages at once", "[.][browser-engine]") {
    EngineWithPages engine({{"red.html", "<body style='margin:0;background:#f00'></body>"},
                            {"green.html", "<body style='margin:0;background:#0f0'></body>"}});
    REQUIRE(engine.Session.Started());
    // The two views differ in size and colour, so frames delivered to the wrong client would show
    // in the checks below.
    const CefRefPtr<PageClient> red = engine.Open("red.html", 64, 64);
    const CefRefPtr<PageClient> green = engine.Open("green.html", 32, 32);

    CHECK(red->Browser->GetIdentifier() != green->Browser->GetIdentifier());
    CHECK(ShowsColour(red, 10, 10, {0, 0, 255, 255}));
    CHECK(ShowsColour(green, 10, 10, {0, 255, 0, 255}));
    CHECK(red->FrameWidth == 64);
    CHECK(green->FrameWidth == 32);
}

TEST_CASE("A page whose web process dies is reported and loads again", "[.][browser-engine]") {
    EngineWithPages engine;
    REQUIRE(engine.Session.Started());
    const CefRefPtr<PageClient> client = engine.Open("square.html");

    const std::vector<pid_t> webProcesses = ChildProcesses("WebProcess");
    // One page is open, so there must be exactly one such process, and the signal is certain to
    // hit the one that shows it.
    REQUIRE(webProcesses.size() == 1);
    // SIGKILL cannot be caught, so the process has no chance to end in an orderly way or to say
    // that it is going.
    REQUIRE(kill(webProcesses.front(), SIGKILL) == 0);
    REQUIRE(PumpUntil([&] { return !client->Terminations.empty(); }));
    CHECK(client->Terminations.front() == TS_PROCESS_CRASHED);
    CHECK(engine.Session.LogText().find("The web process of browser " +
                                        std::to_string(client->Browser->GetIdentifier()) +
                                        " crashed") != std::string::npos);

    // Uses the same browser and client as before: losing the web process must leave the browser
    // able to start another.
    client->Browser->GetMainFrame()->LoadURL(std::string(HOST) + "square.html");
    CHECK(PumpUntil([&] { return client->Loads.size() == 2; }));
    CHECK(ShowsColour(client, 70, 55, {0, 0, 255, 255}));
}

TEST_CASE("Shutting the browser engine down ends its processes", "[.][browser-engine]") {
    {
        // The inner block ends the engine's life before the check below. The processes are first
        // seen to exist, as their absence afterwards would otherwise prove nothing.
        EngineWithPages engine;
        REQUIRE(engine.Session.Started());
        engine.Open("square.html");
        CHECK_FALSE(ChildProcesses("WebProcess").empty());
        CHECK_FALSE(ChildProcesses("NetworkProc").empty());
    }
    // The processes are told to end and are gone in a moment
    CHECK(PumpUntil([] {
        return ChildProcesses("WebProcess").empty() && ChildProcesses("NetworkProc").empty();
    }));
}

// Tagged "[fresh]" and not "[browser-engine]", so the run of all engine tests leaves it out; the
// changed environment would keep the engine from starting there. The next test runs it by its
// name.
TEST_CASE("A browser engine without an EGL driver does not start in a new process", "[.][fresh]") {
    // No EGL vendor library here: the library names the failure and does not start, so nothing
    // waits on it
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json", 1);
    // Has to come after the variable is set, because starting the engine is what loads the EGL
    // drivers.
    BrowserEngineSession session;
    CHECK_FALSE(session.Started());
    CHECK_THAT(session.LogText(),
               Catch::Contains("[ERROR] The browser cannot start: no EGL display can be opened"));
    // With no engine running, creating a browser must fail at once instead of leaving a client
    // that waits for events.
    CHECK_FALSE(CefBrowserHost::CreateBrowser(Windowless(), new PageClient(), HOST,
                                              CefBrowserSettings(), nullptr, nullptr));
}

// Picks the hidden test above by its full name, so the two texts must be changed together.
TEST_CASE("A browser engine that cannot draw does not start", "[gui][browser]") {
    // EGL reads its drivers once per process
    Korvanesh::Test::CheckPassesInNewProcess(
        "A browser engine without an EGL driver does not start in a new process");
}

// Runs all the hidden tests with this tag, which a plain run of the program would pass over.
TEST_CASE("The browser engine shows pages in a process of its own", "[gui][browser]") {
    // The engine leaves threads of its own in the process, after which a fork of the process
    // (which other tests make) is not safe
    Korvanesh::Test::CheckPassesInNewProcess("[browser-engine]");
}
