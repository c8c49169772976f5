/*
 * Drives GUI::View through its browser's callbacks and the window's input hooks, then checks what
 * reached the browser, the page's texture, the log and the engine. A ViewFixture owns the engine,
 * window, browser library, manager and one page; a Message goes in as if the page's main frame had
 * sent it, and the calls that CefStandIn records show what came back. The browser moves on when a
 * test calls CefDoMessageLoopWork, and queued texture uploads run when the core thread's submitAll
 * is called, so tests can look at the states in between. Log checks take a Mark before the step
 * they judge, which keeps earlier lines out of the count.
 */
#include "GUI/GuiView.h"

#include "Application/Engine.h"
#include "Common/DataStoring/NamedVars.h"
#include "Common/OutsideText.h"
#include "Common/Services.h"
#include "Events/CallableObject.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "GUI/CefApplication.h"
#include "GUI/GlobalCEFHandler.h"
#include "GUI/GuiManager.h"
#include "GUI/JSAsync.h"
#include "GUI/JSProxies.h"
#include "GUI/PageLimits.h"
#include "GUI/PageMessages.h"
#include "Rendering/Window.h"
#include "Sound/SoundDevice.h"
#include "Support/BrowserLibrary.h"
#include "Support/ChildProcess.h"
#include "Support/GraphicalEngine.h"
#include "Support/GuiFixture.h"
#include "Support/SilentSoundDevice.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"
#include "Support/ThreadCpuTime.h"
#include "Support/VideoClip.h"
#include "Support/WaveFile.h"

#include "bsf/CoreThread.h"

#include "cef/StandIn.h"

#include <SDL.h>
#include <SFML/Network/Packet.hpp>
#include <catch2/catch.hpp>
#include <caudio/cAudio.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// The part after the host is the path of a file that the fixture adds, so this page loads from
// disk. The host also matters: a full View keeps its rights on it, while pages of other hosts act
// at level 0.
const std::string LOCAL_PAGE = "http://korvanesh.invalid/Data/gui/page.html";

//! A View that tells when it is destroyed
class WatchedView : public GUI::View {
public:
    // The flag is held by reference and written when the View dies, which may be after the test
    // has let its pointer go. It must therefore be declared before the View and outlive the
    // browser's hold on it.
    WatchedView(GUI::GuiManager* owner, Window* window, GUI::VIEW_SECURITYLEVEL level,
                bool& destroyed)
        : View(owner, window, 5, level), Destroyed(destroyed) {}
    // Runs when the last intrusive reference goes, whether that was the test's or the browser's,
    // so the flag tells which of the two held out longest.
    ~WatchedView() override { Destroyed = true; }

private:
    bool& Destroyed;
};

//! A started engine (for its main thread, events and application), a window with a GUI manager
//! whose cutscenes play on test players, the browser library with the engine's application, and
//! one page View
class ViewFixture {
public:
    // The order matters: the page file exists before a View asks for it, and the manager is
    // initialised before a View is made with it. A REQUIRE that fails here throws, and then the
    // destructor's body does not run; only the members already made are taken down.
    explicit ViewFixture(GUI::VIEW_SECURITYLEVEL level = GUI::VIEW_SECURITYLEVEL_FULL,
                         const std::string& url = LOCAL_PAGE) {
        Gui.AddFile("Data/gui/page.html", "<html></html>");
        REQUIRE(Manager.Init(&Gui.Renderer, &Gui.MainWindow));
        // The application's context: the local page host is served from here on
        CefDoMessageLoopWork();
        // MakeView also puts this View into Views, so the destructor releases it with the rest and
        // Views.size() counts it.
        Page = MakeView(level, url);
    }

    // Releases the Views first, lets the browsers close while the Views and the manager still
    // exist, and releases the manager last, because the Views were made with a pointer to it. A
    // test may have released its page already, so a second ReleaseResources has to be harmless.
    ~ViewFixture() {
        for (const auto& view : Views)
            view->ReleaseResources();
        CefDoMessageLoopWork();
        Manager.Release();
    }

    //! A View whose browser has been made and has loaded the URL
    boost::intrusive_ptr<GUI::View> MakeView(GUI::VIEW_SECURITYLEVEL level,
                                             const std::string& url) {
        // The false tells the pointer to take over the reference the View is made with instead of
        // adding one. With an added reference the count would not reach zero when the pointers let
        // go, and the View would stay alive.
        boost::intrusive_ptr<GUI::View> view(new GUI::View(&Manager, &Gui.MainWindow, 5, level),
                                             false);
        // Init only asks for the browser; the pass after it makes the browser and loads the page.
        // The input mode turning to ALL_INPUT is the sign that the browser exists, which Browser()
        // and Calls() depend on. It says nothing of whether the page could be loaded.
        REQUIRE(view->Init(url, NamedVars()));
        CefDoMessageLoopWork();
        REQUIRE(view->GetInputMode() == GUI::INPUT_MODE_ALL_INPUT);
        Views.push_back(view);
        return view;
    }

    // Needs a View whose browser has been made: before that GetBrowserHost gives null and this
    // would dereference it.
    CefRefPtr<CefBrowser> Browser(const boost::intrusive_ptr<GUI::View>& view) {
        return view->GetBrowserHost()->GetBrowser();
    }
    // Gives a copy of what was recorded up to now. It does not grow afterwards, so a test takes it
    // anew after each step it wants to judge.
    CefStandIn::BrowserCalls Calls() { return CefStandIn::GetBrowserCalls(Browser(Page)); }

    //! The message as the page of the View's main frame sends it
    bool Send(const CefRefPtr<CefProcessMessage>& message) { return SendTo(Page, message); }
    // The frame is fetched at each send, so the message carries the address the page has at that
    // moment; the tests of navigation rest on this. A true result means that the View took the
    // message, not that it acted: at level 1 ignored messages give true as well, while at level 0
    // refused ones give false.
    bool SendTo(const boost::intrusive_ptr<GUI::View>& view,
                const CefRefPtr<CefProcessMessage>& message) {
        const CefRefPtr<CefBrowser> browser = Browser(view);
        return view->OnProcessMessageReceived(browser, browser->GetMainFrame(), PID_RENDERER,
                                              message);
    }

    //! The messages sent to the page's render process after the first skipped ones
    std::vector<CefRefPtr<CefProcessMessage>> SentToPage(size_t skipped = 0) {
        // skipped is a count taken earlier from the same page's list and may not exceed the
        // present size, since erasing past the end is undefined. With 5 messages sent and skipped
        // at 3, the last two are returned.
        auto sent = Calls().MessagesToRenderer;
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(skipped));
        return sent;
    }

    // Members are made in this order and destroyed in reverse. The View pointers go first, then
    // the manager, the browser library and the window, and the engine goes last, so nothing
    // outlives what it was made with. Moving a member changes that order.
    RunningEngine Running{"GuiView"};
    GuiFixture Gui;
    BrowserLibrarySession Library{new GUI::CefApplication()};
    TestGuiManager Manager;
    // Holds every View that MakeView made, even when the test has dropped its own pointer, so that
    // the destructor can release it while the manager still lives.
    std::vector<boost::intrusive_ptr<GUI::View>> Views;
    boost::intrusive_ptr<GUI::View> Page;
};

//! A process message with the arguments, each a bool, int, string or dictionary
class Message {
public:
    // Arguments are appended in the order of the calls:
    // Message("PlayCutscene").String("Play").Int(1) puts "Play" at index 0 and 1 at index 1. The
    // receiver reads them by index, so the order of the chain is part of the message.
    explicit Message(const std::string& name) : Made(CefProcessMessage::Create(name)) {}

    Message& Bool(bool value) {
        Made->GetArgumentList()->SetBool(Next++, value);
        return *this;
    }
    Message& Int(int value) {
        Made->GetArgumentList()->SetInt(Next++, value);
        return *this;
    }
    Message& String(const std::string& value) {
        Made->GetArgumentList()->SetString(Next++, value);
        return *this;
    }
    Message& Dictionary(CefRefPtr<CefDictionaryValue> value) {
        Made->GetArgumentList()->SetDictionary(Next++, value);
        return *this;
    }

    // Lets a finished chain be passed straight to Send or be stored. It hands out the same
    // message, not a copy, and the counted pointer keeps it alive after the temporary builder is
    // gone.
    operator CefRefPtr<CefProcessMessage>() const { return Made; }

private:
    CefRefPtr<CefProcessMessage> Made;
    // Index of the next free argument; each setter uses it and moves it on, so none can overwrite
    // an earlier one.
    size_t Next = 0;
};

using Korvanesh::Test::Describe;

// Without the using declaration above, this overload would hide the one for a single message that
// the loop calls. A text is the message's name and then its arguments, strings in quotes, such as
// AudioSource "new" 7 -1.
std::vector<std::string> Describe(const std::vector<CefRefPtr<CefProcessMessage>>& messages) {
    std::vector<std::string> texts;
    for (const auto& message : messages)
        texts.push_back(Describe(message));
    return texts;
}

//! Records the generic events of one name that the engine fires
class GenericListener : public CallableObject {
public:
    // Registers at once and unregisters in the destructor, so that the event handler is not left
    // with a listener that is gone when the test ends.
    explicit GenericListener(const std::string& name) { RegisterForEvent(name); }
    ~GenericListener() override { UnRegisterAllEvents(); }

    int OnEvent(Event*) override { return 0; }
    int OnGenericEvent(GenericEvent* event) override {
        // Here the pointer adds a reference of its own, unlike where an event is newly made, so
        // the event and its variables can still be read after the call that fired it has returned.
        Heard.push_back(boost::intrusive_ptr<GenericEvent>(event));
        return 0;
    }

    std::vector<boost::intrusive_ptr<GenericEvent>> Heard;
};

// The type is SDL_KEYDOWN even where a test wants a release: the View is told of the direction and
// the modifiers by separate arguments of OnReceiveKeyInput.
SDL_Event KeyEvent(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    return event;
}

SDL_Event TextEvent(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The event starts zeroed and the last byte is left out of the copy, so the text ends with a
    // zero however long the input is. Longer text is cut, possibly inside a character.
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    return event;
}

//! A width × height BGRA picture with every byte the value
std::vector<uint8_t> Picture(int width, int height, uint8_t value) {
    // The cast makes the product a size_t from the first factor on, so large sizes do not overflow
    // an int. Picture(4, 2, 1) is 4 * 2 * 4 = 32 bytes of 1.
    return std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, value);
}

//! The byte at the first channel of each pixel of what the page's texture holds on the render
//! side, row by row
std::vector<uint8_t> ShownPixels(ViewFixture& fixture) {
    // Runs the uploads that are queued; without it the pixels read would be those from before the
    // last paint. Since Picture gives all four bytes of a pixel one value, its first byte tells
    // the whole pixel, and a 4 by 2 picture gives 8 values of which the first 4 are the top row.
    bs::gCoreThread().submitAll(true);
    const bs::PixelData pixels = fixture.Page->GetTexture()->getPixels();
    const auto& data = pixels.getData();
    std::vector<uint8_t> firsts;
    for (size_t i = 0; i < data.size(); i += 4)
        firsts.push_back(data[i]);
    return firsts;
}

} // namespace

TEST_CASE("A View's browser is made, loads the page, paints it and shows it as an overlay",
          "[gui][view]") {
    // Sets everything up by hand instead of with a ViewFixture, whose constructor has already run
    // the browser's pass when a test begins. The states between Init and that pass could not be
    // seen there.
    RunningEngine running("GuiViewStart");
    GuiFixture gui;
    gui.AddFile("Data/gui/page.html", "<html></html>");
    BrowserLibrarySession library(new GUI::CefApplication());
    TestGuiManager manager;
    REQUIRE(manager.Init(&gui.Renderer, &gui.MainWindow));
    CefDoMessageLoopWork();

    const boost::intrusive_ptr<GUI::View> view(
        new GUI::View(&manager, &gui.MainWindow, 3, GUI::VIEW_SECURITYLEVEL_FULL), false);
    const size_t mark = TestLog().Mark();
    REQUIRE(view->Init(LOCAL_PAGE, NamedVars()));

    // Nothing exists before the library's next work
    CHECK(view->GetInputMode() == GUI::INPUT_MODE_NO_INPUT);
    // Asking for the host this early gives null and logs a line, which the next check looks for.
    CHECK_FALSE(view->GetBrowserHost());
    CHECK(TestLog().HasLineContaining("View: GetBrowserHost: no browser host", mark));

    CefDoMessageLoopWork();
    CHECK(view->GetInputMode() == GUI::INPUT_MODE_ALL_INPUT);
    const CefStandIn::BrowserCalls calls =
        CefStandIn::GetBrowserCalls(view->GetBrowserHost()->GetBrowser());
    // The script that a finished load runs in the page. One pass of the library was enough to make
    // the browser, load the page, run this and paint.
    REQUIRE(calls.Scripts.size() == 1);
    CHECK(calls.Scripts[0].Code == "Korvanesh.SetupInputDetection()");
    CHECK(calls.Scripts[0].URL.empty());
    CHECK(calls.Scripts[0].StartLine == 0);
    CHECK(TestLog().HasLineContaining("GuiView: creating texture for CEF", mark));

    // The texture has the size of the window, and the overlay list is compared by the core texture
    // because that is what the renderer is given.
    REQUIRE(view->GetTexture());
    CHECK(view->GetTexture()->getWidth() == 800);
    CHECK(view->GetTexture()->getHeight() == 600);
    CHECK(gui.NextFrameOverlays() ==
          std::vector<std::shared_ptr<bs::ct::Texture>>{view->GetTexture()->getCore()});

    // The page leaves the screen with the release, and the browser closes
    view->ReleaseResources();
    CHECK(gui.NextFrameOverlays().empty());
    // The overlay is gone at once, but the release only asks the browser to close. Until the next
    // pass the browser is still there and the input mode does not change.
    CHECK(view->GetInputMode() == GUI::INPUT_MODE_ALL_INPUT);
    CefDoMessageLoopWork();
    CHECK(view->GetInputMode() == GUI::INPUT_MODE_NO_INPUT);
    CHECK(CefStandIn::GetOpenBrowserCount() == 0);
}

TEST_CASE("A page of another host fails to load, which is logged", "[gui][view]") {
    // The mark comes before the fixture, since the load fails inside its constructor. The
    // constructor's own checks still pass because a browser exists even when its page could not be
    // loaded, but the setup script is not run for such a load.
    const size_t mark = TestLog().Mark();
    ViewFixture fixture(GUI::VIEW_SECURITYLEVEL_FULL, "http://elsewhere.invalid/page.html");
    CHECK(TestLog().HasLineContaining(
        "[CEF] Load error(-105): ERR_NAME_NOT_RESOLVED, url: http://elsewhere.invalid/page.html",
        mark));
    CHECK(fixture.Calls().Scripts.empty());
}

TEST_CASE("View paints copy what changed into the page image and upload only that", "[gui][view]") {
    ViewFixture fixture;
    GUI::View& view = *fixture.Page;
    const CefRefPtr<CefBrowser> browser = fixture.Browser(fixture.Page);
    // Kept to tell whether a paint replaced the texture. It is the one of 800 by 600 from the
    // fixture's first paint, so the small pictures below are a change of size.
    const bs::HTexture firstTexture = view.GetTexture();
    const auto paint = [&](const std::vector<CefRect>& rects, const std::vector<uint8_t>& pixels,
                           int width, int height) {
        // The pictures are mostly temporaries that die when the statement ends, so the View has to
        // copy what it needs before OnPaint returns. That includes a frame it can't show yet.
        view.OnPaint(browser, PET_VIEW, rects, pixels.data(), width, height);
    };

    SECTION("an empty dirty list changes nothing") {
        const size_t mark = TestLog().Mark();
        paint({}, Picture(8, 4, 1), 8, 4);
        CHECK(TestLog().HasLineContaining("View: OnPaint given empty dirtyRects list", mark));
        CHECK(view.GetTexture() == firstTexture);
    }

    SECTION("a popup is not drawn") {
        const size_t mark = TestLog().Mark();
        const auto pixels = Picture(8, 4, 1);
        view.OnPaint(browser, PET_POPUP, {CefRect(0, 0, 8, 4)}, pixels.data(), 8, 4);
        CHECK(TestLog().HasLineContaining("CEF PET_POPUP not handled", mark));
        CHECK(view.GetTexture() == firstTexture);
    }

    SECTION("a new size makes a new image and texture, and the manager shows it") {
        const size_t mark = TestLog().Mark();
        paint({CefRect(0, 0, 8, 4)}, Picture(8, 4, 1), 8, 4);
        CHECK(TestLog().HasLineContaining("GuiView: texture size has changed", mark));
        // The old handle is kept by the test but the texture behind it is destroyed, so nothing
        // may go on drawing with it after a change of size.
        CHECK(firstTexture->isDestroyed());
        REQUIRE(view.GetTexture());
        CHECK(view.GetTexture()->getWidth() == 8);
        CHECK(view.GetTexture()->getHeight() == 4);
        CHECK(fixture.Gui.NextFrameOverlays() ==
              std::vector<std::shared_ptr<bs::ct::Texture>>{view.GetTexture()->getCore()});
        // 8 * 4 = 32 pixels, each of the painted value.
        CHECK(ShownPixels(fixture) == std::vector<uint8_t>(32, 1));
    }

    SECTION("small rectangles change and upload only their pixels") {
        paint({CefRect(0, 0, 4, 2)}, Picture(4, 2, 1), 4, 2);
        // From here on the size stays 4 by 2, so the same texture must serve all later paints of
        // this section.
        const bs::HTexture texture = view.GetTexture();
        // What the GL would upload next
        const auto uploaded = [&] {
            bs::gCoreThread().submitAll(true);
            std::vector<bs::PixelRect> changed;
            // Hands over the rectangles changed since the last take, so each call of the lambda
            // reports just the paints since the call before it. If there is nothing to hand over,
            // the list stays empty.
            texture->getCore()->takeChanges(
                false, [&](const bs::PixelData&, const std::vector<bs::PixelRect>& rects) {
                    changed = rects;
                });
            return changed;
        };
        CHECK(uploaded() == std::vector{bs::PixelRect{0, 0, 4, 2}});

        // The second rectangle reaches past the view and is cut to it
        paint({CefRect(0, 0, 1, 1), CefRect(2, 1, 3, 2)}, Picture(4, 2, 2), 4, 2);
        // The second rectangle starts at 2, 1 and asks for 3 by 2 pixels, of which 2 by 1 lie
        // inside the 4 by 2 view. With pixels counted row by row, index 0 and indexes 6 and 7 turn
        // to 2 and the other five keep their 1. Reading past the edge would leave the bounds of
        // the page's buffer.
        CHECK(view.GetTexture() == texture);
        CHECK(ShownPixels(fixture) == std::vector<uint8_t>{2, 1, 1, 1, 1, 1, 2, 2});
        CHECK(uploaded() == std::vector{bs::PixelRect{0, 0, 1, 1}, bs::PixelRect{2, 1, 2, 1}});

        // One rectangle over the whole view copies it all
        paint({CefRect(0, 0, 4, 2)}, Picture(4, 2, 3), 4, 2);
        CHECK(ShownPixels(fixture) == std::vector<uint8_t>(8, 3));
        CHECK(uploaded() == std::vector{bs::PixelRect{0, 0, 4, 2}});
    }

    SECTION("a paint while the image uploads waits for the next tick, or the next paint") {
        // The first paint, at a new size, does not hold up the second, though no submit runs
        // between them. The second queues its upload, and this is what makes the third wait.
        paint({CefRect(0, 0, 4, 2)}, Picture(4, 2, 1), 4, 2);
        // Uploads on the next submit; the image stays locked until then
        paint({CefRect(0, 0, 1, 1)}, Picture(4, 2, 2), 4, 2);
        paint({CefRect(1, 0, 1, 1)}, Picture(4, 2, 3), 4, 2);
        // The paint of 2 got through and changed its one pixel; the paint of 3 found the image
        // locked and left no trace yet.
        CHECK(ShownPixels(fixture) == std::vector<uint8_t>{2, 1, 1, 1, 1, 1, 1, 1});

        // The page draws nothing more: its last frame still shows, whole, after the next tick
        view.Tick(50);
        // The waiting paint named one pixel, yet all 8 turn to 3: a frame that had to wait is kept
        // and copied whole, since the rectangles of a missed paint no longer describe all that
        // differs.
        CHECK(ShownPixels(fixture) == std::vector<uint8_t>(8, 3));
        // A second tick has no waiting frame left and must change nothing.
        view.Tick(50);
        CHECK(ShownPixels(fixture) == std::vector<uint8_t>(8, 3));

        // A frame that waits is replaced by a later paint, which copies everything
        paint({CefRect(0, 0, 1, 1)}, Picture(4, 2, 5), 4, 2);
        paint({CefRect(1, 0, 1, 1)}, Picture(4, 2, 6), 4, 2);
        // Frees the image while the frame of 6 still waits. The paint of 4 then arrives before a
        // tick does, names one pixel, and still has to copy everything, because the picture on the
        // screen has missed the frame of 6.
        bs::gCoreThread().submitAll(true);
        paint({CefRect(3, 1, 1, 1)}, Picture(4, 2, 4), 4, 2);
        CHECK(ShownPixels(fixture) == std::vector<uint8_t>(8, 4));
        // If the frame of 6 had been kept, this tick would bring the older picture back over the
        // newer one.
        view.Tick(50);
        CHECK(ShownPixels(fixture) == std::vector<uint8_t>(8, 4));
    }
}

TEST_CASE("A View's paint off the main thread ends the program", "[gui][view]") {
    ViewFixture fixture;
    const CefRefPtr<CefBrowser> browser = fixture.Browser(fixture.Page);
    const auto pixels = Picture(4, 2, 1);

    // The paint is expected to kill the process, so it runs in a child and the parent reads the
    // signal and the output. The join keeps the captured browser and pixels alive for as long as
    // the thread could use them.
    const ChildResult result = RunInChildProcess([&] {
        std::thread painter([&] {
            fixture.Page->OnPaint(browser, PET_VIEW, {CefRect(0, 0, 4, 2)}, pixels.data(), 4, 2);
        });
        painter.join();
    });
    CHECK(result.Signalled);
    CHECK(result.Output.find("Function not called on main thread") != std::string::npos);
}

TEST_CASE("A View sends the window's keys and text to its browser", "[gui][view][input]") {
    ViewFixture fixture;
    GUI::View& view = *fixture.Page;

    // One call of OnReceiveKeyInput and what it should lead to. Consumed is the returned value and
    // is separate from sending: a text event with Down false is consumed although nothing goes to
    // the browser, so a character is not typed twice.
    struct Row {
        SDL_Event Event;
        bool Down;
        bool Text;
        int Modifiers;
        bool Consumed;
        //! -1 when nothing is sent
        int Type;
        int Code;
        int SystemKey;
    };
    // Letters arrive as key codes, 0x41 for the A key, and F5 as 0x74. The View sends a single
    // character event per call: the text of three characters in the fourth row yields its first,
    // 0xE9, and no more. An unknown key and an empty text are neither sent nor consumed.
    const Row rows[] = {
        {KeyEvent(SDLK_a), true, false, 0, true, KEYEVENT_RAWKEYDOWN, 0x41, 0},
        {KeyEvent(SDLK_a), false, false, 2, true, KEYEVENT_KEYUP, 0x41, 0},
        {KeyEvent(SDLK_F5), true, false, 8, true, KEYEVENT_RAWKEYDOWN, 0x74, 1},
        {TextEvent("\xC3\xA9t\xC3\xA9"), true, true, 0, true, KEYEVENT_CHAR, 0xE9, 0},
        {TextEvent("a"), false, true, 0, true, -1, 0, 0},
        {KeyEvent(SDLK_UNKNOWN), true, false, 0, false, -1, 0, 0},
        {TextEvent(""), true, true, 0, false, -1, 0, 0},
    };

    for (const Row& row : rows) {
        // The count before the call separates this row's key from those of the rows before it, as
        // the browser's list is not cleared between rows.
        const size_t before = fixture.Calls().Keys.size();
        CHECK(view.OnReceiveKeyInput(row.Event, row.Down, row.Text, 0, 0, 0, row.Modifiers) ==
              row.Consumed);
        const auto keys = fixture.Calls().Keys;
        if (row.Type == -1) {
            CHECK(keys.size() == before);
            continue;
        }
        REQUIRE(keys.size() == before + 1);
        CHECK(keys.back().type == row.Type);
        CHECK(keys.back().windows_key_code == row.Code);
        CHECK(keys.back().is_system_key == row.SystemKey);
        // The modifiers go through unchanged. The F5 row with modifiers 8 is the one that is
        // expected to be a system key; the rows with 0 and 2 are not.
        CHECK(keys.back().modifiers == static_cast<uint32_t>(row.Modifiers));
        CHECK(keys.back().native_key_code == 1);
        CHECK(keys.back().character == 0);
    }

    const size_t mark = TestLog().Mark();
    // The byte 0xFF can't occur in UTF-8, so no character can be read: the call is not consumed
    // and says so in the log.
    CHECK_FALSE(view.OnReceiveKeyInput(TextEvent("\xFF"), true, true, 0, 0, 0, 0));
    CHECK(TestLog().HasLineContaining(
        "Window: CEF input handling failed to convert utf8 to utf32 codepoint: ", mark));
}

// Takes the whole path from SDL's queue through the engine's pump and the window to the View,
// where several characters in one event have to become one key event each. The microbe is four
// bytes of UTF-8 but must arrive as the single value 0x1F9A0, not as two surrogates. The test runs
// once for each row of the table.
TEST_CASE("Every character of a text event reaches the page once and in order",
          "[gui][view][input][graphics]") {
    // What an input method, a paste or a remote-typing tool sends: several characters at once
    const auto [text, typed] = GENERATE(table<std::string, std::vector<int>>({
        {"Greenling", {'G', 'r', 'e', 'e', 'n', 'l', 'i', 'n', 'g'}},
        {"Gr\xC3\xBCnling \xC3\xA9t\xC3\xA9",
         {'G', 'r', 0xFC, 'n', 'l', 'i', 'n', 'g', ' ', 0xE9, 't', 0xE9}},
        // A microbe, outside the Basic Multilingual Plane, between two letters
        {"a\xF0\x9F\xA6\xA0z", {'a', 0x1F9A0, 'z'}},
        // What follows a byte that is not UTF-8 is dropped
        {"ab\xFF"
         "cd",
         {'a', 'b'}},
    }));
    CAPTURE(text);

    BrowserLibrarySession library{new GUI::CefApplication()};
    GraphicalEngine graphical("TextInput");
    Engine& engine = graphical.GetEngine();
    Window& window = *engine.GetWindowEntity();
    // No GuiFixture is at work here, so the page is written by hand, and before LoadGUIFile asks
    // for it.
    std::filesystem::create_directories("Data/gui");
    std::ofstream("Data/gui/page.html") << "<html></html>";
    REQUIRE(window.GetGui()->LoadGUIFile("Data/gui/page.html", false));
    CefDoMessageLoopWork();
    // The page just loaded is the window's only layer that matters here. The cast gives null if
    // the layer is of another type, which the REQUIRE catches before it is used.
    auto* view = dynamic_cast<GUI::View*>(window.GetGui()->GetLayerByIndex(0));
    REQUIRE(view);
    const CefRefPtr<CefBrowser> page = view->GetBrowserHost()->GetBrowser();

    // The text is queued for this window's id and reaches the page when the engine pumps its
    // messages, so the order of these two calls can't be changed.
    PushText(window.GetSDLID(), text);
    engine.MessagePump();
    std::vector<int> received;
    for (const CefKeyEvent& key : CefStandIn::GetBrowserCalls(page).Keys) {
        CHECK(key.type == KEYEVENT_CHAR);
        received.push_back(key.windows_key_code);
    }
    CHECK(received == typed);
}

TEST_CASE("A View sends the window's mouse to its browser", "[gui][view][input]") {
    ViewFixture fixture;
    GUI::View& view = *fixture.Page;

    SDL_Event button{};
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 12;
    button.button.y = 34;
    view.OnMouseButton(button, true);
    // Only the right button's press is recorded; button 4 has no counterpart among the browser's
    // left, middle and right buttons and is dropped, which is why one click is expected after two
    // calls.
    button.button.button = 4;
    view.OnMouseButton(button, false);
    auto calls = fixture.Calls();
    REQUIRE(calls.Clicks.size() == 1);
    CHECK(calls.Clicks[0].Button == MBT_RIGHT);
    // The View is told whether the button is down, the browser whether it is up, so the flag is
    // turned round on the way.
    CHECK_FALSE(calls.Clicks[0].MouseUp);
    CHECK(calls.Clicks[0].ClickCount == 1);
    CHECK(calls.Clicks[0].Event.x == 12);
    CHECK(calls.Clicks[0].Event.y == 34);

    SDL_Event motion{};
    motion.motion.x = 5;
    motion.motion.y = 6;
    view.OnMouseMove(motion, true);
    calls = fixture.Calls();
    REQUIRE(calls.Moves.size() == 1);
    CHECK(calls.Moves[0].Event.x == 5);
    CHECK(calls.Moves[0].Event.y == 6);
    CHECK(calls.Moves[0].MouseLeave);

    struct Wheel {
        int X;
        int Y;
        uint32_t Direction;
        int DeltaX;
        int DeltaY;
    };
    // Each wheel step counts 35. The horizontal direction is negated and the vertical one is not,
    // so 1, -2 becomes -35, -70. A flipped wheel turns both signs, so 1, 1 becomes 35, -35 instead
    // of -35, 35.
    for (const Wheel& row :
         {Wheel{0, 1, SDL_MOUSEWHEEL_NORMAL, 0, 35}, Wheel{1, -2, SDL_MOUSEWHEEL_NORMAL, -35, -70},
          Wheel{1, 1, SDL_MOUSEWHEEL_FLIPPED, 35, -35}}) {
        SDL_Event wheel{};
        wheel.wheel.x = row.X;
        wheel.wheel.y = row.Y;
        wheel.wheel.direction = row.Direction;
        view.OnMouseWheel(wheel);
        const auto wheels = fixture.Calls().Wheels;
        REQUIRE_FALSE(wheels.empty());
        CHECK(wheels.back().DeltaX == row.DeltaX);
        CHECK(wheels.back().DeltaY == row.DeltaY);
    }
}

TEST_CASE("A View places the page on the screen and tells its browser of focus and size only "
          "once it has one",
          "[gui][view]") {
    ViewFixture fixture;
    // Gives the window a place other than the origin, so that a missing offset shows: the page's
    // point 10, 20 lies at 110, 70 on the screen. The root rectangle carries the window's place,
    // while the view rectangle starts at 0, 0 because the page counts from its own corner.
    SDL_SetWindowPosition(fixture.Gui.MainWindow.GetSDLWindow(), 100, 50);

    int x = 0;
    int y = 0;
    const CefRefPtr<CefBrowser> browser = fixture.Browser(fixture.Page);
    CHECK(fixture.Page->GetScreenPoint(browser, 10, 20, x, y));
    CHECK(x == 110);
    CHECK(y == 70);
    CefRect rect;
    CHECK(fixture.Page->GetRootScreenRect(browser, rect));
    CHECK(rect == CefRect(100, 50, 800, 600));
    fixture.Page->GetViewRect(browser, rect);
    CHECK(rect == CefRect(0, 0, 800, 600));

    fixture.Page->NotifyFocusUpdate(true);
    fixture.Page->NotifyWindowResized();
    CHECK(fixture.Calls().Focus == std::vector<bool>{true});
    CHECK(fixture.Calls().Resizes == 1);
    // The resize repaints
    const size_t mark = TestLog().Mark();
    // Brings the texture down to 2 by 2, so that a width of 800 after the next pass can only come
    // from the repaint that the resize asked for.
    fixture.Page->OnPaint(browser, PET_VIEW, {CefRect(0, 0, 2, 2)}, Picture(2, 2, 0).data(), 2, 2);
    CefDoMessageLoopWork();
    CHECK(TestLog().HasLineContaining("GuiView: texture size has changed", mark));
    CHECK(fixture.Page->GetTexture()->getWidth() == 800);

    // Without a browser the hooks do nothing
    const boost::intrusive_ptr<GUI::View> unmade(
        new GUI::View(&fixture.Manager, &fixture.Gui.MainWindow, 9, GUI::VIEW_SECURITYLEVEL_FULL),
        false);
    // This View was not given to Init and has no browser, so each of these calls has to cope with
    // a missing host.
    unmade->NotifyFocusUpdate(true);
    unmade->NotifyWindowResized();
    unmade->ReleaseResources();
}

TEST_CASE("A View lives until both the engine and its browser have let it go", "[gui][view]") {
    ViewFixture fixture;
    bool destroyed = false;
    // Views are counted by reference, and once a browser is made it holds one as well. The
    // fixture's own page stays open through all three sections.
    boost::intrusive_ptr<GUI::View> view(new WatchedView(&fixture.Manager, &fixture.Gui.MainWindow,
                                                         GUI::VIEW_SECURITYLEVEL_FULL, destroyed),
                                         false);

    SECTION("the engine first") {
        REQUIRE(view->Init(LOCAL_PAGE, NamedVars()));
        CefDoMessageLoopWork();
        view->ReleaseResources();
        view.reset();
        // The engine's last pointer is gone, yet the browser still needs the View for its closing
        // calls; the next pass closes it and drops the last reference.
        CHECK_FALSE(destroyed);
        CefDoMessageLoopWork();
        CHECK(destroyed);
    }

    SECTION("the browser first") {
        REQUIRE(view->Init(LOCAL_PAGE, NamedVars()));
        CefDoMessageLoopWork();
        view->GetBrowserHost()->CloseBrowser(true);
        CefDoMessageLoopWork();
        // The reverse case: the browser has let go, so the test's pointer is the last one, and the
        // reset destroys the View at once without a further pass.
        CHECK_FALSE(destroyed);
        view->ReleaseResources();
        view.reset();
        CHECK(destroyed);
    }

    SECTION("released before its browser arrives, which then closes at once") {
        REQUIRE(view->Init(LOCAL_PAGE, NamedVars()));
        view->ReleaseResources();
        view.reset();
        CefDoMessageLoopWork();
        // The first pass makes the browser that was asked for before the release and has it close;
        // the second pass carries out the close. The View has to survive the first, since the
        // browser arrives at it.
        CHECK_FALSE(destroyed);
        CefDoMessageLoopWork();
        CHECK(destroyed);
        // The fixture's page is the only one left
        CHECK(CefStandIn::GetOpenBrowserCount() == 1);
    }
}

TEST_CASE("A View's browser reaches neither the window nor the GUI of a page that was closed",
          "[gui][view]") {
    ViewFixture fixture;
    // On the heap, so that the test can destroy it between two passes. It has a GUI manager of its
    // own, whose page must not be used by its browser once the window is gone.
    auto window = std::make_unique<Window>(&fixture.Gui.Renderer, &fixture.Gui.Definition);
    REQUIRE(window->GetGui()->LoadGUIFile("Data/gui/page.html"));

    SECTION("a resize and then the window's close, between two passes of the browser") {
        CefDoMessageLoopWork();
        // The fixture's page and the new window's page. Without this check the section could pass
        // with no browser there to make late calls.
        REQUIRE(CefStandIn::GetOpenBrowserCount() == 2);
        // The resize asks for a paint; the close destroys the window and its GUI manager
        window->OnResize(640, 480);
        window.reset();
    }
    SECTION("a window closed before its page's browser arrived") {
        window.reset();
    }

    const size_t mark = TestLog().Mark();
    CefDoMessageLoopWork();
    // A browser that arrives late needs one pass to be made and another to close, as in the test
    // of a View's lifetime; after both, the fixture's page is the one left.
    CefDoMessageLoopWork();
    CHECK(CefStandIn::GetOpenBrowserCount() == 1);
    // Making or resizing a page's texture logs a line with this prefix, so its absence shows that
    // the paint still pending was not carried out for the closed page.
    CHECK_FALSE(TestLog().HasLineContaining("GuiView:", mark));
    CHECK_FALSE(TestLog().HasLineContaining("[CEF]", mark));
}

TEST_CASE("A released View answers none of its browser's calls", "[gui][view]") {
    ViewFixture fixture;
    fixture.Gui.AddFile("Data/Videos/intro.mkv", "video");
    const CefRefPtr<CefBrowser> browser = fixture.Browser(fixture.Page);
    const CefRefPtr<CefFrame> frame = browser->GetMainFrame();
    // A cutscene is left playing across the release, so that both a late "Cancel" and the end of
    // the video have something they could wrongly act on.
    REQUIRE(fixture.Send(
        Message("PlayCutscene").String("Play").Int(1).String("Data/Videos/intro.mkv")));
    const size_t sent = fixture.SentToPage().size();
    fixture.Page->ReleaseResources();
    const size_t mark = TestLog().Mark();

    // Page messages: no cutscene, no registration; the cutscene that ends now is not answered
    const CefRefPtr<CefProcessMessage> cancel = Message("PlayCutscene").String("Cancel");
    CHECK_FALSE(fixture.Page->OnProcessMessageReceived(browser, frame, PID_RENDERER, cancel));
    REQUIRE(fixture.Manager.Players.size() == 1);
    // The "Cancel" of a released page was refused, so the player goes on.
    REQUIRE_FALSE(fixture.Manager.Players[0]->Destroyed);
    CHECK_FALSE(fixture.Page->OnProcessMessageReceived(browser, frame, PID_RENDERER,
                                                       Message("LEvent").Int(EVENT_TYPE_TICK)));
    fixture.Manager.LastPlayer->ReachEnd();
    CHECK(fixture.SentToPage().size() == sent);

    // Placement and paints
    CefRect rect(1, 2, 3, 4);
    fixture.Page->GetViewRect(browser, rect);
    // GetViewRect returns nothing, so an odd rectangle is passed in and has to come back
    // untouched. The two calls after it can say no by their result.
    CHECK(rect == CefRect(1, 2, 3, 4));
    CHECK_FALSE(fixture.Page->GetRootScreenRect(browser, rect));
    int x = 0;
    int y = 0;
    CHECK_FALSE(fixture.Page->GetScreenPoint(browser, 10, 20, x, y));
    fixture.Page->OnPaint(browser, PET_VIEW, {CefRect(0, 0, 2, 2)}, Picture(2, 2, 9).data(), 2, 2);
    CHECK_FALSE(fixture.Page->GetTexture());
    CHECK(fixture.Gui.NextFrameOverlays().empty());

    // The page's console, whose lines go nowhere
    CHECK(fixture.Page->OnConsoleMessage(browser, LOGSEVERITY_ERROR, "late", "p.js", 1));

    // Loads, and navigation away
    fixture.Page->OnLoadEnd(browser, frame, 200);
    fixture.Page->OnLoadError(browser, frame, ERR_FAILED, "ERR_FAILED", LOCAL_PAGE);
    // The one script is that of the first load; the late OnLoadEnd added none.
    CHECK(fixture.Calls().Scripts.size() == 1);
    // To the browser library a true result means that the navigation is cancelled, so a released
    // page can't go anywhere else.
    CHECK(fixture.Page->OnBeforeBrowse(browser, frame, CefRequest::Create(), false, false));
    CHECK_FALSE(TestLog().HasLineContaining("GuiView", mark));
    CHECK_FALSE(TestLog().HasLineContaining("[CEF]", mark));

    // The browser's close still lets the View go
    CefDoMessageLoopWork();
    CHECK(CefStandIn::GetOpenBrowserCount() == 0);
}

TEST_CASE("Page messages act by the View's security level", "[gui][view][messages]") {
    // The two status messages tell of the page itself and are taken even here. Messages that would
    // reach into the engine give false.
    SECTION("at level 0 only the page's state is taken") {
        ViewFixture fixture(GUI::VIEW_SECURITYLEVEL_NONE);
        CHECK(fixture.Send(Message("NotifyViewInputStatus").Bool(true)));
        CHECK(fixture.Page->HasPageInputFocus());
        CHECK(fixture.Send(Message("NotifyViewScrollableStatus").Bool(true)));
        CHECK(fixture.Page->IsPageElementScrollable());
        CHECK_FALSE(fixture.Send(Message("LEvent").Int(EVENT_TYPE_TICK)));
        CHECK_FALSE(fixture.Send(Message("CallGenericEvent").String("Hello")));

        const size_t sent = fixture.Calls().MessagesToRenderer.size();
        // Fires the very event that the page was just refused, to show that the refusal left no
        // registration behind.
        fixture.Running.GetEngine().GetEventHandler()->CallEvent(boost::intrusive_ptr<Event>(
            new Event(EVENT_TYPE_TICK, new IntegerEventData(1)), false));
        CHECK(fixture.Calls().MessagesToRenderer.size() == sent);
    }

    // Unlike at level 0, these messages count as taken. They leave nothing behind: no event, no
    // log line, and no error answer even for the requests that carry a number.
    SECTION("at level 1 sounds and generic events are ignored") {
        ViewFixture fixture(GUI::VIEW_SECURITYLEVEL_BASIC);
        GenericListener listener("Hello");
        const size_t mark = TestLog().Mark();
        CHECK(fixture.Send(Message("Play2DSoundEffect").String("../secret.wav")));
        CHECK(fixture.Send(
            Message("AudioSource").String("new").Int(1).String("a.wav").Bool(true).Bool(false)));
        CHECK(fixture.Send(Message("CallGenericEvent").String("Hello")));
        CHECK(fixture.Send(Message("PlayCutscene").String("Play").Int(1).String("a.mkv")));
        CHECK(listener.Heard.empty());
        CHECK(TestLog().LinesSince(mark).empty());
        CHECK(fixture.SentToPage().empty());
    }
}

TEST_CASE("A full page fires generic events with the values it gives", "[gui][view][messages]") {
    ViewFixture fixture;
    GenericListener listener("Hello");

    // A message without a name is taken but fires nothing, so a page that leaves out arguments
    // can't raise a nameless event.
    CHECK(fixture.Send(Message("CallGenericEvent")));
    CHECK(listener.Heard.empty());

    CHECK(fixture.Send(Message("CallGenericEvent").String("Hello")));
    REQUIRE(listener.Heard.size() == 1);
    CHECK(listener.Heard[0]->GetVariables()->GetVec()->empty());

    // The dictionary is turned into the event's named variables with their types kept, the number
    // readable as an int and the name as a string. Without a dictionary the event still has a list
    // of variables, which is empty.
    CefRefPtr<CefDictionaryValue> values = CefDictionaryValue::Create();
    values->SetInt("count", 3);
    values->SetString("name", "cell");
    CHECK(fixture.Send(Message("CallGenericEvent").String("Hello").Dictionary(values)));
    REQUIRE(listener.Heard.size() == 2);
    NamedVars* heard = listener.Heard[1]->GetVariables();
    CHECK(heard->GetVec()->size() == 2);
    CHECK(heard->GetValueDirectRaw("count")->GetValue().ConvertToInt() == 3);
    CHECK(heard->GetValueDirectRaw("name")->GetValue().ConvertToString() == "cell");
}

TEST_CASE("Events a page listens to go to it as packets, once however often it registers",
          "[gui][view][messages]") {
    ViewFixture fixture;
    // A second registration for an event adds nothing. Were each one kept, a single tick would
    // send a thousand messages.
    for (int i = 0; i < 1000; ++i)
        REQUIRE(fixture.Send(Message("LEvent").Int(EVENT_TYPE_TICK)));
    CHECK(fixture.Send(Message("LGeneric").String("Hello")));
    CHECK(fixture.Send(Message("LGeneric").String("Hello")));
    const size_t before = fixture.Calls().MessagesToRenderer.size();

    EventHandler& events = *fixture.Running.GetEngine().GetEventHandler();
    // The event is held for the whole test because it is fired three times and also written into a
    // packet for comparison.
    const boost::intrusive_ptr<Event> tick(new Event(EVENT_TYPE_TICK, new IntegerEventData(42)),
                                           false);
    events.CallEvent(tick);
    const boost::intrusive_ptr<GenericEvent> hello(new GenericEvent("Hello"), false);
    events.CallEvent(hello);

    // The expected bytes come from writing the same events with the engine's own AddDataToPacket,
    // so the test needs no copy of the packet format.
    sf::Packet tickPacket;
    tick->AddDataToPacket(tickPacket);
    sf::Packet helloPacket;
    hello->AddDataToPacket(helloPacket);
    const auto sent = fixture.SentToPage(before);
    REQUIRE(sent.size() == 2);
    // Reads the message's first argument as raw bytes. The string gets its size first, since
    // GetData writes into memory that must be there already; being sized, it may hold zero bytes.
    const auto bytes = [](const CefRefPtr<CefProcessMessage>& message) {
        const CefRefPtr<CefBinaryValue> binary = message->GetArgumentList()->GetBinary(0);
        std::string data(binary->GetSize(), '\0');
        binary->GetData(data.data(), data.size(), 0);
        return data;
    };
    CHECK(sent[0]->GetName().ToString() == "OnEvent");
    CHECK(bytes(sent[0]) ==
          std::string(static_cast<const char*>(tickPacket.getData()), tickPacket.getDataSize()));
    CHECK(sent[1]->GetName().ToString() == "OnGeneric");
    CHECK(bytes(sent[1]) ==
          std::string(static_cast<const char*>(helloPacket.getData()), helloPacket.getDataSize()));

    // "LEvents" drops every registration, after which the page can listen again
    CHECK(fixture.Send(Message("LEvents").Bool(true)));
    events.CallEvent(tick);
    // The count stays at 2 although the tick was fired again, and goes to 3 once the page has
    // registered anew.
    CHECK(fixture.SentToPage(before).size() == 2);
    CHECK(fixture.Send(Message("LEvent").Int(EVENT_TYPE_TICK)));
    events.CallEvent(tick);
    CHECK(fixture.SentToPage(before).size() == 3);
}

TEST_CASE("A page listens to at most 256 generic names of at most 256 characters",
          "[gui][view][messages]") {
    ViewFixture fixture;
    const size_t mark = TestLog().Mark();
    const auto listen = [&](const std::string& name) {
        return fixture.Send(Message("LGeneric").String(name));
    };
    // Names are counted in characters: this one's are two bytes each
    std::string accented;
    // 256 characters of two bytes each make 512 bytes, so a limit that counted bytes would refuse
    // this name.
    for (size_t i = 0; i < GUI::MAX_PAGE_GENERIC_NAME_LENGTH; ++i)
        accented += "\xC3\xA9";
    REQUIRE(listen(accented));
    // Starts at 1 because the accented name has taken one place: 1 + 255 names fill all 256.
    for (size_t i = 1; i < GUI::MAX_PAGE_GENERIC_NAMES; ++i)
        REQUIRE(listen("Name" + std::to_string(i)));
    // A name listened to already takes nothing more
    CHECK(listen("Name1"));
    CHECK(TestLog().LinesSince(mark).empty());

    // One more name, or a longer one, is refused, each with a line of the page's log
    CHECK_FALSE(listen("Another"));
    const std::string refusal = "GuiView: a page listens to at most 256 generic event names of at "
                                "most 256 characters; refused: ";
    CHECK(TestLog().HasLineContaining(refusal + "Another", mark));
    // Clears the list, so that the next refusal can only be due to the name's length: 257
    // characters, one too many.
    CHECK(fixture.Send(Message("LEvents").Bool(true)));
    CHECK_FALSE(listen(accented + "e"));
    CHECK(TestLog().LinesSince(mark).size() == 2);

    // The names the page listens to again are heard, the refused one not
    CHECK(listen("Name1"));
    const size_t before = fixture.Calls().MessagesToRenderer.size();
    EventHandler& events = *fixture.Running.GetEngine().GetEventHandler();
    // Three events are fired and one message comes out. "Another" was refused, and "Name2" was
    // dropped by "LEvents" and not asked for again; only "Name1" is registered now.
    for (const std::string name : {"Name1", "Another", "Name2"})
        events.CallEvent(boost::intrusive_ptr<GenericEvent>(new GenericEvent(name), false));
    CHECK(fixture.SentToPage(before).size() == 1);
}

TEST_CASE("A page's sounds are bounded and start a few each tick", "[gui][view][messages]") {
    // Made before the page, so that the page's sounds go before the device
    SilentSoundDevice sound;
    ViewFixture fixture;
    const std::string tone = "Data/Sound/tone.wav";
    fixture.Gui.AddFile(tone, MakeWav(8000, 8000));
    const auto newSource = [&](int request) {
        return fixture.Send(
            Message("AudioSource").String("new").Int(request).String(tone).Bool(true).Bool(false));
    };
    const auto effect = [&] { return fixture.Send(Message("Play2DSoundEffect").String(tone)); };
    const auto sentSince = [&](size_t before) { return Describe(fixture.SentToPage(before)); };
    const size_t mark = TestLog().Mark();
    const std::string refusal =
        "GuiView: the page has 32 sounds, the most it may; refused: Data/Sound/tone.wav";
    // Counts the refusals since the mark as a running total for the whole test, so the later
    // checks expect 2, 3 and 4.
    const auto refusals = [&] {
        const auto lines = TestLog().LinesSince(mark);
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(refusal) != std::string::npos;
        });
    };

    // 30 sources and 2 effects wait for their ticks; one more of either is refused at once
    size_t before = fixture.Calls().MessagesToRenderer.size();
    // Requests that wait count towards the limit too: 30 sources and 2 effects make 32 though none
    // has started, and none has been answered.
    for (int request = 1; request <= 30; ++request)
        REQUIRE(newSource(request));
    REQUIRE(effect());
    REQUIRE(effect());
    CHECK(sentSince(before).empty());
    CHECK(newSource(31));
    CHECK(effect());
    // A refused source is answered at once with -1, as the page waits for its number. A refused
    // effect has no number to answer and shows in the log alone.
    CHECK(sentSince(before) == std::vector<std::string>{"AudioSource \"new\" 31 -1"});
    CHECK(refusals() == 2);

    // Each tick starts at most four, in the order asked
    std::vector<int> sources;
    // 32 waiting sounds at four each tick take 8 ticks. The first seven start 28 sources, the
    // eighth sources 29 and 30 and the two effects, hence 2 answers in that tick.
    for (int tick = 0; tick < 8; ++tick) {
        before = fixture.Calls().MessagesToRenderer.size();
        fixture.Page->Tick(50);
        const auto answers = fixture.SentToPage(before);
        // (the last tick starts the two effects, which are not answered)
        CHECK(answers.size() == (tick < 7 ? GUI::MAX_PAGE_SOUNDS_STARTED_PER_TICK : 2));
        for (const auto& answer : answers) {
            // The answer holds "new", the request's number and the id of the new source. As
            // requests were numbered from 1, the number must be one more than the sources answered
            // so far, which proves the order.
            CHECK(answer->GetArgumentList()->GetInt(1) == static_cast<int>(sources.size()) + 1);
            sources.push_back(answer->GetArgumentList()->GetInt(2));
            CHECK(fixture.Page->GetProxy(sources.back()));
        }
    }
    CHECK(sources.size() == 30);

    // A source that the page lets go leaves a place, which the next tick fills
    before = fixture.Calls().MessagesToRenderer.size();
    // All places are taken, so request 32 is refused at once. Letting one source go makes room for
    // request 33, which waits for the tick. That is why the -1 comes first in the answers.
    CHECK(newSource(32));
    CHECK(fixture.Send(Message("AudioSource").String("destroy").Int(sources[0])));
    CHECK(newSource(33));
    fixture.Page->Tick(50);
    const auto answers = fixture.SentToPage(before);
    REQUIRE(answers.size() == 2);
    CHECK(Describe(answers[0]) == "AudioSource \"new\" 32 -1");
    CHECK(answers[1]->GetArgumentList()->GetInt(1) == 33);
    CHECK(answers[1]->GetArgumentList()->GetInt(2) != -1);
    CHECK(refusals() == 3);

    // So do the effects once they have played
    CHECK(effect());
    CHECK(refusals() == 4);
    // Moves the device's clock on so that the two effects have played out. Their places come free
    // in the tick, after which two new effects fit beside the 30 sources.
    sound.Microseconds += 2'000'000;
    fixture.Page->Tick(50);
    CHECK(effect());
    CHECK(effect());
    CHECK(refusals() == 4);
}

TEST_CASE("A page's 32 sounds of 31 MB hold no more than its bound of samples, read off the main "
          "loop",
          "[gui][view][messages]") {
    SilentSoundDevice sound;
    ViewFixture fixture;
    // Sparse files of 31 MB of 16-bit mono silence: no disk is taken, and each decodes to 31 MB
    constexpr int frames = 31 * (1 << 20) / 2;
    // A header without samples, whose two sizes are then set by hand: at byte 4 the size of all
    // that follows the first 8 bytes, at byte 40 the size of the samples. With 16-bit mono that is
    // two bytes for each frame.
    std::string head = MakeWav(44100, 0);
    const auto setU32 = [&head](size_t at, uint32_t value) { std::memcpy(&head[at], &value, 4); };
    setU32(4, 36 + frames * 2);
    setU32(40, frames * 2);
    const auto name = [](int i) { return "Data/Sound/big" + std::to_string(i) + ".wav"; };
    for (int i = 0; i < 32; ++i) {
        fixture.Gui.AddFile(name(i), head);
        // Growing a file fills it with zeros, which are silence in 16-bit samples, so the file is
        // as long as its header claims. frames * 2 is 31 * 1,048,576 = 32,505,856 bytes.
        std::filesystem::resize_file(name(i), head.size() + frames * size_t{2});
    }
    const size_t mark = TestLog().Mark();
    // Nothing waits for the files here
    sound.ClockWaitsForLoads = false;

    // One each tick of the main loop, as a page playing one every 100 ms; no step holds the loop
    // (measured in the processor time the step costs the main thread)
    double longestMs = 0;
    // Each turn asks for one sound and ticks once, so the start limit of four each tick does not
    // come into play and the sample bound alone decides.
    for (int i = 0; i < 32; ++i) {
        const double start = ThreadCpuMs();
        CHECK(fixture.Send(Message("Play2DSoundEffect").String(name(i))));
        fixture.Page->Tick(100);
        longestMs = std::max(longestMs, ThreadCpuMs() - start);
    }
    INFO("longest step: " << longestMs << " ms of processor time");
    CHECK(longestMs < 100);

    // Four fit in the page's bound; each of the others is refused with one line
    const cAudio::SampleBudget& all = sound.Device.GetAudioManager()->getSampleBudget();
    // Four sounds take 4 * 32,505,856 = 130,023,424 bytes. It is checked before the loads are
    // waited for, so the bound must hold without the files having been read to their end.
    CHECK(all.getUsed() == 4 * uint64_t{frames} * 2);
    CHECK(all.getUsed() <= GUI::MAX_PAGE_SOUND_SAMPLE_BYTES);
    // 32 sounds less the four that fit.
    CHECK(TestLog().CountLinesContaining("the sounds of its group may hold together", mark) == 28);
    CHECK(sound.Device.GetAudioManager()->waitForLoads(SilentSoundDevice::LOAD_WAIT_MS));
}

TEST_CASE("A page's sounds go with its load, so that each of 30 loads gets its 8 sources",
          "[gui][view][messages]") {
    SilentSoundDevice sound;
    ViewFixture fixture;
    const std::string tone = "Data/Sound/tone.wav";
    fixture.Gui.AddFile(tone, MakeWav(8000, 8000));
    const CefRefPtr<CefFrame> frame = fixture.Browser(fixture.Page)->GetMainFrame();
    const auto newSource = [&](int request) {
        return fixture.Send(
            Message("AudioSource").String("new").Int(request).String(tone).Bool(true).Bool(false));
    };
    const size_t mark = TestLog().Mark();

    int request = 0;
    // Ids of the sources of the load before, kept so that the next turn can let them go late.
    std::vector<int> gone;
    // Each load starts one effect and 8 sources. If a load did not clear them, the fourth would
    // come to 36 sounds and pass the limit of 32, so many loads are needed to show that the places
    // come back.
    for (int load = 1; load <= 30; ++load) {
        CAPTURE(load);
        // The page of the load that is gone lets go of its sources late, when its objects are
        // collected: no mistake of the page's
        for (const int id : gone)
            CHECK(fixture.Send(Message("AudioSource").String("destroy").Int(id)));

        // An effect that plays on (the clock of the sounds stands) and 8 looping sources
        CHECK(fixture.Send(Message("Play2DSoundEffect").String(tone)));
        const int first = request + 1;
        for (int i = 0; i < 8; ++i)
            CHECK(newSource(++request));
        const size_t before = fixture.Calls().MessagesToRenderer.size();
        // Three ticks start the nine sounds at four a tick, as 4 + 4 + 1. The effect was asked for
        // first and takes a place in the first tick.
        for (int tick = 0; tick < 3; ++tick)
            fixture.Page->Tick(50);
        gone.clear();
        for (const auto& answer : fixture.SentToPage(before)) {
            CHECK(answer->GetArgumentList()->GetInt(1) == first + static_cast<int>(gone.size()));
            gone.push_back(answer->GetArgumentList()->GetInt(2));
            CHECK(gone.back() != -1);
        }
        CHECK(gone.size() == 8);

        // One more asked just before the page loads anew is never started: it goes with its load
        CHECK(newSource(++request));
        // Request and reload follow each other without a tick, so the request is still waiting
        // when its page goes. After the reload a tick must answer nothing, or the new page would
        // get an answer to a number it did not give.
        frame->LoadURL(LOCAL_PAGE);
        CefDoMessageLoopWork();
        for (const int id : gone)
            CHECK_FALSE(fixture.Page->GetProxy(id));
        const size_t reloaded = fixture.Calls().MessagesToRenderer.size();
        fixture.Page->Tick(50);
        CHECK(fixture.SentToPage(reloaded).empty());
    }
    // Letting go of an id from an earlier load is passed over quietly, so 30 loads leave no line
    // about missing objects. The largest int was not given out to this page, and for such an id
    // the warning has to come.
    CHECK_FALSE(TestLog().HasLineContaining("sounds, the most it may", mark));
    CHECK_FALSE(TestLog().HasLineContaining("didn't find proxyed object", mark));

    // A source that the page never had is still a mistake
    CHECK(fixture.Send(
        Message("AudioSource").String("destroy").Int(std::numeric_limits<int>::max())));
    CHECK(TestLog().HasLineContaining("GuiView: didn't find proxyed object for destroy message",
                                      mark));
}

TEST_CASE("Page audio sources, cutscenes and unknown messages", "[gui][view][messages]") {
    ViewFixture fixture;
    fixture.Gui.AddFile("Data/Videos/intro.mkv", "video");
    // A real file beside the Data folder, so that the refusal of "Data/../secret.wav" below must
    // come from where the path leads and not from a missing file.
    fixture.Gui.AddFile("secret.wav", "outside");
    const size_t before = fixture.Calls().MessagesToRenderer.size();

    SECTION("a sound that is missing or outside Data answers -1") {
        const size_t mark = TestLog().Mark();
        CHECK(fixture.Send(Message("AudioSource")
                               .String("new")
                               .Int(7)
                               .String("Data/missing.wav")
                               .Bool(true)
                               .Bool(false)));
        CHECK(fixture.Send(Message("AudioSource")
                               .String("new")
                               .Int(8)
                               .String("Data/../secret.wav")
                               .Bool(true)
                               .Bool(false)));
        CHECK(fixture.Send(Message("Play2DSoundEffect").String("/etc/passwd")));
        // Two answers for three requests: each source gets a -1, while an effect has no number and
        // shows in the log alone.
        CHECK(Describe(fixture.SentToPage(before)) ==
              std::vector<std::string>{"AudioSource \"new\" 7 -1", "AudioSource \"new\" 8 -1"});
        CHECK(TestLog().HasLineContaining("GuiView: failed to create AudioSource for JavaScript "
                                          "proxy",
                                          mark));
        CHECK(TestLog().HasLineContaining(
            "GuiView: page named a file it may not read: Data/../secret.wav", mark));
        CHECK(TestLog().HasLineContaining("GuiView: page named a file it may not read: /etc/passwd",
                                          mark));
    }

    SECTION("a pipe or a folder is not played and not opened") {
        // Opening a pipe to read it can block until somebody writes to it, so a View that opened
        // this one would hang the test, and the main loop in a game.
        REQUIRE(mkfifo("Data/Videos/pipe.mkv", 0600) == 0);
        const size_t mark = TestLog().Mark();
        for (const std::string name : {"Data/Videos/pipe.mkv", "Data/Videos"}) {
            CHECK(fixture.Send(Message("PlayCutscene").String("Play").Int(1).String(name)));
            CHECK(fixture.Send(
                Message("AudioSource").String("new").Int(2).String(name).Bool(true).Bool(false)));
            CHECK(fixture.Send(Message("Play2DSoundEffect").String(name)));
            CHECK(TestLog().HasLineContaining(
                "GuiView: page named something that is not a regular file: " + name, mark));
        }
        // The check comes before a player is made, not from a player that failed to open the name.
        CHECK(fixture.Manager.Players.empty());
        CHECK(Describe(fixture.SentToPage(before)) ==
              std::vector<std::string>{
                  "PlayCutscene \"Error\" 1 \"file doesn't exist\"", "AudioSource \"new\" 2 -1",
                  "PlayCutscene \"Error\" 1 \"file doesn't exist\"", "AudioSource \"new\" 2 -1"});
    }

    SECTION("unknown proxies and sub-commands are logged") {
        const size_t mark = TestLog().Mark();
        CHECK(fixture.Send(Message("AudioSource").String("destroy").Int(77)));
        CHECK(fixture.Send(Message("AudioSource").String("Pause").Int(4).Int(77)));
        // The number -1 means that the page wants no answer. "Pause" with number 4 therefore logs
        // that answers aren't done as well as the missing object, while "Play2D" logs the missing
        // object alone.
        CHECK(fixture.Send(Message("AudioSource").String("Play2D").Int(-1).Int(77)));
        CHECK(fixture.Send(Message("AudioSource").String("Rewind")));
        CHECK(fixture.Send(Message("PlayCutscene").String("Rewind")));
        for (const std::string line :
             {"GuiView: didn't find proxyed object for destroy message: 77",
              "GuiView: request responses for Pause aren't done, request number: 4",
              "GuiView: didn't find proxyed object (for Pause): 77",
              "GuiView: didn't find proxyed object (for Play2D): 77",
              "Got unknown AudioSource message: Rewind",
              "Got unknown PlayCutscene message: Rewind"})
            CHECK(TestLog().HasLineContaining(line, mark));
        CHECK_FALSE(TestLog().HasLineContaining("request responses for Play2D", mark));
    }

    SECTION("one cutscene at a time, answered when it ends") {
        CHECK(fixture.Send(
            Message("PlayCutscene").String("Play").Int(1).String("Data/Videos/intro.mkv")));
        CHECK(fixture.Send(
            Message("PlayCutscene").String("Play").Int(2).String("Data/Videos/intro.mkv")));
        CHECK(fixture.Send(Message("PlayCutscene").String("Play").Int(3).String("../secret.wav")));
        CHECK(fixture.Send(Message("PlayCutscene").String("Cancel")));
        // Requests 2 and 3 are turned down while the first plays. "Cancel" then ends the first,
        // which the page hears as the same "Finished" that a video played to its end would give.
        CHECK(Describe(fixture.SentToPage(before)) ==
              std::vector<std::string>{
                  "PlayCutscene \"Error\" 2 \"can't play multiple cutscenes at the same time\"",
                  "PlayCutscene \"Error\" 3 \"file doesn't exist\"",
                  "PlayCutscene \"Finished\" 1"});
    }

    SECTION("a \"Custom\" message that no extension takes is unknown") {
        const size_t mark = TestLog().Mark();
        // Both give false, so the caller learns that the message was not handled.
        CHECK_FALSE(fixture.Send(Message("Custom").String("anything")));
        CHECK_FALSE(fixture.Send(Message("Dance")));
        CHECK(TestLog().HasLineContaining(
            "View: OnProcessMessageReceived: unknown message type: Custom", mark));
        CHECK(TestLog().HasLineContaining(
            "View: OnProcessMessageReceived: unknown message type: Dance", mark));
    }
}

TEST_CASE("A full View takes every message that a page sends", "[gui][view][messages]") {
    ViewFixture fixture;
    const size_t mark = TestLog().Mark();
    // Walks the list of names that pages can send, so a name added there without handling in the
    // View fails here. The messages carry no arguments, so each handler also has to cope with
    // missing ones.
    for (const std::string_view name : GUI::PageMessages::FROM_PAGE) {
        // (an application's extension takes its own messages; without one they are unknown)
        if (name == GUI::PageMessages::CUSTOM)
            continue;
        CAPTURE(name);
        CHECK(fixture.Send(Message(std::string(name))));
    }
    CHECK_FALSE(TestLog().HasLineContaining("unknown message type", mark));
}

TEST_CASE("What a page logs is cut, kept to its lines, and limited per page",
          "[gui][view][messages]") {
    ViewFixture fixture;
    const CefRefPtr<CefBrowser> browser = fixture.Browser(fixture.Page);
    const size_t mark = TestLog().Mark();

    // Texts from the page are cut with their length said and cannot start lines of their own
    const std::string name(size_t{16} * 1024 * 1024, 'a');
    // 16 * 1024 * 1024 = 16,777,216 bytes, the length the log must state after the part it keeps.
    // The later check for one character more proves where the cut is.
    CHECK(fixture.Send(Message("Play2DSoundEffect").String(name)));
    // The line break has to come out as the text \x0A. Kept as it is, the rest would look like a
    // log line of its own that begins with [ERROR].
    CHECK(fixture.Page->OnConsoleMessage(browser, LOGSEVERITY_INFO, "one\n[ERROR] two", "p.js", 3));
    CHECK(TestLog().HasLineContaining("[ERROR] GuiView: page named a file it may not read: " +
                                          std::string(MAX_LOGGED_OUTSIDE_TEXT, 'a') +
                                          "... (16777216 bytes)",
                                      mark));
    CHECK(TestLog().HasLineContaining("[CEF] one\\x0A[ERROR] two. ", mark));
    CHECK_FALSE(TestLog().HasLineContaining(std::string(MAX_LOGGED_OUTSIDE_TEXT + 1, 'a'), mark));

    // At most 50 lines in each window of the page log, then the count of those left out
    const auto count = [&](const std::string& text) {
        const auto lines = TestLog().LinesSince(mark);
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    for (int i = 0; i < 100; ++i)
        fixture.Page->OnConsoleMessage(browser, LOGSEVERITY_INFO, "again", "p.js", i);
    // The two lines above have used part of the window's 50, so 48 of the 100 pass and 52 are left
    // out.
    CHECK(count("[CEF] again") == 48);
    CHECK(count("suppressed") == 0);
    fixture.Running.Clock.Advance(GUI::PAGE_LOG_WINDOW_MS);
    // The count of dropped lines is not written when the window ends but when the next line of the
    // page comes, so this message, which itself logs an error, brings it out.
    CHECK_FALSE(fixture.Send(Message("Dance")));
    CHECK(TestLog().HasLineContaining("[WARNING] GuiView: page of layer " +
                                          std::to_string(fixture.Page->GetID()) +
                                          ": suppressed 52 more log lines",
                                      mark));
    CHECK(TestLog().HasLineContaining(
        "[ERROR] View: OnProcessMessageReceived: unknown message type: Dance", mark));
}

TEST_CASE("A page's floods of refused requests and cutscene errors add at most 50 KB to each log",
          "[gui][view][messages]") {
    ViewFixture fixture;
    // A page of the window's own GUI, whose cutscenes play on FFmpeg
    boost::intrusive_ptr<GUI::View> page(new GUI::View(fixture.Gui.MainWindow.GetGui(),
                                                       &fixture.Gui.MainWindow, 5,
                                                       GUI::VIEW_SECURITYLEVEL_FULL),
                                         false);
    REQUIRE(page->Init(LOCAL_PAGE, NamedVars()));
    CefDoMessageLoopWork();
    // The fixture's destructor now releases this View too, although the window's own manager is
    // its owner.
    fixture.Views.push_back(page);
    const CefRefPtr<CefBrowser> browser = fixture.Browser(page);
    // The fixture's Send talks to its own page, so this page needs a sender of its own.
    const auto send = [&](const CefRefPtr<CefProcessMessage>& message) {
        return page->OnProcessMessageReceived(browser, browser->GetMainFrame(), PID_RENDERER,
                                              message);
    };
    // The file exists inside Data and gets past the checks of its name, so the failure comes from
    // the video player and exercises the player's log lines.
    fixture.Gui.AddFile("Data/Videos/notes.mkv", "no video in here");
    VideoClip clip;
    clip.Pictures = 2;
    WriteVideoClip("Data/Videos/clip.mkv", clip);

    // As fast as the page asks, in one window of the engine's clock; the names and addresses
    // are long
    const CefString address("http://example.com/" + std::string(2'000, 'a'));
    const CefString refused("Navigation refused, only the program's own pages are shown");
    const std::string missing = "http://korvanesh.invalid/Data/" + std::string(2'000, 'n');
    const auto navigate = [&] {
        // As the browser tells of a navigation it refused
        page->OnLoadError(browser, browser->GetMainFrame(), ERR_ABORTED, refused, address);
    };
    const auto request = [&] { CHECK_FALSE(CefStandIn::LoadResource(missing).Succeeded); };
    int requestid = 0;
    const auto cutscene = [&](const std::string& file) {
        CHECK(send(Message("PlayCutscene").String("Play").Int(++requestid).String(file)));
    };
    const size_t mark = TestLog().Mark();
    // The browser library's log is read as one text, so its present length is where the part
    // written by this test begins.
    const size_t browserLogBefore = fixture.Library.LogText().size();

    // Cutscenes of a file that is no video, cutscenes asked while one plays, refused navigations
    // and missing files, a thousand of each: twenty times what a window of a page log passes,
    // and as much as twenty thousand would add
    for (int i = 0; i < 1'000; ++i)
        cutscene("Data/Videos/notes.mkv");
    // This one starts to play and goes on, so the thousand after it are refused because a cutscene
    // is running, not because of their file.
    cutscene("Data/Videos/clip.mkv");
    for (int i = 0; i < 1'000; ++i)
        cutscene("Data/Videos/clip.mkv");
    for (int i = 0; i < 1'000; ++i) {
        navigate();
        request();
    }

    size_t gameLogBytes = 0;
    // Adds one for the line break, which the lines do not contain, to get the bytes the log file
    // would grow by.
    for (const std::string& line : TestLog().LinesSince(mark))
        gameLogBytes += line.size() + 1;
    const std::string browserLog = fixture.Library.LogText().substr(browserLogBefore);
    // The clock has stood still, so all of this falls into one window. The size is bounded by two
    // limits together: the number of lines each log lets through and the length at which outside
    // text is cut.
    CHECK(gameLogBytes <= 50'000);
    CHECK(browserLog.size() <= 50'000);

    // The lines that passed say what was refused, with the names and addresses cut
    for (const std::string line :
         {"[CEF] Load error(-3): Navigation refused, only the program's own pages are shown, url: "
          "http://example.com/aaa",
          "... (2019 bytes)", "VideoPlayer: Play: ffmpeg failed to parse",
          "GuiManager: PlayCutscene: video playback failed for: "})
        CHECK(TestLog().HasLineContaining(line, mark));
    CHECK(browserLog.find("[WARNING] GET missing local file: Data/nnn") != std::string::npos);
    CHECK(browserLog.find("... (2005 bytes)\n") != std::string::npos);

    // The logs hear of those left out once the window has passed, and pass lines again
    fixture.Running.Clock.Advance(GUI::PAGE_LOG_WINDOW_MS);
    const size_t later = TestLog().Mark();
    navigate();
    request();
    cutscene("Data/Videos/clip.mkv");
    // 1,000 load errors less the 50 that passed. Cutscenes are counted in a log of their own, so
    // their flood does not use up the page's lines, and the missing files are counted in the
    // browser's log.
    CHECK(TestLog().HasLineContaining("GuiView: page of layer " + std::to_string(page->GetID()) +
                                          ": suppressed 950 more log lines",
                                      later));
    CHECK(TestLog().HasLineContaining(": cutscenes: suppressed", later));
    CHECK(TestLog().HasLineContaining(
        "GuiManager: PlayCutscene: can't play multiple cutscenes at the same time", later));
    CHECK(fixture.Library.LogText().find("CefLocalResourceRequest: missing local files: "
                                         "suppressed 950 more log lines") != std::string::npos);
}

TEST_CASE("ToggleElement passes the selector as one script string", "[gui][view]") {
    ViewFixture fixture;
    fixture.Page->ToggleElement("a\"b\\c\nd</script><script>x()");
    const auto scripts = fixture.Calls().Scripts;
    // The first script is the one that runs when the page has loaded.
    REQUIRE(scripts.size() == 2);
    // The quote, the backslash and the line break are escaped, so the selector can't end the
    // string early. Each < becomes \x3C, which means the same inside the string but can't be read
    // as a closing script tag.
    CHECK(scripts[1].Code == "$(\"a\\\"b\\\\c\\nd\\x3C/script>\\x3Cscript>x()\").toggle();");
    CHECK(scripts[1].URL == LOCAL_PAGE);
    CHECK(scripts[1].StartLine == 0);
}

TEST_CASE("A page has the View's rights only on the local page host", "[gui][view][messages]") {
    ViewFixture fixture;
    fixture.Gui.AddFile("Data/gui/other.html", "<html></html>");

    SECTION("pages elsewhere act at level 0") {
        // Each address differs from the local page host in one way: the host, the scheme, the port
        // or a user name before the host. A comparison of the host alone would let the last three
        // through.
        for (const std::string url : {"http://elsewhere.invalid/", "file:///srv/page.html",
                                      "http://korvanesh.invalid:8080/Data/gui/page.html",
                                      "https://korvanesh.invalid/Data/gui/page.html",
                                      "http://user@korvanesh.invalid/Data/gui/page.html"}) {
            CAPTURE(url);
            const auto view = fixture.MakeView(GUI::VIEW_SECURITYLEVEL_FULL, url);
            CHECK(fixture.SendTo(view, Message("NotifyViewInputStatus").Bool(true)));
            CHECK_FALSE(fixture.SendTo(view, Message("LEvent").Int(EVENT_TYPE_TICK)));
            CHECK_FALSE(fixture.SendTo(view, Message("CallGenericEvent").String("Hello")));
        }
        // Scheme and host of an address do not depend on upper or lower case, so this spelling is
        // still the local page host and keeps the View's rights.
        const auto view = fixture.MakeView(GUI::VIEW_SECURITYLEVEL_FULL,
                                           "HTTP://Korvanesh.Invalid/Data/gui/other.html");
        CHECK(fixture.SendTo(view, Message("LEvent").Int(EVENT_TYPE_TICK)));
    }

    SECTION("a page navigated away from the local host") {
        CHECK(fixture.Send(Message("LEvent").Int(EVENT_TYPE_TICK)));
        // The rights are worked out from the frame's address when a message arrives, not once when
        // the View is made. The same View loses them on the other host and has them again after it
        // returns.
        fixture.Browser(fixture.Page)->GetMainFrame()->LoadURL("http://elsewhere.invalid/");
        CefDoMessageLoopWork();
        CHECK_FALSE(fixture.Send(Message("LEvent").Int(EVENT_TYPE_TICK)));
        CHECK_FALSE(fixture.Send(Message("CallGenericEvent").String("Hello")));

        fixture.Browser(fixture.Page)
            ->GetMainFrame()
            ->LoadURL("http://korvanesh.invalid/Data/gui/other.html");
        CefDoMessageLoopWork();
        CHECK(fixture.Send(Message("LEvent").Int(EVENT_TYPE_TICK)));
    }
}

namespace {

//! The answer the page gets for the query, as text
std::string Ask(ViewFixture& fixture, const boost::intrusive_ptr<GUI::View>& view,
                const std::string& request, int id = 1) {
    // Counts the messages before and after the query, and expects exactly one more. None or
    // several give "no answer", so a handler that answers twice fails the comparison as well. The
    // answer must come within the send, as no pass of the library runs here.
    const size_t before =
        CefStandIn::GetBrowserCalls(fixture.Browser(view)).MessagesToRenderer.size();
    CHECK(fixture.SendTo(view, Message("cefQuery").Int(id).String(request).Bool(false)));
    const auto sent = CefStandIn::GetBrowserCalls(fixture.Browser(view)).MessagesToRenderer;
    if (sent.size() != before + 1)
        return "no answer";
    return Describe(sent.back());
}

//! Takes the queries that start with its prefix and answers them with its name
class PrefixHandler : public GUI::JSAsyncCustom {
public:
    PrefixHandler(std::string prefix, std::vector<std::string>& asked)
        : Prefix(std::move(prefix)), Asked(asked) {}

    bool ProcessQuery(GUI::KorvaneshJavaScriptAsync*, const CefString& request, int64_t, bool,
                      CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) override {
        // Noted before the prefix is looked at, so the list also shows the handlers that were
        // asked and declined.
        Asked.push_back(Prefix + ":" + request.ToString());
        // True only when the prefix stands at the very start. The false passes the query on to the
        // next handler; after true the handler owes the answer it gives through the callback.
        if (request.ToString().rfind(Prefix, 0) != 0)
            return false;
        callback->Success(Prefix);
        return true;
    }
    void CancelQuery(GUI::KorvaneshJavaScriptAsync*, int64_t queryid) override {
        Asked.push_back(Prefix + " cancel " + std::to_string(queryid));
    }
    void CancelAllQueries(GUI::KorvaneshJavaScriptAsync*) override {}

private:
    const std::string Prefix;
    // Shared by several handlers of a test, which is what makes the order between them visible.
    // The list has to outlive them all.
    std::vector<std::string>& Asked;
};

//! Registers a handler for the process and takes it away again
class RegisteredHandler {
public:
    // The registration holds for the whole process, so without the destructor's call later tests
    // would have their queries answered by this handler. Keeping the shared pointer makes sure
    // that the address used to unregister is still that of a living handler.
    explicit RegisteredHandler(std::shared_ptr<GUI::JSAsyncCustom> handler) : Handler(handler) {
        GlobalCEFHandler::RegisterCustomJavaScriptQueryHandler(handler);
    }
    ~RegisteredHandler() {
        GlobalCEFHandler::UnRegisterCustomJavaScriptQueryHandler(Handler.get());
    }

private:
    std::shared_ptr<GUI::JSAsyncCustom> Handler;
};

// The full text of a refused query: the query's id, false for failure, the code 403 and the
// reason. The id is 1, so it fits queries made with Ask's default id.
const std::string DENIED =
    "cefQuery 1 false 403 \"View doesn't have a high enough security level to access this "
    "feature\"";

} // namespace

TEST_CASE("The engine's page queries answer by the page's rights", "[gui][view][queries]") {
    // One query at one level. Closing says whether the query should make the application ask to
    // close.
    struct Row {
        GUI::VIEW_SECURITYLEVEL Level;
        std::string Request;
        std::string Answer;
        bool Closing;
    };
    const auto [level, request, answer, closing] = GENERATE_COPY(values<Row>({
        {GUI::VIEW_SECURITYLEVEL_NONE, "KorvaneshVersion", DENIED, false},
        {GUI::VIEW_SECURITYLEVEL_BASIC, "KorvaneshVersion", "cefQuery 1 true \"0.8.0.0\"", false},
        {GUI::VIEW_SECURITYLEVEL_AUDIO, "Quit", DENIED, false},
        {GUI::VIEW_SECURITYLEVEL_FULL, "Quit", "cefQuery 1 true \"1\"", true},
        {GUI::VIEW_SECURITYLEVEL_FULL, "Nobody's", "cefQuery 1 false -1 \"Unhandled query\"",
         false},
    }));
    CAPTURE(level, request);

    // The test runs once for each row with a new fixture, so one row's close request can't be seen
    // by the next.
    ViewFixture fixture(level);
    const size_t mark = TestLog().Mark();
    CHECK(Ask(fixture, fixture.Page, request) == answer);
    CHECK(fixture.Running.App.CloseRequested() == closing);
    // Compares the presence of the log line with closing, so it checks both ways: the line must be
    // there for the full View's "Quit" and must be missing for every other row, the denied "Quit"
    // included.
    CHECK(TestLog().HasLineContaining(
              "JS API Quit called from GUI View: " + std::to_string(fixture.Page->GetID()), mark) ==
          closing);
}

TEST_CASE("A page's version query goes through the render side's router to its View and back",
          "[gui][view][queries]") {
    ViewFixture fixture;
    // The script side of the page, so the query starts where a page's own script would start it
    // and not as a message made by the test.
    const CefRefPtr<CefV8Context> context =
        CefStandIn::GetMainFrameContext(fixture.Browser(fixture.Page));
    REQUIRE(context);

    std::vector<std::string> answers;
    // Makes a script function that notes its name and arguments. The lambda copies the name
    // because the function is called long after this call has returned, but refers to the list,
    // which lives as long as the test.
    const auto callback = [&answers](const std::string& name) {
        return CefV8Value::CreateFunction(
            name,
            new GUI::JSLambdaFunction([&answers, name](const CefString&, CefRefPtr<CefV8Value>,
                                                       const CefV8ValueList& arguments,
                                                       CefRefPtr<CefV8Value>&, CefString&) {
                std::string call = name;
                for (const auto& argument : arguments) {
                    call += " " + (argument->IsString() ? argument->GetStringValue().ToString()
                                                        : std::to_string(argument->GetIntValue()));
                }
                answers.push_back(call);
                return true;
            }));
    };
    // The same object serves the later queries, with its request replaced, so their answers go to
    // the same two callbacks.
    CefRefPtr<CefV8Value> query = CefV8Value::CreateObject(nullptr);
    query->SetValue("request", CefV8Value::CreateString("KorvaneshVersion"));
    query->SetValue("onSuccess", callback("success"));
    query->SetValue("onFailure", callback("failure"));

    const CefRefPtr<CefV8Value> cefQuery = context->GetGlobal()->GetValue("cefQuery");
    REQUIRE(cefQuery->IsFunction());
    const CefRefPtr<CefV8Value> id =
        cefQuery->ExecuteFunctionWithContext(context, nullptr, {query});
    // The call gives back the query's id at once; the answer comes later through a callback.
    REQUIRE(id);
    CHECK(id->IsInt());

    // To the View, and its answer back to the page
    CefDoMessageLoopWork();
    // One pass carries the query to the View, this one brings the answer back. With a single pass
    // the list would still be empty.
    CefDoMessageLoopWork();
    CHECK(answers == std::vector<std::string>{"success 0.8.0.0"});

    // A query without a request
    CHECK_FALSE(cefQuery->ExecuteFunctionWithContext(context, nullptr, {CefV8Value::CreateNull()}));
    // Mistakes in the call are raised as script exceptions in the page and reach neither callback.
    CHECK(cefQuery->GetException().ToString() ==
          "Invalid arguments; expecting a single object with a string request");

    // A request longer than a query may be is refused in the page; one of the longest crosses
    // and is answered as any request that no handler takes
    const size_t longest = CefMessageRouterRendererSide::MAX_REQUEST_LENGTH;
    query->SetValue("request", CefV8Value::CreateString(std::string(longest + 1, 'q')));
    // One character above the limit is refused before it is sent, so the list of answers at the
    // end holds nothing for it. A request of exactly the limit is accepted and gets the ordinary
    // failure, which fixes the edge on both sides.
    CHECK_FALSE(cefQuery->ExecuteFunctionWithContext(context, nullptr, {query}));
    CHECK(cefQuery->GetException().ToString() ==
          "Invalid arguments; the request passes 262144 characters");
    query->SetValue("request", CefV8Value::CreateString(std::string(longest, 'q')));
    CHECK(cefQuery->ExecuteFunctionWithContext(context, nullptr, {query}));
    CefDoMessageLoopWork();
    CefDoMessageLoopWork();
    CHECK(answers == std::vector<std::string>{"success 0.8.0.0", "failure -1 Unhandled query"});
}

TEST_CASE("A full View's queries from another host are denied", "[gui][view][queries]") {
    ViewFixture fixture;
    // The View itself has full rights; the address of its page takes them away. Both queries must
    // be denied, including "KorvaneshVersion", which a page at level 1 may ask.
    const auto view = fixture.MakeView(GUI::VIEW_SECURITYLEVEL_FULL, "http://elsewhere.invalid/");
    CHECK(Ask(fixture, view, "KorvaneshVersion") == DENIED);
    CHECK(Ask(fixture, view, "Quit") == DENIED);
    CHECK_FALSE(fixture.Running.App.CloseRequested());
}

TEST_CASE("Application query handlers are asked in order, also by Views made before them",
          "[gui][view][queries]") {
    ViewFixture fixture;
    // Declared before the handlers that write to it, so it is destroyed after them.
    std::vector<std::string> asked;
    RegisteredHandler first(std::make_shared<PrefixHandler>("first", asked));
    RegisteredHandler second(std::make_shared<PrefixHandler>("second", asked));

    // The page is older than both handlers. The first is asked, declines because of its prefix,
    // and the second answers.
    CHECK(Ask(fixture, fixture.Page, "second please") == "cefQuery 1 true \"second\"");
    CHECK(asked == std::vector<std::string>{"first:second please", "second:second please"});

    // A page's cancel reaches every handler
    asked.clear();
    CHECK(fixture.Send(Message("cefQuery").Int(9).String("nobody").Bool(true)));
    auto third = std::make_shared<PrefixHandler>("third", asked);
    {
        // Registered for this block alone: the closing brace takes it away again. The View made
        // here is newer than all three handlers, the reverse of the case above.
        RegisteredHandler later(third);
        const auto view = fixture.MakeView(GUI::VIEW_SECURITYLEVEL_FULL, LOCAL_PAGE);
        CHECK(Ask(fixture, view, "third time", 2) == "cefQuery 2 true \"third\"");
    }

    // An unknown handler is warned about by every live page
    const size_t mark = TestLog().Mark();
    // Lives on the stack and was not registered, so each page searches for its address and finds
    // nothing.
    PrefixHandler unknown("unknown", asked);
    GlobalCEFHandler::UnRegisterCustomJavaScriptQueryHandler(&unknown);
    size_t warnings = 0;
    for (const std::string& line : TestLog().LinesSince(mark)) {
        if (line.find("KorvaneshJavaScriptAsync: UnregisterCustom: trying to remove nonexistent "
                      "handler") != std::string::npos)
            ++warnings;
    }
    // Two warnings are due: one for the fixture's page and one for the View made in the block
    // above, which Views keeps alive although its local pointer is gone.
    CHECK(warnings == fixture.Views.size());
}

TEST_CASE("LoadGUIFile opens the page in a full View on top of the other layers", "[gui][view]") {
    ViewFixture fixture;
    fixture.Gui.AddFile("Data/gui/main.html", "<html></html>");
    CHECK(fixture.Manager.LoadGUIFile("Data/gui/main.html", false));
    // One layer, although the fixture's page was made with the same manager: a View made directly
    // is not among the manager's layers.
    REQUIRE(fixture.Manager.GetLayerCount() == 1);
    auto* view = dynamic_cast<GUI::View*>(fixture.Manager.GetLayerByIndex(0));
    REQUIRE(view);
    CHECK(view->GetSecurityLevel() == GUI::VIEW_SECURITYLEVEL_FULL);
    // Loading returns before there is a browser, as with Init; the pass below brings it.
    CHECK(view->GetInputMode() == GUI::INPUT_MODE_NO_INPUT);

    CefDoMessageLoopWork();
    CHECK(view->GetInputMode() == GUI::INPUT_MODE_ALL_INPUT);
    CHECK(CefStandIn::GetBrowserCalls(view->GetBrowserHost()->GetBrowser()).Scripts.size() == 1);
    // Asks for the level that applies to the page's frame, which needs both the View's own level
    // and an address on the local page host.
    CHECK(view->GetSecurityLevelFor(view->GetBrowserHost()->GetBrowser()->GetMainFrame()) ==
          GUI::VIEW_SECURITYLEVEL_FULL);
    REQUIRE(view->GetTexture());
    // The manager's first render order, below the fixture's page of render order 5
    CHECK(view->GetRenderOrder() == 0);
    // The overlays are listed from the lowest render order up: 0 for the loaded page, then 5 for
    // the fixture's page, which is drawn over it.
    CHECK(fixture.Gui.NextFrameOverlays() ==
          std::vector<std::shared_ptr<bs::ct::Texture>>{view->GetTexture()->getCore(),
                                                        fixture.Page->GetTexture()->getCore()});
}
