/*
 * Checks bodies and compound shapes by changing them and reading the result back, at once or after
 * some ticks of a fixture's world. Bad values throw and are logged, a body taken out of its world
 * throws without logging, and shape calls that can't be carried out return false. The shape test
 * also follows reference counts through nested compounds, so the order of its adds and removals
 * matters.
 */
#include "Physics/PhysicsBody.h"

#include "Common/Exceptions.h"
#include "Physics/PhysicalMaterial.h"
#include "Physics/PhysicsShape.h"

#include "Support/PhysicsFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Infinity = std::numeric_limits<float>::infinity();

const Float4 Identity = Float4::IdentityQuaternion();

} // namespace

TEST_CASE("Body setters refuse non-finite values with a logged error and change nothing",
          "[physics]") {
    PhysicsFixture physics;
    const auto body = physics.DropBox(2, -1);
    // Start values other than zero, so a refused call that still cleared or partly wrote them
    // would be noticed
    body->SetVelocity(Float3(1, 2, 3));
    body->SetAngularVelocity(Float3(0.5f));

    struct Row {
        std::function<void(PhysicsBody&)> Call;
        std::string Message;
        // Stands between "[ERROR] " and the message in the log but is not part of the exception's
        // text; the SetMass rows replace it
        std::string Prefix = "PhysicsBody: ";
    };

    // One bad part is enough: the impulse row pairs a finite deltaspeed with a bad point, and the
    // position row a finite position with a bad orientation. Mass -2 is finite but refused for
    // being negative
    const Row rows[] = {
        {[](PhysicsBody& b) { b.SetVelocity(Float3(1, NaN, 0)); },
         "SetVelocity call had at least one value with non-finite value, velocities: [1, nan, 0]"},
        {[](PhysicsBody& b) { b.SetAngularVelocity(Float3(Infinity, 0, 0)); },
         "SetAngularVelocity call had at least one value with non-finite value, velocities: "
         "[inf, 0, 0]"},
        {[](PhysicsBody& b) { b.ApplyTorque(Float3(0, 0, -Infinity)); },
         "ApplyTorque call had at least one value with non-finite value, torque: [0, 0, -inf]"},
        {[](PhysicsBody& b) { b.GiveImpulse(Float3(1, 0, 0), Float3(NaN, 0, 0)); },
         "GiveImpulse call had at least one value with non-finite value, deltaspeed: [1, 0, 0] "
         "point: [nan, 0, 0]"},
        {[](PhysicsBody& b) { b.SetPosition(Float3(0, 1, 0), Float4(0, 0, 0, NaN)); },
         "SetPosition call had at least one value with non-finite value, pos: [0, 1, 0] "
         "orientation: [0, 0, 0, nan]"},
        {[](PhysicsBody& b) { b.SetOnlyOrientation(Float4(Infinity, 0, 0, 1)); },
         "SetOnlyOrientation call had at least one value with non-finite value, orientation: "
         "[inf, 0, 0, 1]"},
        {[](PhysicsBody& b) { b.SetMass(Infinity); },
         "SetMass mass is invalid value: inf (use 0 for immovable)", "Physics: "},
        {[](PhysicsBody& b) { b.SetMass(-2); },
         "SetMass mass is invalid value: -2 (use 0 for immovable)", "Physics: "},
    };

    for (const Row& row : rows) {
        INFO(row.Message);
        const size_t mark = TestLog().Mark();
        CHECK_THROWS_MATCHES(row.Call(*body), InvalidArgument,
                             Catch::Matchers::Message(row.Message));
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] " + row.Prefix + row.Message});

        // One body goes through all rows, so the change left by a refused call would show here
        CHECK(body->GetVelocity() == Float3(1, 2, 3));
        CHECK(body->GetAngularVelocity() == Float3(0.5f));
        CHECK(body->GetTorque() == Float3(0.f));
        // No tick runs in this test, so the box is still where it was dropped and gravity has not
        // changed its velocity
        CHECK(body->GetPosition() == Float3(0, 2, 0));
        CHECK(body->GetMass() == 1);
    }
}

TEST_CASE("Body motion operations reach the rigid body", "[physics]") {
    PhysicsFixture physics;
    const auto body = physics.DropBox(2, -1);

    body->SetVelocity(Float3(1, 2, 3));
    body->SetAngularVelocity(Float3(0, 1, 0));
    // Torque gathers until the world steps; with no tick in between it can be read back as given
    body->ApplyTorque(Float3(0, 2, 0));
    CHECK(body->GetVelocity() == Float3(1, 2, 3));
    CHECK(body->GetAngularVelocity() == Float3(0, 1, 0));
    CHECK(body->GetTorque() == Float3(0, 2, 0));

    // Drops the gathered torque along with both velocities
    body->ClearVelocity();
    CHECK(body->GetVelocity() == Float3(0.f));
    CHECK(body->GetAngularVelocity() == Float3(0.f));
    CHECK(body->GetTorque() == Float3(0.f));

    // An impulse on a body of mass 1 changes its velocity by deltaspeed
    body->GiveImpulse(Float3(0, 0, 4));
    CHECK(body->GetVelocity() == Float3(0, 0, 4));

    CHECK(body->SetPosition(Float3(3, 4, 5), Identity));
    CHECK(body->GetPosition() == Float3(3, 4, 5));
    // A quaternion of length 1, since 0.7071068 squared is 0.5 and there are two of them. Turning
    // the body must not move it
    CHECK(body->SetOnlyOrientation(Float4(0, 0.7071068f, 0, 0.7071068f)));
    CHECK(body->GetPosition() == Float3(3, 4, 5));

    SECTION("Mass 0 makes the body static and impulses do nothing") {
        // Takes away the speed of 4 from the impulse above, so a speed found later would come from
        // this section
        body->ClearVelocity();
        body->SetMass(0);
        CHECK(body->GetMass() == 0);
        // Given off centre, so on a dynamic body it would turn the body as well as push it
        body->GiveImpulse(Float3(5, 5, 5), Float3(1, 0, 0));
        physics.Ticks(5);
        CHECK(body->GetVelocity() == Float3(0.f));
        CHECK(body->GetAngularVelocity() == Float3(0.f));
        // Gravity has had five ticks to act too, and must not move a static body
        CHECK(body->GetPosition() == Float3(3, 4, 5));
    }

    SECTION("A heavier body takes a smaller change from the same impulse") {
        body->ClearVelocity();
        body->SetMass(4);
        body->GiveImpulse(Float3(0, 0, 4));
        // 4 / 4 = 1, where the same impulse gave mass 1 a speed of 4
        CHECK(body->GetVelocity() == Float3(0, 0, 1));
    }
}

TEST_CASE("ConstraintMovementAxises keeps a body in its plane", "[physics]") {
    PhysicsFixture physics;
    const auto body = physics.DropBox(3, -1);
    // The defaults leave movement along X and Z and turning about Y
    body->ConstraintMovementAxises();

    // Taken from the body's centre, the point (0.5, 0.5, 0) crossed with the impulse (1, 5, 2)
    // gives (1, -1, 2), so without the constraint the body would move along and turn about all
    // three axes
    body->GiveImpulse(Float3(1, 5, 2), Float3(0.5f, 0.5f, 0));
    body->ApplyTorque(Float3(3, 3, 3));
    physics.Ticks(10);

    const Float3 position = body->GetPosition();
    // Compared exactly: Y must not change at all, though gravity and an upward impulse of 5 were
    // at work. X and Z start at speeds of 1 and 2 for 0.5 s, well past the 0.1 asked for
    CHECK(position.Y == 3);
    CHECK(position.X > 0.1f);
    CHECK(position.Z > 0.1f);
    CHECK(body->GetVelocity().Y == 0);
    const Float3 turning = body->GetAngularVelocity();
    CHECK(turning.X == 0);
    CHECK(turning.Z == 0);
    CHECK(turning.Y != 0);
}

TEST_CASE("A detached body throws on motion and still answers its plain fields", "[physics]") {
    PhysicsFixture physics;
    const auto body = physics.DropBox(2, CRATE);
    body->SetOwningEntity(42);
    // Detaches the body, while the test's own pointer keeps the object alive for the calls below
    REQUIRE(physics.World->DestroyBody(body.get()));

    // Apart from the NaN mass the arguments are valid, so the throw comes from the missing rigid
    // body
    const std::function<void(PhysicsBody&)> calls[] = {
        [](PhysicsBody& b) { b.GetVelocity(); },
        [](PhysicsBody& b) { b.SetVelocity(Float3(0.f)); },
        [](PhysicsBody& b) { b.GetAngularVelocity(); },
        [](PhysicsBody& b) { b.SetAngularVelocity(Float3(0.f)); },
        [](PhysicsBody& b) { b.ClearVelocity(); },
        [](PhysicsBody& b) { b.GetTorque(); },
        [](PhysicsBody& b) { b.ApplyTorque(Float3(0.f)); },
        [](PhysicsBody& b) { b.GiveImpulse(Float3(0.f)); },
        // The body check comes before the value check
        [](PhysicsBody& b) { b.SetMass(NaN); },
        [](PhysicsBody& b) { b.SetDamping(0.1f, 0.1f); },
        [](PhysicsBody& b) { b.SetFriction(1); },
        [](PhysicsBody& b) { b.ConstraintMovementAxises(); },
        [](PhysicsBody& b) { b.SetPosition(Float3(0.f), Identity); },
        [](PhysicsBody& b) { b.SetOnlyOrientation(Identity); },
        [](PhysicsBody& b) { b.GetPosition(); },
        [&](PhysicsBody& b) { b.ApplyMaterial(physics.Material(CRATE)); },
    };

    const size_t mark = TestLog().Mark();
    for (const auto& call : calls) {
        CHECK_THROWS_MATCHES(
            call(*body), InvalidArgument,
            Catch::Matchers::Message("PhysicsBody has no longer an internal physics engine body"));
    }
    // A refused value is logged, but a missing rigid body is not
    CHECK(TestLog().LinesSince(mark).empty());

    // These are kept in the PhysicsBody itself and so outlast the rigid body
    CHECK(body->GetMass() == 1);
    CHECK(body->GetOwningEntity() == 42);
    CHECK(body->GetPhysicalMaterialID() == CRATE);
}

TEST_CASE("Compound shapes refuse what they cannot hold", "[physics]") {
    PhysicsFixture physics;
    PhysicalWorld& world = *physics.World;
    const auto sphere = world.CreateSphere(1);
    const auto outer = world.CreateCompound();
    const auto middle = world.CreateCompound();
    const auto inner = world.CreateCompound();
    // Nests the compounds as outer, middle, inner; the rows that must be refused would close this
    // chain into a ring
    REQUIRE(outer->AddChildShape(middle));
    REQUIRE(middle->AddChildShape(inner, Float3(1, 0, 0)));

    // A compound holds references to its children, so one that held itself, directly or through
    // others, would never be freed. The text is the same at any depth
    const std::string cycleError = "[ERROR] PhysicsShape: AddChildShape: can't add 'this' as child";

    struct Row {
        const char* Name;
        PhysicsShape* Parent;
        boost::intrusive_ptr<PhysicsShape> Child;
        bool Added;
        bool Logged;
    };

    {
        // The rows work on the same shapes and add up: inner ends with the sphere twice and one
        // compound. The block around them ends the references held in Child before the counts
        // below are read
        const Row rows[] = {
            {"a child of a sphere", sphere.get(), world.CreateBox(1, 1, 1), false, false},
            {"a null child", outer.get(), nullptr, false, false},
            {"the compound itself", outer.get(), outer, false, true},
            {"a compound that holds it", middle.get(), outer, false, true},
            {"a compound that holds it two levels down", inner.get(), outer, false, true},
            {"a sphere", inner.get(), sphere, true, false},
            {"the same sphere again", inner.get(), sphere, true, false},
            {"a compound beside it", inner.get(), world.CreateCompound(), true, false},
        };

        for (const Row& row : rows) {
            INFO(row.Name);
            const size_t mark = TestLog().Mark();
            CHECK(row.Parent->AddChildShape(row.Child, Float3(0, 1, 0), Identity) == row.Added);
            // Only a ring is logged; a null child or a parent that is no compound is refused
            // quietly
            CHECK(TestLog().LinesSince(mark) ==
                  (row.Logged ? std::vector<std::string>{cycleError} : std::vector<std::string>{}));
        }
    }

    CHECK(inner->GetChildShapes().size() == 3);
    // One reference from the variable and one for each of the two places in inner
    CHECK(sphere->GetRefCount() == 3);

    CHECK_FALSE(sphere->RemoveChildShape(inner.get()));
    // Only direct children are looked at, and the sphere sits two levels further down in inner
    CHECK_FALSE(outer->RemoveChildShape(sphere.get()));
    // Takes out one of the two entries of the sphere, and one reference with it
    CHECK(inner->RemoveChildShape(sphere.get()));
    CHECK(inner->GetChildShapes().size() == 2);
    CHECK(sphere->GetRefCount() == 2);

    SECTION("The script form takes over the reference it is handed") {
        // detach gives up the smart pointer without lowering the count, which stays at 1
        auto* box = world.CreateBox(1, 1, 1).detach();
        // A second reference, so that the test keeps one when the call takes the other
        box->AddRef();
        CHECK(outer->AddChildShapeWrapper(box, Float3(0.f), Identity));
        // The test's reference and the one outer now holds; if the handed one had not been taken
        // over, this would be 3
        CHECK(box->GetRefCount() == 2);
        box->Release();
    }

    SECTION("A body on a compound lands on its child") {
        const auto hanging = world.CreateCompound();
        REQUIRE(hanging->AddChildShape(world.CreateSphere(1), Float3(0, -1, 0), Identity));
        const auto body = world.CreateBodyFromCollision(hanging, 1, nullptr, -1);
        // Movement along Y only and no turning, so the body can't roll over on its sphere
        body->ConstraintMovementAxises(Float3(0, 1, 0), Float3(0.f));
        body->SetPosition(Float3(0, 4, 0), Identity);
        physics.Ticks(40);
        // The sphere's centre hangs 1 below the body's origin and its radius is 1, so the origin
        // rests at 1 + 1 = 2
        CHECK(body->GetPosition().Y == Approx(2.f).margin(0.05f));
    }
}
