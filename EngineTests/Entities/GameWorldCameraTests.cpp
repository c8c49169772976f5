/*
 * Tests the renderer side of a world: the layer and camera it gets in Init, the single sun light,
 * and the camera that follows a chosen entity. Init with a renderer creates the camera, SetCamera
 * picks the entity, and Render copies that entity's interpolated position and field of view to the
 * renderer camera, from which CastRayFromCamera then works, so a frame has to run between choosing
 * an entity and reading the result. Layers and the sun light are shared by the worlds of a
 * process, so the order in which worlds are made and released decides what each of them gets.
 */
#include "Entities/GameWorld.h"

#include "Common/Exceptions.h"
#include "Entities/Components.h"
#include "Rendering/Window.h"

#include "Support/ChildProcess.h"
#include "Support/GraphicsFixture.h"
#include "Support/StandardWorldFixture.h"
#include "Support/TestLog.h"

#include "bsf/CoreThread.h"
#include "bsf/Light.h"
#include "bsf/Renderer.h"
#include "bsf/Scene.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

const Float4 STRAIGHT(0.f, 0.f, 0.f, 1.f);
const WorldNetworkSettings AUTHORITATIVE{true, false, true};
// Logged when a world asks for the sun light while one already exists, whether another world has
// it or the asking one.
const std::string MULTI_SCENE_LINE =
    "TODO: multi scene support in BSF needed for separate world lights";

//! An engine on a manual tick clock (never started) and the renderer started by an 800 by 600
//! window, for the graphical worlds that a test makes
struct RendererFixture {
    Graphics* GetRenderer() { return &Rendering.Renderer; }

    ManualClock Clock;
    Engine EngineInstance{nullptr, Clock.Function()};
    GraphicsFixture Rendering;
    // Has to stay the last member: its initialiser starts the renderer inside Rendering, which
    // must be built by then, and hands the result to the window.
    Window Shown{Rendering.InitRenderer(), &Rendering.Definition};
};

// Only for a world that was initialised with a renderer and not yet released. The reference points
// into the world's camera object and ends with it.
bs::CCamera& RendererCamera(const GameWorld& world) {
    return *world.GetCameraSceneObject()->getComponent<bs::CCamera>().get();
}

//! The render thread's last finished frame, once every command queued so far ran
bs::FrameRecord FinishedFrame() {
    // Passing true waits for the queued commands to run. Without the wait the record read next
    // could still be that of an earlier frame.
    bs::gCoreThread().submitAll(true);
    return bs::RendererManager::instance().getActive()->getLastFrame();
}

// Draws a frame of its own first, so the lights returned reflect every change made to the scene
// before the call.
std::vector<bs::RecordedLight> FrameLights(Graphics& renderer) {
    renderer.Frame();
    return FinishedFrame().lights;
}

// Scales only the expected vector to unit length, so tests can write (1, 0, -1) for (0.707, 0,
// -0.707); the actual one must already be of unit length. The expected vector must not be zero.
// The absolute margin is needed for components that should be 0, where a relative tolerance allows
// nothing.
void CheckSameDirection(const bs::Vector3& actual, const bs::Vector3& expected) {
    const float length =
        std::sqrt(expected.x * expected.x + expected.y * expected.y + expected.z * expected.z);
    CHECK(actual.x == Approx(expected.x / length).margin(1e-5));
    CHECK(actual.y == Approx(expected.y / length).margin(1e-5));
    CHECK(actual.z == Approx(expected.z / length).margin(1e-5));
}

//! An entity with a Camera of the field of view and a Position
ObjectID CreateCameraEntity(TestStandardWorld& world, uint16_t fov, const Float3& at = Float3(0.f),
                            const Float4& orientation = STRAIGHT) {
    const ObjectID id = world.CreateEntity();
    world.Create_Position(id, at, orientation);
    world.Create_Camera(id, fov, false);
    return id;
}

} // namespace

// Needs a process in which no graphical world was made before; run by the test below
TEST_CASE("Graphical worlds take the lowest free renderer layer in a new process", "[.][fresh]") {
    RendererFixture fixture;
    TestStandardWorld first;
    TestStandardWorld second;
    TestStandardWorld headless;
    TestStandardWorld third;
    REQUIRE(first.Init(AUTHORITATIVE, fixture.GetRenderer()));
    REQUIRE(second.Init(AUTHORITATIVE, fixture.GetRenderer()));
    // Placed between two graphical worlds to show that a world without a renderer takes no layer:
    // the next one still gets layer 2.
    REQUIRE(headless.Init(AUTHORITATIVE, nullptr));
    REQUIRE(third.Init(AUTHORITATIVE, fixture.GetRenderer()));

    struct Case {
        TestStandardWorld& World;
        int Layer;
        uint64_t Mask;
    };
    for (const Case& row : {Case{first, 0, 1}, Case{second, 1, 2}, Case{third, 2, 4}}) {
        CHECK(row.World.CameraLayer == row.Layer);
        CHECK(RendererCamera(row.World).getLayers() == row.Mask);
    }
    // Just the default value here, not a layer in use, since layer 0 belongs to the first world.
    CHECK(headless.CameraLayer == 0);
    CHECK_FALSE(headless.GetCameraSceneObject());

    // A released world's layer goes to the next graphical world
    second.Release();
    TestStandardWorld reusing;
    REQUIRE(reusing.Init(AUTHORITATIVE, fixture.GetRenderer()));
    // Layers 0 and 2 are still taken, so the lowest free one is the 1 that was just given back.
    CHECK(reusing.CameraLayer == 1);

    // Up to 32 graphical worlds are alive at once, each on a layer of its own
    std::vector<std::unique_ptr<TestStandardWorld>> more;
    // Layers 0, 1 and 2 are held by first, reusing and third. These 29 worlds take 3 to 31, which
    // brings the total to 32.
    for (int layer = 3; layer < 32; ++layer) {
        more.push_back(std::make_unique<TestStandardWorld>());
        REQUIRE(more.back()->Init(AUTHORITATIVE, fixture.GetRenderer()));
        CHECK(more.back()->CameraLayer == layer);
    }
    TestStandardWorld refused;
    CHECK_THROWS_MATCHES(refused.Init(AUTHORITATIVE, fixture.GetRenderer()), InvalidState,
                         Catch::Message("GameWorld: no renderer layer is free, at most 32 "
                                        "graphical worlds can be alive at once"));
    // A world whose Init threw still has to accept Release.
    refused.Release();

    // The vector starts at layer 3, so index 10 is the world on layer 13, which becomes the only
    // free one.
    more[10]->Release();
    TestStandardWorld late;
    REQUIRE(late.Init(AUTHORITATIVE, fixture.GetRenderer()));
    CHECK(late.CameraLayer == 13);
    CHECK(RendererCamera(late).getLayers() == SceneLayerMask(13));
}

TEST_CASE("Graphical worlds reuse the renderer layers of released ones, up to 32 at once",
          "[entities][world][camera]") {
    // The [.] tag hides the named case from an ordinary run, so it runs only when chosen by name.
    // In a new process no layer is taken yet, which its fixed layer numbers rely on. The string
    // must stay equal to that case's title.
    CheckPassesInNewProcess(
        "Graphical worlds take the lowest free renderer layer in a new process");
}

TEST_CASE("A graphical world's camera is named after the world and set up for it",
          "[entities][world][camera]") {
    RendererFixture fixture;
    TestStandardWorld world(12);
    REQUIRE(world.Init(AUTHORITATIVE, fixture.GetRenderer()));

    REQUIRE(world.GetCameraSceneObject());
    // The number is the world's id, 12, given to the constructor above.
    CHECK(world.GetCameraSceneObject()->getName() == "Camera_World_12");
    const bs::CCamera& camera = RendererCamera(world);
    CHECK(camera.getHorzFOV().valueDegrees() == Approx(90.f));
    // Compared with the world's own layer and not with a constant, because the layer depends on
    // which other worlds are alive.
    CHECK(camera.getLayers() == SceneLayerMask(world.CameraLayer));
    CHECK(camera.getFarClipDistance() == 5000.f);
    CHECK(camera.getMSAACount() == 2);
    CHECK(camera.getRenderSettings()->enableShadows);
    // Not shown anywhere until linked
    CHECK_FALSE(camera.getViewport()->getTarget());

    world.Release();
    CHECK_FALSE(world.GetCameraSceneObject());
}

TEST_CASE("The program has one sun light, made again once its world is released",
          "[entities][world][camera]") {
    RendererFixture fixture;
    TestStandardWorld first;
    TestStandardWorld second;

    REQUIRE(first.Init(AUTHORITATIVE, fixture.GetRenderer()));
    std::vector<bs::RecordedLight> lights = FrameLights(*fixture.GetRenderer());
    REQUIRE(lights.size() == 1);
    // Refers into the lights vector, which therefore must not be reassigned while sun is in use;
    // later frames are read into temporaries.
    const bs::RecordedLight& sun = lights[0];
    CHECK(sun.name == "Sunlight");
    CHECK(sun.type == bs::LightType::Directional);
    CHECK(sun.color.r == 1.f);
    CHECK(sun.color.a == 1.f);
    CHECK(sun.intensity == 0.0001f);
    CHECK(sun.sourceRadius == 0.5f);
    CHECK(sun.castsShadow);
    // The direction to the origin is the negated position, (0.55, -0.3, 0.75), and a light's
    // forward axis is -Z, so rotating -Z must give that direction.
    CHECK(Float3(sun.position) == Float3(-0.55f, 0.3f, -0.75f));
    // Shines at the origin
    CheckSameDirection(sun.rotation.rotate(bs::Vector3(0.f, 0.f, -1.f)),
                       bs::Vector3(0.55f, -0.3f, 0.75f));

    size_t mark = TestLog().Mark();
    REQUIRE(second.Init(AUTHORITATIVE, fixture.GetRenderer()));
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{MULTI_SCENE_LINE});
    // The second world's Init succeeds and adds no second light; it only logs that the light
    // exists already.
    CHECK(FrameLights(*fixture.GetRenderer()).size() == 1);

    // Only the world that has the light removes it
    second.RemoveSunlight();
    CHECK(FrameLights(*fixture.GetRenderer()).size() == 1);

    // Takes the sun light away with the world. The second world does not inherit it and has to
    // call SetSunlight itself.
    first.Release();
    CHECK(FrameLights(*fixture.GetRenderer()).empty());

    mark = TestLog().Mark();
    second.SetSunlight();
    CHECK(TestLog().LinesSince(mark).empty());
    CHECK(FrameLights(*fixture.GetRenderer()).size() == 1);

    // Asking again while having it is the multi-scene case too
    second.SetSunlight();
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{MULTI_SCENE_LINE});

    TestStandardWorld headless;
    REQUIRE(headless.Init(AUTHORITATIVE, nullptr));
    // The light needs a renderer, so a world without one reports an invalid state instead of
    // ignoring the request.
    CHECK_THROWS_AS(headless.SetSunlight(), InvalidState);
}

TEST_CASE("Without a camera entity the camera stays and no ray can be cast",
          "[entities][world][camera]") {
    GraphicalWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    const ObjectID id = CreateCameraEntity(world, 70, Float3(4.f, 5.f, 6.f));
    world.SetCamera(id);
    world.Render(0, 0, 0);
    const bs::HSceneObject camera = world.GetCameraSceneObject();
    CHECK(Float3(camera->getPosition()) == Float3(4.f, 5.f, 6.f));

    world.SetCamera(NULL_OBJECT);
    // Had the entity still been the camera's, this move would show in the next frame, because an
    // entity without captured states is placed directly by its Position. The camera keeping (4, 5,
    // 6) proves that it was let go.
    world.GetComponent_Position(id)._Position = Float3(7.f);
    world.Render(0, 0, 0);
    CHECK(Float3(camera->getPosition()) == Float3(4.f, 5.f, 6.f));
    CHECK_THROWS_MATCHES(world.CastRayFromCamera(400, 300), InvalidState,
                         Catch::Message("This world has no active CameraEntity"));

    // A world without graphics has no camera to cast from
    TestStandardWorld headless;
    REQUIRE(headless.Init(AUTHORITATIVE, nullptr));
    // A valid camera entity is chosen on purpose, so that the only thing wanting is the renderer
    // camera and the error must name that instead of the entity.
    headless.SetCamera(CreateCameraEntity(headless, 70));
    CHECK_THROWS_MATCHES(headless.CastRayFromCamera(0, 0), InvalidState,
                         Catch::Message("This world has no initialized camera resources"));
}

TEST_CASE("A camera entity missing a component is refused, kept, and dropped by the next frame",
          "[entities][world][camera]") {
    GraphicalWorldFixture fixture;
    TestStandardWorld& world = fixture.World;

    const ObjectID positionOnly = world.CreateEntity();
    world.Create_Position(positionOnly, Float3(0.f), STRAIGHT);
    CHECK_THROWS_MATCHES(world.SetCamera(positionOnly), InvalidArgument,
                         Catch::Message("SetCamera object is missing a needed component (Camera)"));

    const ObjectID cameraOnly = world.CreateEntity();
    world.Create_Camera(cameraOnly, 60, false);
    CHECK_THROWS_MATCHES(
        world.SetCamera(cameraOnly), InvalidArgument,
        Catch::Message("SetCamera object is missing a needed component (Position)"));
    // SetCamera stores the id before it reports the missing component, so the refused entity
    // remains active until a frame fails on it.
    CHECK(world.ActiveCameraEntity == cameraOnly);

    const size_t mark = TestLog().Mark();
    world.Render(0, 0, 0);
    // The first frame logs the two messages below and resets the active entity to NULL_OBJECT. The
    // second one then has no camera entity to update and adds nothing.
    world.Render(0, 0, 0);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[ERROR] GameWorld: Render: camera update failed. Was a component removed?, "
              "exception:",
              "[EXCEPTION] Component for entity with id was not found"});
    CHECK(world.ActiveCameraEntity == NULL_OBJECT);
}

TEST_CASE("The renderer camera takes the field of view of a changed or newly chosen Camera",
          "[entities][world][camera]") {
    GraphicalWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    const ObjectID id = CreateCameraEntity(world, 70);
    Camera& properties = world.GetComponent_Camera(id);
    // Runs a frame before reading, since only a frame carries the component's value to the
    // renderer camera. Rounding removes the float error of the angle conversion.
    const auto shownFOV = [&] {
        world.Render(0, 0, 0);
        return static_cast<int>(std::lround(RendererCamera(world).getHorzFOV().valueDegrees()));
    };

    world.SetCamera(id);
    CHECK(shownFOV() == 70);
    CHECK_FALSE(properties.Marked);

    // Unmarked changes wait until the Camera is marked or chosen again
    properties.FOV = 50;
    CHECK(shownFOV() == 70);
    properties.Marked = true;
    CHECK(shownFOV() == 50);
    CHECK_FALSE(properties.Marked);

    properties.FOV = 40;
    // Choosing the same entity again makes the next frame apply its field of view, even though its
    // Camera is not marked.
    world.SetCamera(id);
    CHECK(shownFOV() == 40);
}

TEST_CASE("The camera follows the camera entity's interpolated position",
          "[entities][world][camera]") {
    GraphicalWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    const Float4 turned = Float4::CreateQuaternionFromAxisAngle(Float3(0.f, 1.f, 0.f), 1.f);
    const ObjectID id = CreateCameraEntity(world, 90, Float3(0.f), STRAIGHT);
    // Chosen before the ticks, so the entity has a captured state for tick 10 at the origin and
    // one for tick 11 at x = 10.
    world.SetCamera(id);
    world.Tick(10);
    Position& position = world.GetComponent_Position(id);
    position._Position = Float3(10.f, 0.f, 0.f);
    position._Orientation = turned;
    position.Marked = true;
    world.Tick(11);

    const bs::HSceneObject camera = world.GetCameraSceneObject();
    // The second argument is the tick and the third the milliseconds since it. At the start of
    // tick 11 the camera still shows the state of tick 10 and reaches that of tick 11 one tick, 50
    // ms, later.
    world.Render(0, 11, 0);
    CHECK(Float3(camera->getPosition()) == Float3(0.f));

    world.Render(0, 11, 25);
    CHECK(Float3(camera->getPosition()) == Float3(5.f, 0.f, 0.f));
    // 25 of 50 ms gives the factor 0.5 for both parts: x = 5 for the position, and a spherical
    // interpolation halfway between the two orientations.
    const Float4 halfway = STRAIGHT.Slerp(turned, 0.5f);
    CHECK(camera->getRotation().y == Approx(halfway.Y));
    CHECK(camera->getRotation().w == Approx(halfway.W));

    // No state exists for tick 12, so the camera stays at the newest one, x = 10.
    world.Render(0, 12, 0);
    CHECK(Float3(camera->getPosition()) == Float3(10.f, 0.f, 0.f));

    SECTION("an entity without captured states places the camera where it is") {
        // No tick runs after this entity is made, so it has no states to interpolate and its
        // Position is used directly.
        const ObjectID still = CreateCameraEntity(world, 90, Float3(1.f, 2.f, 3.f));
        world.SetCamera(still);
        world.Render(0, 12, 0);
        CHECK(Float3(camera->getPosition()) == Float3(1.f, 2.f, 3.f));
    }
}

TEST_CASE("Rays from the camera go through the window's pixels from where the camera is",
          "[entities][world][camera]") {
    GraphicalWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    const Float3 at(1.f, 2.f, 3.f);

    SECTION("straight ahead, the view axis and the edges of a 90 degree view") {
        world.SetCamera(CreateCameraEntity(world, 90, at));
        // Moves the camera to the entity first; a ray cast before any frame would start from
        // wherever the camera was.
        world.Render(0, 0, 0);

        // 800 by 600: the edges are 45 degrees off, the top and bottom 36.87
        struct Case {
            int X;
            int Y;
            bs::Vector3 Direction;
        };
        // Pixel rows count downwards, so row 0 is the top of the view and gives a positive y. The
        // 0.75 is 600 / 800, the half height of the view at distance 1 when its half width is tan
        // 45 = 1.
        for (const Case& row : {Case{400, 300, {0.f, 0.f, -1.f}}, Case{0, 300, {-1.f, 0.f, -1.f}},
                                Case{800, 300, {1.f, 0.f, -1.f}}, Case{400, 0, {0.f, 0.75f, -1.f}},
                                Case{400, 600, {0.f, -0.75f, -1.f}}}) {
            CAPTURE(row.X, row.Y);
            const bs::Ray ray = world.CastRayFromCamera(row.X, row.Y);
            CheckSameDirection(ray.direction, row.Direction);
        }

        const bs::Ray centre = world.CastRayFromCamera(400, 300);
        CHECK(centre.origin.x == Approx(1.f));
        // Rays start on the near clip plane and not at the camera itself. The camera looks along
        // -Z from z = 3, so the origin lies the near distance below 3 while x stays 1.
        CHECK(centre.origin.z == Approx(3.f - RendererCamera(world).getNearClipDistance()));
    }

    SECTION("the centre pixel looks along a turned camera's view") {
        const Float4 turned = Float4::CreateQuaternionFromAxisAngle(Float3(0.f, 1.f, 0.f), 0.7f);
        world.SetCamera(CreateCameraEntity(world, 60, at, turned));
        world.Render(0, 0, 0);

        const bs::Ray ray = world.CastRayFromCamera(400, 300);
        // The centre pixel lies on the view axis whatever the field of view is, so the expected
        // ray is -Z turned by the entity's orientation.
        CheckSameDirection(ray.direction, bs::Quaternion(turned).rotate(bs::Vector3(0, 0, -1)));
    }

    SECTION("while no window shows the world there are no pixels") {
        world.SetCamera(CreateCameraEntity(world, 90, at));
        // Takes the world off the window, which leaves the camera without a target to measure
        // pixels against.
        world.OnUnLinkedFromWindow(&fixture.Shown, nullptr);
        CHECK_THROWS_AS(world.CastRayFromCamera(400, 300), bs::InternalErrorException);
    }
}
