/*
 * Checks what the game adds to the script engine and a few of the functions scripts then call.
 * Registration is measured by counting what the engine holds before and after a step and comparing
 * the difference, for the whole interface and for single steps. It isn't undone on failure: the
 * first failing declaration ends it, and the earlier ones stay. The later tests run scripts
 * against a world or an application that each test sets up for itself.
 */
#include "scripting/script_initializer.h"

#include "ZoviraGame.h"
#include "generated/cell_stage_bindings.h"
#include "generated/cell_stage_world.h"
#include "generated/microbe_editor_bindings.h"

#include "Support/GameFixture.h"
#include "Support/GameScripts.h"
#include "Support/TestLog.h"

#include "Application/Engine.h"
#include "Configuration/AppDefine.h"
#include "KorvaneshTest/PartialEngine.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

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

// Source paths as they appear in the log lines about a failed binding. Moving one of these files
// means changing its path here.
const std::string LOCKED_MAP_SOURCE = "src/scripting/player_data_bindings.cpp";
const std::string COMPONENT_SOURCE = "src/scripting/cell_component_bindings.cpp";

} // namespace

// The whole interface. Of it the type aliases, the world types, the cell components, the world
// methods and findSpeciesEntityByName (steps 2, 3, 4, 12 and 14) register 16 object types, the
// interface, the enumeration with its 4 values, the 3 typedefs, 296 methods, 18 properties,
// 1 global function and the 14 global properties (the TYPE constants); the game application
// (steps 9, 10, 11 and 13) 1 object type, 14 methods (4 of them casts) and 1 global function;
// the other steps the rest.
TEST_CASE("The game's script interface registers on an executor without an engine", "[scripting]") {
    Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
    asIScriptEngine* engine = executor.GetASEngine();
    // The engine's own binders have registered their types already, so the checks work with
    // differences and not with totals.
    const RegisteredCounts before = CountRegistered(engine);
    const size_t mark = TestLog().Mark();

    REQUIRE(registerZoviraScriptTypes(engine));
    CHECK(TestLog().LinesSince(mark).empty());
    // A binding that sets a namespace has to set it back, or the declarations after it would land
    // in that namespace.
    CHECK(std::string(engine->GetDefaultNamespace()).empty());

    // The totals add up from the groups described above. Object types are 16 + 1 and 16 from the
    // other steps, methods 296 + 14 and 44, properties 18 and 35, global functions 1 + 1 and 25. A
    // new binding has to be added to the total here and, if it belongs to one of the steps counted
    // below, there too.
    RegisteredCounts interface;
    interface.ObjectTypes = 33;
    interface.Interfaces = 1;
    interface.Enums = 1;
    interface.EnumValues = 4;
    interface.Typedefs = 3;
    interface.Funcdefs = 1;
    interface.Methods = 354;
    interface.Properties = 53;
    interface.GlobalFunctions = 27;
    interface.GlobalProperties = 14;
    const RegisteredCounts once = CountRegistered(engine);
    CHECK(once - before == interface);

    // Every name is taken after the first call, so the second stops at once. A single error line
    // and unchanged counts show that no later step was tried.
    SECTION("a second call fails at its first declaration and registers nothing") {
        const size_t second = TestLog().Mark();
        CHECK_FALSE(registerZoviraScriptTypes(engine));
        const std::vector<std::string> errors = ErrorsSince(second);
        REQUIRE(errors.size() == 1);
        // The comparison ends before the line number, so edits to that source file don't break it.
        CHECK_THAT(errors[0], Catch::StartsWith("[ERROR] AngelScript: Binding failed: file " +
                                                LOCKED_MAP_SOURCE + " on line "));
        CHECK(CountRegistered(engine) == once);
        CHECK(std::string(engine->GetDefaultNamespace()).empty());
    }
}

// The frame's own steps, each counted by itself
TEST_CASE("What the frame's own steps register", "[scripting]") {
    Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
    asIScriptEngine* engine = executor.GetASEngine();
    const RegisteredCounts before = CountRegistered(engine);
    REQUIRE(engine->RegisterTypedef("CompoundId", "uint16") >= 0);
    REQUIRE(engine->RegisterTypedef("BioProcessId", "uint16") >= 0);

    // The baseline was taken before the two typedefs above, so the 2 typedefs counted here are
    // those and don't come from bindCellComponents.
    RegisteredCounts components;
    components.ObjectTypes = 14;
    components.Interfaces = 1;
    components.Enums = 1;
    components.EnumValues = 4;
    components.Typedefs = 2;
    components.Methods = 42;
    components.Properties = 18;
    components.GlobalProperties = 14;
    REQUIRE(bindCellComponents(engine));
    CHECK(CountRegistered(engine) - before == components);
    CHECK(std::string(engine->GetDefaultNamespace()).empty());

    // These names are registered before the next baseline is taken, so they don't count towards
    // the world methods.
    REQUIRE(engine->RegisterTypedef("SpawnerTypeId", "uint32") >= 0);
    REQUIRE(engine->RegisterObjectType("CellStageWorld", 0,
                                       AngelScript::asOBJ_REF | AngelScript::asOBJ_NOCOUNT) >= 0);
    REQUIRE(engine->RegisterObjectType("MicrobeEditorWorld", 0,
                                       AngelScript::asOBJ_REF | AngelScript::asOBJ_NOCOUNT) >= 0);
    REQUIRE(bindGameSystems(engine));
    // The baseline for the first world, taken after bindGameSystems so that what it adds is left
    // out.
    const RegisteredCounts systems = CountRegistered(engine);

    // Methods is the only count set: binding a world's methods must not add a type, property or
    // function as well.
    RegisteredCounts cellStage;
    cellStage.Methods = 167;
    REQUIRE(bindCellStageWorldMethods(engine, "CellStageWorld"));
    const RegisteredCounts afterCellStage = CountRegistered(engine);
    CHECK(afterCellStage - systems == cellStage);

    RegisteredCounts editor;
    editor.Methods = 87;
    REQUIRE(bindMicrobeEditorWorldMethods(engine, "MicrobeEditorWorld"));
    CHECK(CountRegistered(engine) - afterCellStage == editor);
}

TEST_CASE("A failing step ends the game's script interface after one error line", "[scripting]") {
    Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
    asIScriptEngine* engine = executor.GetASEngine();
    // The last component type of step 4, taken already
    REQUIRE(engine->RegisterObjectType("AgentProperties", 0,
                                       AngelScript::asOBJ_REF | AngelScript::asOBJ_NOCOUNT) >= 0);

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(registerZoviraScriptTypes(engine));
    CHECK(ErrorsSince(mark) == std::vector<std::string>{BindingFailedAt(
                                   COMPONENT_SOURCE, "component(engine, name, asOBJ_REF")});

    // The steps before stay, nothing after the failing one is there
    CHECK(engine->GetTypeInfoByName("TimedLifeComponent"));
    CHECK(engine->GetTypeInfoByName("SpawnerTypeId"));
    CHECK_FALSE(engine->GetGlobalFunctionByDecl(
        "ObjectID findSpeciesEntityByName(CellStageWorld@ world, const string &in name)"));
}

// Four entities share a name to cover duplicates: the search gives the first match in the order of
// the component pool, which need not be the order of creation.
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
    // The name is cleared after creation, so it is certainly empty whatever the component makes of
    // the "" it is given. The lookup of "" below must find nothing although this entity would
    // match.
    world.Create_SpeciesComponent(unnamed, "").name.clear();

    // The first of the pool's own order
    ObjectID first = Korvanesh::NULL_OBJECT;
    // Walks the pool to work out the expected entity, so the test doesn't rely on a particular
    // order.
    for (const auto& [id, species] : world.GetComponentIndex_SpeciesComponent()) {
        if (species->name == "Same") {
            first = id;
            break;
        }
    }
    REQUIRE(first != Korvanesh::NULL_OBJECT);

    CHECK(findSpeciesEntityByName(&world, "Same") == first);
    CHECK(findSpeciesEntityByName(&world, "Other") == other);
    // A null world, an empty name, a mere beginning of a name and a trailing blank all give
    // NULL_OBJECT: only the complete name matches.
    CHECK(findSpeciesEntityByName(nullptr, "Same") == Korvanesh::NULL_OBJECT);
    CHECK(findSpeciesEntityByName(&world, "") == Korvanesh::NULL_OBJECT);
    CHECK(findSpeciesEntityByName(&world, "Sam") == Korvanesh::NULL_OBJECT);
    CHECK(findSpeciesEntityByName(&world, "Same ") == Korvanesh::NULL_OBJECT);

    // The same lookups from a script, where c is the cell stage world. NULL_OBJECT arrives there
    // as 0, and a null handle is accepted instead of raising an exception.
    CHECK(fixture.Run("Note('' + findSpeciesEntityByName(c, 'Other')); "
                      "Note('' + findSpeciesEntityByName(c, 'Same')); "
                      "Note('' + findSpeciesEntityByName(null, 'Other')); "
                      "Note('' + findSpeciesEntityByName(c, 'nobody'));") ==
          std::vector<std::string>{std::to_string(other), std::to_string(first), "0", "0"});
}

TEST_CASE("Scripts turn the engine's application into the game and back", "[scripting]") {
    GameScripts scripts;
    // One script serves both sections. Handles are compared with "is", so the casts must give the
    // very object that GetZoviraGame() returns, in the const form too. With another application
    // the cast gives null and the last block is skipped, which leaves three notes instead of four.
    const std::string code = R"(
        void Run() {
            ZoviraGame@ running = GetZoviraGame();
            KorvaneshApplication@ application = GetKorvaneshApplication();
            const KorvaneshApplication@ constApplication = application;
            ZoviraGame@ game = cast<ZoviraGame>(application);
            const ZoviraGame@ constGame = cast<ZoviraGame>(constApplication);

            Note(running is null ? "no game" : "a game");
            Note(game is null ? "null" : (game is running ? "the game" : "another"));
            Note(constGame is null ? "null" : (constGame is running ? "the game" : "another"));
            if (game !is null) {
                // Where the engine's application is expected, without a cast
                KorvaneshApplication@ back = game;
                const KorvaneshApplication@ constBack = constGame;
                Note(back is application && constBack is application ? "back" : "elsewhere");
            }
        }
    )";

    SECTION("the game") {
        // Declared before the game, so it is destroyed after it and the game's pointer to it stays
        // valid throughout.
        Korvanesh::Engine engine(nullptr);
        ZoviraGame game(&engine);
        CHECK(scripts.Run(code) ==
              std::vector<std::string>{"a game", "the game", "the game", "back"});
    }
    SECTION("another application") {
        Korvanesh::Test::PartialApplication application;
        CHECK(scripts.Run(code) == std::vector<std::string>{"no game", "null", "null"});
    }
}

TEST_CASE("A script that sets the background material before there is one gets an exception and "
          "goes on",
          "[scripting]") {
    GameScripts scripts;
    Korvanesh::Engine engine(nullptr);
    Korvanesh::AppDef definition;
    // The controls have to be in the definition before the game is constructed from it.
    BindGameControls(definition);
    TestGame game(&engine, definition);
    // Called directly, because the test doesn't start the engine, which leaves the game without a
    // background material.
    REQUIRE(game.createImpl());

    const std::vector<std::string> notes = scripts.Run(R"(
        void Run() {
            try {
                GetZoviraGame().setBackgroundMaterial("Water");
                Note("set");
            } catch {
                NoteException();
            }
            Note("went on");
        }
    )");
    // Stops the test here if the count is wrong, as the checks below index into the list. Two
    // notes also mean that "set" was not reached together with an exception.
    REQUIRE(notes.size() == 2);
    CHECK_THAT(notes[0], Catch::Contains("no material yet"));
    CHECK(notes[1] == "went on");
}
