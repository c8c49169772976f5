/*
 * Drives the scene manager through parenting, activity, destruction and camera rays, with a
 * SceneRunning guard in each test that starts it and shuts it down. Destruction is queued and
 * carried out by SceneManager::_update unless it is asked for at once, and Watched counts the
 * callback that comes with it. A handle can still be asked isDestroyed after its object is gone,
 * while access through it throws. The camera needs a viewport target before it can give a ray.
 */
#include "bsf/RenderTarget.h"
#include "bsf/Renderable.h"
#include "bsf/Scene.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <stdexcept>

namespace {

struct SceneRunning {
    SceneRunning() { bs::SceneManager::startUp(); }
    ~SceneRunning() { bs::SceneManager::shutDown(); }
};

//! Counts its own destruction
class Watched : public bs::Component {
public:
    // The counter is held by reference, so it must outlive the scene, whose shut-down can still
    // call onDestroyed on a component left alive.
    Watched(bs::SceneObject& parent, int& destroyed) : Component(parent), Destroyed(destroyed) {}
    void onDestroyed() override { ++Destroyed; }

private:
    int& Destroyed;
};

} // namespace

TEST_CASE("Scene objects are active only with every parent active", "[bsf][scene]") {
    SceneRunning scene;
    const bs::HSceneObject root = bs::SceneObject::create("root");
    const bs::HSceneObject child = bs::SceneObject::create("child");
    child->setParent(root);
    CHECK(child->getParent() == root.get());

    struct Case {
        bool Root;
        bool Child;
        bool ChildInScene;
    };
    // The child is active in the scene only in the row where both flags are true. getActive(true)
    // returns its own flag, which the parent's state must not overwrite: with the root off and the
    // child on, the two answers are false and true.
    for (const Case& row : {Case{true, true, true}, Case{false, true, false},
                            Case{true, false, false}, Case{false, false, false}}) {
        CAPTURE(row.Root, row.Child);
        root->setActive(row.Root);
        child->setActive(row.Child);
        CHECK(child->getActive() == row.ChildInScene);
        CHECK(child->getActive(true) == row.Child);
    }

    // The child already hangs under the root, so this would close a cycle.
    CHECK_THROWS_AS(root->setParent(child), bs::InternalErrorException);
    child->setParent(bs::HSceneObject());
    CHECK(child->getParent() == nullptr);
    CHECK(root->getChildren().empty());

    child->setScale(bs::Vector3(2.f, 2.f, 2.f));
    CHECK(child->getScale().x == 2.f);
}

TEST_CASE("Destruction waits for the next scene update unless immediate", "[bsf][scene]") {
    // Outlives the scene, whose shut-down destroys what a section left
    int destroyed = 0;
    SceneRunning scene;
    const bs::HSceneObject parent = bs::SceneObject::create("parent");
    const bs::HSceneObject child = bs::SceneObject::create("child");
    child->setParent(parent);
    const auto watched = child->addComponent<Watched>(destroyed);
    const auto renderable = parent->addComponent<bs::CRenderable>();

    SECTION("a component") {
        renderable->destroy();
        // A queued component still counts as alive; isDestroyed(true) counts the queued ones as
        // destroyed too.
        CHECK_FALSE(renderable.isDestroyed());
        CHECK(renderable.isDestroyed(true));
        CHECK(parent->getComponents().size() == 1);

        bs::gSceneManager()._update();
        CHECK(renderable.isDestroyed());
        CHECK(parent->getComponents().empty());
        CHECK_THROWS_AS(renderable->getLayer(), bs::InternalErrorException);
    }

    SECTION("an object takes its children and their components with it") {
        parent->destroy();
        // The second call must add nothing: the counter still ends at 1 after the update.
        parent->destroy();
        CHECK_FALSE(parent.isDestroyed());
        CHECK(destroyed == 0);

        bs::gSceneManager()._update();
        CHECK(parent.isDestroyed());
        CHECK(child.isDestroyed());
        CHECK(watched.isDestroyed());
        CHECK(renderable.isDestroyed());
        CHECK(destroyed == 1);
        CHECK_THROWS_AS(child->getName(), bs::InternalErrorException);
    }

    SECTION("at once") {
        // No _update follows, so the callback and the removal from the parent have to happen
        // inside this call.
        child->destroy(true);
        CHECK(child.isDestroyed());
        CHECK(destroyed == 1);
        CHECK(parent->getChildren().empty());
    }

    SECTION("an empty handle counts as destroyed and raises the renderer's error") {
        const bs::HSceneObject empty;
        CHECK_FALSE(empty);
        CHECK(empty.isDestroyed());
        CHECK_THROWS_AS(empty->getName(), std::runtime_error);
    }
}

TEST_CASE("A camera's rays start on its near plane and spread with its field of view",
          "[bsf][scene][camera]") {
    SceneRunning scene;
    const bs::HSceneObject object = bs::SceneObject::create("eye");
    const bs::HCamera camera = object->addComponent<bs::CCamera>();
    object->setPosition(bs::Vector3(1.f, 2.f, 3.f));

    // Nothing to map pixels to without a target
    CHECK_THROWS_AS(camera->screenPointToRay(bs::Vector2I(0, 0)), bs::InternalErrorException);
    CHECK_THROWS_AS(camera->getAspectRatio(), bs::InternalErrorException);

    bs::RENDER_WINDOW_DESC desc;
    desc.videoMode = bs::VideoMode(800, 400);
    camera->getViewport()->setTarget(bs::RenderWindow::create(desc));
    camera->setHorzFOV(bs::Degree(90.f));
    camera->setNearClipDistance(0.5f);
    CHECK(camera->getAspectRatio() == 2.f);

    struct Case {
        int X;
        int Y;
        bs::Vector3 Direction;
    };
    // 90 degrees across 800 pixels: tan 45 = 1 at the sides, 0.5 at the top and bottom
    for (const Case& row :
         {Case{400, 200, {0.f, 0.f, -1.f}}, Case{0, 200, {-1.f, 0.f, -1.f}},
          Case{800, 400, {1.f, -0.5f, -1.f}}, Case{200, 0, {-0.5f, 0.5f, -1.f}}}) {
        CAPTURE(row.X, row.Y);
        // Pixels map linearly onto a plane one unit ahead, with pixel rows counted downwards:
        // (200, 0) gives x = 200 / 800 * 2 - 1 = -0.5 and y = 0.5.
        const bs::Ray ray = camera->screenPointToRay(bs::Vector2I(row.X, row.Y));
        const float length =
            std::sqrt(row.Direction.x * row.Direction.x + row.Direction.y * row.Direction.y +
                      row.Direction.z * row.Direction.z);
        CHECK(ray.direction.x == Approx(row.Direction.x / length));
        CHECK(ray.direction.y == Approx(row.Direction.y / length));
        CHECK(ray.direction.z == Approx(row.Direction.z / length));
        // The ray starts where it crosses the near plane
        const float along = 0.5f / (row.Direction.z / -length);
        // Dividing the near distance by the cosine of the angle to the view axis gives the length
        // along the ray. For pixel (0, 200) the cosine is 0.7071, so the length is 0.7071 and the
        // origin's x is 1 - 0.5 = 0.5.
        CHECK(ray.origin.x == Approx(1.f + ray.direction.x * along));
        CHECK(ray.origin.z == Approx(3.f - 0.5f));
    }

    SECTION("the viewport's area is the part of the target mapped") {
        camera->getViewport()->setArea(0.5f, 0.f, 0.5f, 1.f);
        CHECK(camera->getAspectRatio() == 1.f);
        // The right half spans pixels 400 to 800 and is 400 square, so x = 600 is its middle and
        // looks straight ahead.
        const bs::Ray ray = camera->screenPointToRay(bs::Vector2I(600, 200));
        CHECK(ray.direction.z == Approx(-1.f));

        camera->getViewport()->setArea(0.f, 0.f, 0.f, 1.f);
        CHECK_THROWS_AS(camera->screenPointToRay(bs::Vector2I(0, 0)), bs::InternalErrorException);
    }

    SECTION("the camera's rotation turns the rays") {
        // The point looked at shares x and y with the eye, so the view turns to plus z and the
        // near plane lies at 3 + 0.5.
        object->lookAt(bs::Vector3(1.f, 2.f, 10.f));
        const bs::Ray ray = camera->screenPointToRay(bs::Vector2I(400, 200));
        CHECK(ray.direction.z == Approx(1.f));
        CHECK(ray.origin.z == Approx(3.5f));
    }

    SECTION("render settings are shared until set again, and never null") {
        const std::shared_ptr<bs::RenderSettings> settings = camera->getRenderSettings();
        CHECK(settings->enableLighting);
        CHECK_FALSE(settings->enableShadows);
        CHECK_THROWS_AS(camera->setRenderSettings(nullptr), bs::InternalErrorException);
        // The refused null must leave the earlier settings in place.
        CHECK(camera->getRenderSettings() == settings);
    }
}
