/*
 * Tests how the GUI manager routes input, orders overlays, loads pages, plays cutscenes, ticks its
 * layers and handles the mouse. Some tests set up a TestGuiManager of their own with Init and
 * Release, and others use the one that the fixture's window owns. The result of a cutscene arrives
 * through callbacks into a CutsceneAnswers. A cutscene that has ended is freed by a queued task,
 * so a test has to run ProcessInvokes before it can see the player destroyed. Cases that end the
 * process, or need SDL's video driver unchosen, run in a child process.
 */
#include "GUI/GuiManager.h"

#include "Application/Engine.h"
#include "GUI/GuiLayer.h"
#include "Support/ChildProcess.h"
#include "Support/EventEngine.h"
#include "Support/GuiFixture.h"
#include "Support/TestLog.h"
#include "Support/VideoClip.h"

#include "bsf/Importer.h"

#include <SDL.h>
#include <catch2/catch.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! A layer whose mode and page flags a test sets
class ModeLayer : public GUI::Layer {
public:
    // Sets the base's page flags directly, so no page has to be loaded to get a focused or
    // scrollable layer.
    ModeLayer(GUI::GuiManager* owner, Window* window, int mode, bool inputfocused, bool scrollable)
        : Layer(owner, window, 0), Mode(mode) {
        PageInputFocused = inputfocused;
        PageElementScrollable = scrollable;
    }

    // The cast lets through numbers that are no named mode, such as the 7 used below to reach the
    // manager's handling of unknown modes.
    GUI::INPUT_MODE GetInputMode() const override { return static_cast<GUI::INPUT_MODE>(Mode); }

private:
    const int Mode;
};

// The defaults keep the tables short: {PAGE} is a page layer with neither an input in focus nor a
// scrollable element.
struct LayerSetup {
    int Mode;
    bool InputFocused = false;
    bool Scrollable = false;
};

//! The layer index that each event type goes to, -1 for none: keyboard, scroll, pointer
std::vector<int> RoutedIndices(TestGuiManager& manager) {
    std::vector<int> result;
    for (const GUI::INPUT_EVENT_TYPE type :
         {GUI::INPUT_EVENT_TYPE_KEYBOARD, GUI::INPUT_EVENT_TYPE_SCROLL,
          GUI::INPUT_EVENT_TYPE_POINTER}) {
        const GUI::Layer* target = manager.GetTargetLayerForInput(type, 10, 10);
        // A null target matches no layer and so stays -1.
        int index = -1;
        for (size_t i = 0; i < manager.GetLayerCount(); ++i) {
            if (manager.GetLayerByIndex(i) == target)
                index = static_cast<int>(i);
        }
        result.push_back(index);
    }
    return result;
}

// Appends in list order, so a position in the list is also the index that RoutedIndices reports.
// The false hands the first reference over, which leaves the manager as the owner of the layers.
void AddLayers(TestGuiManager& manager, Window& window, const std::vector<LayerSetup>& layers) {
    for (const LayerSetup& setup : layers) {
        manager._AppendLayer(boost::intrusive_ptr<GUI::Layer>(
            new ModeLayer(&manager, &window, setup.Mode, setup.InputFocused, setup.Scrollable),
            false));
    }
}

constexpr int ALL = GUI::INPUT_MODE_ALL_INPUT;
constexpr int PAGE = GUI::INPUT_MODE_PAGE_REQUESTED;
constexpr int NONE = GUI::INPUT_MODE_NO_INPUT;

//! An engine that is never started, for its invoke queue
class InvokeEngine : public Engine {
public:
    // The using declaration below makes ProcessInvokes public here, so a test can run the queued
    // tasks at a moment it chooses.
    InvokeEngine() : Engine(nullptr) {}
    using Engine::ProcessInvokes;
};

//! An engine that is never started, with the event handler that times videos and the invoke
//! queue that frees cutscenes
class CutsceneEngine : public EventEngine {
public:
    using Engine::ProcessInvokes;

    void FrameBegins() {
        Events.CallEvent(new Event(EVENT_TYPE_FRAME_BEGIN, new IntegerEventData(0)));
    }
};

//! What a cutscene's page heard
struct CutsceneAnswers {
    int Ended = 0;
    std::vector<std::string> Errors;

    // The functions capture this, so the object must stay where it is and outlive the cutscene. A
    // copy would not receive the answers.
    std::function<void()> OnEnded() {
        return [this] { ++Ended; };
    }
    std::function<void(const std::string&)> OnError() {
        return [this](const std::string& error) { Errors.push_back(error); };
    }
};

//! A window with a cutscene-playing manager, a clip file and the engine's invoke queue
class CutsceneFixture : public GuiFixture {
public:
    CutsceneFixture() {
        // The file just has to exist, because PlayCutscene turns down a missing one. Its text is
        // never decoded, as this manager uses test players.
        AddFile(Clip, "a clip");
        REQUIRE(Manager.Init(&Renderer, &MainWindow));
    }
    // Runs before the members and the base fixture are destroyed, so the window and the renderer
    // still exist. One test has released the manager itself by then, so Release has to bear a
    // second call.
    ~CutsceneFixture() { Manager.Release(); }

    void Play(CutsceneAnswers& answers) {
        Manager.PlayCutscene(Clip, answers.OnEnded(), answers.OnError());
    }

    const std::string Clip = "Data/Videos/intro.mkv";
    // Declared before Manager and therefore destroyed after it, so the queue outlives the manager.
    InvokeEngine Invokes;
    TestGuiManager Manager;
};

} // namespace

// In these rows the first layer that takes all input gets everything, even with focused pages
// below and above it. Without one, the keyboard goes to a page with a focused input, scrolling to
// a page with a scrollable element, and the pointer to the first page layer. For example {{PAGE},
// {PAGE, true}} gives {1, -1, 0}: layer 1 has the focus, no layer scrolls, and layer 0 is the
// first page.
TEST_CASE("The GUI manager routes each kind of input to one layer", "[gui][input]") {
    // Indices for keyboard, scroll and pointer events, -1 for none
    const auto [layers, expected] = GENERATE(table<std::vector<LayerSetup>, std::vector<int>>({
        {{}, {-1, -1, -1}},
        {{{PAGE, true, true}, {ALL}}, {1, 1, 1}},
        {{{PAGE}, {PAGE, true}}, {1, -1, 0}},
        {{{PAGE}, {PAGE, false, true}}, {-1, 1, 0}},
        {{{ALL}, {ALL}}, {0, 0, 0}},
        {{{NONE}, {PAGE, true}}, {1, -1, 1}},
        {{{NONE}}, {-1, -1, -1}},
        {{{PAGE, true}, {NONE}, {ALL}, {PAGE, true, true}}, {2, 2, 2}},
        // A mode it does not know is skipped once a layer is chosen
        {{{ALL}, {7}}, {0, 0, 0}},
    }));

    GuiFixture fixture;
    TestGuiManager manager;
    REQUIRE(manager.Init(&fixture.Renderer, &fixture.MainWindow));
    AddLayers(manager, fixture.MainWindow, layers);

    CHECK(RoutedIndices(manager) == expected);
    CHECK(manager.GetLayerCount() == layers.size());
    // One past the last index must give null, which for the empty row is index 0.
    CHECK(manager.GetLayerByIndex(layers.size()) == nullptr);
    // The layers were built with plain pointers to this manager and window, so they are let go
    // while both still exist.
    manager.Release();
}

TEST_CASE("The GUI manager ends the process at an input mode it does not know", "[gui][fatal]") {
    const ChildResult result = RunInChildProcess([] {
        GuiFixture fixture;
        TestGuiManager manager;
        REQUIRE(manager.Init(&fixture.Renderer, &fixture.MainWindow));
        // The first layer takes no input, so nothing is chosen when the search reaches mode 7.
        // That is the difference from the {ALL}, {7} row above, where the unknown mode is skipped.
        AddLayers(manager, fixture.MainWindow, {{NONE}, {7}});
        manager.GetTargetLayerForInput(GUI::INPUT_EVENT_TYPE_POINTER, 0, 0);
    });
    CHECK(result.Signalled);
    CHECK(result.Output.find("Some input mode is not handled, at: Engine/GUI/GuiManager.cpp(") !=
          std::string::npos);
}

TEST_CASE("The GUI manager shows the layers' textures in render order", "[gui][overlay]") {
    GuiFixture fixture;
    GUI::GuiManager& manager = *fixture.MainWindow.GetGui();
    std::vector<bs::HTexture> textures;
    // Three textures are for the first three layers. The fourth replaces one of them later.
    for (int i = 0; i < 4; ++i)
        textures.push_back(bs::Texture::create(bs::PixelData(1, 1)));
    const auto core = [&](int i) { return textures[i]->getCore(); };
    using Overlays = std::vector<std::shared_ptr<bs::ct::Texture>>;

    // Announced as 2, 0, 1, so the expected 0, 1, 2 can come only from sorting by render order and
    // not from the order of the calls.
    manager.NotifyAboutLayer(2, textures[2]);
    manager.NotifyAboutLayer(0, textures[0]);
    manager.NotifyAboutLayer(1, textures[1]);
    CHECK(fixture.NextFrameOverlays() == Overlays{core(0), core(1), core(2)});

    // An empty handle takes the layer's overlay away.
    manager.NotifyAboutLayer(1, bs::HTexture());
    CHECK(fixture.NextFrameOverlays() == Overlays{core(0), core(2)});

    // Order 1 returns with another texture and must land between 0 and 2 again, not at the end.
    manager.NotifyAboutLayer(1, textures[3]);
    CHECK(fixture.NextFrameOverlays() == Overlays{core(0), core(3), core(2)});

    // Layers that never showed anything, as those of cutscenes a page asks for that cannot
    // play, leave the renderer and the log as they were, however many there are
    const size_t before = TestLog().Mark();
    // Covers the 2,000 orders from 3 to 2,002, none of which has shown a texture.
    for (int order = 3; order < 2'003; ++order)
        manager.NotifyAboutLayer(order, bs::HTexture());
    CHECK(fixture.NextFrameOverlays() == Overlays{core(0), core(3), core(2)});
    CHECK_FALSE(TestLog().HasLineContaining("shown overlay count", before));

    const size_t mark = TestLog().Mark();
    // Closing the GUI must also take down the overlays still showing, without an empty handle for
    // each layer.
    manager.Release();
    CHECK(fixture.NextFrameOverlays().empty());
    CHECK(TestLog().HasLineContaining("GuiManager: Gui successfully closed on window", mark));
}

// A name with its scheme at the start, or after one extra character, is passed on unchanged. Other
// names are looked up as files and put under a local host name. The last two rows have "http"
// deeper in the path and must still count as files.
TEST_CASE("LoadGUIFile forms the page's URL and fails while the browser library is not running",
          "[gui]") {
    const auto [file, url] = GENERATE(table<std::string, std::string>({
        {"http://example.invalid/page.html", "http://example.invalid/page.html"},
        {"https://example.invalid/", "https://example.invalid/"},
        {"xhttp://example.invalid/", "xhttp://example.invalid/"},
        {"file:///srv/page.html", "file:///srv/page.html"},
        {"xfile:///srv/page.html", "xfile:///srv/page.html"},
        {"Data/gui/main.html", "http://korvanesh.invalid/Data/gui/main.html"},
        {"Data/gui/http.html", "http://korvanesh.invalid/Data/gui/http.html"},
        {"Data/http/page.html", "http://korvanesh.invalid/Data/http/page.html"},
    }));

    GuiFixture fixture;
    // The files must exist, because a name without a scheme is first resolved to a canonical path,
    // and that fails for a missing file before any URL is logged.
    fixture.AddFile("Data/gui/main.html", "<html></html>");
    fixture.AddFile("Data/gui/http.html", "<html></html>");
    fixture.AddFile("Data/http/page.html", "<html></html>");
    GUI::GuiManager& manager = *fixture.MainWindow.GetGui();

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(manager.LoadGUIFile(file, false));
    const auto lines = TestLog().LinesSince(mark);
    // Exactly two lines: the URL that was formed, then the failure to create the view. The count
    // is required first, since both are indexed below.
    REQUIRE(lines.size() == 2);
    CHECK(lines[0].find("GuiManager: loading GUI: " + url) != std::string::npos);
    CHECK(lines[1].find("GuiManager: LoadGUIFile: failed to initialize view for file: " + file) !=
          std::string::npos);
    CHECK(manager.GetLayerCount() == 0);
}

TEST_CASE("LoadGUIFile of a missing file fails and uses up its render order", "[gui]") {
    // Uses the cutscene fixture because a cutscene can get a layer without the browser library,
    // and that layer reveals the next render order.
    CutsceneFixture fixture;
    // The second name has its scheme two characters in, one more than is accepted as a URL, so it
    // is looked up as a file and not found.
    const std::string file =
        GENERATE(as<std::string>{}, "Data/gui/missing.html", "xxhttp://example.invalid/");

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(fixture.Manager.LoadGUIFile(file, false));
    CHECK_FALSE(fixture.Manager.LoadGUIFile("http://example.invalid/", false));
    const auto lines = TestLog().LinesSince(mark);
    // Only the first line is examined, because the second load adds lines of its own.
    REQUIRE_FALSE(lines.empty());
    CHECK(lines[0].find("GuiManager: LoadGUIFile: failed to get canonical path (is the file "
                        "missing?) for file: " +
                        file) != std::string::npos);
    CHECK(fixture.Manager.GetLayerCount() == 0);

    CutsceneAnswers answers;
    fixture.Play(answers);
    REQUIRE(fixture.Manager.GetLayerCount() == 1);
    // The two failed loads used up orders 0 and 1, so the cutscene gets 2.
    CHECK(fixture.Manager.GetLayerByIndex(0)->GetRenderOrder() == 2);
}

TEST_CASE("A cutscene plays over the GUI until it ends or is cancelled", "[gui][cutscene]") {
    CutsceneFixture fixture;
    CutsceneAnswers answers;

    // Nothing to cancel
    fixture.Manager.CancelCutscene();
    fixture.Play(answers);
    REQUIRE(fixture.Manager.GetLayerCount() == 1);
    // A plain pointer, valid just until the cutscene ends and the manager lets the layer go.
    GUI::Layer* layer = fixture.Manager.GetLayerByIndex(0);
    CHECK(layer->GetRenderOrder() == 0);
    CHECK(fixture.Manager.GetTargetLayerForInput(GUI::INPUT_EVENT_TYPE_KEYBOARD, 0, 0) == layer);
    TestVideoPlayer& player = *fixture.Manager.LastPlayer;
    CHECK(fixture.NextFrameOverlays() ==
          std::vector<std::shared_ptr<bs::ct::Texture>>{player.Texture->getCore()});

    // One at a time
    const size_t mark = TestLog().Mark();
    CutsceneAnswers second;
    fixture.Play(second);
    CHECK(second.Errors ==
          std::vector<std::string>{"can't play multiple cutscenes at the same time"});
    CHECK(second.Ended == 0);
    CHECK(TestLog().HasLineContaining(
        "GuiManager: PlayCutscene: can't play multiple cutscenes at the same time", mark));
    // Still one player, so the second request was refused before a player was made for it.
    CHECK(fixture.Manager.Players.size() == 1);

    SECTION("Cancelled") {
        // Cancelling counts as an end: the page hears onended, not an error.
        fixture.Manager.CancelCutscene();
    }
    SECTION("Ended") {
        // Here the end is reported from within the player's own call. Destroying the player at
        // that point would free an object whose method is still running, so it has to live until
        // the queued task.
        player.ReachEnd();
    }

    CHECK(answers.Ended == 1);
    CHECK(answers.Errors.empty());
    CHECK(fixture.Manager.GetLayerCount() == 0);
    CHECK(fixture.NextFrameOverlays().empty());
    // Cancelling again must not report a second end, even though the ended cutscene has not been
    // freed yet.
    fixture.Manager.CancelCutscene();
    CHECK(answers.Ended == 1);

    // The cutscene is freed by the task that the engine runs next
    CHECK_FALSE(fixture.Manager.Players[0]->Destroyed);
    fixture.Invokes.ProcessInvokes();
    CHECK(fixture.Manager.Players[0]->Destroyed);

    // A new one may play at once
    CutsceneAnswers third;
    fixture.Play(third);
    CHECK(third.Errors.empty());
    REQUIRE(fixture.Manager.GetLayerCount() == 1);
    // The first cutscene had order 0 and this one gets 1, so the refused request in between used
    // up no render order.
    CHECK(fixture.Manager.GetLayerByIndex(0)->GetRenderOrder() == 1);
}

TEST_CASE("A cutscene that cannot start answers with an error and leaves nothing behind",
          "[gui][cutscene]") {
    CutsceneFixture fixture;
    CutsceneAnswers answers;

    SECTION("A missing file") {
        fixture.Manager.PlayCutscene("Data/Videos/none.mkv", answers.OnEnded(), answers.OnError());
        CHECK(answers.Errors == std::vector<std::string>{"file doesn't exist"});
        // The file is checked first, so no player was made.
        CHECK(fixture.Manager.Players.empty());
    }
    SECTION("A file the player cannot play") {
        // Makes the next player refuse, so the failure comes after the player has been created.
        fixture.Manager.PlayersCanPlay = false;
        const size_t mark = TestLog().Mark();
        fixture.Play(answers);
        CHECK(answers.Errors == std::vector<std::string>{"video playback failed"});
        CHECK(TestLog().HasLineContaining(
            "GuiManager: PlayCutscene: video playback failed for: " + fixture.Clip, mark));
        REQUIRE(fixture.Manager.Players.size() == 1);
        // Destroyed without ProcessInvokes having run, unlike a cutscene that has started and
        // ended.
        CHECK(fixture.Manager.Players[0]->Destroyed);
    }
    CHECK(answers.Ended == 0);
    CHECK(fixture.Manager.GetLayerCount() == 0);
    CHECK(fixture.NextFrameOverlays().empty());

    // The slot is free
    fixture.Manager.PlayersCanPlay = true;
    CutsceneAnswers next;
    // A failed start must not leave the manager believing that a cutscene is playing, or this
    // would be refused as a second one.
    fixture.Play(next);
    CHECK(next.Errors.empty());
    CHECK(fixture.Manager.GetLayerCount() == 1);
}

TEST_CASE("A window's own GUI plays a cutscene's video to its end", "[gui][cutscene][video]") {
    GuiFixture fixture;
    // The window's own manager plays with the real video player, which needs this engine's frame
    // events to move on.
    CutsceneEngine engine;
    GUI::GuiManager& gui = *fixture.MainWindow.GetGui();
    CutsceneAnswers answers;

    SECTION("A video") {
        fixture.AddFile("Data/Videos/intro.mkv", "");
        VideoClip clip;
        // With one picture, the first frame event shows it and the second ends the video.
        clip.Pictures = 1;
        WriteVideoClip("Data/Videos/intro.mkv", clip);

        gui.PlayCutscene("Data/Videos/intro.mkv", answers.OnEnded(), answers.OnError());
        CHECK(answers.Errors.empty());
        REQUIRE(gui.GetLayerCount() == 1);

        // Its one picture is shown for a frame
        engine.FrameBegins();
        const auto overlays = fixture.NextFrameOverlays();
        // Required before overlays[0] is read below.
        REQUIRE(overlays.size() == 1);
        const bs::PixelData pixels = overlays[0]->getPixels();
        // The shift takes red, the top byte of the colour, and one channel is enough for a grey
        // picture. The margin lets the decoded value be a few steps off.
        CHECK(static_cast<int>(pixels.getColorAt(16, 12) >> 24) ==
              Approx(PictureGrey(0)).margin(6));
        CHECK(answers.Ended == 0);

        engine.FrameBegins();
        CHECK(answers.Ended == 1);
        CHECK(gui.GetLayerCount() == 0);
        CHECK(fixture.NextFrameOverlays().empty());
        // Runs the queued freeing of the cutscene while the engine and its event handler still
        // exist. The engine is declared after the fixture and so goes first.
        engine.ProcessInvokes();
    }
    SECTION("A file that is no video") {
        fixture.AddFile("Data/Videos/intro.mkv", "a clip");
        // The file exists but cannot be decoded. The error arrives during this call, with no frame
        // event needed.
        gui.PlayCutscene("Data/Videos/intro.mkv", answers.OnEnded(), answers.OnError());
        CHECK(answers.Errors == std::vector<std::string>{"video playback failed"});
        CHECK(gui.GetLayerCount() == 0);
    }
}

TEST_CASE("A cutscene's layer and player go with the GUI, and an empty onended throws",
          "[gui][cutscene]") {
    CutsceneFixture fixture;
    CutsceneAnswers answers;

    SECTION("Released while playing") {
        fixture.Play(answers);
        // Release drops the playing cutscene without calling onended, and frees its player
        // directly, since nothing runs the invoke queue here.
        fixture.Manager.Release();
        CHECK(answers.Ended == 0);
        CHECK(fixture.Manager.Players[0]->Destroyed);
    }
    SECTION("Ended with an empty onended") {
        // The empty function is accepted at the start. It throws at the end, and the exception
        // passes out through ReachEnd.
        fixture.Manager.PlayCutscene(fixture.Clip, nullptr, answers.OnError());
        CHECK_THROWS_AS(fixture.Manager.LastPlayer->ReachEnd(), std::bad_function_call);
        // The layer is gone and the freeing is queued although onended threw, so neither may
        // depend on that call returning.
        CHECK(fixture.Manager.GetLayerCount() == 0);
        fixture.Invokes.ProcessInvokes();
        CHECK(fixture.Manager.Players[0]->Destroyed);
    }
    CHECK(answers.Errors.empty());
}

namespace {

//! A layer that counts its ticks and the time they passed
class TickedLayer : public GUI::Layer {
public:
    TickedLayer(GUI::GuiManager* owner, Window* window) : Layer(owner, window, 0) {}

    // Public, so that the test can read the counts directly.
    int Ticks = 0;
    int PassedMs = 0;

protected:
    void _OnTick(int mspassed) override {
        ++Ticks;
        PassedMs += mspassed;
    }
};

} // namespace

TEST_CASE("Each GUI tick ticks every layer", "[gui]") {
    GuiFixture fixture;
    TestGuiManager manager;
    REQUIRE(manager.Init(&fixture.Renderer, &fixture.MainWindow));
    std::vector<boost::intrusive_ptr<TickedLayer>> layers;
    for (int i = 0; i < 2; ++i) {
        // The test keeps a reference of its own next to the manager's, so it can read the counters
        // after the ticks.
        layers.emplace_back(new TickedLayer(&manager, &fixture.MainWindow), false);
        manager._AppendLayer(layers.back());
    }

    // Two ticks of 50 ms must reach each layer as 2 calls and 100 ms in all. Ticking just the
    // first or the last layer would leave the other at 0.
    manager.GuiTick(50);
    manager.GuiTick(50);
    for (const auto& layer : layers) {
        CHECK(layer->Ticks == 2);
        CHECK(layer->PassedMs == 100);
    }
    manager.Release();
}

TEST_CASE("The first GUI tick releases the mouse and shows the cursor", "[gui][input]") {
    GuiFixture fixture;
    // A second window, used to find out whether the mouse has been let go.
    Window other(&fixture.Renderer, &fixture.Definition);
    GUI::GuiManager& manager = *fixture.MainWindow.GetGui();
    // Ticks the window once and returns what that tick logged.
    const auto tickLines = [&] {
        const size_t mark = TestLog().Mark();
        fixture.MainWindow.Tick(50);
        return TestLog().LinesSince(mark);
    };

    // A hidden cursor needs the mouse inside the window
    SDL_SetWindowPosition(fixture.MainWindow.GetSDLWindow(), 0, 0);
    // Zero-initialised, so the motion is at 0, 0, a point inside the window.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    fixture.MainWindow.InjectMouseMove(motion);
    fixture.MainWindow.SetHideCursor(true);
    // With the cursor hidden and the mouse captured, the first tick has both to undo.
    REQUIRE(fixture.MainWindow.SetMouseCapture(true));

    auto lines = tickLines();
    REQUIRE(lines.size() == 2);
    CHECK(lines[0].find("TODO: this needs some property when a custom cursor is used") !=
          std::string::npos);
    CHECK(lines[1].find("Showing cursor") != std::string::npos);
    // Capturing from another window succeeds only if the first one has released the mouse. It is
    // given back on the next line so that it does not affect the steps below.
    CHECK(other.SetMouseCapture(true));
    CHECK(other.SetMouseCapture(false));

    // Hidden again, yet the second tick logs nothing: the cursor is shown on the first tick, not
    // on each one.
    fixture.MainWindow.SetHideCursor(true);
    CHECK(tickLines().empty());

    // Asking for no mouse capture makes the next tick show the cursor again, although the first
    // tick is long past.
    manager.SetDisableMouseCapture(true);
    lines = tickLines();
    REQUIRE(lines.size() == 2);
    CHECK(lines[1].find("Showing cursor") != std::string::npos);
}

namespace {

// The two colours are opposite in red, green and blue. Each of these channels differs by 255, so a
// pixel cannot count as both in ShareOf.
constexpr uint32_t GREEN = 0x00FF00FF;
constexpr uint32_t MAGENTA = 0xFF00FFFF;

//! A layer texture of the window's size in one opaque colour (red, green, blue, alpha)
bs::HTexture SolidLayer(Window& window, uint32_t rgba) {
    int width = 0;
    int height = 0;
    window.GetSize(width, height);
    // Colours are set through setColorAt, so the BGRA order in memory does not change the meaning
    // of the value passed in.
    const auto pixels = bs::PixelData::create(static_cast<uint32_t>(width),
                                              static_cast<uint32_t>(height), 1, bs::PF_BGRA8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels->setColorAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y), rgba);
    }
    return bs::Texture::create(pixels, bs::TU_DYNAMIC);
}

//! The share of the picture's pixels within 8 of the colour in red, green and blue
double ShareOf(const bs::PixelData& pixels, uint32_t rgba) {
    size_t near = 0;
    for (uint32_t y = 0; y < pixels.getHeight(); ++y) {
        for (uint32_t x = 0; x < pixels.getWidth(); ++x) {
            const uint32_t colour = pixels.getColorAt(x, y);
            bool close = true;
            // The shifts pick red, green and blue. Alpha, in the lowest byte, is left out. The
            // casts to int come before the subtraction because an unsigned difference such as 0 -
            // 5 would wrap to a huge number.
            for (const int shift : {24, 16, 8})
                close = close && std::abs(static_cast<int>((colour >> shift) & 0xFF) -
                                          static_cast<int>((rgba >> shift) & 0xFF)) <= 8;
            near += close ? 1 : 0;
        }
    }
    // Converted to double first, as whole-number division would give 0 for any share below 1.
    return static_cast<double>(near) /
           (static_cast<double>(pixels.getWidth()) * pixels.getHeight());
}

//! Draws a frame and reads the window's screenshot back from its PNG file
std::shared_ptr<bs::PixelData> Screenshot(Graphics& renderer, Window& window,
                                          const std::string& name) {
    // Frame queues the drawing and submitAll(true) waits for the core thread to finish it. Without
    // the wait the screenshot could show the previous frame.
    renderer.Frame();
    bs::gCoreThread().submitAll(true);
    window.SaveScreenShot("Shots/" + name + "_");
    for (const auto& entry : std::filesystem::directory_iterator("Shots")) {
        // The rest of the file name is added by SaveScreenShot, so the file is found by its
        // prefix. Searching backwards from position 0 can match only at the very start.
        if (entry.path().filename().string().rfind(name + "_", 0) != 0)
            continue;
        const std::string bytes = ReadWholeFile(entry.path().string());
        // Removed once read, because the same name is used for several shots and a later call
        // could otherwise pick up the old picture.
        std::filesystem::remove(entry.path());
        return bs::decodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
    }
    throw std::runtime_error("no screenshot of the window " + name);
}

} // namespace

// Needs a process in which SDL's video driver was not chosen before; run by the test below
TEST_CASE("Each window shows its own GUI's overlays in a new process", "[.][fresh]") {
    // SDL reads this variable when its video part starts, so it has to be set before the renderer
    // and the windows are created.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    Graphics& renderer = fixture.Renderer;
    // Held by pointer so that the test can close the windows one at a time and in an order of its
    // choice.
    auto first = std::make_unique<Window>(&renderer, &fixture.Definition);
    auto second = std::make_unique<Window>(&renderer, &fixture.Definition);
    const bs::HTexture greenPage = SolidLayer(*first, GREEN);
    const bs::HTexture magentaPage = SolidLayer(*second, MAGENTA);
    // Both pages use render order 0, so a list of overlays shared between the windows would mix
    // them up.
    first->GetGui()->NotifyAboutLayer(0, greenPage);
    second->GetGui()->NotifyAboutLayer(0, magentaPage);

    CHECK(ShareOf(*Screenshot(renderer, *first, "first"), GREEN) > 0.99);
    CHECK(ShareOf(*Screenshot(renderer, *second, "second"), MAGENTA) > 0.99);

    // Closing the second window leaves the first one's page
    second.reset();
    CHECK(ShareOf(*Screenshot(renderer, *first, "first"), GREEN) > 0.99);

    // A window opened later shows nothing of the first one's page, then its own
    auto third = std::make_unique<Window>(&renderer, &fixture.Definition);
    // Checked before the new window has a page, when a leftover green overlay would fill it.
    CHECK(ShareOf(*Screenshot(renderer, *third, "third"), GREEN) < 0.01);
    // Made for the second window, but still usable after that one closed because the test holds
    // the handle. It fits because both windows come from the same definition.
    third->GetGui()->NotifyAboutLayer(0, magentaPage);
    CHECK(ShareOf(*Screenshot(renderer, *third, "third"), MAGENTA) > 0.99);
    CHECK(ShareOf(*Screenshot(renderer, *first, "first"), GREEN) > 0.99);

    // Also once the first window, with whose GL context everything is drawn, is gone
    first.reset();
    CHECK(ShareOf(*Screenshot(renderer, *third, "third"), MAGENTA) > 0.99);
    third.reset();
}

TEST_CASE("Each window shows only its own GUI's overlays even after another window closes",
          "[gui][overlay][window][gl]") {
    // The test named here has the [.] tag, which keeps it out of ordinary runs, so this call is
    // what runs it. The name has to match its title exactly.
    CheckPassesInNewProcess("Each window shows its own GUI's overlays in a new process");
}
