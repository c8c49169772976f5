/*
 * Runs short script bodies against real worlds and compares what they note, including the text of
 * an uncaught exception, with an expected list of strings. WorldMethods owns the engine, scene,
 * script executor and standard world that a body needs, and its Run passes the body to RunOnWorld.
 * Comparing whole lists means that an extra note or a missing exception fails a test as surely as
 * wrong text. Native calls on the same world then confirm that script and engine see the same
 * components. PlainWorld supplies the other case, a world for which the cast to StandardWorld
 * gives null.
 */
#include "Generated/StandardWorldBindHelper.h"

#include "Generated/StandardWorld.h"

#include "Support/ScriptFixture.h"
#include "Support/StandardWorldFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! A plain GameWorld, which knows no component type
struct PlainWorld {
    // A failed Init throws from the constructor here, so the destructor does not run and Release
    // is not called on a world that never started.
    PlainWorld() { REQUIRE(World.Init(WorldNetworkSettings{true, false, true}, nullptr)); }
    ~PlainWorld() { World.Release(); }

    GameWorld World{5, nullptr, -1};
};

//! Runs script code on a world given as "GameWorld@ g"; "StandardWorld@ w" is its cast. What the
//! code notes, and the text of a script exception it ends with, come back.
struct WorldMethods {
    // Uses the fixture's script engine whichever world is passed in, so a PlainWorld can be tested
    // without a second ScriptFixture.
    std::vector<std::string> Run(GameWorld& world, const std::string& body) {
        return RunOnWorld(Scripts, world, body);
    }

    std::vector<std::string> Run(const std::string& body) { return Run(Standard.World, body); }

    // An engine with graphics, so that render nodes get scene objects
    ManualClock Clock;
    // Members are built in declaration order, so Clock has to stay above the engine that takes its
    // function.
    Engine EngineInstance{nullptr, Clock.Function()};
    RunningScene Scene;
    ScriptFixture Scripts;
    // Declared last and so destroyed first, while the engine, scene and scripts above still exist.
    StandardWorldFixture Standard;
};

} // namespace

// Each row is a separate run of the test case with its own fixture, so entities made by one body
// cannot affect another. The expected text includes the exception's type as well as its message.
TEST_CASE("World methods raise the engine's exceptions in scripts",
          "[script][bindings][entities]") {
    // Shared by several rows, because the message is the same for a Position, a Physics and the
    // RenderNode that Model and Animated need.
    const std::string notFound =
        "Caught Korvanesh::NotFound exception: Component for entity with id was not found";
    // GENERATE_COPY is needed because the rows use the local notFound. In the last row 1e20
    // becomes a 32-bit float, whose nearest value is 100000002004087734272, and that is the number
    // the message prints.
    const auto [name, body, expected] = GENERATE_COPY(table<std::string, std::string, std::string>({
        {"base lookup without a Position", "w.BaseWorldGetComponentPosition(g.CreateEntity());",
         notFound},
        {"base lookup of Physics without one", "g.BaseWorldGetComponentPhysics(g.CreateEntity());",
         notFound},
        {"removal of the Position that a Physics moves",
         "ObjectID id = g.CreateEntity(); Float4 turn = Float4::IdentityQuaternion; "
         "w.Create_Physics(g.CreateEntity(), w.Create_Position(id, Float3(0), turn)); "
         "w.RemoveComponent_Position(id);",
         "Caught Korvanesh::InvalidState exception: Cannot remove the Position that the "
         "entity's Physics moves"},
        {"index at the count", "w.GetComponentByIndex_Camera(w.GetComponentCount_Camera());",
         "Caught Korvanesh::InvalidArgument exception: index out of range"},
        {"second Position",
         "ObjectID id = g.CreateEntity(); Float4 turn = Float4::IdentityQuaternion; "
         "w.Create_Position(id, Float3(0), turn); w.Create_Position(id, Float3(1), turn);",
         "Caught Korvanesh::Exception: Entity with ID already has object in pool of this type"},
        {"Model without a RenderNode",
         "bs::HMaterial material; w.Create_Model(g.CreateEntity(), 'box', material);", notFound},
        {"Animated without a RenderNode", "w.Create_Animated(g.CreateEntity());", notFound},
        {"destroying NULL_OBJECT", "g.DestroyEntity(NULL_OBJECT);",
         "Caught Korvanesh::InvalidArgument exception: Cannot destroy NULL_OBJECT"},
        {"ray without a camera", "g.CastRayFromCamera(1.5, 2.5);",
         "Caught Korvanesh::InvalidState exception: This world has no active CameraEntity"},
        {"ray through no pixel", "g.CastRayFromCamera(1.5, 1e20);",
         "Caught Korvanesh::InvalidArgument exception: CastRayFromCamera: coordinate is not a "
         "pixel position: 100000002004087734272.000000"},
    }));
    CAPTURE(name);

    WorldMethods fixture;
    // A list of exactly one string shows that the body ended with the exception and noted nothing
    // before it.
    CHECK(fixture.Run(body) == std::vector<std::string>{expected});
}

// A script system tries the removal from its own Run, which is reached through Step, so the call
// arrives in the middle of a tick. The exception must be raised and the component must survive it.
TEST_CASE("Scripts can't remove a component while the world ticks",
          "[script][bindings][entities]") {
    WorldMethods fixture;
    TestStandardWorld& world = fixture.Standard.World;
    const ObjectID id = world.CreateEntity();
    world.Create_Position(id, Float3(1.f), Float4::IdentityQuaternion());

    // The id is spliced into the source as a number. The try block sits inside Run so that the
    // exception is caught in the script and noted there, instead of ending the system's call.
    auto module = fixture.Scripts.Module(R"(
        StandardWorld@ world;
        class Remover : ScriptSystem {
            void Init(GameWorld@ g) { @world = cast<StandardWorld>(g); }
            void Release() {}
            void CreateAndDestroyNodes() {}
            void Clear() {}
            void Run() {
                try { world.RemoveComponent_Position()" +
                                             std::to_string(id) + R"(); } catch { NoteException(); }
            }
        }
    )",
                                         "remover.as");
    REQUIRE(module->GetModule());
    // CreateScriptObject returns a void pointer, so this cast is unchecked and relies on Remover
    // being a script class.
    AngelScript::asIScriptObject* remover = static_cast<AngelScript::asIScriptObject*>(
        fixture.Scripts.Executor.GetASEngine()->CreateScriptObject(
            module->GetModule()->GetTypeInfoByName("Remover")));
    REQUIRE(world.RegisterScriptSystem("remover", remover));

    // Notes is static and may hold entries from earlier runs; clearing it here makes the exact
    // comparison cover this one step.
    ScriptFixture::Notes.clear();
    world.Step();
    CHECK(ScriptFixture::Notes ==
          std::vector<std::string>{"Caught Korvanesh::InvalidState exception: Cannot remove a "
                                   "component while ticking. Use QueueDestroyEntity instead"});
    CHECK(world.GetComponentPtr_Position(id));
}

// The cast gives a null w, so the lookup has to go through g. It fails with InvalidArgument
// because the type itself is unknown, unlike the NotFound that a standard world raises for an
// entity without the component.
TEST_CASE("A plain GameWorld knows no component type", "[script][bindings][entities]") {
    WorldMethods fixture;
    PlainWorld plain;
    CHECK(fixture.Run(plain.World, "Note('' + (w is null)); "
                                   "g.BaseWorldGetComponentPosition(g.CreateEntity());") ==
          std::vector<std::string>{"true", "Caught Korvanesh::InvalidArgument exception: "
                                           "Unrecognized component type as template parameter"});
}

// Catch2 reruns the case from the top for each section, so every section starts with one entity
// that has a Position and one that has none.
TEST_CASE("The accessors of a standard world", "[script][bindings][entities]") {
    WorldMethods fixture;
    TestStandardWorld& world = fixture.Standard.World;
    const ObjectID with = world.CreateEntity();
    const ObjectID without = world.CreateEntity();
    // Kept as a reference so that later checks can compare addresses and prove that no copy was
    // handed out.
    Position& position = world.Create_Position(with, Float3(1.f), Float4::IdentityQuaternion());

    SECTION("lookups") {
        // GetComponent_Position gives null for a missing component where the base lookup would
        // raise. The second note compares handles for identity, not values. The third reads the id
        // at index 0, the count 1 and the length 0 of the camera index.
        CHECK(fixture.Run("ObjectID with = " + std::to_string(with) + "; Note('' + " +
                          "(w.GetComponent_Position(" + std::to_string(without) + ") is null)); " +
                          "Note('' + (w.BaseWorldGetComponentPosition(with) is " +
                          "w.GetComponentByIndex_Position(0))); " +
                          "Note(w.GetComponentIndex_Position()[0] + ' ' + " +
                          "w.GetComponentCount_Position() + ' ' + " +
                          "w.GetComponentIndex_Camera().length());") ==
              std::vector<std::string>{"true", "true", std::to_string(with) + " 1 0"});
        CHECK(world.GetComponentPtr_Position(with) == &position);
    }

    SECTION("removal, which says whether there was a component") {
        // The first call takes the component, the second finds it gone and the third asks an
        // entity that never had one. The expected text holds only if the operands run from left to
        // right, with the count read last.
        CHECK(fixture.Run("Note(w.RemoveComponent_Position(" + std::to_string(with) + ") + ' ' + " +
                          "w.RemoveComponent_Position(" + std::to_string(with) + ") + ' ' + " +
                          "w.RemoveComponent_Position(" + std::to_string(without) + ") + ' ' + " +
                          "w.GetComponentCount_Position());") ==
              std::vector<std::string>{"true false false 0"});
        CHECK(world.GetComponentPtr_Position(with) == nullptr);
        // Losing its last component does not destroy the entity.
        CHECK(world.DoesEntityExist(with));
    }

    SECTION("creation with the list's declarations") {
        // RenderNode comes first because Model and Animated raise NotFound without one. The
        // Physics is given the other entity's Position, which shows that the two need not share an
        // entity. An empty result means that no call raised.
        CHECK(fixture
                  .Run("ObjectID id = " + std::to_string(without) + "; " +
                       "w.Create_RenderNode(id); w.Create_Sendable(id); w.Create_Received(id); "
                       "w.Create_Physics(id, w.GetComponent_Position(" +
                       std::to_string(with) +
                       ")); "
                       "w.Create_BoxGeometry(id, Float3(2), 'stone'); "
                       "bs::HMaterial material; w.Create_Model(id, 'box', material); "
                       "w.Create_Animated(id);")
                  .empty());
        CHECK(world.GetComponent_BoxGeometry(without).Material == "stone");
        CHECK(world.GetComponent_Model(without).MeshName == "box");
        // Compares addresses: the Physics must refer to the Position made above, not to a copy of
        // it.
        CHECK(&world.GetComponent_Physics(without).UpdatePosition == &position);
        CHECK(world.GetComponentPtr_Animated(without));
    }

    SECTION("destroying says whether there was an entity") {
        // A second destroy of the same id returns false instead of raising; the exception is kept
        // for NULL_OBJECT.
        CHECK(fixture.Run("Note(g.DestroyEntity(" + std::to_string(with) + ") + ' ' + " +
                          "g.DestroyEntity(" + std::to_string(with) + "));") ==
              std::vector<std::string>{"true false"});
        CHECK_FALSE(world.DoesEntityExist(with));
    }
}

// Handles must keep their identity through a downcast, an implicit upcast and the const forms of
// both, while a world of another type must give null.
TEST_CASE("Casts connect GameWorld and StandardWorld", "[script][bindings][entities]") {
    WorldMethods fixture;
    PlainWorld plain;
    const std::string casts = "const GameWorld@ c = g; "
                              "Note('' + (w is g) + ' ' + (cast<StandardWorld>(c) is w)); "
                              "GameWorld@ back = w; const GameWorld@ constBack = w; "
                              "Note('' + (back is g) + ' ' + (constBack is g));";

    CHECK(fixture.Run(casts) == std::vector<std::string>{"true true", "true true"});
    CHECK(fixture.Run(plain.World,
                      "const GameWorld@ c = g; "
                      "Note('' + (w is null) + ' ' + (cast<StandardWorld>(c) is null));") ==
          std::vector<std::string>{"true true"});

    // A typed null, so that the native cast is shown to pass null through.
    GameWorld* none = nullptr;
    CHECK(dynamicDowncast<GameWorld, StandardWorld>(none) == nullptr);
    CHECK(plainUpcast<StandardWorld, GameWorld>(&fixture.Standard.World) ==
          &fixture.Standard.World);
}

TEST_CASE("Unknown script component and system names give null", "[script][bindings][entities]") {
    WorldMethods fixture;
    const size_t mark = TestLog().Mark();
    CHECK(fixture.Run("Note('' + (g.GetScriptComponentHolder('none') is null) + ' ' + "
                      "(g.GetScriptSystem('none') is null));") ==
          std::vector<std::string>{"true true"});

    int errors = 0;
    // rfind with position 0 matches only at the start of the line, so this counts lines that begin
    // with the error tag; each comparison adds 0 or 1.
    for (const std::string& line : TestLog().LinesSince(mark))
        errors += line.rfind("[ERROR]", 0) == 0;
    // One error for two failed lookups: the system lookup logs it, so the component holder lookup
    // gives its null without an error line.
    CHECK(errors == 1);
    CHECK(TestLog().HasLineContaining(
        "[ERROR] GameWorld: GetScriptSystemDirect: world has no system called: none", mark));
}
