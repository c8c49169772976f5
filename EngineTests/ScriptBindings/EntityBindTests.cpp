/*
 * Short script bodies run against a standard world, and what they note or change is compared with
 * what native code sees in the same components. Entities and most components are made natively,
 * their ids are pasted into the script text as numbers, and references taken before the run are
 * read again after it. A script that ends in an exception leaves the exception's text among the
 * notes, so refusals are compared the same way as results. The tests of failed registration leave
 * the world out: they bind onto a bare script engine and compare the log written since a mark with
 * the source line that must have failed.
 */
#include "ScriptBindings/EntityBind.h"

#include "Entities/Components.h"
#include "Generated/StandardWorld.h"
#include "Generated/StandardWorldBindHelper.h"
#include "ScriptBindings/BSFBind.h"
#include "ScriptBindings/PhysicsBind.h"
#include "ScriptBindings/TypesBind.h"

#include "Support/PhysicsFixture.h"
#include "Support/ScriptFixture.h"
#include "Support/StandardWorldFixture.h"
#include "Support/TestLog.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptstdstring.h>

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

//! Script code run against a standard world that can make render nodes. Scripts get the world as
//! "GameWorld@ g" and "StandardWorld@ w"; what they note, and the text of a script exception they
//! end with, is in ScriptFixture::Notes.
struct WorldScripts {
    //! Runs "void Body(GameWorld@ g, StandardWorld@ w)" of the code on the world
    std::vector<std::string> Run(const std::string& body, const std::string& prelude = "") {
        // The body becomes the inside of a function, so classes and global functions that a script
        // needs have to come through the prelude, which stands beside that function.
        return RunOnWorld(Scripts, World(), body, prelude);
    }

    TestStandardWorld& World() { return Worlds.World; }

    // An engine with graphics, so that render nodes get scene objects
    ManualClock Clock;
    // The clock has to be declared before the engine, because this initializer already calls it.
    // Destruction runs the other way: the world fixture goes first, then the scripts, the scene,
    // the engine and last the clock.
    Engine EngineInstance{nullptr, Clock.Function()};
    RunningScene Scene;
    ScriptFixture Scripts;
    StandardWorldFixture Worlds;
};

//! A script engine with what BindEntity needs and nothing of its own
asIScriptEngine* EngineBeforeEntities() {
    // The caller owns the engine that is returned and has to end it with ShutDownAndRelease. The
    // prerequisites use REQUIRE, so a failure among them stops the test here and is not taken for
    // a failure of the entity bindings.
    asIScriptEngine* engine = asCreateScriptEngine();
    RegisterStdString(engine);
    // True makes this the default array type, so scripts may write T[] as well as array<T>.
    RegisterScriptArray(engine, true);
    REQUIRE(BindBSF(engine));
    REQUIRE(BindTypes(engine));
    REQUIRE(BindNewton(engine));
    return engine;
}

std::string BindingFailedAt(const std::string& file, const std::string& text) {
    const int line = LineOf(file, text);
    REQUIRE(line > 0);
    return "[ERROR] AngelScript: Binding failed: file " + file + " on line " + std::to_string(line);
}

} // namespace

// The numbers are joined into one string from left to right, so the expected text pins both the
// value of each constant and the pairing with its component: moving a component in the numbering
// changes the result. The second check expects a module that assigns to a constant to fail to
// build, which shows as a null GetModule().
TEST_CASE("Scripts read each component type's number as its TYPE constant",
          "[script][bindings][entities]") {
    WorldScripts fixture;
    CHECK(fixture.Run("Note(Position::TYPE + ' ' + RenderNode::TYPE + ' ' + Sendable::TYPE + ' ' + "
                      "Received::TYPE + ' ' + Physics::TYPE + ' ' + BoxGeometry::TYPE + ' ' + "
                      "Model::TYPE + ' ' + Camera::TYPE + ' ' + Animated::TYPE);") ==
          std::vector<std::string>{"0 1 2 3 4 5 6 7 8"});

    // Constants: a script can't change them
    CHECK_FALSE(
        fixture.Scripts.Module("void f() { Position::TYPE = 3; }", "refused.as")->GetModule());
}

TEST_CASE("Scripts change a component's fields in place", "[script][bindings][entities]") {
    WorldScripts fixture;
    const ObjectID id = fixture.World().CreateEntity();
    fixture.World().Create_Position(id, Float3(1.f, 2.f, 3.f), Float4::IdentityQuaternion());
    Position& position = fixture.World().GetComponent_Position(id);
    // Cleared first, so that finding it set after the run can only be the script's doing, whatever
    // value creation gave it.
    position.Marked = false;

    CHECK(fixture
              .Run("Position@ p = w.GetComponent_Position(" + std::to_string(id) +
                   "); "
                   "Note('' + p._Position.Y); p._Position.X = 7; p.Marked = true;")
              .front() == "2");
    // The reference was taken before the script ran. Seeing 7 through it shows that the script's
    // handle points at the world's own component and not at a copy.
    CHECK(position._Position.X == 7.f);
    CHECK(position.Marked);
}

// The values 300 and 270 are chosen above 255: if any step of the binding narrowed the field of
// view to eight bits, they would come back as 44 and 14. Creating, reading and writing are
// separate bindings, so each is checked with such a value.
TEST_CASE("Scripts create, read and change a camera's whole field of view",
          "[script][bindings][entities]") {
    WorldScripts fixture;
    const ObjectID created = fixture.World().CreateEntity();
    const ObjectID received = fixture.World().CreateEntity();
    fixture.Run("w.Create_Camera(" + std::to_string(created) + ", 300, false);");
    // This camera is made natively with 90 and then set to 300, so the script's read below doesn't
    // depend on the script version of Create_Camera being right.
    fixture.World().Create_Camera(received, 90, true).FOV = 300;

    CHECK(fixture.World().GetComponent_Camera(created).FOV == 300);
    CHECK(fixture.Run("Note('' + w.GetComponent_Camera(" + std::to_string(received) +
                      ").FOV); "
                      "w.GetComponent_Camera(" +
                      std::to_string(received) + ").FOV = 270;") ==
          std::vector<std::string>{"300"});
    CHECK(fixture.World().GetComponent_Camera(received).FOV == 270);

    // With both trailing arguments left out, the script declaration has to supply 90 and true
    // itself.
    const ObjectID byDefault = fixture.World().CreateEntity();
    fixture.Run("w.Create_Camera(" + std::to_string(byDefault) + ");");
    CHECK(fixture.World().GetComponent_Camera(byDefault).FOV == 90);
    CHECK(fixture.World().GetComponent_Camera(byDefault).SoundPerceiver);
}

TEST_CASE("Animation entries are made by name and changed where the component keeps them",
          "[script][bindings][entities]") {
    WorldScripts fixture;
    const ObjectID id = fixture.World().CreateEntity();
    fixture.World().Create_RenderNode(id);
    Animated& animated = fixture.World().Create_Animated(id);
    const std::string entity = std::to_string(id);

    // The two changes test different things. SpeedFactor is set before AddAnimation and must
    // travel into the component with the entry; Loop is set afterwards through GetAnimation(0),
    // and reaches the component only if that returns the stored entry itself.
    CHECK(fixture.Run("SimpleAnimation made('swim'); "
                      "Note(made.Loop + ' ' + made.SpeedFactor + ' ' + made.Paused); "
                      "made.SpeedFactor = 2; "
                      "w.GetComponent_Animated(" +
                      entity +
                      ").AddAnimation(made); "
                      "w.GetComponent_Animated(" +
                      entity + ").GetAnimation(0).Loop = true;") ==
          std::vector<std::string>{"false 1 false"});
    // Ends the test if nothing was added, since the lines below index the first element.
    REQUIRE(animated.Animations.size() == 1);
    CHECK(animated.Animations[0].Name.Get() == "swim");
    CHECK(animated.Animations[0].SpeedFactor == 2.f);
    CHECK(animated.Animations[0].Loop);

    // With one animation the valid indexes end at 0, so 1 is the nearest one that has to be
    // refused.
    CHECK(fixture.Run("w.GetComponent_Animated(" + entity + ").GetAnimation(1);") ==
          std::vector<std::string>{"Caught Korvanesh::InvalidArgument exception: GetAnimation "
                                   "index 1 is not below the number of animations (1)"});
}

TEST_CASE("A Physics component's body for scripts", "[script][bindings][entities]") {
    WorldScripts fixture;
    PhysicsFixture physics;
    const ObjectID id = fixture.World().CreateEntity();
    Position& position =
        fixture.World().Create_Position(id, Float3(0.f, 1.f, 0.f), Float4::IdentityQuaternion());
    // Physics is created from a reference to the entity's Position, so the Position has to exist
    // first.
    Physics& component = fixture.World().Create_Physics(id, position);
    // This is script text, not a value: each script that contains it looks the component up again.
    const std::string get = "w.GetComponent_Physics(" + std::to_string(id) + ")";

    SECTION("no body is a null Body") {
        // The inner parentheses are needed because + binds tighter than "is"; without them the
        // joined string would be compared with null.
        CHECK(fixture.Run("Note('' + (" + get + ".Body is null));") ==
              std::vector<std::string>{"true"});
    }

    SECTION("a null shape keeps the body there was") {
        const auto body =
            component.CreatePhysicsBody(physics.World.get(), physics.World->CreateSphere(1.f), 1.f);
        // Counted while the component and the local variable both refer to the body, the same
        // state as at the comparison after the script, so any difference is a reference the script
        // call leaked or dropped.
        const int references = body->GetRefCount();

        ScriptRunningSetup setup("f");
        auto module = fixture.Scripts.Module(R"(
            bool f(Physics@ p, PhysicalWorld@ world) {
                PhysicsBody@ before = p.Body;
                return p.CreatePhysicsBody(world, null, 2) is null && p.Body is before;
            })");
        // The native pointers become the script's two handle arguments. The function answers true
        // only if the call with a null shape returned null and the component still has the body it
        // had before.
        const auto result = fixture.Scripts.Executor.RunScript<bool>(module, setup, &component,
                                                                     physics.World.get());
        CHECK(result.Value);
        CHECK(component.Body == body);
        CHECK(body->GetRefCount() == references);
        // The physics fixture is declared after the world fixture and is destroyed before it, so
        // the component gives up its body here, while the physical world still exists.
        component.Release(physics.World.get());
    }

    SECTION("null positions are refused") {
        CHECK(fixture.Run(get + ".JumpTo(null);") ==
              std::vector<std::string>{"Caught Korvanesh::InvalidArgument exception: a null "
                                       "handle was given where an object is needed"});
        // A second entity is needed because the first already has a Physics component.
        const ObjectID other = fixture.World().CreateEntity();
        CHECK(fixture.Run("w.Create_Physics(" + std::to_string(other) + ", null);") ==
              std::vector<std::string>{"Caught Korvanesh::InvalidArgument exception: a null "
                                       "handle was given where an object is needed"});
        // The refusal has to come before anything is created. The pointer accessor is used because
        // it can answer null for a missing component.
        CHECK_FALSE(fixture.World().GetComponentPtr_Physics(other));
    }
}

TEST_CASE("Scripts use script component holders through the world",
          "[script][bindings][entities]") {
    WorldScripts fixture;
    const std::string prelude = R"(
        class health : ScriptComponent {}
        ScriptComponent@ MakeHealth(GameWorld@ world) { return health(); }
    )";
    // Id 9 is created before id 2, so the index "2 9" shows sorting and not creation order.
    // Creating 9 again gives null and leaves the first component in place.
    const auto notes = fixture.Run(R"(
        g.RegisterScriptComponentType("health", MakeHealth);
        ScriptComponentHolder@ holder = g.GetScriptComponentHolder("health");
        ScriptComponent@ first = holder.Create(9);
        holder.Create(2);
        Note("" + (holder.Create(9) is null) + " " + (holder.Find(9) is first));
        array<ObjectID>@ index = holder.GetIndex();
        Note(index[0] + " " + index[1]);
        Note("" + holder.ReleaseComponent(9) + " " + holder.ReleaseComponent(9) + " " +
             holder.Destroy(9) + " " + holder.Destroy(2));
        array<string> names = {"health"};
        array<ObjectID>@ removed = g.GetRemovedIDsForScriptComponents(names);
        Note("" + removed.length() + " " + removed[0] + " " + removed[1]);
        Note("" + (g.GetScriptComponentHolder("mana") is null));
    )",
                                   prelude);
    // In the third note the second release of 9 and its Destroy answer false because 9 is already
    // gone. The removed list then holds 9 and 2 in order of removal: both ways of removing are
    // recorded, and the failed attempts add nothing.
    CHECK(notes ==
          std::vector<std::string>{"true true", "2 9", "true false false true", "2 9 2", "true"});
}

TEST_CASE("A default ScriptSystemUses names the script type \"invalid\"",
          "[script][bindings][entities]") {
    WorldScripts fixture;
    const ObjectID id = fixture.World().CreateEntity();
    fixture.World().Create_Position(id, Float3(0.f), Float4::IdentityQuaternion());

    // The first entry names a type the world has, so the message has to come from the default-made
    // second one. The Node constructor takes the id and then one handle for each entry of uses, in
    // the same order.
    CHECK(fixture.Run(R"(
        array<Node@> nodes;
        array<ScriptSystemUses> uses = {ScriptSystemUses(Position::TYPE), ScriptSystemUses()};
        ScriptSystemNodeHelper(g, @nodes, uses);)",
                      "class Node { ObjectID id; Node(ObjectID id, Position@ p, "
                      "ScriptComponent@ c) { this.id = id; } }") ==
          std::vector<std::string>{"systemcomponents has type that world doesn't have: invalid"});
}

TEST_CASE("Running BindEntity again fails at its first registration",
          "[script][bindings][entities]") {
    asIScriptEngine* engine = EngineBeforeEntities();
    REQUIRE(BindEntity(engine));

    // Marked after the first, successful binding, so that its log output is not counted.
    const size_t mark = TestLog().Mark();
    CHECK_FALSE(BindEntity(engine));
    // Exactly one line is expected: binding stops at the first registration that fails instead of
    // going on and reporting each name that is already taken.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{BindingFailedAt("Engine/ScriptBindings/EntityBind.cpp",
                                                   "RegisterObjectType(\"GameWorld\"")});
    engine->ShutDownAndRelease();
}

TEST_CASE("A world type without the component types stops at the accessors, before the casts",
          "[script][bindings][entities]") {
    asIScriptEngine* engine = EngineBeforeEntities();
    // Position and Physics, which the base methods name, and no other component type
    REQUIRE(engine->RegisterObjectType("GameWorld", 0, asOBJ_REF | asOBJ_NOCOUNT) >= 0);
    REQUIRE(BindScriptComponentTypeSupport(engine));
    // Reference types without counting need no add-reference and release behaviours, so these bare
    // names are enough for method declarations that mention them.
    for (const char* type : {"Position", "Physics", "StandardWorld"})
        REQUIRE(engine->RegisterObjectType(type, 0, asOBJ_REF | asOBJ_NOCOUNT) >= 0);

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(BindStandardWorldMethods<StandardWorld>(engine, "StandardWorld"));
    // The accessor registrations come out of one macro use, so whichever of them fails, the
    // reported line is the one where the macro is used.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{BindingFailedAt(
              "Engine/Generated/StandardWorldBindings.cpp",
              "KORVANESH_STANDARD_WORLD_COMPONENTS(KORVANESH_STANDARD_WORLD_ACCESSOR_ROW")});

    // These checks show how far binding got. An accessor for Position is there, so the rows had
    // begun; neither cast is, so they come after the accessors. The type pointer belongs to the
    // engine and is not released here.
    asITypeInfo* world = engine->GetTypeInfoByName("StandardWorld");
    CHECK(world->GetMethodByName("GetComponentCount_Position"));
    CHECK_FALSE(world->GetMethodByName("opImplCast"));
    CHECK_FALSE(engine->GetTypeInfoByName("GameWorld")->GetMethodByName("opCast"));
    engine->ShutDownAndRelease();
}
