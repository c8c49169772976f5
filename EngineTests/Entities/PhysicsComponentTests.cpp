/*
 * Tests how a Physics component, its body in a PhysicalWorld and the entity's Position work
 * together inside a StandardWorld. The body starts at the Position; while physics isn't frozen, a
 * tick moves the body, writes the new place back and marks the Position, and state capture then
 * stores it and clears the mark. Local control goes the other way, from a marked Position to the
 * body. A body has to be released before its component goes, which PhysicsWorld's destructor takes
 * care of by releasing the world.
 */
#include "Entities/Components.h"

#include "Generated/StandardWorld.h"
#include "Handlers/IDFactory.h"
#include "Physics/PhysicalWorld.h"

#include "Support/ChildProcess.h"
#include "Support/PhysicsFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <csignal>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

const Float4 Identity = Float4::IdentityQuaternion();

//! A standard world with physics materials, released when it goes
class PhysicsWorld final : public StandardWorld {
public:
    explicit PhysicsWorld(const std::shared_ptr<PhysicsMaterialManager>& materials)
        : StandardWorld(materials, 1) {
        REQUIRE(Init(WorldNetworkSettings{true, false, true}, nullptr));
    }
    // Runs while the StandardWorld part is still whole. A test that has released the world itself
    // arrives here with a second Release.
    ~PhysicsWorld() { Release(); }

    using StandardWorld::_OnLocalControlUpdatedEntity;

    // Ticks with the number after the current one. A new world stands at 0, so the first Step is
    // tick 1 and captured states can be checked by number.
    void Step() { Tick(GetTickNumber() + 1); }

    PhysicalWorld& GetPhysics() { return *GetPhysicalWorld(); }

    //! An entity with a Position at the place and a Physics component
    ObjectID CreateBodyEntity(const Float3& at) {
        const ObjectID id = CreateEntity();
        // The Position is made first because the Physics component takes it. There is no body yet;
        // the tests add one with CreatePhysicsBody.
        Create_Physics(id, Create_Position(id, at, Identity));
        return id;
    }
};

//! An id factory and a world with the test materials
struct PhysicsWorldFixture : PhysicsMaterials {
    IDFactory Ids;
    // The PhysicsMaterials base is built before the members, so Manager is ready here, and Ids
    // exists before the world creates entities.
    PhysicsWorld World{Manager};
};

} // namespace

TEST_CASE("Position hands its place to physics and is marked by it", "[entities][physics]") {
    Position position(Float3(1, 2, 3), Identity);
    // Cleared by hand so that the checks show which call sets it: handing out the place leaves it
    // alone, taking one from physics sets it.
    position.Marked = false;

    const Float3* place = nullptr;
    const Float4* turn = nullptr;
    position.GetPositionDataForPhysics(place, turn);
    // The pointers lead to the Position's own fields and not to copies, so they hold just as long
    // as the Position does.
    CHECK(place == &position._Position);
    CHECK(turn == &position._Orientation);
    CHECK_FALSE(position.Marked);

    position.SetPositionDataFromPhysics(Float3(4, 5, 6), Float4(0, 1, 0, 0));
    CHECK(position._Position == Float3(4, 5, 6));
    CHECK(position._Orientation == Float4(0, 1, 0, 0));
    CHECK(position.Marked);
}

TEST_CASE("A Physics component makes, replaces, reshapes and releases its body",
          "[entities][physics]") {
    PhysicsWorldFixture fixture;
    PhysicsWorld& world = fixture.World;
    PhysicalWorld& physics = world.GetPhysics();
    const ObjectID id = world.CreateBodyEntity(Float3(0, 10, 0));
    Physics& component = world.GetComponent_Physics(id);

    // A missing world or shape gives null and leaves the component without a body, and without a
    // body ChangeShape has nothing to change and returns false.
    CHECK(component.CreatePhysicsBody(nullptr, physics.CreateSphere(1), 1) == nullptr);
    CHECK(component.CreatePhysicsBody(&physics, nullptr, 1) == nullptr);
    CHECK_FALSE(component.Body);
    CHECK_FALSE(component.ChangeShape(&physics, physics.CreateSphere(1)));

    const auto first = component.CreatePhysicsBody(&physics, physics.CreateSphere(1), 1, CRATE);
    REQUIRE(first);
    CHECK(component.Body == first);
    CHECK(first->GetOwningEntity() == id);
    CHECK(first->GetPosition() == Float3(0, 10, 0));
    CHECK(first->GetPhysicalMaterialID() == CRATE);

    SECTION("A second body replaces the first in the world") {
        const auto second = component.CreatePhysicsBody(&physics, physics.CreateBox(1, 1, 1), 2);
        CHECK(component.Body == second);
        // The test's shared pointer keeps the first object alive, but it has lost its simulated
        // body and its place in the world.
        CHECK(first->GetBody() == nullptr);
        CHECK(physics.GetBodies().size() == 1);
        CHECK(second->GetOwningEntity() == id);
    }

    SECTION("ChangeShape gives the body another shape") {
        const auto box = physics.CreateBox(1, 1, 1);
        CHECK_FALSE(component.ChangeShape(nullptr, box));
        CHECK_FALSE(component.ChangeShape(&physics, nullptr));
        CHECK(component.ChangeShape(&physics, box));
        // The shape is swapped on the existing body, so pointers to that body stay good.
        CHECK(first->GetShape() == box.get());
    }

    SECTION("Release detaches the body, which then names no entity") {
        component.Release(&physics);
        CHECK_FALSE(component.Body);
        CHECK(first->GetOwningEntity() == NULL_OBJECT);
        CHECK(first->GetBody() == nullptr);
        CHECK(physics.GetBodies().empty());

        // From here on the component is removed although its body is already gone, which must pass
        // without an error line.
        const size_t mark = TestLog().Mark();
        world.RemoveComponent_Physics(id);
        CHECK(TestLog().LinesSince(mark).empty());
    }

    SECTION("Release in a world that does not hold the body keeps it for its own world") {
        PhysicalWorld other(nullptr, fixture.Manager.get());
        const size_t mark = TestLog().Mark();
        component.Release(&other);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] PhysicalWorld: DestroyBody: called with body "
                                       "that wasn't in this world"});
        // The refused destruction leaves both links in place, so the component can still release
        // the body from the right world when the entity is destroyed below.
        CHECK(component.Body == first);
        CHECK(first->GetOwningEntity() == id);
        CHECK(physics.GetBodies().size() == 1);

        world.DestroyEntity(id);
        CHECK(physics.GetBodies().empty());
        CHECK(first->GetBody() == nullptr);
    }

    SECTION("Destroying the entity releases the body") {
        world.DestroyEntity(id);
        CHECK(first->GetOwningEntity() == NULL_OBJECT);
        CHECK(physics.GetBodies().empty());
    }

    SECTION("Releasing the world releases the body") {
        const size_t mark = TestLog().Mark();
        world.Release();
        CHECK(first->GetBody() == nullptr);
        CHECK(TestLog().LinesSince(mark).empty());
    }
}

TEST_CASE("A world's physics moves and marks its entities' positions unless frozen",
          "[entities][physics]") {
    PhysicsWorldFixture fixture;
    PhysicsWorld& world = fixture.World;
    const ObjectID id = world.CreateBodyEntity(Float3(0, 10, 0));
    Position& position = world.GetComponent_Position(id);
    world.GetComponent_Physics(id).CreatePhysicsBody(&world.GetPhysics(),
                                                     world.GetPhysics().CreateSphere(1), 1);
    const auto newestState = [&] {
        return world.GetStatesFor_Position().FindHistory(id)->GetNewest();
    };

    world.Step();
    // State capture saw the move that marked the Position, and cleared the mark
    CHECK(position._Position.Y < 10.f);
    CHECK(newestState()->TickNumber == 1);
    CHECK(newestState()->_Position == position._Position);
    CHECK_FALSE(position.Marked);

    world.SetWorldPhysicsFrozenState(true);
    const Float3 frozenAt = position._Position;
    world.Step();
    world.Step();
    CHECK(position._Position == frozenAt);
    // Ticks 2 and 3 moved nothing and so captured no state. The next Step is tick 4, which takes
    // the newest state from 1 straight to 4.
    CHECK(newestState()->TickNumber == 1);

    world.SetWorldPhysicsFrozenState(false);
    world.Step();
    CHECK(position._Position.Y < frozenAt.Y);
    CHECK(newestState()->TickNumber == 4);
}

TEST_CASE("Local control moves a body to its marked position at once", "[entities][physics]") {
    PhysicsWorldFixture fixture;
    PhysicsWorld& world = fixture.World;
    const ObjectID id = world.CreateBodyEntity(Float3(0, 10, 0));
    Position& position = world.GetComponent_Position(id);
    Physics& component = world.GetComponent_Physics(id);

    // Without a body there is nothing to move
    component.JumpTo(position);
    world._OnLocalControlUpdatedEntity(id, 1);

    const auto body =
        component.CreatePhysicsBody(&world.GetPhysics(), world.GetPhysics().CreateSphere(1), 1);

    position._Position = Float3(5, 6, 7);
    // A changed place isn't enough to move the body. Local control looks at the mark, so this
    // first call leaves the body where it was.
    position.Marked = false;
    world._OnLocalControlUpdatedEntity(id, 1);
    CHECK(body->GetPosition() == Float3(0, 10, 0));

    position.Marked = true;
    world._OnLocalControlUpdatedEntity(id, 1);
    CHECK(body->GetPosition() == Float3(5, 6, 7));

    // An entity without both components is left alone
    const ObjectID bare = world.CreateEntity();
    // This entity has a Position but no Physics component. No check follows, as the point is that
    // the call returns.
    world.Create_Position(bare, Float3(0.f), Identity);
    world._OnLocalControlUpdatedEntity(bare, 1);
}

TEST_CASE("A body outlives its entity's Position without reporting to it", "[entities][physics]") {
    PhysicsWorldFixture fixture;
    PhysicsWorld& world = fixture.World;
    const ObjectID id = world.CreateBodyEntity(Float3(0, 10, 0));
    const auto body = world.GetComponent_Physics(id).CreatePhysicsBody(
        &world.GetPhysics(), world.GetPhysics().CreateSphere(1), 1);

    // The body was made with this Position to report to. Removing the Position has to cut that tie
    // before the next step moves the body.
    world.RemoveComponent_Position(id);
    world.Step();
    world.Step();
    CHECK(body->GetPosition().Y < 10.f);
    CHECK(world.GetStatesFor_Position().FindHistory(id) == nullptr);
}

TEST_CASE("A Physics component destroyed with its body ends the process", "[entities][physics]") {
    const ChildResult result = RunInChildProcess([] {
        PhysicsMaterials materials;
        PhysicalWorld physics(nullptr, materials.Manager.get());
        Position position(Float3(0.f), Identity);
        // Locals are destroyed in reverse order, so the component goes first, with its body still
        // attached and the physics world and Position still alive.
        Physics component(Physics::Arguments{1, nullptr, position});
        component.CreatePhysicsBody(&physics, physics.CreateSphere(1), 1);
    });

    CHECK(result.Signal == SIGABRT);
    CHECK_THAT(result.Output,
               Catch::Matchers::Contains("[FATAL] Physics: Release not called before destructor!"));
}
