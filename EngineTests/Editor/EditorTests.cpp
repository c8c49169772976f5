/*
 * Drives the editor through a running engine with real windows, mostly by queued SDL events that
 * the message pump then handles. It follows the editor from opening through raising, moving and
 * closing to reopening, and covers a missing page and a window the engine does not know. Results
 * are read from the engine's window count, the world linked to the window and the log lines
 * written since a mark. Weak pointers to the worlds show whether closing an editor really releases
 * its world.
 */
#include "Editor/Editor.h"

#include "Application/Engine.h"
#include "Generated/StandardWorld.h"
#include "Rendering/Window.h"

#include "Support/BrowserLibrary.h"
#include "Support/GraphicalEngine.h"
#include "Support/TestLog.h"

#include "bsf/CoreThread.h"
#include "bsf/Renderer.h"

#include <SDL.h>
#include <boost/filesystem/operations.hpp>
#include <catch2/catch.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

void WriteEditorPage() {
    // The path is relative to the working directory, and the page has to be there before an editor
    // opens. The unnamed stream closes at the end of its statement, so the text is on disk when
    // the function returns.
    boost::filesystem::create_directories("Data/EditorResources/GUI");
    std::ofstream("Data/EditorResources/GUI/EditorGUI.html") << "<html><body>Editor</body></html>";
}

//! The engine's windows other than the main window, found by trying SDL ids from the main one up
std::vector<Window*> AdditionalWindows(Engine& engine) {
    std::vector<Window*> windows;
    const uint32_t first = engine.GetWindowEntity()->GetSDLID();
    // Tries the 15 ids after the main window's. SDL hands out rising ids and does not reuse those
    // of closed windows, so a test that opens many more windows would need a wider range. The
    // result is in id order and does not own the windows.
    for (uint32_t id = first + 1; id < first + 16; ++id) {
        if (Window* window = engine.GetWindowFromSDLID(id))
            windows.push_back(window);
    }
    return windows;
}

//! The entities of the world that hold a camera
std::vector<ObjectID> CameraEntities(StandardWorld& world) {
    std::vector<ObjectID> entities;
    for (const auto& [id, camera] : world.GetComponentIndex_Camera())
        entities.push_back(id);
    return entities;
}

} // namespace

TEST_CASE("F10 opens one editor and then raises it, and the first close stage closes it",
          "[editor][graphics]") {
    // Declared before the engine and so destroyed after it, which keeps the browser library up
    // while the engine shuts down.
    BrowserLibrarySession browser;
    GraphicalEngine graphical("EditorKey");
    Engine& engine = graphical.GetEngine();
    WriteEditorPage();
    Window* main = engine.GetWindowEntity();
    REQUIRE(main);

    // Later log checks look at lines from this point on, so messages from the engine's start
    // cannot satisfy or spoil them.
    size_t mark = TestLog().Mark();
    // This only queues the event; nothing happens until the message pump runs.
    PushKey(main->GetSDLID(), SDL_KEYDOWN, SDLK_F10);
    engine.MessagePump();
    CHECK(TestLog().HasLineContaining("[INFO] Editor key pressed", mark));
    CHECK_FALSE(TestLog().HasLineContaining("Editor: failed", mark));

    const std::vector<Window*> opened = AdditionalWindows(engine);
    // REQUIRE and not CHECK, because the lines below index into the vector.
    REQUIRE(opened.size() == 1);
    CHECK(engine.GetWindowOpenCount() == 2);
    auto world = std::dynamic_pointer_cast<StandardWorld>(opened[0]->GetLinkedWorld());
    REQUIRE(world);
    CHECK(world->GetNetworkSettings().IsAuthoritative == false);
    CHECK(world->GetNetworkSettings().AutoCreateNetworkComponents);

    // Its camera looks from (0, 0, 5), 90 degrees wide, and hears for the program
    const std::vector<ObjectID> cameras = CameraEntities(*world);
    REQUIRE(cameras.size() == 1);
    const Camera& camera = world->GetComponent_Camera(cameras[0]);
    CHECK(camera.FOV == 90);
    CHECK(camera.SoundPerceiver);
    CHECK(world->GetComponent_Position(cameras[0])._Position == Float3(0.f, 0.f, 5.f));
    CHECK(world->GetComponent_Position(cameras[0])._Orientation == Float4(0.f, 0.f, 0.f, 1.f));
    engine.RenderFrame();
    // Passing true waits until the core thread has finished the submitted work. Without it the
    // last recorded frame could still be an older one, without the editor's view.
    bs::gCoreThread().submitAll(true);
    const bs::FrameRecord frame = bs::RendererManager::instance().getActive()->getLastFrame();
    // Without this flag the loop would pass silently if no view had the expected name.
    bool seen = false;
    for (const bs::RecordedView& view : frame.views) {
        if (view.camera.name == "Camera_World_" + std::to_string(world->GetID())) {
            seen = true;
            CHECK(Float3(view.camera.position) == Float3(0.f, 0.f, 5.f));
            CHECK(view.camera.horzFOV.valueDegrees() == Approx(90.f));
        }
    }
    CHECK(seen);

    // The second press raises the editor instead of opening another
    PushKey(opened[0]->GetSDLID(), SDL_KEYDOWN, SDLK_F10);
    engine.MessagePump();
    // Equal pointers mean that the very same window is still there, not a replacement.
    CHECK(AdditionalWindows(engine) == opened);

    // A key for a window the engine does not have does nothing
    PushKey(main->GetSDLID() + 100, SDL_KEYDOWN, SDLK_F10);
    engine.MessagePump();
    CHECK(AdditionalWindows(engine) == opened);

    const std::weak_ptr<StandardWorld> held = world;
    // The test's own reference has to go first, or the world would stay alive and the expiry check
    // below could not succeed.
    world.reset();
    engine.PreRelease();
    CHECK(engine.GetWindowOpenCount() == 1);
    CHECK(held.expired());
}

TEST_CASE("An editor without its page or on a foreign window says so and still opens",
          "[editor][graphics]") {
    BrowserLibrarySession browser;
    GraphicalEngine graphical("EditorWithoutPage");
    Engine& engine = graphical.GetEngine();

    SECTION("the page is missing: a window and a world, but no camera") {
        const size_t mark = TestLog().Mark();
        // This section does not write the page. The failed load is logged after the window and
        // world exist, and the camera is left out.
        engine.FocusOrOpenEditor();
        CHECK(TestLog().HasLineContaining("[ERROR] Editor: failed to load the gui", mark));
        const std::vector<Window*> opened = AdditionalWindows(engine);
        REQUIRE(opened.size() == 1);
        const auto world = std::dynamic_pointer_cast<StandardWorld>(opened[0]->GetLinkedWorld());
        REQUIRE(world);
        CHECK(CameraEntities(*world).empty());
    }

    SECTION("a window that is not the engine's: a new window instead") {
        WriteEditorPage();
        // Built directly from the graphics object and not through the engine, so the engine has no
        // record of it.
        Window foreign(engine.GetGraphics(), &graphical.Definition);
        const size_t mark = TestLog().Mark();
        engine.OpenEditorWindow(&foreign);
        CHECK(TestLog().HasLineContaining("[WARNING] Engine: OpenEditorWindow: invalid window "
                                          "given, defaulting to opening a new window",
                                          mark));
        // The refused window must stay untouched, with the editor going to the one new window
        // instead.
        CHECK(foreign.GetLinkedWorld() == nullptr);
        CHECK(AdditionalWindows(engine).size() == 1);
    }

    SECTION("the main window given: the editor takes it") {
        WriteEditorPage();
        engine.OpenEditorWindow(engine.GetWindowEntity());
        CHECK(AdditionalWindows(engine).empty());
        CHECK(std::dynamic_pointer_cast<StandardWorld>(engine.GetWindowEntity()->GetLinkedWorld()));
    }
}

TEST_CASE("An editor closed by hand is on no window and its destruction does nothing more",
          "[editor][graphics]") {
    BrowserLibrarySession browser;
    GraphicalEngine graphical("EditorClosed");
    Engine& engine = graphical.GetEngine();
    WriteEditorPage();

    // The editor is a local here and not owned by the engine. It is declared after the engine, so
    // its destructor runs while the engine pointer is still valid.
    Editor editor(engine.OpenNewWindow(), &engine);
    REQUIRE(editor.GetShownOnWindow());
    CHECK(engine.GetWindowOpenCount() == 2);

    // Moving it closes the window it was on
    Window* second = engine.OpenNewWindow();
    editor.SetupForWindow(second);
    CHECK(editor.GetShownOnWindow() == second);
    // Main, old and new window would make three; a count of two shows that the old one was closed
    // by the move.
    CHECK(engine.GetWindowOpenCount() == 2);

    editor.CloseEditor();
    CHECK(editor.GetShownOnWindow() == nullptr);
    CHECK(engine.GetWindowOpenCount() == 1);

    // A window closed behind its back gives the warning and the world still goes
    Editor other(engine.OpenNewWindow(), &engine);
    // A weak pointer, so that the test does not keep alive the world whose release it checks.
    const std::weak_ptr<GameWorld> world = other.GetShownOnWindow()->GetLinkedWorld();
    REQUIRE_FALSE(world.expired());
    CHECK(engine.CloseWindow(other.GetShownOnWindow()));
    const size_t mark = TestLog().Mark();
    other.CloseEditor();
    // Compares the whole list, so any further line would fail the check too.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[WARNING] Editor: failed to close window"});
    CHECK(world.expired());
    // Must cope with having no window, as the editor is closed by now.
    other.BringToFront();
}

TEST_CASE("Closing the editor's window removes the editor, and F10 then opens a new one",
          "[editor][graphics]") {
    BrowserLibrarySession browser;
    GraphicalEngine graphical("EditorWindowClosed");
    Engine& engine = graphical.GetEngine();
    WriteEditorPage();
    Window* main = engine.GetWindowEntity();
    REQUIRE(main);

    PushKey(main->GetSDLID(), SDL_KEYDOWN, SDLK_F10);
    engine.MessagePump();
    const std::vector<Window*> first = AdditionalWindows(engine);
    REQUIRE(first.size() == 1);
    const std::weak_ptr<GameWorld> firstWorld = first[0]->GetLinkedWorld();
    REQUIRE_FALSE(firstWorld.expired());

    // The user closes the editor's window: the editor and its world go with it
    PushWindowEvent(first[0]->GetSDLID(), SDL_WINDOWEVENT_CLOSE);
    engine.MessagePump();
    CHECK(engine.GetWindowOpenCount() == 1);
    CHECK(AdditionalWindows(engine).empty());
    CHECK(firstWorld.expired());

    // The next F10 opens a new editor with a world and camera of its own
    size_t mark = TestLog().Mark();
    PushKey(main->GetSDLID(), SDL_KEYDOWN, SDLK_F10);
    engine.MessagePump();
    CHECK_FALSE(TestLog().HasLineContaining("Editor: failed", mark));
    const std::vector<Window*> second = AdditionalWindows(engine);
    REQUIRE(second.size() == 1);
    const auto world = std::dynamic_pointer_cast<StandardWorld>(second[0]->GetLinkedWorld());
    REQUIRE(world);
    CHECK(CameraEntities(*world).size() == 1);

    // The close stage closes the open editor's window, and only that one
    mark = TestLog().Mark();
    engine.PreRelease();
    // A warning here would mean that the engine still held the first editor, whose window is
    // already gone.
    CHECK_FALSE(TestLog().HasLineContaining("Editor: failed to close window", mark));
    CHECK(engine.GetWindowOpenCount() == 1);
}
