#include "bsf/Renderable.h"
#include "bsf/Scene.h"

#include <catch2/catch.hpp>

#include <stdexcept>

namespace {

struct SceneRunning {
    SceneRunning() { bs::SceneManager::startUp(); }
    ~SceneRunning() { bs::SceneManager::shutDown(); }
};

//! Counts its own destruction
class Watched : public bs::Component {
public:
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
    for (const Case& row : {Case{true, true, true}, Case{false, true, false},
                            Case{true, false, false}, Case{false, false, false}}) {
        CAPTURE(row.Root, row.Child);
        root->setActive(row.Root);
        child->setActive(row.Child);
        CHECK(child->getActive() == row.ChildInScene);
        CHECK(child->getActive(true) == row.Child);
    }

    CHECK_THROWS_AS(root->setParent(child), bs::InternalErrorException);
    child->setParent(bs::HSceneObject());
    CHECK(child->getParent() == nullptr);
    CHECK(root->getChildren().empty());

    child->setScale(bs::Vector3(2.f, 2.f, 2.f));
    CHECK(child->getScale().x == 2.f);
}

TEST_CASE("Destruction waits for the next scene update unless immediate", "[bsf][scene]") {
    SceneRunning scene;
    int destroyed = 0;
    const bs::HSceneObject parent = bs::SceneObject::create("parent");
    const bs::HSceneObject child = bs::SceneObject::create("child");
    child->setParent(parent);
    const auto watched = child->addComponent<Watched>(destroyed);
    const auto renderable = parent->addComponent<bs::CRenderable>();

    SECTION("a component") {
        renderable->destroy();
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
