/*
 * Runs a real engine, headless or with SDL windows, and checks how it creates, ticks, renders and
 * releases worlds and how it keeps track of its windows. Time moves only when a test advances the
 * clock or sets the time since the last tick, so tick numbers can be compared exactly. Worlds that
 * come from the noting factory record their frames, and a noting controller records key events as
 * text. Log checks take a mark first, act, and then look only at the lines after the mark. Pushed
 * SDL events wait in the queue until the message pump or the main loop takes them.
 */
#include "Application/Engine.h"

#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Configuration/AppDefine.h"
#include "Entities/GameWorldFactory.h"
#include "Generated/StandardWorld.h"
#include "Handlers/FileSystem.h"
#include "Input/InputController.h"
#include "Rendering/GeometryHelpers.h"
#include "Rendering/Window.h"
#include "Sound/SoundDevice.h"

#include "Support/ChildProcess.h"
#include "Support/CommandLine.h"
#include "Support/GraphicalEngine.h"
#include "Support/GraphicsFixture.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"

#include "bsf/CoreThread.h"
#include "bsf/Mesh.h"
#include "bsf/RenderTarget.h"
#include "bsf/Renderable.h"
#include "bsf/Renderer.h"
#include "bsf/Resources.h"

#include <SDL.h>
#include <boost/filesystem/operations.hpp>
#include <catch2/catch.hpp>
#include <caudio/cAudio.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

const WorldNetworkSettings AUTHORITATIVE{true, false, true};
// The identity quaternion with w last, so an entity placed with it is not turned.
const Float4 STRAIGHT(0.f, 0.f, 0.f, 1.f);

//! A standard world that notes the tick and time of each frame
class FrameNotingWorld final : public StandardWorld {
public:
    FrameNotingWorld(int type, const std::shared_ptr<PhysicsMaterialManager>& materials, int id)
        : StandardWorld(type, materials, id) {}

    // The base runs first, so an entry means that the standard world's own render systems have
    // returned for that frame.
    void RunFrameRenderSystems(int tick, int timeInTick) override {
        StandardWorld::RunFrameRenderSystems(tick, timeInTick);
        Frames.emplace_back(tick, timeInTick);
    }

    // One (tick, milliseconds into it) pair for each call, in call order. It is not cleared
    // between frames, so the tests read the last entry.
    std::vector<std::tuple<int, int>> Frames;
};

//! Makes frame-noting worlds and notes what it was asked for
class NotingFactory final : public GameWorldFactory {
public:
    // Accepts any type number and notes the request before making the world. Every world it
    // returns is a FrameNotingWorld, which the static casts in the frame test rely on.
    std::shared_ptr<GameWorld>
    CreateNewWorld(int worldType, const std::shared_ptr<PhysicsMaterialManager>& materials,
                   int forcedWorldId) override {
        Requests.emplace_back(worldType, forcedWorldId);
        return std::make_shared<FrameNotingWorld>(worldType, materials, forcedWorldId);
    }

    // Pairs of (world type, forced id) as they arrived; -1 stands for no forced id.
    std::vector<std::tuple<int, int>> Requests;
};

//! Records what reaches it as text
class NotingController : public InputController {
public:
    // The key code is written as a decimal number, so SDLK_a, which is 97, gives "97 down" or "97
    // up". The second argument is ignored.
    void OnInputGet(int32_t key, int, bool down) override {
        Calls.push_back(std::to_string(key) + (down ? " down" : " up"));
    }

    std::vector<std::string> Calls;
};

//! The render thread's last finished frame, once every command queued so far ran
bs::FrameRecord FinishedFrame() {
    // Passing true blocks until the render thread has caught up. Without the wait the record read
    // next could belong to an earlier frame.
    bs::gCoreThread().submitAll(true);
    return bs::RendererManager::instance().getActive()->getLastFrame();
}

} // namespace

// Catch2 runs the body again from the top for each section, so every section gets an engine of its
// own and starts with no worlds from the others.
TEST_CASE("Worlds are made by type, ticked by the engine and released when destroyed",
          "[engine][worlds]") {
    RunningEngine running("EngineWorlds");
    Engine& engine = running.GetEngine();
    CHECK(engine.GetWindowOpenCount() == 1);

    SECTION("by type") {
        // The factory is not handed to the engine anywhere: being alive is enough for CreateWorld
        // to find it. The optional lets a row run with or without one, and the reset at the end of
        // a row takes it away again.
        std::optional<NotingFactory> factory;
        struct Case {
            int Type;
            int ForcedId;
            bool Factory;
            bool Made;
            bool AskedFactory;
        };
        // Types 1024 and 1025 don't reach the factory: the engine makes the first itself and
        // refuses the second. Type 1 goes to the factory along with its forced id, -1 or 17, and
        // gives no world when no factory is alive, as in the last row.
        for (const Case& row : {Case{1024, -1, true, true, false},
                                Case{1025, -1, true, false, false}, Case{1, -1, true, true, true},
                                Case{1, 17, true, true, true}, Case{1, -1, false, false, false}}) {
            CAPTURE(row.Type, row.ForcedId, row.Factory);
            if (row.Factory)
                factory.emplace();
            // Taken anew for each row, so that an error logged by an earlier row can't satisfy
            // this one.
            const size_t mark = TestLog().Mark();

            const std::shared_ptr<GameWorld> world =
                engine.CreateWorld(nullptr, row.Type, nullptr, AUTHORITATIVE, row.ForcedId);

            CHECK(static_cast<bool>(world) == row.Made);
            // Checked in both directions: the error has to be there when no world was made and has
            // to be absent when one was.
            CHECK(TestLog().HasLineContaining(
                      "[ERROR] Engine: CreateWorld: factory failed to create a world of type: " +
                          std::to_string(row.Type),
                      mark) == !row.Made);
            if (factory) {
                // The factory was built for this row alone, so its requests count this one
                // CreateWorld call.
                CHECK(factory->Requests.size() == (row.AskedFactory ? 1u : 0u));
                if (row.AskedFactory)
                    CHECK(factory->Requests[0] == std::make_tuple(row.Type, row.ForcedId));
            }
            if (world) {
                CHECK(world->GetType() == row.Type);
                // With -1 the id is chosen elsewhere, so only a forced id has a value to compare
                // with.
                if (row.ForcedId >= 0)
                    CHECK(world->GetID() == row.ForcedId);
                // Without graphics: no camera, and never waiting for a window
                CHECK_FALSE(world->GetCameraSceneObject());
                CHECK(dynamic_cast<StandardWorld*>(world.get()));
                engine.DestroyWorld(world);
            }
            factory.reset();
        }
    }

    SECTION("ticked while listed") {
        const std::shared_ptr<GameWorld> world =
            engine.CreateWorld(nullptr, StandardWorld::WORLD_TYPE, nullptr, AUTHORITATIVE);
        const ObjectID entity = world->CreateEntity();
        // A tick lasts 50 ms, so this makes exactly one tick due and the world goes from tick 0 to
        // 1.
        running.Clock.Advance(50);
        engine.Tick();
        CHECK(world->GetTickNumber() == 1);

        engine.DestroyWorld(world);
        // The pointer held here keeps the world object alive, so it can still be asked.
        // DestroyWorld has emptied it all the same.
        CHECK_FALSE(world->DoesEntityExist(entity));
        running.Clock.Advance(50);
        engine.Tick();
        // Another 50 ms went by, but the number stays at 1 because the engine no longer ticks a
        // world it has dropped.
        CHECK(world->GetTickNumber() == 1);

        // A world the engine does not list is still released
        auto unlisted = std::static_pointer_cast<GameWorld>(
            std::make_shared<FrameNotingWorld>(StandardWorld::WORLD_TYPE, nullptr, -1));
        // CreateWorld would have listed the world, so it is built directly and has to be
        // initialised by hand before it can hold entities.
        REQUIRE(unlisted->Init(AUTHORITATIVE, nullptr));
        unlisted->CreateEntity();
        engine.DestroyWorld(unlisted);
        CHECK(unlisted->GetEntityCount() == 0);
        // Null is accepted; the test passes by getting through the call.
        engine.DestroyWorld(nullptr);
    }

    SECTION("cleared by the close and released by the release") {
        const std::shared_ptr<GameWorld> world =
            engine.CreateWorld(nullptr, StandardWorld::WORLD_TYPE, nullptr, AUTHORITATIVE);
        world->CreateEntity();
        engine.PreRelease();
        // The mark takes effect at the world's next tick
        world->Tick(world->GetTickNumber() + 1);
        CHECK(world->GetEntityCount() == 0);

        // A new entity after the clear, so that the zero below can only come from the release and
        // not from the earlier mark.
        world->CreateEntity();
        running.App.ForceRelease();
        CHECK(world->GetEntityCount() == 0);
    }
}

// Needs a process in which no window was opened before; run by the test below
TEST_CASE("Additional windows are titled from 2 in a new process", "[.][fresh]") {
    // The "[.]" tag hides this test from a default run. An earlier window in the same process
    // would already have moved the number in the titles on.
    GraphicalEngine graphical("EngineWindowTitles");
    Engine& engine = graphical.GetEngine();
    Window* second = engine.OpenNewWindow();
    CHECK(std::string(SDL_GetWindowTitle(second->GetSDLWindow())) == "Korvanesh Window 2");
    // Closing window 2 doesn't give its number back, so the next one is titled 3 although only two
    // windows are then open.
    CHECK(engine.CloseWindow(second));
    Window* third = engine.OpenNewWindow();
    CHECK(std::string(SDL_GetWindowTitle(third->GetSDLWindow())) == "Korvanesh Window 3");
}

TEST_CASE("Additional windows are numbered in titles from 2 even after one closed",
          "[engine][windows][graphics]") {
    // The text has to equal the name of the hidden test above, as that is how the new process
    // finds it.
    CheckPassesInNewProcess("Additional windows are titled from 2 in a new process");
}

TEST_CASE("The engine opens, finds, counts and closes its windows", "[engine][windows][graphics]") {
    GraphicalEngine graphical("EngineWindows");
    Engine& engine = graphical.GetEngine();
    Window* main = engine.GetWindowEntity();
    REQUIRE(main);
    CHECK(engine.GetWindowOpenCount() == 1);

    Window* added = engine.OpenNewWindow();
    int width = 0;
    int height = 0;
    added->GetSize(width, height);
    // The size a window gets when OpenNewWindow is called without arguments.
    CHECK(width == 1280);
    CHECK(height == 720);
    CHECK(engine.GetWindowOpenCount() == 2);

    CHECK(engine.GetWindowFromSDLID(main->GetSDLID()) == main);
    CHECK(engine.GetWindowFromSDLID(added->GetSDLID()) == added);
    // An id that neither of the two open windows has, so the lookup has to give null rather than
    // some default window.
    CHECK(engine.GetWindowFromSDLID(added->GetSDLID() + 100) == nullptr);
    CHECK(engine.IsValidWindow(main));
    CHECK(engine.IsValidWindow(added));
    CHECK_FALSE(engine.IsValidWindow(nullptr));

    // A window that is not the engine's is left alone
    {
        // It shares the engine's graphics and window definition but was not opened through the
        // engine, so the engine doesn't know it.
        Window foreign(engine.GetGraphics(), &graphical.Definition);
        CHECK_FALSE(engine.IsValidWindow(&foreign));
        CHECK_FALSE(engine.CloseWindow(&foreign));
        CHECK_FALSE(engine.CloseWindow(nullptr));
        CHECK(engine.GetWindowOpenCount() == 2);
        // The refused CloseWindow must not have torn down the SDL window behind it.
        CHECK(foreign.GetSDLWindow());

        const size_t mark = TestLog().Mark();
        engine.ReportClosedWindow(&foreign);
        // Comparing the whole list also shows that nothing else was logged for the unknown window.
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] Engine: couldn't find closing Window"});
    }

    // A closed window's world is unlinked and goes into the background
    const std::shared_ptr<GameWorld> world =
        engine.CreateWorld(main, StandardWorld::WORLD_TYPE, nullptr, AUTHORITATIVE);
    // Reporting the main window clears the engine's main window pointer and lowers the count from
    // 2 to 1; the added window stays open.
    engine.ReportClosedWindow(main);
    CHECK(engine.GetWindowEntity() == nullptr);
    CHECK(engine.GetWindowOpenCount() == 1);
    const int tick = world->GetTickNumber();
    // The next tick is asked for but not taken: a world in the background leaves its tick number
    // where it was.
    world->Tick(tick + 1);
    CHECK(world->GetTickNumber() == tick);

    CHECK(engine.CloseWindow(added));
    CHECK(engine.GetWindowOpenCount() == 0);
}

TEST_CASE("A frame renders each window's world at the tick and the milliseconds into it",
          "[engine][worlds][graphics]") {
    GraphicalEngine graphical("EngineFrameTicks");
    Engine& engine = graphical.GetEngine();
    // Has to be alive before the worlds are created, since type 3 is made by the factory. That is
    // also what makes the static casts to FrameNotingWorld valid.
    NotingFactory factory;
    const auto mainWorld = std::static_pointer_cast<FrameNotingWorld>(
        engine.CreateWorld(engine.GetWindowEntity(), 3, nullptr, AUTHORITATIVE));
    const auto addedWorld = std::static_pointer_cast<FrameNotingWorld>(
        engine.CreateWorld(engine.OpenNewWindow(), 3, nullptr, AUTHORITATIVE));

    struct Case {
        int SinceTick;
        int ExtraTicks;
        int Progress;
    };
    // A tick is 50 ms long, and a full 50 still belongs to the tick that is ending. So 50 gives no
    // extra tick and progress 50, 51 gives one extra tick and 1 ms, and 175 gives three extra
    // ticks (150 ms) and 25 ms.
    for (const Case& row : {Case{0, 0, 0}, Case{50, 0, 50}, Case{51, 1, 1}, Case{100, 1, 50},
                            Case{101, 2, 1}, Case{175, 3, 25}}) {
        CAPTURE(row.SinceTick);
        graphical.SetTimeSinceTick(row.SinceTick);
        engine.RenderFrame();
        const std::tuple<int, int> expected(engine.GetCurrentTick() + row.ExtraTicks, row.Progress);
        // Calling back() on an empty vector is undefined, so the test stops here if the window's
        // world was not rendered.
        REQUIRE_FALSE(mainWorld->Frames.empty());
        CHECK(mainWorld->Frames.back() == expected);
        REQUIRE_FALSE(addedWorld->Frames.empty());
        CHECK(addedWorld->Frames.back() == expected);
    }
}

TEST_CASE("An engine with graphics shows its world, routes window events and ends its main loop "
          "when its window closes",
          "[engine][worlds][graphics]") {
    GraphicalEngine graphical("EngineGraphicalRun");
    Engine& engine = graphical.GetEngine();
    Window& window = *engine.GetWindowEntity();

    // A model asset of the data folder
    REQUIRE(boost::filesystem::create_directories("Data/Models"));
    REQUIRE(
        bs::gResources().save(GeometryHelpers::CreateXZPlane(2.f, 2.f), "Data/Models/Plane.asset"));
    // The file was written after the engine started, so the index has to be rebuilt before the
    // model can be found by its bare name "Plane".
    REQUIRE(engine.GetFileSystem()->ReSearchFiles());

    const auto world = std::dynamic_pointer_cast<StandardWorld>(
        engine.CreateWorld(&window, StandardWorld::WORLD_TYPE, nullptr, AUTHORITATIVE));
    REQUIRE(world);
    const ObjectID viewer = world->CreateEntity();
    world->Create_Position(viewer, Float3(0.f, 5.f, 10.f), STRAIGHT);
    // The 80 is the horizontal field of view in degrees, which the recorded view is checked
    // against below.
    world->Create_Camera(viewer, 80, true);
    world->SetCamera(viewer);
    const ObjectID shown = world->CreateEntity();
    world->Create_Position(shown, Float3(1.f, 0.f, 0.f), STRAIGHT);
    world->Create_RenderNode(shown);
    const Model& model = world->Create_Model(shown, "Plane", bs::HMaterial());
    REQUIRE(model.GraphicalObject->getMesh().isLoaded());

    // The game tick ticks the window's GUI, whose first tick releases the mouse
    graphical.Clock.Advance(50);
    size_t mark = TestLog().Mark();
    engine.Tick();
    CHECK(TestLog().HasLineContaining("needs some property when a custom cursor is used", mark));
    engine.RenderFrame();
    const bs::FrameRecord frame = FinishedFrame();

    // Only the world's camera draws into the window, and it sees the model where it is
    REQUIRE(frame.views.size() == 1);
    const bs::RecordedView& view = frame.views[0];
    CHECK(view.camera.name == "Camera_World_" + std::to_string(world->GetID()));
    CHECK(view.camera.target == window.GetBSFWindow());
    CHECK(Float3(view.camera.position) == Float3(0.f, 5.f, 10.f));
    CHECK(view.camera.horzFOV.valueDegrees() == Approx(80.f));
    REQUIRE(view.renderables.size() == 1);
    // The render thread works with the core counterpart of a mesh, so that is the object to
    // compare with.
    CHECK(view.renderables[0].mesh == model.GraphicalObject->getMesh()->getCore());
    CHECK(Float3(view.renderables[0].position) == Float3(1.f, 0.f, 0.f));
    REQUIRE(frame.lights.size() == 1);
    // The test creates no light itself; this one comes with the world.
    CHECK(frame.lights[0].name == "Sunlight");

    // The camera hears for the program
    const cAudio::cVector3 listener =
        engine.GetSoundDevice()->GetAudioManager()->getListener()->getPosition();
    CHECK(listener.y == 5.f);
    CHECK(listener.z == 10.f);

    // Window events reach the window they name; others are dropped
    auto controller = std::make_shared<NotingController>();
    window.SetCustomInputController(controller);
    // The pushed event is given no size, so the SDL window is really resized first and the handler
    // has 640 by 480 to find.
    SDL_SetWindowSize(window.GetSDLWindow(), 640, 480);
    PushWindowEvent(window.GetSDLID(), SDL_WINDOWEVENT_RESIZED);
    PushWindowEvent(window.GetSDLID(), SDL_WINDOWEVENT_FOCUS_LOST);
    PushKey(window.GetSDLID(), SDL_KEYDOWN, SDLK_a);
    // No window has this id, so the b key must leave no entry in the controller's calls.
    PushKey(window.GetSDLID() + 100, SDL_KEYDOWN, SDLK_b);
    PushKey(window.GetSDLID(), SDL_KEYUP, SDLK_a);
    mark = TestLog().Mark();
    engine.MessagePump();
    CHECK(TestLog().HasLineContaining("[INFO] SDL window resize: 640x480", mark));
    CHECK(window.GetBSFWindow()->getWidth() == 640);
    CHECK(window.GetBSFWindow()->getHeight() == 480);
    CHECK_FALSE(window.IsWindowFocused());
    CHECK(controller->Calls == std::vector<std::string>{std::to_string(SDLK_a) + " down",
                                                        std::to_string(SDLK_a) + " up"});

    PushWindowEvent(window.GetSDLID(), SDL_WINDOWEVENT_FOCUS_GAINED);
    engine.MessagePump();
    CHECK(window.IsWindowFocused());

    // Closing the only window ends the main loop and the engine
    PushWindowEvent(window.GetSDLID(), SDL_WINDOWEVENT_CLOSE);
    mark = TestLog().Mark();
    CHECK(graphical.App.RunMessageLoop() == 0);
    const std::vector<std::string> lines = TestLog().LinesSince(mark);
    CHECK(TestLog().HasLineContaining("[INFO] SDL window close", mark));
    REQUIRE_FALSE(lines.empty());
    CHECK(lines.back() == "Goodbye cruel world!");
    // The world object outlives the engine's release through the pointer held here, but its
    // entities are gone.
    CHECK(world->GetEntityCount() == 0);
}
