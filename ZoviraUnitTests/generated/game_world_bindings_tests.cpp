/*
 * Checks from AngelScript what scripts can do with the two game worlds, and then how a failed
 * registration is reported. The accessor test takes one row at a time from the worlds' component
 * lists, builds script text from the world's variable and the class name, runs it in a new fixture
 * and compares the noted lines. Components that scripts cannot create are made from C++ first. The
 * registration test uses a bare executor instead and leaves out or occupies a name, so that
 * binding stops at a chosen stage; this pins the order of component rows, system getters and
 * casts.
 */
#include "generated/cell_stage_bindings.h"
#include "generated/cell_stage_world.h"
#include "generated/game_world_bindings.h"
#include "generated/microbe_editor_bindings.h"
#include "generated/microbe_editor_world.h"
#include "scripting/script_initializer.h"

#include "Support/GameScripts.h"
#include "Support/TestLog.h"

#include "Generated/StandardWorldBindHelper.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include <angelscript.h>

#include <catch2/catch.hpp>

#include <map>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::ObjectID;
using namespace AngelScript;

namespace {

//! One component type of a game world, as its list names it
struct WorldRow {
    std::string World;
    std::string Class;
    // False where the row carries a NoScriptCreator tag; the test then has to make the component
    // from C++.
    bool ScriptCreated;
};

// The lists give the creator as a tag, and overload resolution on the tag's type turns it into a
// bool at compile time.
constexpr bool scriptCreated(ScriptCreator) {
    return true;
}
constexpr bool scriptCreated(NoScriptCreator) {
    return false;
}

// Turns a list entry into a WorldRow initializer, with the world and class names as strings. The
// script calls are built from these strings, so they must match the names in the registered
// accessors. The trailing comma lets the two lists stand one after the other in a single
// initializer.
#define ZOVIRA_TEST_WORLD_ROW(World, Class, Number, ScriptName, Parameters, BuiltFrom, Removal,    \
                              Record, Creator)                                                     \
    WorldRow{#World, #Class, scriptCreated(Creator)},

//! Every component type of both game worlds
const std::vector<WorldRow>& worldRows() {
    static const std::vector<WorldRow> rows{
        ZOVIRA_CELL_STAGE_WORLD_COMPONENTS(ZOVIRA_TEST_WORLD_ROW, CellStageWorld)
            ZOVIRA_MICROBE_EDITOR_WORLD_COMPONENTS(ZOVIRA_TEST_WORLD_ROW, MicrobeEditorWorld)};
    return rows;
}

#undef ZOVIRA_TEST_WORLD_ROW

//! What a script passes to a creator after the entity id
std::string creationArguments(const std::string& component) {
    // Each text brings its own leading comma because it directly follows the id: MembraneComponent
    // gives "(with, WALL)", and a class that is not in the map gives "(with)". A creator that
    // requires further parameters needs an entry here, or the script calls it with too few.
    static const std::map<std::string, std::string> arguments{
        {"SpeciesComponent", ", 'first'"},
        {"MembraneComponent", ", WALL"},
        {"AgentCloudComponent", ", 3, 0.5, 0.25, 1"},
        {"SpawnedComponent", ", 25.0"},
        {"TimedLifeComponent", ", 120"},
    };
    const auto found = arguments.find(component);
    return found == arguments.end() ? "" : found->second;
}

const std::string NOT_FOUND =
    "Caught Korvanesh::NotFound exception: Component for entity with id was not found";
// Holds the exception's type as well as its message, so a change to either one fails the
// comparisons.
const std::string OUT_OF_RANGE = "Caught Korvanesh::InvalidArgument exception: index out of range";

} // namespace

TEST_CASE("The accessor rows of the game worlds", "[scripting][worlds]") {
    // Catch2 reruns the whole test case for each generated row, so a row never sees components
    // left by the one before it.
    const WorldRow row = GENERATE(from_range(worldRows()));
    CAPTURE(row.World, row.Class);

    GameScriptsFixture fixture;
    const bool cellStage = row.World == "CellStageWorld";
    Korvanesh::StandardWorld& world =
        cellStage ? static_cast<Korvanesh::StandardWorld&>(fixture.Worlds.CellStage)
                  : fixture.Worlds.Editor;
    // The scripts reach the cell-stage world through the variable c and the editor world through
    // e.
    const std::string w = cellStage ? "c." : "e.";
    const std::string x = row.Class;
    // For MembraneComponent this is "c.Create_MembraneComponent(with, WALL)".
    const std::string create = w + "Create_" + x + "(with" + creationArguments(x) + ")";
    const ObjectID with = world.CreateEntity();
    const ObjectID without = world.CreateEntity();
    // Declares the C++ ids in the script under the same names, so both sides mean the same
    // entities. The entity called without never gets a component. In the empty-pool script the
    // last call throws and nothing catches it, so its text is expected as the final line.
    const std::string ids = "ObjectID with = " + std::to_string(with) +
                            "; ObjectID without = " + std::to_string(without) + "; ";

    // An empty pool
    CHECK(fixture.Run(ids + "Note('' + (" + w + "GetComponent_" + x + "(without) is null)); " +
                      "Note('' + " + w + "RemoveComponent_" + x + "(without)); " + "Note('' + " +
                      w + "GetComponentIndex_" + x + "().length() + ' ' + " + w +
                      "GetComponentCount_" + x + "()); " + w + "GetComponentByIndex_" + x +
                      "(0);") == std::vector<std::string>{"true", "false", "0 0", OUT_OF_RANGE});

    // One entry, made by a script where scripts can make it
    std::string made = x + "@ made = ";
    // Either way the script gets a handle called made, which the checks below compare with what
    // the accessors return. The else branch makes a CompoundCloudComponent in the cell-stage world
    // whatever the row names, so another row without a script creator needs a case of its own.
    if (row.ScriptCreated) {
        made += create + "; ";
    } else {
        // A cloud made outside its system reports to one that never made it
        static CompoundCloudSystem owner;
        // Static like the owner, so both outlive the fixture and the cloud made in its world.
        static const Compound compound(1, "a", true, true, false, Korvanesh::Float4(1.f));
        fixture.Worlds.CellStage.Create_CompoundCloudComponent(with, owner, &compound, nullptr,
                                                               nullptr, nullptr);
        made += w + "GetComponent_" + x + "(with); ";
    }
    // In order: the accessor returns the same object and the count is 1; index 0 gives that object
    // and the first listed id is that of with; index 1, which equals the count, is already out of
    // range.
    std::vector<std::string> expected{"true true", "true " + std::to_string(with), OUT_OF_RANGE};
    std::string again;
    // The script catches the exception of the second creation and goes on, so the "true 1" that
    // follows shows that the refused call left the first component in place.
    if (row.ScriptCreated) {
        again = "try { " + create + "; } catch { NoteException(); } ";
        expected.push_back(
            "Caught Korvanesh::Exception: Entity with ID already has object in pool of this type");
    }
    expected.push_back("true 1");
    // Removal takes the component away, once
    expected.push_back("true false 0");

    // The notes must come in the order in which expected was filled, so a step added to the script
    // needs its line at the same place there. A row that scripts can create gives six lines, the
    // other kind five.
    CHECK(fixture.Run(ids + made + "Note('' + (" + w + "GetComponent_" + x +
                      "(with) is made) + ' ' + (" + w + "GetComponentCount_" + x + "() == 1)); " +
                      "Note('' + (" + w + "GetComponentByIndex_" + x + "(0) is made) + ' ' + " + w +
                      "GetComponentIndex_" + x + "()[0]); " + "try { " + w +
                      "GetComponentByIndex_" + x + "(" + w + "GetComponentCount_" + x +
                      "()); } catch { NoteException(); } " + again + "Note('' + (" + w +
                      "GetComponent_" + x + "(with) is made) + ' ' + " + w + "GetComponentCount_" +
                      x + "()); " + "Note(" + w + "RemoveComponent_" + x + "(with) + ' ' + " + w +
                      "RemoveComponent_" + x + "(with) + ' ' + " + w + "GetComponentCount_" + x +
                      "());") == expected);
}

TEST_CASE("Scripts create only what the game worlds let them", "[scripting][worlds]") {
    GameScriptsFixture fixture;
    // The missing creator must show up as a compile error, not as an exception at run time.
    CHECK_FALSE(fixture.Compiles(
        "void f(CellStageWorld@ c) { c.Create_CompoundCloudComponent(c.CreateEntity()); }"));
    // MembraneComponent belongs to the cell-stage world's list only, so the editor world has no
    // creator for it.
    CHECK_FALSE(fixture.Compiles(
        "void f(MicrobeEditorWorld@ e) { e.Create_MembraneComponent(e.CreateEntity(), WALL); }"));
    // The counterpart that must compile: the engine's own Position can be created, and a cloud can
    // still be read although it cannot be created. Nothing in the text calls f, so entity 1 needs
    // no component.
    CHECK(fixture.Compiles("void f(CellStageWorld@ c) { c.Create_Position(c.CreateEntity(), "
                           "Float3(0), Float4(0, 0, 0, 1)); c.GetComponent_CompoundCloudComponent("
                           "1); }"));
}

TEST_CASE("The game worlds convert to the engine's world types and back", "[scripting][worlds]") {
    GameScriptsFixture fixture;
    // Assigning to a base handle converts implicitly, while the way back needs an explicit cast. A
    // cast to the other world's type gives null, as does a cast of a null handle, and a cast to
    // the right type gives the same object, also through const handles and from GameWorld. In the
    // fourth note, constant holds the editor world, so its cast to CellStageWorld is null.
    CHECK(fixture.Run(R"(
        StandardWorld@ cellStage = c;
        StandardWorld@ editor = e;
        GameWorld@ cellStageBase = c;
        GameWorld@ editorBase = e;
        Note('' + (cast<CellStageWorld>(editor) is null) + ' ' +
             (cast<MicrobeEditorWorld>(cellStage) is null));
        Note('' + (cast<CellStageWorld>(cellStage) is c) + ' ' +
             (cast<MicrobeEditorWorld>(editor) is e));
        StandardWorld@ none = null;
        Note('' + (cast<CellStageWorld>(none) is null) + ' ' +
             (cast<MicrobeEditorWorld>(none) is null));
        const StandardWorld@ constant = e;
        const MicrobeEditorWorld@ constantEditor = cast<MicrobeEditorWorld>(constant);
        const StandardWorld@ back = constantEditor;
        Note('' + (constantEditor is e) + ' ' + (back is editor) + ' ' +
             (cast<CellStageWorld>(constant) is null));
        Note('' + (cast<CellStageWorld>(cellStageBase) is c) + ' ' +
             (cast<MicrobeEditorWorld>(editorBase) is e) + ' ' +
             (cast<StandardWorld>(cellStageBase) is cellStage));
    )") == std::vector<std::string>{"true true", "true true", "true true", "true true true",
                                    "true true true"});
}

TEST_CASE("The cell-stage world gives scripts its own systems", "[scripting][worlds]") {
    GameScriptsFixture fixture;
    // The second note is needed because two null handles would also compare as identical in the
    // first.
    CHECK(fixture.Run(R"(
        Note('' + (c.GetSpawnSystem() is c.GetSpawnSystem()) + ' ' +
             (c.GetCompoundCloudSystem() is c.GetCompoundCloudSystem()) + ' ' +
             (c.GetProcessSystem() is c.GetProcessSystem()));
        Note('' + (c.GetSpawnSystem() is null) + ' ' + (c.GetCompoundCloudSystem() is null) + ' ' +
             (c.GetProcessSystem() is null));
    )") == std::vector<std::string>{"true true true", "false false false"});
}

TEST_CASE("A failed world registration names the world's bindings file", "[scripting][worlds]") {
    // Has the engine's bindings but none of the game's, so each section registers just as much as
    // it needs. Catch2 runs the test case anew for each section, which gives each its own engine.
    Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
    AngelScript::asIScriptEngine* engine = executor.GetASEngine();
    // Taken after the executor is set up, so ErrorsSince returns only what the section itself
    // logs.
    const size_t mark = Korvanesh::Test::TestLog().Mark();

    SECTION("a component row, before the systems and casts") {
        // The world types without the game's component types
        REQUIRE(engine->RegisterObjectType(
                    "CellStageWorld", 0, AngelScript::asOBJ_REF | AngelScript::asOBJ_NOCOUNT) >= 0);
        // The game's component types are not registered, so binding stops within the component
        // list. The expected error quotes the list macro, not the single row. Position's accessors
        // are already in by then, while those of FluidEffectComponent and the casts are not.
        CHECK_FALSE(bindCellStageWorldMethods(engine, "CellStageWorld"));
        CHECK(ErrorsSince(mark) ==
              std::vector<std::string>{BindingFailedAt(
                  "src/generated/cell_stage_bindings.cpp",
                  "ZOVIRA_CELL_STAGE_WORLD_COMPONENTS(ZOVIRA_WORLD_BIND_ACCESSORS")});
        AngelScript::asITypeInfo* world = engine->GetTypeInfoByName("CellStageWorld");
        CHECK(world->GetMethodByName("GetComponentCount_Position"));
        CHECK_FALSE(world->GetMethodByName("GetComponentCount_FluidEffectComponent"));
        CHECK_FALSE(world->GetMethodByName("opImplCast"));
    }

    SECTION("a system getter, before the casts") {
        // With false, binding gets through the component rows and stops at the first system
        // getter; the last section passes true and gets past the getters.
        RegisterBeforeWorldMethods(engine, false);
        CHECK_FALSE(bindCellStageWorldMethods(engine, "CellStageWorld"));
        CHECK(ErrorsSince(mark) ==
              std::vector<std::string>{BindingFailedAt("src/generated/cell_stage_bindings.cpp",
                                                       "\"SpawnSystem@ GetSpawnSystem()\"")});
        AngelScript::asITypeInfo* world = engine->GetTypeInfoByName("CellStageWorld");
        CHECK(world->GetMethodByName("GetComponentCount_DamageOnTouchComponent"));
        // Looked up by declaration, because opCast methods for different target types share one
        // name.
        CHECK_FALSE(engine->GetTypeInfoByName("StandardWorld")
                        ->GetMethodByDecl("CellStageWorld@ opCast()"));
    }

    SECTION("the editor's species row") {
        REQUIRE(engine->RegisterObjectType("MicrobeEditorWorld", 0,
                                           AngelScript::asOBJ_REF | AngelScript::asOBJ_NOCOUNT) >=
                0);
        // SpeciesComponent is not registered, so the editor's own list fails in the same way and
        // the error must name the editor's bindings file.
        CHECK_FALSE(bindMicrobeEditorWorldMethods(engine, "MicrobeEditorWorld"));
        CHECK(ErrorsSince(mark) ==
              std::vector<std::string>{BindingFailedAt(
                  "src/generated/microbe_editor_bindings.cpp",
                  "ZOVIRA_MICROBE_EDITOR_WORLD_COMPONENTS(ZOVIRA_WORLD_BIND_ACCESSORS")});
    }

    SECTION("the casts name the script interface") {
        // Everything the binding needs is present, but the cast is registered beforehand, so
        // registering the same declaration again fails. The error then names the file with the
        // shared script interface and not the world's bindings file.
        RegisterBeforeWorldMethods(engine, true);
        // Taken already
        REQUIRE(
            engine->RegisterObjectMethod(
                "StandardWorld", "CellStageWorld@ opCast()",
                asFUNCTION((Korvanesh::dynamicDowncast<Korvanesh::StandardWorld, CellStageWorld>)),
                AngelScript::asCALL_CDECL_OBJFIRST) >= 0);
        CHECK_FALSE(bindCellStageWorldMethods(engine, "CellStageWorld"));
        const std::vector<std::string> errors = ErrorsSince(mark);
        // Must stop the test on failure, since errors[0] is read next. Only the start of that text
        // is compared, which leaves the line number free to change.
        REQUIRE(errors.size() == 1);
        CHECK_THAT(errors[0], Catch::StartsWith("[ERROR] AngelScript: Binding failed: file "
                                                "src/scripting/script_initializer.cpp on line "));
        // The system getters are in although the casts failed, so they are registered first.
        CHECK(engine->GetTypeInfoByName("CellStageWorld")->GetMethodByName("GetProcessSystem"));
    }
}
