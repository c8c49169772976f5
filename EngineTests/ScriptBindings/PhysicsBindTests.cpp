/*
 * Runs small scripts against a real physical world and then looks at the native side: reference
 * counts, Bullet's own state, the log and the noted exceptions. Most cases go through one fixture
 * that pairs a script executor with a world holding a single box body, and pass raw pointers in as
 * script handles. The shape cases follow who owns a shape as handles and child entries come and
 * go, and the body cases compare what a script set with what Bullet now holds. The last two cases
 * turn to compile refusals and to a registration that fails partway.
 */
#include "ScriptBindings/PhysicsBind.h"

#include "Physics/PhysicalWorld.h"
#include "Physics/PhysicsBody.h"
#include "Physics/PhysicsShape.h"
#include "Script/BindHelpers.h"
#include "Script/ScriptCalls.h"
#include "ScriptBindings/TypesBind.h"

#include "Support/PhysicsFixture.h"
#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <angelscript.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

//! A script executor beside a physical world with one box body of mass 2
struct ScriptPhysics {
    ScriptPhysics() : Body(Physics.BoxAt(Position, 2)) {}

    //! Runs the function of the code, giving it the arguments
    template <class... Args>
    ScriptCallResult<bool> Run(const std::string& code, const std::string& function, Args... args) {
        // Each call builds its own module, so script globals don't carry over from one Run to the
        // next. A test that needs them to last has to keep one module and run its functions
        // itself.
        auto module = Scripts.Module(code);
        ScriptRunningSetup setup(function);
        return Scripts.Executor.RunScript<bool>(module, setup, args...);
    }

    // The order of these fields matters: the constructor makes Body from Physics and Position, so
    // both must be declared before it. Destruction goes the other way round, which drops the
    // fixture's body reference while the world still exists.
    ScriptFixture Scripts;
    TestPositionProvider Position{Float3(0, 5, 0)};
    PhysicsFixture Physics;
    boost::intrusive_ptr<PhysicsBody> Body;
};

// The cast is unchecked, so the shape must really be a compound, as one from CreateCompound is.
btCompoundShape& Compound(PhysicsShape& shape) {
    return *static_cast<btCompoundShape*>(shape.GetShape());
}

// The tolerance is absolute and applies to each component on its own. A NaN component gives false,
// because comparisons with NaN fail.
bool Near(const btVector3& value, float x, float y, float z) {
    return std::abs(value.x() - x) < 1e-5f && std::abs(value.y() - y) < 1e-5f &&
           std::abs(value.z() - z) < 1e-5f;
}

// Compares one sign only. A quaternion and its negation are the same rotation, so a caller that
// can get either must test both.
bool Near(const btQuaternion& value, float x, float y, float z, float w) {
    return Near(btVector3(value.x(), value.y(), value.z()), x, y, z) &&
           std::abs(value.w() - w) < 1e-5f;
}

} // namespace

TEST_CASE("Reading a body's shape hands the script one reference per handle",
          "[script][bindings][physics]") {
    ScriptPhysics fixture;
    PhysicsShape* shape = fixture.Body->GetShape();
    // The counts are taken before the script runs, so the check doesn't depend on how many
    // references the body and the world hold themselves.
    const int shapeReferences = shape->GetRefCount();
    const int bodyReferences = fixture.Body->GetRefCount();

    // The property and the method each fill a handle that the script releases on return. A getter
    // that added no reference would leave the count two lower here, and one that added too many
    // would leave it higher.
    const auto result = fixture.Run(R"(
        bool f(PhysicsBody@ body) {
            PhysicsShape@ first = body.Shape;
            PhysicsShape@ second = body.GetShape();
            return first !is null && first is second;
        })",
                                    "f", fixture.Body.get());
    CHECK(result.Status == SCRIPT_CALL_STATUS::Success);
    CHECK(result.Value);
    CHECK(shape->GetRefCount() == shapeReferences);
    CHECK(fixture.Body->GetRefCount() == bodyReferences);
}

TEST_CASE("A compound made by a script keeps its children until they are removed",
          "[script][bindings][physics]") {
    ScriptPhysics fixture;
    auto module = fixture.Scripts.Module(R"(
        PhysicsShape@ kept;
        bool build(PhysicalWorld@ world) {
            PhysicsShape@ sphere = world.CreateSphere(1);
            @kept = world.CreateCompound();
            return kept.AddChildShape(sphere);
        }
        bool remove(PhysicsShape@ child) {
            bool removed = kept.RemoveChildShape(child);
            @kept = null;
            return removed;
        })");

    ScriptRunningSetup build("build");
    const auto built =
        fixture.Scripts.Executor.RunScript<bool>(module, build, fixture.Physics.World.get());
    REQUIRE(built.Status == SCRIPT_CALL_STATUS::Success);
    CHECK(built.Value);

    // Global 0 is the script's only global, the handle "kept". The address of a handle variable is
    // a pointer to a pointer, so reading through it again later shows what the script has stored
    // by then.
    auto* kept = static_cast<PhysicsShape**>(module->GetModule()->GetAddressOfGlobalVar(0));
    REQUIRE(*kept);
    PhysicsShape& compound = **kept;
    REQUIRE(compound.IsCompoundShape());
    // The script's global handle is the one reference: the handle CreateCompound returned was
    // assigned without leaving a count behind.
    CHECK(compound.GetRefCount() == 1);
    REQUIRE(compound.GetChildShapes().size() == 1);

    // The script dropped its sphere handle: the compound alone holds the sphere
    PhysicsShape* sphere = compound.GetChildShapes()[0].get();
    CHECK(sphere->GetRefCount() == 1);
    CHECK(static_cast<btSphereShape*>(sphere->GetShape())->getRadius() == 1.0f);

    // Removed and dropped by the script, both are freed (the sanitizer build reports leaks)
    ScriptRunningSetup remove("remove");
    // The sphere goes in as a plain pointer, and after this call neither it nor the compound may
    // be touched. Only the handle's slot, which belongs to the module, is read below.
    const auto removed = fixture.Scripts.Executor.RunScript<bool>(module, remove, sphere);
    REQUIRE(removed.Status == SCRIPT_CALL_STATUS::Success);
    CHECK(removed.Value);
    CHECK_FALSE(*kept);
}

TEST_CASE("AddChildShape places the child and refuses what can't be a child",
          "[script][bindings][physics]") {
    ScriptPhysics fixture;
    PhysicalWorld& world = *fixture.Physics.World;
    // These two handles count as one reference each, and the sections below build their expected
    // counts on that. Catch2 starts the case anew for each section, so the shapes are fresh every
    // time.
    const auto compound = world.CreateCompound();
    const auto sphere = world.CreateSphere(0.5f);

    SECTION("at the origin without turning by default, else where it is told") {
        const auto result = fixture.Run(R"(
            bool f(PhysicsShape@ compound, PhysicsShape@ sphere) {
                return compound.AddChildShape(sphere) &&
                    compound.AddChildShape(sphere, Float3(1, 2, 3), Float4(0, 0, 1, 0));
            })",
                                        "f", compound.get(), sphere.get());
        REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
        CHECK(result.Value);

        REQUIRE(Compound(*compound).getNumChildShapes() == 2);
        const btTransform& plain = Compound(*compound).getChildTransform(0);
        CHECK(Near(plain.getOrigin(), 0, 0, 0));
        CHECK(Near(plain.getRotation(), 0, 0, 0, 1));
        const btTransform& placed = Compound(*compound).getChildTransform(1);
        CHECK(Near(placed.getOrigin(), 1, 2, 3));
        // Both signs are the same turn
        const btQuaternion turn = placed.getRotation();
        CHECK((Near(turn, 0, 0, 1, 0) || Near(turn, 0, 0, -1, 0)));

        CHECK(compound->GetChildShapes().size() == 2);
        // One reference from the test's handle and one for each of the two child entries: the same
        // shape may be added twice and is counted each time.
        CHECK(sphere->GetRefCount() == 3);
        CHECK(compound->GetRefCount() == 1);
    }

    SECTION("false for a sphere, a null child and a compound inside itself") {
        // With the compound already inside "inner", adding "inner" to the compound would close a
        // loop in which each holds a reference to the other and neither could be freed.
        const auto inner = world.CreateCompound();
        REQUIRE(inner->AddChildShape(compound));

        // The flag tells whether the refusal is logged. A parent that is no compound and a null
        // child are refused silently, while a compound reaching itself, directly or through
        // "inner", logs an error.
        const auto [call, line] = GENERATE(table<std::string, bool>({
            {"sphere.AddChildShape(compound)", false},
            {"compound.AddChildShape(null)", false},
            {"compound.AddChildShape(compound)", true},
            {"compound.AddChildShape(inner)", true},
        }));
        CAPTURE(call);

        const size_t mark = TestLog().Mark();
        const auto result = fixture.Run("bool f(PhysicsShape@ compound, PhysicsShape@ sphere, "
                                        "PhysicsShape@ inner) { return " +
                                            call + "; }",
                                        "f", compound.get(), sphere.get(), inner.get());
        REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
        CHECK_FALSE(result.Value);
        CHECK(TestLog().LinesSince(mark) ==
              (line ? std::vector<std::string>{"[ERROR] PhysicsShape: AddChildShape: can't add "
                                               "'this' as child"}
                    : std::vector<std::string>{}));

        // The refused handles took no reference along
        CHECK(compound->GetRefCount() == 2);
        // The sphere and "inner" are back to the test's own handle. The compound's second
        // reference is its place inside "inner", made before the script ran.
        CHECK(sphere->GetRefCount() == 1);
        CHECK(inner->GetRefCount() == 1);
    }

    // Covers both reasons for false: a compound that doesn't hold the shape, and a sphere that
    // can't have children at all.
    SECTION("RemoveChildShape is false for a shape that is not a child") {
        const auto result = fixture.Run(R"(
            bool f(PhysicsShape@ compound, PhysicsShape@ sphere) {
                return !compound.RemoveChildShape(sphere) && !sphere.RemoveChildShape(compound);
            })",
                                        "f", compound.get(), sphere.get());
        REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
        CHECK(result.Value);
        CHECK(compound->GetRefCount() == 1);
        CHECK(sphere->GetRefCount() == 1);
    }
}

TEST_CASE("Scripts move bodies through their methods", "[script][bindings][physics]") {
    ScriptPhysics fixture;
    // The tests read Bullet's body directly, so a setter and getter that were wrong in the same
    // way couldn't hide each other.
    btRigidBody& rigid = *fixture.Body->GetBody();

    SECTION("GiveImpulse pushes at the centre by default") {
        // An impulse of 2 on a mass of 2
        CHECK(fixture
                  .Run("bool f(PhysicsBody@ b) { b.GiveImpulse(Float3(2, 0, 0)); return true; }",
                       "f", fixture.Body.get())
                  .Value);
        // The velocity change is impulse over mass, 2 / 2 = 1 along X. A push through the centre
        // has no lever arm, so nothing turns.
        CHECK(Near(rigid.getLinearVelocity(), 1, 0, 0));
        CHECK(Near(rigid.getAngularVelocity(), 0, 0, 0));

        CHECK(fixture
                  .Run("bool f(PhysicsBody@ b) { b.GiveImpulse(Float3(2, 0, 0), "
                       "Float3(0, 1, 0)); return true; }",
                       "f", fixture.Body.get())
                  .Value);
        // A push along X at a point displaced along Y turns the body about Z. The speed depends on
        // the box's inertia, so only a lower bound is asked for.
        CHECK(rigid.getAngularVelocity().length() > 0.1f);
    }

    SECTION("ConstraintMovementAxises keeps to the X-Z plane, turning about Y, by default") {
        CHECK(fixture
                  .Run("bool f(PhysicsBody@ b) { b.ConstraintMovementAxises(); return true; }", "f",
                       fixture.Body.get())
                  .Value);
        // The factors multiply motion per axis: 1 leaves an axis free and 0 blocks it.
        CHECK(Near(rigid.getLinearFactor(), 1, 0, 1));
        CHECK(Near(rigid.getAngularFactor(), 0, 1, 0));

        CHECK(fixture
                  .Run("bool f(PhysicsBody@ b) { b.ConstraintMovementAxises(Float3(0, 1, 0), "
                       "Float3(1, 0, 0)); return true; }",
                       "f", fixture.Body.get())
                  .Value);
        // The second call must replace the factors. Had it combined them with the earlier ones,
        // (1, 0, 1) times (0, 1, 0) would have left no free axis.
        CHECK(Near(rigid.getLinearFactor(), 0, 1, 0));
        CHECK(Near(rigid.getAngularFactor(), 1, 0, 0));
    }

    SECTION("each method reaches the body") {
        // The script stops with false at the first mismatch. The order of steps matters:
        // velocities are set before ClearVelocity so that there is something to clear, and the
        // position is read once more at the end to show that SetOnlyOrientation left it alone.
        const auto result = fixture.Run(R"(
            bool near(float a, float b) { return abs(a - b) < 1e-4f; }
            bool same(const Float3 &in a, const Float3 &in b) {
                return near(a.X, b.X) && near(a.Y, b.Y) && near(a.Z, b.Z);
            }
            bool f(PhysicsBody@ b) {
                if (b.Mass != 2) return false;
                b.SetMass(3);
                if (b.Mass != 3) return false;
                b.SetVelocity(Float3(1, 2, 3));
                b.SetAngularVelocity(Float3(0, 1, 0));
                if (!same(b.GetVelocity(), Float3(1, 2, 3)) ||
                    !same(b.GetAngularVelocity(), Float3(0, 1, 0))) return false;
                b.ClearVelocity();
                if (!same(b.GetVelocity(), Float3(0)) || !same(b.GetAngularVelocity(), Float3(0)))
                    return false;
                b.ApplyTorque(Float3(0, 0, 5));
                if (!same(b.GetTorque(), Float3(0, 0, 5))) return false;
                if (!b.SetPosition(Float3(4, 5, 6), Float4(0, 1, 0, 0)) ||
                    !same(b.GetPosition(), Float3(4, 5, 6))) return false;
                if (!b.SetOnlyOrientation(Float4::IdentityQuaternion)) return false;
                b.SetDamping(0.25f, 0.5f);
                b.SetFriction(0.75f);
                return same(b.GetPosition(), Float3(4, 5, 6));
            })",
                                        "f", fixture.Body.get());
        REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
        CHECK(result.Value);
        // SetPosition had turned the body half way about Y with (0, 1, 0, 0), so the identity here
        // can only come from the later SetOnlyOrientation.
        CHECK(Near(rigid.getWorldTransform().getRotation(), 0, 0, 0, 1));
        // 0.25, 0.5 and 0.75 are exact in binary floating point, so these can be compared without
        // a tolerance.
        CHECK(rigid.getLinearDamping() == 0.25f);
        CHECK(rigid.getAngularDamping() == 0.5f);
        CHECK(rigid.getFriction() == 0.75f);
    }

    SECTION("a non-finite value raises the body's error in the script") {
        const size_t mark = TestLog().Mark();
        // 1e38 * 10 is beyond the largest float, about 3.4e38, and becomes infinity. The script
        // catches the exception itself, which is why the call still returns true.
        CHECK(fixture
                  .Run(R"(
            bool f(PhysicsBody@ b) {
                try { b.SetVelocity(Float3(1e38f * 10, 0, 0)); } catch { NoteException(); }
                return true;
            })",
                       "f", fixture.Body.get())
                  .Value);
        const std::string message = "SetVelocity call had at least one value with non-finite "
                                    "value, velocities: [inf, 0, 0]";
        // The same message is expected twice: once as the script exception with its type in front,
        // once in the log under the body's own prefix.
        CHECK(ScriptFixture::Notes ==
              std::vector<std::string>{"Caught Korvanesh::InvalidArgument exception: " + message});
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] PhysicsBody: " + message});
    }
}

TEST_CASE("Every motion method of a detached body raises in the script",
          "[script][bindings][physics]") {
    ScriptPhysics fixture;
    // Destroying the body in the world takes away its Bullet body, but the fixture's pointer keeps
    // the PhysicsBody object alive, so scripts can still call it.
    REQUIRE(fixture.Physics.World->DestroyBody(fixture.Body.get()));

    // Each string is a separate run with a newly detached body, so a method that doesn't raise is
    // reported by name and can't affect the others.
    const std::string call =
        GENERATE("b.GetVelocity()", "b.SetVelocity(Float3(1))", "b.GetAngularVelocity()",
                 "b.SetAngularVelocity(Float3(1))", "b.ClearVelocity()", "b.GetTorque()",
                 "b.ApplyTorque(Float3(1))", "b.SetMass(1)",
                 "b.SetPosition(Float3(1), Float4::IdentityQuaternion)", "b.GetPosition()",
                 "b.SetOnlyOrientation(Float4::IdentityQuaternion)", "b.GiveImpulse(Float3(1))",
                 "b.SetDamping(0.5f, 0.5f)", "b.SetFriction(0.5f)", "b.ConstraintMovementAxises()");
    CAPTURE(call);

    // The function returns true whether or not the call raised, so the notes alone decide: without
    // an exception there would be no note and the comparison would fail.
    const auto result = fixture.Run("bool f(PhysicsBody@ b) { try { " + call +
                                        "; } catch { NoteException(); } return true; }",
                                    "f", fixture.Body.get());
    REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
    CHECK(ScriptFixture::Notes ==
          std::vector<std::string>{"Caught Korvanesh::InvalidArgument exception: PhysicsBody "
                                   "has no longer an internal physics engine body"});
}

TEST_CASE("Scripts can't make or count the physics types themselves",
          "[script][bindings][physics]") {
    ScriptFixture fixture;
    asIScriptEngine* engine = fixture.Executor.GetASEngine();

    // The first four bodies try to create an object, the last two to assign properties that
    // scripts may only read. Nothing is run, so the null handles in the last two play no part.
    for (const std::string body : {
             "PhysicsShape shape;",
             "PhysicsBody body;",
             "PhysicalWorld world;",
             "PhysicsShape@ shape = PhysicsShape();",
             "PhysicsBody@ body; body.Shape = null;",
             "PhysicsBody@ body; body.Mass = 1;",
         }) {
        CAPTURE(body);
        CHECK_FALSE(fixture.Module("void f() { " + body + " }", "refused.as")->GetModule());
    }

    CHECK(engine->GetTypeInfoByDecl("PhysicsShape")->GetFlags() == asOBJ_REF);
    CHECK(engine->GetTypeInfoByDecl("PhysicsBody")->GetFlags() == asOBJ_REF);
    // Without counting, a script's handle doesn't keep the world alive, so the world has to
    // outlast any script that holds one. Shapes and bodies are counted.
    CHECK(engine->GetTypeInfoByDecl("PhysicalWorld")->GetFlags() == (asOBJ_REF | asOBJ_NOCOUNT));
}

TEST_CASE("A failed registration ends BindNewton with one line naming its file and line",
          "[script][bindings][physics]") {
    // Without the value types the first declaration that names Float3 fails
    asIScriptEngine* bare = asCreateScriptEngine();

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(BindNewton(bare));
    const auto lines = TestLog().LinesSince(mark);

    const std::string file = "Engine/ScriptBindings/PhysicsBind.cpp";
    const int line = LineOf(file, "shape.Method<&PhysicsShape::AddChildShapeWrapper>(");
    REQUIRE(line > 0);
    CHECK(lines == std::vector<std::string>{"[ERROR] AngelScript: Binding failed: file " + file +
                                            " on line " + std::to_string(line)});
    // Binding stops at the failure and undoes nothing: the shape type registered before it stays
    // and the body type is never reached. An engine in this state is only half bound and is thrown
    // away.
    CHECK(bare->GetTypeInfoByDecl("PhysicsShape"));
    CHECK_FALSE(bare->GetTypeInfoByDecl("PhysicsBody"));
    bare->ShutDownAndRelease();
}
