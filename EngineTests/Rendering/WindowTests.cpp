/*
 * Drives Window with a renderer set up by GraphicsFixture and judges it by what shows from
 * outside: SDL's window state, lines in the test log, calls on a recording input controller and
 * the last frame the bsf renderer finished. The cases that open a window run Renderer.Init first,
 * because the window is built from that renderer and the same definition. Log checks take a mark
 * just before the action, so lines of earlier steps don't count. The window count, the modifier
 * keys and the mouse capture are shared between windows or cases, so the cases give them back
 * before they end.
 */
#include "Rendering/Window.h"

#include "Entities/GameWorld.h"
#include "GUI/GuiManager.h"
#include "Input/InputController.h"
#include "Input/Key.h"
#include "Support/GraphicsFixture.h"
#include "Support/TestLog.h"

#include "bsf/CoreThread.h"
#include "bsf/RenderTarget.h"
#include "bsf/Renderer.h"

#include <SDL.h>
#include <catch2/catch.hpp>

#include <cmath>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! Records what reaches it as text
class RecordingController : public InputController {
public:
    // Noted like the other calls, so a test also sees how many input passes were started and
    // before which events.
    void StartInputGather() override { Calls.push_back("start"); }
    void OnInputGet(int32_t key, int modifiers, bool down) override {
        Calls.push_back("get " + std::to_string(key) + " " + std::to_string(modifiers) + " " +
                        (down ? "down" : "up"));
    }
    // No expected list below has a "blocked" entry, so a call to this makes the comparison of the
    // whole list fail.
    void OnBlockedInput(int32_t key, int, bool) override {
        Calls.push_back("blocked " + std::to_string(key));
    }
    void OnScroll(int x, int y, int modifiers) override {
        Calls.push_back("scroll " + std::to_string(x) + " " + std::to_string(y) + " " +
                        std::to_string(modifiers));
    }

    // Kept in order of arrival. The tests compare the whole list, so an extra, missing or swapped
    // call fails them.
    std::vector<std::string> Calls;
};

// The braces zero the rest of the event, the key's own modifier field included. The shift that the
// tests expect must therefore come from SDL's global modifier state.
SDL_Event KeyEvent(Uint32 type, SDL_Keycode key) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.sym = key;
    return event;
}

// SDL reports a flipped wheel through direction and leaves it to the receiver to turn x and y
// around, so the tests need to set all three.
SDL_Event WheelEvent(int x, int y, Uint32 direction) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.x = x;
    event.wheel.y = y;
    event.wheel.direction = direction;
    return event;
}

} // namespace

TEST_CASE("A window with an unknown full-screen value opens windowed", "[window]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    // Must be set before the window is built: its constructor reads the value and logs the
    // complaint checked below.
    fixture.Definition.GetWindowDetails().FullScreen = "Windowed";

    const size_t mark = TestLog().Mark();
    Window window(&fixture.Renderer, &fixture.Definition);
    CHECK(TestLog().HasLineContaining("Window: invalid fullscreen value: Windowed", mark));

    const Uint32 flags = SDL_GetWindowFlags(window.GetSDLWindow());
    CHECK((flags & SDL_WINDOW_RESIZABLE) != 0);
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the bit of SDL_WINDOW_FULLSCREEN, so a zero result
    // rules out both kinds of full screen.
    CHECK((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == 0);
    int width = 0;
    int height = 0;
    window.GetSize(width, height);
    CHECK(width == 800);
    CHECK(height == 600);
    // The operands are doubles because 800 / 600 in integers would be 1.
    CHECK(window.GetAspectRatio() == Approx(800.0 / 600.0));
    CHECK(window.GetSDLID() == SDL_GetWindowID(window.GetSDLWindow()));
}

TEST_CASE("Windows are numbered and counted", "[window]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    // The count spans the process. A window left open by another case would shift every number in
    // the list below, so the test stops here instead.
    REQUIRE(Window::GetGlobalWindowCount() == 0);

    // Numbers count from the process's first window; other tests opened windows before
    std::vector<int> counts;
    // Held by pointer so that the windows can be destroyed one at a time, from the last to the
    // first.
    std::vector<std::unique_ptr<Window>> windows;
    for (int i = 0; i < 3; ++i) {
        windows.push_back(std::make_unique<Window>(&fixture.Renderer, &fixture.Definition));
        counts.push_back(Window::GetGlobalWindowCount());
    }
    const int first = windows[0]->GetWindowNumber();
    CHECK(windows[1]->GetWindowNumber() == first + 1);
    CHECK(windows[2]->GetWindowNumber() == first + 2);

    const size_t mark = TestLog().Mark();
    while (!windows.empty()) {
        // Checked before each removal, while at least one window is still open, so the message
        // cannot come early. The last pass checks it with a single window left.
        CHECK_FALSE(TestLog().HasLineContaining("Window: all windows have been closed", mark));
        windows.pop_back();
        counts.push_back(Window::GetGlobalWindowCount());
    }
    // Three counts on the way up, 1, 2, 3, then three on the way down, 2, 1, 0.
    CHECK(counts == std::vector<int>{1, 2, 3, 2, 1, 0});
    CHECK(
        TestLog().HasLineContaining("Window: closing window(" + std::to_string(first) + ")", mark));
    CHECK(TestLog().HasLineContaining("Window: all windows have been closed, should quit soon",
                                      mark));
}

TEST_CASE("A window closes its GUI before itself", "[window][gui]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    // Held by pointer so that the destructor runs at reset, between the mark and the reading of
    // the log.
    auto window = std::make_unique<Window>(&fixture.Renderer, &fixture.Definition);
    REQUIRE(window->GetGui() != nullptr);
    CHECK(window->GetGui()->GetWindow() == window.get());

    const size_t mark = TestLog().Mark();
    window.reset();
    const auto lines = TestLog().LinesSince(mark);
    // Gives the index of the first line that contains the text, or -1 if no line does.
    const auto position = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        }
        return -1;
    };
    // Needed beside the comparison below: a missing GUI line has position -1, which would count as
    // being before the window's line. A missing window line fails the comparison by itself, as no
    // index is below -1.
    CHECK(position("GuiManager: Gui successfully closed on window") >= 0);
    CHECK(position("GuiManager: Gui successfully closed on window") <
          position("Window: closing window("));
}

TEST_CASE("A window hands keys and scrolling to its input controller", "[window][input]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    Window window(&fixture.Renderer, &fixture.Definition);
    auto controller = std::make_shared<RecordingController>();
    // The test keeps its own reference to the controller, through which it reads the calls
    // afterwards.
    window.SetCustomInputController(controller);
    // Catch runs the whole body again for each section and each generated row, so the state is set
    // anew every time, with a fresh window and controller.
    SDL_SetModState(KMOD_LSHIFT);

    SECTION("Presses and releases, one pass") {
        // The first key of a pass brings "start" before it. The release joins the same pass, and
        // only the key after InputEnd starts another, hence two "start" entries.
        window.InjectKeyDown(KeyEvent(SDL_KEYDOWN, SDLK_a));
        // Text input reaches the window between press and release but must add no call to the
        // list.
        window.InjectCodePoint(KeyEvent(SDL_TEXTINPUT, 0));
        window.InjectKeyUp(KeyEvent(SDL_KEYUP, SDLK_a));
        window.InputEnd();
        window.InjectKeyDown(KeyEvent(SDL_KEYDOWN, SDLK_b));

        // SDL's key codes for letters are their character codes, so SDLK_a shows up as 97 and
        // SDLK_b as 98.
        const std::string shift = std::to_string(KEY_MODIFIER_SHIFT);
        CHECK(controller->Calls == std::vector<std::string>{"start", "get 97 " + shift + " down",
                                                            "get 97 " + shift + " up", "start",
                                                            "get 98 " + shift + " down"});
    }

    SECTION("Wheel steps by direction") {
        // Vertical steps keep their sign and horizontal ones are negated; a flipped wheel negates
        // both once more. So x = 1 arrives as -1 when normal and as 1 when flipped. The final 1 in
        // each text is the shift modifier.
        const auto [x, y, direction, passed] = GENERATE(table<int, int, Uint32, std::string>({
            {0, 1, SDL_MOUSEWHEEL_NORMAL, "scroll 0 1 1"},
            {1, 0, SDL_MOUSEWHEEL_NORMAL, "scroll -1 0 1"},
            {0, 1, SDL_MOUSEWHEEL_FLIPPED, "scroll 0 -1 1"},
            {1, 0, SDL_MOUSEWHEEL_FLIPPED, "scroll 1 0 1"},
        }));
        window.InjectMouseWheel(WheelEvent(x, y, direction));
        CHECK(controller->Calls == std::vector<std::string>{"start", passed});
    }
    // The modifier state belongs to SDL, not to the window, and would otherwise leak into later
    // cases. Failed CHECKs above don't keep this line from running.
    SDL_SetModState(KMOD_NONE);
}

TEST_CASE("The mouse position is clamped to the client area", "[window][input]") {
    // Both edges belong to the area: (800, 600) stays as it is and counts as inside, while 801 is
    // cut to 800 and counts as outside. One coordinate out of range is enough, as in (400, -1).
    const auto [x, y, clampedX, clampedY, outside] = GENERATE(table<int, int, int, int, bool>({
        {-5, 900, 0, 600, true},
        {0, 0, 0, 0, false},
        {800, 600, 800, 600, false},
        {801, 10, 800, 10, true},
        {400, -1, 400, 0, true},
    }));
    // ClampToClientArea changes its arguments in place, so it gets copies. The original x and y
    // are still needed for the outside check.
    int clampedXOut = x;
    int clampedYOut = y;
    Window::ClampToClientArea(clampedXOut, clampedYOut, 800, 600);
    CHECK(clampedXOut == clampedX);
    CHECK(clampedYOut == clampedY);
    CHECK(Window::IsOutsideClientArea(x, y, 800, 600) == outside);
}

TEST_CASE("A window reads the mouse relative to itself", "[window][input]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    Window window(&fixture.Renderer, &fixture.Definition);

    // The dummy driver's mouse stays at (0, 0): moving the window moves the mouse relative to it
    SDL_SetWindowPosition(window.GetSDLWindow(), 5, -900);
    int x = 0;
    int y = 0;
    window.GetUnclampedRelativeMouse(x, y);
    // Relative position is mouse minus window: 0 - 5 = -5 and 0 - (-900) = 900. One coordinate
    // falls below the area and the other beyond its height of 600.
    CHECK(x == -5);
    CHECK(y == 900);
    // The same position after clamping: -5 becomes 0 and 900 becomes 600.
    window.GetRelativeMouse(x, y);
    CHECK(x == 0);
    CHECK(y == 600);
    CHECK(window.IsMouseOutsideWindowClientArea());

    float normalizedX = 0;
    float normalizedY = 0;
    window.GetNormalizedRelativeMouse(normalizedX, normalizedY);
    // Clamped coordinates divided by the size, 0 / 800 and 600 / 600, are exact in floating point,
    // so no tolerance is needed.
    CHECK(normalizedX == 0.0f);
    CHECK(normalizedY == 1.0f);
}

TEST_CASE("One window at a time holds the mouse capture", "[window][input]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    Window first(&fixture.Renderer, &fixture.Definition);
    // Held by pointer so that it can be destroyed while it has the capture.
    auto second = std::make_unique<Window>(&fixture.Renderer, &fixture.Definition);

    CHECK(first.SetMouseCapture(true));
    // Asking again as the holder succeeds and doesn't count up: the single release below is enough
    // to free the capture.
    CHECK(first.SetMouseCapture(true));
    // A second window is refused, not given the capture in place of the holder.
    CHECK_FALSE(second->SetMouseCapture(true));
    CHECK(first.SetMouseCapture(false));
    CHECK(second->SetMouseCapture(true));

    // A destroyed holder lets go
    second.reset();
    CHECK(first.SetMouseCapture(true));
    CHECK(first.SetMouseCapture(false));
}

TEST_CASE("A hidden cursor shows while the mouse is outside the window", "[window][input]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    Window window(&fixture.Renderer, &fixture.Definition);
    SDL_Event motion{};
    // The event carries no coordinates and is the same for both moves, so what differs between
    // them is where the window stands under the unmoving mouse.
    motion.type = SDL_MOUSEMOTION;

    SDL_SetWindowPosition(window.GetSDLWindow(), 100, 100);
    window.InjectMouseMove(motion);
    const size_t mark = TestLog().Mark();
    // With the window at (100, 100) the mouse is outside it, so the request is remembered but
    // nothing is hidden yet.
    window.SetHideCursor(true);
    CHECK_FALSE(TestLog().HasLineContaining("Hiding cursor", mark));

    SDL_SetWindowPosition(window.GetSDLWindow(), 0, 0);
    // No second SetHideCursor is needed: the move that finds the mouse inside the window carries
    // out the earlier request.
    window.InjectMouseMove(motion);
    CHECK(TestLog().HasLineContaining("Hiding cursor", mark));

    // A new mark, so that the lines below can only come from the loss of focus.
    const size_t focusMark = TestLog().Mark();
    // Losing focus brings the cursor back although the mouse is still inside the window.
    window.OnFocusChange(false);
    CHECK(TestLog().HasLineContaining("Focus change in Window", focusMark));
    CHECK(TestLog().HasLineContaining("Showing cursor", focusMark));
    CHECK_FALSE(window.IsWindowFocused());
}

TEST_CASE("A window's cursor comes from an RGBA image", "[window]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    Window window(&fixture.Renderer, &fixture.Definition);

    const size_t mark = TestLog().Mark();
    // Two by two pixels of four bytes each make the 16 bytes given here.
    WindowIcon cursor{2, 2, std::vector<uint8_t>(16, 0xFF), 1, 1};
    window.SetWinCursor(&cursor);
    // SDL's dummy video driver has no cursors, so there SDL's refusal is the one line
    const auto lines = TestLog().LinesSince(mark);
    // Written to hold with or without cursor support: no line passes, and a line about
    // SetWinCursor must be SDL's refusal, not a complaint about the image.
    for (const std::string& line : lines) {
        if (line.find("Window: SetWinCursor") != std::string::npos)
            CHECK(line.find("Window: SetWinCursor: failed to create sdl cursor") !=
                  std::string::npos);
    }

    // Leaves 15 bytes where the size calls for 16, so the image itself is refused. The older mark
    // still serves, because the loop above would have failed on this message.
    cursor.Pixels.pop_back();
    window.SetWinCursor(&cursor);
    CHECK(TestLog().HasLineContaining("Window: SetWinCursor: failed to get icon info from HCURSOR",
                                      mark));
}

TEST_CASE("A window without a world draws its fallback camera", "[window][graphics]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    Window window(&fixture.Renderer, &fixture.Definition);

    CHECK(window.Render(16, 1, 16));
    fixture.Renderer.Frame();
    // Passing true waits until the core thread has worked through its queue. Without the wait,
    // getLastFrame could return an earlier frame.
    bs::gCoreThread().submitAll(true);
    const bs::FrameRecord frame = bs::RendererManager::instance().getActive()->getLastFrame();

    // A requirement, since the next line reads the first view.
    REQUIRE(frame.views.size() == 1);
    const bs::ct::Camera& camera = frame.views[0].camera;
    CHECK(camera.name == "window no world camera");
    CHECK(camera.target == window.GetBSFWindow());
    CHECK(camera.clearColor.r == 0);
    CHECK(camera.clearColor.a == 1);
    CHECK(camera.position.x == 40);
    CHECK(camera.position.y == 30);
    CHECK(camera.position.z == 230);
    // Looking at the origin: the forward axis (-Z) points from the camera to it
    const bs::Vector3 forward = camera.rotation.rotate(bs::Vector3(0, 0, -1));
    // The square root of 1600 + 900 + 52900 is about 235.4, so the forward axis should be near
    // (-0.170, -0.127, -0.977).
    const float length = std::sqrt(40.0f * 40 + 30 * 30 + 230 * 230);
    CHECK(forward.x == Approx(-40 / length));
    CHECK(forward.y == Approx(-30 / length));
    CHECK(forward.z == Approx(-230 / length));

    window.OnResize(640, 480);
    CHECK(window.GetBSFWindow()->getWidth() == 640);
}

namespace {

//! A world that records its links and frames
class LinkWorld final : public GameWorld {
public:
    // The worlds share one list so that the order between them can be seen. They hold it by
    // reference, so it must outlive them.
    LinkWorld(std::string name, std::vector<std::string>& calls)
        : GameWorld(7, nullptr, -1), Name(std::move(name)), Calls(calls) {}

    // Notes the call and then passes it on, so that linking still has the real effects of
    // GameWorld. The same goes for unlinking.
    void OnLinkToWindow(Window* window, Graphics* graphics) override {
        Calls.push_back("link " + Name);
        GameWorld::OnLinkToWindow(window, graphics);
    }
    void OnUnLinkedFromWindow(Window* window, Graphics* graphics) override {
        Calls.push_back("unlink " + Name);
        GameWorld::OnUnLinkedFromWindow(window, graphics);
    }
    // Not passed on to GameWorld: the frame is noted with its two times and no systems run.
    void RunFrameRenderSystems(int tick, int timeInTick) override {
        Calls.push_back("frame " + Name + " " + std::to_string(tick) + " " +
                        std::to_string(timeInTick));
    }

private:
    std::string Name;
    std::vector<std::string>& Calls;
};

//! The views of the next frame the renderer finishes
std::vector<bs::RecordedView> NextFrameViews(Graphics& renderer) {
    renderer.Frame();
    bs::gCoreThread().submitAll(true);
    // Returns a copy of the views, which stays valid when later frames replace the record.
    return bs::RendererManager::instance().getActive()->getLastFrame().views;
}

} // namespace

TEST_CASE("A window shows a linked world in place of its own camera", "[window][graphics]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    Window window(&fixture.Renderer, &fixture.Definition);

    // Declared before the worlds, which write to it by reference.
    std::vector<std::string> calls;
    auto first = std::make_shared<LinkWorld>("first", calls);
    auto second = std::make_shared<LinkWorld>("second", calls);
    REQUIRE(first->Init(WorldNetworkSettings{}, &fixture.Renderer));
    REQUIRE(second->Init(WorldNetworkSettings{}, &fixture.Renderer));

    window.LinkObjects(first);
    // Linking the world that is already linked changes nothing, so the list below has "link first"
    // once.
    window.LinkObjects(first);
    CHECK(window.GetLinkedWorld() == first);
    // The window's own camera stands aside for the world's
    const auto linkedViews = NextFrameViews(fixture.Renderer);
    REQUIRE(linkedViews.size() == 1);
    CHECK(linkedViews[0].camera.name == "Camera_World_" + std::to_string(first->GetID()));
    CHECK(linkedViews[0].camera.target == window.GetBSFWindow());

    // The world receives the last two arguments, 12 and 30; the list shows them in "frame first 12
    // 30".
    CHECK(window.Render(16, 12, 30));
    // Replacing a world unlinks the old one before it links the new one, as the order of the list
    // shows.
    window.LinkObjects(second);
    window.UnlinkAll();
    CHECK(calls == std::vector<std::string>{"link first", "frame first 12 30", "unlink first",
                                            "link second", "unlink second"});

    // With no world linked, the window's own camera draws again.
    const auto views = NextFrameViews(fixture.Renderer);
    REQUIRE(views.size() == 1);
    CHECK(views[0].camera.name == "window no world camera");

    // Released by hand after the window has let go of both worlds and while the fixture's renderer
    // still exists.
    first->Release();
    second->Release();
}
