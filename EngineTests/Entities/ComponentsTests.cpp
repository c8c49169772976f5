/*
 * Tests how entity components are mirrored into bsf's scene: a node holds a scene object, while a
 * model and an animation component attach to that object and are released before it. The middle
 * cases build the components by hand under an engine fixture, and the last one runs a whole
 * standard world whose frames carry position, scale, visibility and animation time to the
 * renderer. The Marked flag is the signal they share: a change is written, the flag is set, and
 * the next system run applies the change and clears the flag.
 */
#include "Entities/ComponentPool.h"
#include "Entities/Components.h"

#include "Support/StandardWorldFixture.h"
#include "Support/TestLog.h"

#include "bsf/Renderable.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

const Float4 STRAIGHT(0.f, 0.f, 0.f, 1.f);

//! An engine with graphics and the renderer's scene, as components see them
struct SceneFixture {
    ManualClock Clock;
    // Takes the clock's function while it is being built, so Clock has to be declared before it.
    Engine EngineInstance{nullptr, Clock.Function()};
    RunningScene Scene;
};

} // namespace

TEST_CASE("A scene's layer mask is its bit, widened with the sign", "[entities][components]") {
    struct Case {
        int Scene;
        uint64_t Mask;
    };
    // Scene 31 sets the sign bit of a 32-bit int, so widening fills the upper half: 0x80000000
    // becomes 0xFFFFFFFF80000000. The shift count wraps at 32, which makes scene 32 equal to 0 and
    // -1 equal to 31.
    for (const Case& row :
         {Case{0, 1}, Case{1, 2}, Case{30, 0x40000000}, Case{31, 0xFFFFFFFF80000000}, Case{32, 1},
          Case{-1, 0xFFFFFFFF80000000}}) {
        CAPTURE(row.Scene);
        CHECK(SceneLayerMask(row.Scene) == row.Mask);
    }
}

TEST_CASE("Render nodes and models live in the renderer's scene", "[entities][components]") {
    SceneFixture fixture;

    SECTION("models take the scene's layer and an empty mesh for an empty name") {
        // 0 is the lowest layer and 31 the one with the sign-extended mask, so a mask cut to 32
        // bits would show here.
        for (int scene : {0, 31}) {
            CAPTURE(scene);
            RenderNode node(&scene);
            REQUIRE_FALSE(node.Node.isDestroyed());
            CHECK(node.Scene == scene);
            CHECK_FALSE(node.Marked);

            const bs::HMaterial material(std::make_shared<bs::Material>(bs::HShader()));
            Model model(&scene, node, "", material);
            CHECK_FALSE(model.Marked);
            REQUIRE_FALSE(model.GraphicalObject.isDestroyed());
            CHECK(model.GraphicalObject->getLayer() == SceneLayerMask(scene));
            CHECK_FALSE(model.GraphicalObject->getMesh());
            CHECK(model.GraphicalObject->getMaterial() == material);
            CHECK(node.Node->getComponent<bs::CRenderable>() == model.GraphicalObject);

            // Without the engine's Graphics a named mesh stays empty too
            model.MeshName = "cube";
            model.ApplyMeshName();
            CHECK_FALSE(model.GraphicalObject->getMesh());

            model.Release();
            // Release only queues the destruction: the plain query still reports a live object,
            // the query with true also counts queued ones, and the scene manager's update below
            // finishes the job.
            CHECK_FALSE(model.GraphicalObject.isDestroyed());
            CHECK(model.GraphicalObject.isDestroyed(true));
            node.Release(&scene);
            CHECK_FALSE(node.Node);
            bs::gSceneManager()._update();
            CHECK(model.GraphicalObject.isDestroyed());
        }
    }

    SECTION("a node made for tests, or without graphics, has no scene object") {
        int scene = 0;
        RenderNode testNode{TestComponentCreation()};
        CHECK_FALSE(testNode.Node);

        // Has to come before the next node is built, which then gets no scene object although it
        // uses the ordinary constructor.
        fixture.EngineInstance.SetNoGui(true);
        RenderNode headless(&scene);
        CHECK_FALSE(headless.Node);

        Model model(&scene, headless, "cube", bs::HMaterial());
        CHECK_FALSE(model.GraphicalObject);
        // Applying a mesh name or adding an animation needs an existing object and throws without
        // one, while both Release calls below must accept that there is none.
        CHECK_THROWS_AS(model.ApplyMeshName(), bs::InternalErrorException);
        CHECK_THROWS_AS(Animated(headless), bs::InternalErrorException);
        model.Release();
        headless.Release(&scene);
    }

    SECTION("an animation component goes on the node's scene object") {
        int scene = 3;
        RenderNode node(&scene);
        Animated animated(node);
        // A new Animated starts marked, unlike a new node or model, so the first frame handles it
        // without any change being made.
        CHECK(animated.Marked);
        REQUIRE_FALSE(animated.Animation.isDestroyed());
        CHECK(node.Node->getComponent<bs::CAnimation>() == animated.Animation);

        animated.AddAnimation(SimpleAnimation("swim"));
        CHECK(animated.GetAnimation(0)->Name.Get() == "swim");
        CHECK(animated.GetAnimation(0)->AlternativeName.Get() == "swim");
        CHECK_FALSE(animated.GetAnimation(0)->Loop);
        CHECK(animated.GetAnimation(0)->SpeedFactor == 1.f);
        CHECK_FALSE(animated.GetAnimation(0)->Paused);
        CHECK(animated.GetAnimation(1) == nullptr);

        animated.Release();
        CHECK_FALSE(animated.Animation);
        node.Release(&scene);
    }
}

TEST_CASE("The model system applies marked models", "[entities][components]") {
    SceneFixture fixture;
    int scene = 0;
    RenderNode node(&scene);
    RenderNode bare{TestComponentCreation()};
    KeyedPool<Model> models;
    Model& shown = *models.ConstructNew(1, &scene, node, "", bs::HMaterial());
    // This model's node has no scene object; the system still has to clear its mark instead of
    // failing on it.
    Model& hidden = *models.ConstructNew(2, &scene, bare, "", bs::HMaterial());
    const auto& index = models.GetIndex();

    const bs::HMaterial material(std::make_shared<bs::Material>(bs::HShader()));
    shown.Material = material;
    shown.Marked = true;
    hidden.Marked = true;

    IDFactory ids;
    TestStandardWorld world;
    ModelPropertiesSystem().Run(world, index);
    CHECK(shown.GraphicalObject->getMaterial() == material);
    CHECK_FALSE(shown.Marked);
    CHECK_FALSE(hidden.Marked);

    shown.Release();
    node.Release(&scene);
}

TEST_CASE("A standard world's frame draws its entities", "[entities][components]") {
    GraphicalWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    const ObjectID id = world.CreateEntity();
    Position& position = world.Create_Position(id, Float3(0.f), STRAIGHT);
    RenderNode& node = world.Create_RenderNode(id);
    Animated& animated = world.Create_Animated(id);
    world.Tick(10);
    // Writing the field sets no mark by itself. With the mark, tick 11 captures a second state for
    // the frames to interpolate towards.
    position._Position = Float3(10.f, 0.f, 0.f);
    position.Marked = true;
    world.Tick(11);

    // The interpolation from tick 10's state to tick 11's starts with the first frame
    const size_t mark = TestLog().Mark();
    world.Render(0, 0, 0);
    CHECK(Float3(node.Node->getPosition()) == Float3(0.f));
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{"TODO: animation activation"});
    CHECK_FALSE(animated.Marked);
    const float firstFrame = world.GetAnimationTimeAdder().GetTime();
    CHECK(firstFrame > 0.f);

    // 25 ms into a 50 ms tick is halfway, so x becomes 0 + 0.5 * 10 = 5.
    fixture.SetTimeSinceTick(25);
    world.Render(0, 0, 0);
    CHECK(Float3(node.Node->getPosition()) == Float3(5.f, 0.f, 0.f));
    // The animation time follows the world's time
    CHECK(world.GetAnimationTimeAdder().GetTime() == Approx(firstFrame + 0.025f));

    node.Hidden = true;
    node.Scale = Float3(2.f);
    node.Marked = true;
    fixture.SetTimeSinceTick(49);
    world.Render(0, 0, 0);
    CHECK_FALSE(node.Node->getActive());
    CHECK(Float3(node.Node->getScale()) == Float3(2.f));
    CHECK_FALSE(node.Marked);
    // Still the one activation message: the first frame cleared the animation's mark and nothing
    // set it again.
    CHECK(TestLog().LinesSince(mark).size() == 1);

    SECTION("a world without graphics draws nothing") {
        TestStandardWorld other;
        REQUIRE(other.Init(WorldNetworkSettings{true, false, true}, nullptr));
        const ObjectID otherId = other.CreateEntity();
        other.Create_Position(otherId, Float3(3.f), STRAIGHT);
        RenderNode& otherNode = other.Create_RenderNode(otherId);
        // The engine has graphics, so the node gets a scene object even here. What stops the
        // drawing is the null renderer given to Init.
        REQUIRE_FALSE(otherNode.Node.isDestroyed());
        other.Create_Animated(otherId);
        other.Step();
        other.Render(0, 0, 0);
        CHECK(Float3(otherNode.Node->getPosition()) == Float3(0.f));
        CHECK(TestLog().LinesSince(mark).size() == 1);
        CHECK(other.GetAnimationTimeAdder().GetTime() == 0.f);
    }
}
