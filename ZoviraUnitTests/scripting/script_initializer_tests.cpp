#include "scripting/script_initializer.h"

#include "generated/cell_stage_bindings.h"
#include "generated/cell_stage_world.h"
#include "generated/microbe_editor_bindings.h"

#include "Support/GameScripts.h"
#include "Support/TestLog.h"

#include "Script/ScriptExecutor.h"

#include <angelscript.h>

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using AngelScript::asIScriptEngine;
using Korvanesh::ObjectID;
using Korvanesh::Test::TestLog;

namespace {

const std::string SOURCE = "src/scripting/script_initializer.cpp";

} // namespace

// What the frame's steps register: the type aliases, the two world types, the cell component
// types (14 types with their 14 TYPE constants, 42 methods, 18 fields, MEMBRANE_TYPE with 4
// values and the interface SpeciesStoredOrganelleType), findSpeciesEntityByName, and the
// locked map, game systems, player data, simulation data and hex functions (16 types, a
// function signature, 44 methods, 35 fields, 25 global functions). The world methods add 167
// methods for the cell stage and 87 for the editor (below).
TEST_CASE("The game's script interface registers on an executor without an engine", "[scripting]") {
    Korvanesh::ScriptExecutor executor;
    asIScriptEngine* engine = executor.GetASEngine();
    const RegisteredCounts before = CountRegistered(engine);
    const size_t mark = TestLog().Mark();

    REQUIRE(registerZoviraScriptTypes(engine));
    CHECK(TestLog().LinesSince(mark).empty());
    CHECK(std::string(engine->GetDefaultNamespace()).empty());

    RegisteredCounts frame;
    frame.ObjectTypes = 32;
    frame.Interfaces = 1;
    frame.Enums = 1;
    frame.EnumValues = 4;
    frame.Typedefs = 3;
    frame.Funcdefs = 1;
    frame.Methods = 86;
    frame.Properties = 53;
    frame.GlobalFunctions = 26;
    frame.GlobalProperties = 14;
    const RegisteredCounts once = CountRegistered(engine);
    CHECK(once - before == frame);

    SECTION("a second call fails at its first declaration and registers nothing") {
        const size_t second = TestLog().Mark();
        CHECK_FALSE(registerZoviraScriptTypes(engine));
        const std::vector<std::string> errors = ErrorsSince(second);
        REQUIRE(errors.size() == 1);
        CHECK_THAT(errors[0], Catch::StartsWith("[ERROR] AngelScript: Binding failed: file " +
                                                SOURCE + " on line "));
        CHECK(CountRegistered(engine) == once);
        CHECK(std::string(engine->GetDefaultNamespace()).empty());
    }

    SECTION("the world methods") {
        const RegisteredCounts systems = CountRegistered(engine);

        RegisteredCounts cellStage;
        cellStage.Methods = 167;
        REQUIRE(bindCellStageWorldMethods(engine, "CellStageWorld"));
        const RegisteredCounts afterCellStage = CountRegistered(engine);
        CHECK(afterCellStage - systems == cellStage);

        RegisteredCounts editor;
        editor.Methods = 87;
        REQUIRE(bindMicrobeEditorWorldMethods(engine, "MicrobeEditorWorld"));
        CHECK(CountRegistered(engine) - afterCellStage == editor);
        CHECK(TestLog().LinesSince(mark).empty());
    }
}

TEST_CASE("A failing step ends the game's script interface after one error line", "[scripting]") {
    Korvanesh::ScriptExecutor executor;
    asIScriptEngine* engine = executor.GetASEngine();
    // The last component type of step 4, taken already
    REQUIRE(engine->RegisterObjectType("AgentProperties", 0,
                                       AngelScript::asOBJ_REF | AngelScript::asOBJ_NOCOUNT) >= 0);

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(registerZoviraScriptTypes(engine));
    CHECK(ErrorsSince(mark) ==
          std::vector<std::string>{BindingFailedAt(
              SOURCE, "KORVANESH_BIND(engine->RegisterObjectType(name, 0, asOBJ_REF")});

    // The steps before stay, nothing after the failing one is there
    CHECK(engine->GetTypeInfoByName("TimedLifeComponent"));
    CHECK(engine->GetTypeInfoByName("SpawnerTypeId"));
    CHECK_FALSE(engine->GetGlobalFunctionByDecl(
        "ObjectID findSpeciesEntityByName(CellStageWorld@ world, const string &in name)"));
}

TEST_CASE("Species entities are found by name", "[scripting]") {
    GameScriptsFixture fixture;
    TestCellStageWorld& world = fixture.Worlds.CellStage;
    std::vector<ObjectID> same;
    for (int i = 0; i < 4; ++i) {
        const ObjectID id = world.CreateEntity();
        world.Create_SpeciesComponent(id, "Same");
        same.push_back(id);
    }
    const ObjectID other = world.CreateEntity();
    world.Create_SpeciesComponent(other, "Other");
    const ObjectID unnamed = world.CreateEntity();
    world.Create_SpeciesComponent(unnamed, "").name.clear();

    // The first of the pool's own order
    ObjectID first = Korvanesh::NULL_OBJECT;
    for (const auto& [id, species] : world.GetComponentIndex_SpeciesComponent()) {
        if (species->name == "Same") {
            first = id;
            break;
        }
    }
    REQUIRE(first != Korvanesh::NULL_OBJECT);

    CHECK(findSpeciesEntityByName(&world, "Same") == first);
    CHECK(findSpeciesEntityByName(&world, "Other") == other);
    CHECK(findSpeciesEntityByName(nullptr, "Same") == Korvanesh::NULL_OBJECT);
    CHECK(findSpeciesEntityByName(&world, "") == Korvanesh::NULL_OBJECT);
    CHECK(findSpeciesEntityByName(&world, "Sam") == Korvanesh::NULL_OBJECT);
    CHECK(findSpeciesEntityByName(&world, "Same ") == Korvanesh::NULL_OBJECT);

    CHECK(fixture.Run("Note('' + findSpeciesEntityByName(c, 'Other')); "
                      "Note('' + findSpeciesEntityByName(c, 'Same')); "
                      "Note('' + findSpeciesEntityByName(null, 'Other')); "
                      "Note('' + findSpeciesEntityByName(c, 'nobody'));") ==
          std::vector<std::string>{std::to_string(other), std::to_string(first), "0", "0"});
}
