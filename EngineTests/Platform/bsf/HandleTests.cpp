/*
 * Checks the two kinds of handle: resource handles, which share counted data, and scene-object
 * handles, which can tell that their object has been destroyed. Built-in shaders, the materials
 * made from them and the parenting of scene objects are tested through those handles. Tests that
 * need the engine modules declare a Modules object first, so that it outlives the handles made
 * after it. Catch2 runs a test case again from its top for each section, so every section starts
 * from fresh objects.
 */
#include "bsf/BuiltinResources.h"
#include "bsf/Renderable.h"
#include "bsf/Resources.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"
#include "bsf/Texture.h"

#include "Support/TempFolder.h"

#include <catch2/catch.hpp>

#include <cmath>

using Korvanesh::Test::TempFolder;

namespace {

// Reads the count from the data that copies of a handle share. An empty handle has no data and
// counts as 0.
uint32_t Count(const bs::TResourceHandleBase& handle) {
    const bs::ResourceHandleData* data = handle._getHandleData();
    return data ? data->RefCount.load() : 0;
}

bool Near(const bs::Vector3& a, const bs::Vector3& b) {
    return std::abs(a.x - b.x) < 1e-5f && std::abs(a.y - b.y) < 1e-5f &&
           std::abs(a.z - b.z) < 1e-5f;
}

// Keeps the modules running for one test and stops them in reverse order of starting. The
// destructor also runs when a failed REQUIRE leaves the test by an exception, so the next test can
// start them again.
struct Modules {
    Modules() {
        bs::BuiltinResources::startUp();
        bs::SceneManager::startUp();
    }
    ~Modules() {
        bs::SceneManager::shutDown();
        bs::BuiltinResources::shutDown();
    }
};

} // namespace

// Script engines keep handles in four-byte stack slots
static_assert(alignof(bs::HTexture) <= 4 && alignof(bs::HSceneObject) <= 4 &&
              alignof(bs::HRenderable) <= 4);

TEST_CASE("Copies of a resource handle share its data and count their references",
          "[bsf][resources]") {
    bs::HTexture empty;
    CHECK_FALSE(empty);
    CHECK_FALSE(empty.isLoaded());
    CHECK(Count(empty) == 0);
    CHECK_THROWS_WITH(empty.throwIfNotLoaded(), "Trying to access a resource that is not loaded");

    bs::HTexture first = bs::Texture::create(bs::PixelData(1, 1));
    REQUIRE(first);
    bs::HTexture second = first;
    CHECK(Count(first) == 2);
    CHECK(first._getHandleData() == second._getHandleData());

    // Casting to the base type makes another handle on the same data, which raises the count from
    // 2 to 3.
    const bs::HResource general = bs::static_resource_cast<bs::Resource>(second);
    CHECK(Count(first) == 3);
    // A cast to the wrong resource type gives an empty handle, and the count staying at 3 shows
    // that it kept no reference.
    CHECK_FALSE(bs::static_resource_cast<bs::Shader>(general));
    CHECK(Count(first) == 3);

    // Of the three references first, second and general, two remain. Releasing the handle again,
    // now that it is empty, must not take a reference away from the others.
    SECTION("releaseRef empties the handle and leaves the copies") {
        first.releaseRef();
        CHECK_FALSE(first);
        CHECK(Count(second) == 2);
        CHECK(second.isLoaded());
        first.releaseRef();
        CHECK(Count(second) == 2);
    }

    SECTION("assignment moves one reference from the old resource to the new") {
        bs::HTexture other = bs::Texture::create(bs::PixelData(2, 2));
        bs::HTexture holder = other;
        CHECK(Count(other) == 2);
        // The count of other falls from 2 to 1, and that of first rises from 3 to 4.
        holder = first;
        CHECK(Count(other) == 1);
        CHECK(Count(first) == 4);
        const bs::HTexture& same = holder;
        // Self-assignment has to leave the count at 4, neither dropping nor adding a reference.
        holder = same;
        CHECK(Count(first) == 4);
    }

    SECTION("a destroyed resource stays referred to") {
        // Destroying acts on the resource and not on its handles: second still reaches the object
        // and still counts as loaded, so isLoaded alone doesn't tell whether the resource is
        // usable.
        first->destroy();
        CHECK(second->isDestroyed());
        CHECK(second.isLoaded());
    }
}

TEST_CASE("Built-in shaders and materials made from them", "[bsf][resources]") {
    Modules modules;

    // Numbers 1 to 6 name shaders; 0 and 7 are the values just outside that range and must give
    // empty handles.
    for (uint32_t number = 0; number <= 7; ++number) {
        CAPTURE(number);
        const bs::HShader shader =
            bs::gBuiltinResources().getBuiltinShader(static_cast<bs::BuiltinShader>(number));
        CHECK(static_cast<bool>(shader) == (number >= 1 && number <= 6));
    }
    const bs::HShader standard =
        bs::gBuiltinResources().getBuiltinShader(bs::BuiltinShader::Standard);
    CHECK(standard->getName() == "Standard");
    CHECK(standard == bs::gBuiltinResources().getBuiltinShader(bs::BuiltinShader::Standard));

    CHECK_FALSE(bs::Material::create(bs::HShader()));

    const bs::HMaterial material = bs::Material::create(standard);
    REQUIRE(material);
    CHECK(material->getShader() == standard);

    const bs::HTexture texture = bs::Texture::create(bs::PixelData(1, 1));
    material->setTexture("gAlbedoTex", texture);
    material->setVec4("gTint", bs::Vector4(1, 2, 3, 4));
    // The value must also reach the material's core object, which holds the texture's core and not
    // its handle.
    CHECK(material->getCore()->getTexture("gAlbedoTex") == texture->getCore());
    CHECK(material->getParams().getVec4("gTint").w == 4);

    // An empty handle clears the parameter, so the core holds a null texture afterwards.
    material->setTexture("gAlbedoTex", bs::HTexture());
    CHECK(material->getCore()->getTexture("gAlbedoTex") == nullptr);

    // A setter of the wrong kind for the parameter is an invalid argument, while an array index
    // past the end is out of range: gTint has one element, so index 1 fails.
    CHECK_THROWS_AS(material->setTexture("gTint", texture), std::invalid_argument);
    CHECK_THROWS_AS(material->setVec4("gAlbedoTex", bs::Vector4(0, 0, 0, 0)),
                    std::invalid_argument);
    CHECK_THROWS_AS(material->setVec4("gTint", bs::Vector4(0, 0, 0, 0), 1), std::out_of_range);

    SECTION("materials are not saved") {
        TempFolder folder("Materials");
        bs::Resources::startUp();
        // Saving a material reports failure through its return value, while the shader it was made
        // from can be saved and loaded.
        CHECK_FALSE(bs::gResources().save(material, folder.File("Material.asset")));
        CHECK(bs::gResources().save(standard, folder.File("Standard.asset")));
        CHECK(bs::gResources()
                  .load<bs::Shader>(folder.File("Standard.asset"))
                  ->getParameters()
                  .size() == standard->getParameters().size());
        bs::Resources::shutDown();
    }
}

TEST_CASE("Scene-object handles and parents", "[bsf][scene]") {
    Modules modules;

    const bs::HSceneObject none;
    CHECK(none.isDestroyed());
    // A handle that never referred to an object counts as destroyed, whichever way it is asked.
    CHECK(none.isDestroyed(true));
    CHECK_FALSE(none);
    CHECK_THROWS_WITH(none.throwIfDestroyed(),
                      "Trying to access an object that has been destroyed");

    const bs::HSceneObject parent = bs::SceneObject::create("Parent");
    const bs::HSceneObject child = bs::SceneObject::create("Child");
    const bs::HRenderable renderable = child->addComponent<bs::CRenderable>();
    CHECK_FALSE(child.isDestroyed());
    CHECK_FALSE(renderable.isDestroyed());

    parent->setPosition(bs::Vector3(10, 0, 0));
    parent->setRotation(bs::Quaternion::fromAxisAngle(bs::Vector3(0, 0, 1), bs::Radian(M_PI / 2)));
    child->setPosition(bs::Vector3(1, 0, 0));

    SECTION("keeping the local transform") {
        // The child's local (1, 0, 0) is turned by the parent's quarter turn to (0, 1, 0), then
        // moved by (10, 0, 0) to (10, 1, 0).
        child->setParent(parent, false);
        CHECK(child->getParent() == parent.get());
        CHECK(Near(child->getPosition(), bs::Vector3(1, 0, 0)));
        CHECK(Near(child->getWorldPosition(), bs::Vector3(10, 1, 0)));
    }

    SECTION("keeping the world transform, there and back") {
        // Without the second argument the world position is kept. Relative to the parent it is (1,
        // 0, 0) - (10, 0, 0) = (-9, 0, 0), and undoing the quarter turn gives the local position
        // (0, 9, 0).
        child->setParent(parent);
        CHECK(Near(child->getWorldPosition(), bs::Vector3(1, 0, 0)));
        CHECK(Near(child->getPosition(), bs::Vector3(0, 9, 0)));
        // An empty handle detaches the child, after which its local and world positions are the
        // same again.
        child->setParent(bs::HSceneObject());
        CHECK(child->getParent() == nullptr);
        CHECK(Near(child->getPosition(), bs::Vector3(1, 0, 0)));
    }

    SECTION("an object can't go under itself or its children") {
        // With child already under parent, the reverse link would close a loop. Both refusals must
        // leave parent without a parent.
        child->setParent(parent);
        CHECK_THROWS_AS(parent->setParent(child), bs::InternalErrorException);
        CHECK_THROWS_AS(parent->setParent(parent), bs::InternalErrorException);
        CHECK(parent->getParent() == nullptr);
    }

    SECTION("destroying a parent destroys its children and their components") {
        child->setParent(parent);
        parent->destroy(true);
        CHECK(child.isDestroyed());
        CHECK(renderable.isDestroyed());
        // The handle still converts to true after its object is gone, so only isDestroyed tells
        // whether it may be used; access through it throws.
        CHECK(static_cast<bool>(child));
        CHECK_THROWS(child->getPosition());
    }

    SECTION("a destroyed parent is refused and the object stays where it was") {
        child->setParent(parent);
        const bs::HSceneObject gone = bs::SceneObject::create("Gone");
        gone->destroy(true);
        CHECK_THROWS_AS(child->setParent(gone), bs::InternalErrorException);
        CHECK(child->getParent() == parent.get());
    }
}
