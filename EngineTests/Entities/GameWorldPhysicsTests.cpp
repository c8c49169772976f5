/*
 * Tests when a world has physics and when it steps it. The physical world is created in Init, only
 * if the constructor was given materials, and goes again in Release. Each tick steps it unless the
 * world is frozen, while the tick systems run in both cases, which a counting subclass shows.
 */
#include "Entities/GameWorld.h"

#include "Physics/PhysicalWorld.h"

#include "Support/PhysicsFixture.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! A world without graphics that counts the runs of its tick systems
class CountingWorld final : public GameWorld {
public:
    explicit CountingWorld(const std::shared_ptr<PhysicsMaterialManager>& materials)
        : GameWorld(3, materials, 1) {}

    int TickSystemRuns = 0;

protected:
    void _RunTickSystems() override {
        GameWorld::_RunTickSystems();
        ++TickSystemRuns;
    }
};

} // namespace

TEST_CASE("A world has a physical world only with physics materials", "[entities][physics]") {
    SECTION("Without materials") {
        CountingWorld world(nullptr);
        REQUIRE(world.Init(WorldNetworkSettings{}, nullptr));
        CHECK(world.GetPhysicalWorld() == nullptr);
        // Without materials no name can be looked up, and the answer is the same -1 as for an
        // unknown name.
        CHECK(world.GetPhysicalMaterial("crate") == -1);
        world.Tick(1);
        CHECK(world.TickSystemRuns == 1);
        world.Release();
    }

    SECTION("With materials") {
        PhysicsMaterials materials;
        CountingWorld world(materials.Manager);
        // The constructor only keeps the materials; Init makes the physical world.
        CHECK(world.GetPhysicalWorld() == nullptr);

        REQUIRE(world.Init(WorldNetworkSettings{}, nullptr));
        REQUIRE(world.GetPhysicalWorld());
        CHECK(world.GetPhysicalWorld()->GetGameWorld() == &world);
        CHECK(world.GetPhysicalMaterial("crate") == CRATE);
        CHECK(world.GetPhysicalMaterial("water") == -1);

        world.Release();
        CHECK(world.GetPhysicalWorld() == nullptr);
    }
}

TEST_CASE("A world steps its physics on each tick unless frozen", "[entities][physics]") {
    PhysicsMaterials materials;
    CountingWorld world(materials.Manager);
    REQUIRE(world.Init(WorldNetworkSettings{}, nullptr));
    PhysicalWorld& physics = *world.GetPhysicalWorld();

    TestPositionProvider position(Float3(0, 10, 0));
    const auto body = physics.CreateBodyFromCollision(physics.CreateSphere(1), 1, &position, CRATE);

    world.Tick(1);
    CHECK(position.Marked);
    CHECK(position.Position.Y < 10.f);

    world.SetWorldPhysicsFrozenState(true);
    // Freezing twice is deliberate: the single unfreeze further down must be enough, so the state
    // is a flag and not a count.
    world.SetWorldPhysicsFrozenState(true);
    position.Marked = false;
    const Float3 reported = position.Position;
    const Float3 frozenAt = body->GetPosition();
    for (int tick = 2; tick <= 4; ++tick)
        world.Tick(tick);
    // One run before freezing and three while frozen, ticks 2 to 4, so freezing stops the physics
    // and not the systems.
    CHECK(world.TickSystemRuns == 4);
    CHECK_FALSE(position.Marked);
    // Both the position reported to the provider and the body's own position are compared, since
    // either could move without the other.
    CHECK(position.Position == reported);
    CHECK(body->GetPosition() == frozenAt);

    world.SetWorldPhysicsFrozenState(false);
    world.Tick(5);
    CHECK(position.Marked);
    CHECK(position.Position.Y < reported.Y);

    // Nothing else destroys the body before the physical world goes with the world
    physics.DestroyBody(body.get());
    world.Release();
}
