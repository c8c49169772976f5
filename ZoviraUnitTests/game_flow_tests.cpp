/*
 * Runs the game between its menu, cell stage and editor on an engine without graphics, and checks
 * every move by the place shown, the key receivers, the events for the page, the log and the
 * script calls. The module's functions report through RecordWorld into the global Calls, which
 * FlowFixture clears at both ends of a test. StartUp makes the scripts ready; before it, a new
 * game waits and other operations are refused. Moves are made on the game directly or by events
 * that the real page actions handle. Time passes by shifting the engine's clock, not by waiting.
 */
#include "ZoviraGame.h"

#include "generated/cell_stage_world.h"
#include "generated/microbe_editor_world.h"
#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/simulation_parameters.h"
#include "zovira_game_implementation.h"

#include "Application/Engine.h"
#include "Common/Exceptions.h"
#include "Entities/GameWorld.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "GUI/PageLimits.h"
#include "Handlers/IDFactory.h"
#include "Physics/PhysicsMaterialManager.h"

#include "Support/GameFixture.h"
#include "Support/GameScripts.h"
#include "Support/StartedGame.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include <angelscript.h>
#include <catch2/catch.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zovira;
using Korvanesh::ObjectID;

TEST_CASE("The game's factory makes the game's worlds through the engine", "[game][flow]") {
    Korvanesh::IDFactory ids;
    Korvanesh::Engine engine(nullptr);
    Korvanesh::AppDef definition;
    // The game owns the process's world factory
    Test::TestGame game(&engine, definition);
    // One set of materials serves whichever section runs; Catch2 builds everything above anew for
    // each section.
    const std::shared_ptr<Korvanesh::PhysicsMaterialManager> materials =
        ZoviraCommon::createPhysicsMaterials();
    auto& log = Korvanesh::Test::TestLog();

    SECTION("type 1 is the cell stage, with the forced id") {
        // The last argument forces the world's id. The cast below checks the real class, which the
        // type number alone would not prove.
        const auto world = engine.CreateWorld(nullptr, 1, materials, {true, false, true}, 17);
        CHECK(std::dynamic_pointer_cast<CellStageWorld>(world));
        CHECK(world->GetID() == 17);
        // The engine made the world, so it is also destroyed through the engine, while that still
        // exists.
        engine.DestroyWorld(world);
    }

    SECTION("type 2 is the editor, with the forced id") {
        const auto world = engine.CreateWorld(nullptr, 2, materials, {true, false, false}, 18);
        CHECK(std::dynamic_pointer_cast<MicrobeEditorWorld>(world));
        CHECK(world->GetID() == 18);
        engine.DestroyWorld(world);
    }

    SECTION("other types are not the game's") {
        const size_t mark = log.Mark();
        // A type unknown to the factory gives a null pointer and one error line, not an exception,
        // so callers have to check the result.
        CHECK(engine.CreateWorld(nullptr, 3, materials, {true, false, true}, -1) == nullptr);
        CHECK(log.LinesSince(mark) ==
              std::vector<std::string>{
                  "[ERROR] Engine: CreateWorld: factory failed to create a world of type: 3"});
    }
}

namespace {

//! One call of a module function, with the world it got and that world's entities at the time
struct WorldCall {
    std::string Name;
    // Not owned. It serves to compare addresses, and must not be followed once the game has gone.
    Korvanesh::GameWorld* World = nullptr;
    // A copy, because later moves clear and refill the world; it shows what the script could see
    // at the moment of the call.
    std::vector<ObjectID> Entities;
};

// Global, since the script engine calls recordWorld as a plain function, with no object to hold
// the list. FlowFixture empties it around each test.
std::vector<WorldCall> Calls;
//! Runs in the middle of each new game, as the module's setupPlayer records its call
std::function<void()> WhileSettingUpPlayer;

// The native side of RecordWorld. A null world is recorded with no entities. The call is added
// before the hook runs, so whatever the hook sets off comes after setupPlayer in Calls.
void recordWorld(const std::string& name, Korvanesh::GameWorld* world) {
    Calls.push_back(WorldCall{name, world, world ? world->GetEntities() : std::vector<ObjectID>{}});
    // Calling an empty std::function throws, so the hook is tested first; most tests leave it
    // unset.
    if (name == "setupPlayer" && WhileSettingUpPlayer)
        WhileSettingUpPlayer();
}

// The names in the order of the calls, for tests that compare the whole sequence and so notice an
// extra call as well as an absent one.
std::vector<std::string> callNames() {
    std::vector<std::string> names;
    for (const WorldCall& call : Calls)
        names.push_back(call.Name);
    return names;
}

//! A game whose module can record its calls through "RecordWorld"
class RecordingGame : public Test::TestGame {
public:
    using TestGame::TestGame;

    // The game's own types go first, because the declaration names GameWorld, which the script
    // engine must already know. A failure there skips the registration, and a negative result of
    // the registration makes the whole load fail.
    bool InitLoadCustomScriptTypes(AngelScript::asIScriptEngine* engine) override {
        return TestGame::InitLoadCustomScriptTypes(engine) &&
               engine->RegisterGlobalFunction(
                   "void RecordWorld(const string &in name, GameWorld@ world)",
                   AngelScript::asFUNCTION(recordWorld), AngelScript::asCALL_CDECL) >= 0;
    }
};

//! Every function that the game flow calls records its call
const std::string FLOW_MODULE = R"(
void setupProcesses() {}
void setupOrganelles() {}
void setupScriptsForWorld(CellStageWorld@ world) { RecordWorld("setupScriptsForWorld", world); }
void resetWorld(CellStageWorld@ world) { RecordWorld("resetWorld", world); }
void setupPlayer(CellStageWorld@ world) { RecordWorld("setupPlayer", world); }
void onEditorEntry(MicrobeEditorWorld@ world) { RecordWorld("onEditorEntry", world); }
void onReturnFromEditor(CellStageWorld@ world) { RecordWorld("onReturnFromEditor", world); }
void killPlayerCellClicked(CellStageWorld@ world) { RecordWorld("killPlayerCellClicked", world); }
)";

// Compares complete lines, so the expected text must include the level in brackets.
size_t countLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

//! The recording game on an engine without graphics, its module written; StartUp runs the
//! game's start
class FlowFixture {
public:
    // Gets the game ready to start but stops short of StartUp, so a test can still replace data
    // files or act while the scripts are not ready. The controls are bound to the definition
    // before Start, and Calls is emptied last.
    explicit FlowFixture(const std::string& module = FLOW_MODULE) : Started(module) {
        Test::BindGameControls(Started.Definition);
        Started.Start(false);
        Calls.clear();
    }

    // The hook holds references to locals of the test that set it. Left in place, it would be
    // called with dangling references by the next test that starts a game.
    ~FlowFixture() {
        Calls.clear();
        WhileSettingUpPlayer = nullptr;
    }

    // Separate from the constructor on purpose: data files have to be set before it. A module that
    // did not become ready stops the test here.
    void StartUp() {
        Game.CustomizeEnginePostLoad();
        REQUIRE(Game.scriptsReady);
    }

    //! Exactly one game tick of the engine
    void NextTick() {
        Korvanesh::Engine* engine = Game.GetEngine();
        // A tick's length back: the next Tick call runs one tick, however little time passed
        engine->_AdjustTickClock(-Korvanesh::Engine::TICKSPEED, false);
        const int before = engine->GetCurrentTick();
        engine->Tick();
        // Makes sure it was one tick, neither none nor two, since tests count what happens per
        // tick.
        REQUIRE(engine->GetCurrentTick() == before + 1);
    }

    //! The engine's clock passes a window of the page logs, without a tick
    void PassPageLogWindow() {
        // A negative adjustment lets time pass, as in NextTick. The cast comes before the minus so
        // that the negation is done on an int, whatever type the constant has.
        Game.GetEngine()->_AdjustTickClock(-static_cast<int>(Korvanesh::GUI::PAGE_LOG_WINDOW_MS),
                                           false);
    }

    // The game's internal state, for checks that its public methods do not allow. The REQUIRE
    // stops the test before a null pointer would be followed.
    Test::TestGame::Implementation& State() {
        REQUIRE(Game.implementation());
        return *Game.implementation();
    }

    // Must stay ahead of Game, which is a reference into it and is initialised right after.
    Test::StartedGame<RecordingGame> Started;
    RecordingGame& Game = Started.Game;
    Korvanesh::Test::RecordingLogger& Log = Korvanesh::Test::TestLog();
};

// Logged when a new game finds a cell-stage world already made; its absence marks the first game.
const std::string REUSED_LINE = "[INFO] ZoviraGame: startNewGame called after already created "
                                "once: Creating new cellstage world";

} // namespace

TEST_CASE("startNewGame before the scripts are ready runs at the first tick after", "[flow]") {
    FlowFixture fixture;
    size_t mark = fixture.Log.Mark();

    // Asked for too early: the request is kept, not refused, and the two ticks below must leave it
    // waiting.
    fixture.Game.startNewGame();
    fixture.NextTick();
    fixture.NextTick();
    CHECK(Calls.empty());
    CHECK(fixture.Game.getCellStage() == nullptr);
    CHECK(countLines(fixture.Log.LinesSince(mark), "[INFO] New game started") == 0);

    // Ready, but the game starts only with the next tick, and once
    fixture.StartUp();
    CHECK(Calls.empty());
    mark = fixture.Log.Mark();
    fixture.NextTick();
    // No resetWorld in the list, because this is the world's first game.
    CHECK(callNames() == std::vector<std::string>{"setupScriptsForWorld", "setupPlayer"});
    CHECK(fixture.Game.getCellStage() != nullptr);
    fixture.NextTick();
    // The request was used up by the tick before; were it still pending, this tick would add three
    // more calls.
    CHECK(Calls.size() == 2);
    CHECK(countLines(fixture.Log.LinesSince(mark), "[INFO] New game started") == 1);
}

TEST_CASE("A second new game reuses and clears the cell-stage world and resets it", "[flow]") {
    FlowFixture fixture;
    fixture.StartUp();

    // loadSaveGame starts a new game as startNewGame does
    const bool loading = GENERATE(false, true);
    CAPTURE(loading);
    const std::function<void()> newGame = [&] {
        if (loading)
            fixture.Game.loadSaveGame("any.save");
        else
            fixture.Game.startNewGame();
    };

    size_t mark = fixture.Log.Mark();
    newGame();
    CellStageWorld* world = fixture.Game.getCellStage();
    REQUIRE(world);
    auto lines = fixture.Log.LinesSince(mark);
    CHECK(countLines(lines, "[INFO] saved game being loaded") == (loading ? 1 : 0));
    CHECK(countLines(lines, "[INFO] ZoviraGame: startNewGame: Creating new cellstage world") == 1);
    CHECK(countLines(lines, REUSED_LINE) == 0);
    CHECK(callNames() == std::vector<std::string>{"setupScriptsForWorld", "setupPlayer"});
    // The world the scripts get holds the camera, looking straight down from above, and the
    // nine clouds around the player
    const std::vector<ObjectID> firstEntities = world->GetEntities();
    // One camera and nine clouds make ten. The camera is made first, so it is at index 0.
    REQUIRE(firstEntities.size() == 10);
    const ObjectID firstCamera = firstEntities[0];
    CHECK(Calls[0].World == world);
    // The list seen by setupScriptsForWorld equals the final one, so the camera and the clouds
    // were there before the first script ran.
    CHECK(Calls[0].Entities == firstEntities);
    CHECK(world->GetComponent_Position(firstCamera)._Position ==
          Korvanesh::Float3(0.0f, 15.0f, 0.0f));
    CHECK(world->GetComponent_Camera(firstCamera).FOV == 90);

    // Left over from the first game
    const ObjectID leftOver = world->CreateEntity();
    Calls.clear();
    mark = fixture.Log.Mark();
    newGame();
    // The same object is used again, so a pointer to the cell stage stays valid across new games.
    CHECK(fixture.Game.getCellStage() == world);
    lines = fixture.Log.LinesSince(mark);
    CHECK(countLines(lines, REUSED_LINE) == 1);
    // resetWorld comes in for a world that was used before, after the setup of its scripts and
    // before the player is spawned.
    CHECK(callNames() ==
          std::vector<std::string>{"setupScriptsForWorld", "resetWorld", "setupPlayer"});
    const std::vector<ObjectID>& entities = world->GetEntities();
    REQUIRE(entities.size() == 10);
    CHECK(std::find(entities.begin(), entities.end(), leftOver) == entities.end());
    // The camera is a new entity, not the old one kept back, so ids saved from an earlier game
    // must not be used again.
    CHECK(entities[0] != firstCamera);
    CHECK(world->GetComponent_Camera(entities[0]).FOV == 90);
    CHECK(Calls[1].World == world);
}

TEST_CASE("Only the cloud compounds reach the cloud system, in id order", "[flow]") {
    FlowFixture fixture;
    // Ids follow the names: ammonia 0, atp 1, carbon 2, glucose 3, oxygen 4, zinc 5
    fixture.Started.Files.Set("Compounds.json", R"({
        "zinc": {"name": "Zinc", "isCloud": true, "colour": {"r": 1, "g": 1, "b": 1}},
        "oxygen": {"name": "Oxygen", "isCloud": false, "colour": {"r": 1, "g": 1, "b": 1}},
        "glucose": {"name": "Glucose", "isCloud": true, "colour": {"r": 1, "g": 1, "b": 1}},
        "carbon": {"name": "Carbon", "isCloud": false, "colour": {"r": 1, "g": 1, "b": 1}},
        "atp": {"name": "ATP", "isCloud": false, "colour": {"r": 1, "g": 1, "b": 1}},
        "ammonia": {"name": "Ammonia", "isCloud": true, "colour": {"r": 1, "g": 1, "b": 1}}
    })");
    // The file must be in place before this, as the start reads the compounds into the registry.
    fixture.StartUp();
    fixture.Game.startNewGame();

    const auto& registry = SimulationParameters::compoundRegistry;
    const auto& clouds = fixture.Game.getCellStage()->GetCompoundCloudSystem().getClouds();
    // One group of four makes the nine clouds around the player
    REQUIRE(clouds.size() == 9);
    for (const auto& [entity, cloud] : clouds) {
        CAPTURE(entity);
        // The file lists zinc first, yet the slots follow the ids: ammonia 0, glucose 3, zinc 5.
        // The ids 1, 2 and 4 are not clouds and leave no gap, and the fourth slot, with nothing to
        // hold, has NO_COMPOUND.
        CHECK(registry.getTypeData(cloud->getCompoundId1()).internalName == "ammonia");
        CHECK(registry.getTypeData(cloud->getCompoundId2()).internalName == "glucose");
        CHECK(registry.getTypeData(cloud->getCompoundId3()).internalName == "zinc");
        CHECK(cloud->getCompoundId4() == CompoundCloudComponent::NO_COMPOUND);
    }
}

TEST_CASE("The places of the game switch receivers and tell the page", "[flow]") {
    FlowFixture fixture;
    fixture.StartUp();
    auto& state = fixture.State();
    Test::GenericEventRecorder entered("MicrobeEditorEntered");
    Test::GenericEventRecorder exited("MicrobeEditorExited");
    Test::GenericEventRecorder menu("ExitedToMenu");

    // One move and the state expected after it. Exactly one of the three receivers is on after
    // each move, and the event counts add up over the whole run.
    struct Step {
        const char* Operation;
        std::function<void(ZoviraGame&)> Run;
        bool Menu, Cell, Editor;
        // Events received by then: editor entered, editor exited, menu
        size_t Entered, Exited, ToMenu;
    };
    // The last row leaves from the editor straight to the menu: the count of MicrobeEditorExited
    // stays at 1, because that event belongs to finishing an edit, not to every way out.
    const std::vector<Step> steps{
        {"startNewGame", &ZoviraGame::startNewGame, false, true, false, 0, 0, 0},
        {"editorButtonClicked", &ZoviraGame::editorButtonClicked, false, false, true, 1, 0, 0},
        {"finishEditingClicked", &ZoviraGame::finishEditingClicked, false, true, false, 1, 1, 0},
        {"editorButtonClicked", &ZoviraGame::editorButtonClicked, false, false, true, 2, 1, 0},
        {"exitToMenu", &ZoviraGame::exitToMenu, true, false, false, 2, 1, 1},
    };

    // The receivers as the game made them: menu on, cell off, editor on
    CHECK(state.menuKeyPresses->enabled);
    CHECK_FALSE(state.cellKeys->enabled);
    CHECK(state.microbeEditorKeys->enabled);

    for (const Step& step : steps) {
        CAPTURE(step.Operation);
        step.Run(fixture.Game);
        CHECK(state.menuKeyPresses->enabled == step.Menu);
        CHECK(state.cellKeys->enabled == step.Cell);
        CHECK(state.microbeEditorKeys->enabled == step.Editor);
        CHECK(entered.Received.size() == step.Entered);
        CHECK(exited.Received.size() == step.Exited);
        CHECK(menu.Received.size() == step.ToMenu);
    }
    // These events only name what happened and carry no values.
    for (const auto* recorder : {&entered, &exited, &menu}) {
        for (const auto& event : recorder->Received)
            CHECK(event->GetVariables()->GetVariableCount() == 0);
    }

    // The module saw each world in turn; the menu cleared the cell stage
    CHECK(callNames() == std::vector<std::string>{"setupScriptsForWorld", "setupPlayer",
                                                  "onEditorEntry", "onReturnFromEditor",
                                                  "onEditorEntry"});
    // The fourth call is onReturnFromEditor; it got the same cell stage that the game had before
    // the edit.
    CHECK(Calls[3].World == fixture.Game.getCellStage());
    // Going to the menu empties the world but keeps the object, ready for the next new game.
    CHECK(fixture.Game.getCellStage()->GetEntities().empty());
}

TEST_CASE("A page that loads is told the place the game shows", "[flow]") {
    FlowFixture fixture;
    fixture.StartUp();
    Test::GenericEventRecorder stage("MicrobeStageEnteredClient");
    Test::GenericEventRecorder editor("MicrobeEditorEntered");
    Test::GenericEventRecorder menu("ExitedToMenu");

    // The counts add up over the steps. Starting a game brings the stage to 2: one event for
    // entering and one for the page's question. Returning from the editor adds only the answer and
    // gives 3. Leaving for the menu adds two again, from 1 to 3.
    struct Step {
        const char* Operation;
        std::function<void(ZoviraGame&)> Run;
        // Events received once the page asked: stage, editor, menu
        size_t Stage, Editor, Menu;
    };
    // Entering the stage and the editor tells the page by itself as well
    const std::vector<Step> steps{
        {"nothing", [](ZoviraGame&) {}, 0, 0, 1},
        {"startNewGame", &ZoviraGame::startNewGame, 2, 0, 1},
        {"editorButtonClicked", &ZoviraGame::editorButtonClicked, 2, 2, 1},
        {"finishEditingClicked", &ZoviraGame::finishEditingClicked, 3, 2, 1},
        {"exitToMenu", &ZoviraGame::exitToMenu, 3, 2, 3},
    };
    for (const Step& step : steps) {
        CAPTURE(step.Operation);
        step.Run(fixture.Game);
        // Answers as a page that has just loaded would be answered: with the event of the current
        // place, whether or not that was already sent.
        fixture.Game.sendScreenToPage();
        CHECK(stage.Received.size() == step.Stage);
        CHECK(editor.Received.size() == step.Editor);
        CHECK(menu.Received.size() == step.Menu);
    }
}

TEST_CASE("The editor world is made once and cleared with a new camera on each visit", "[flow]") {
    FlowFixture fixture;
    fixture.StartUp();
    fixture.Game.startNewGame();
    Calls.clear();

    size_t mark = fixture.Log.Mark();
    fixture.Game.editorButtonClicked();
    const std::string creating =
        "[INFO] ZoviraGame: editorButtonClicked: Creating new microbe editor world";
    CHECK(countLines(fixture.Log.LinesSince(mark), creating) == 1);
    // The raw pointer is kept to see on the second visit that the world is the same object.
    MicrobeEditorWorld* editor = fixture.State().microbeEditor.get();
    REQUIRE(editor);
    REQUIRE(Calls.size() == 1);
    CHECK(Calls[0].World == editor);
    // The editor's world holds just its camera when the script gets it.
    REQUIRE(Calls[0].Entities.size() == 1);
    const ObjectID firstCamera = Calls[0].Entities[0];
    CHECK(editor->GetComponent_Camera(firstCamera).FOV == 90);

    // Left behind on purpose: the second visit must find a single entity again, so this one has to
    // be cleared.
    editor->CreateEntity();
    fixture.Game.finishEditingClicked();
    Calls.clear();
    mark = fixture.Log.Mark();
    fixture.Game.editorButtonClicked();
    CHECK(countLines(fixture.Log.LinesSince(mark), creating) == 0);
    CHECK(fixture.State().microbeEditor.get() == editor);
    REQUIRE(Calls.size() == 1);
    CHECK(Calls[0].World == editor);
    REQUIRE(Calls[0].Entities.size() == 1);
    // A new id shows that the camera was made again and did not merely survive the clearing.
    CHECK(Calls[0].Entities[0] != firstCamera);
}

TEST_CASE("Going to the menu from the menu tells the page again", "[flow]") {
    FlowFixture fixture;
    fixture.StartUp();
    Test::GenericEventRecorder menu("ExitedToMenu");

    // Nothing to clear, and still the menu
    fixture.Game.exitToMenu();
    // The event is sent even though the place does not change, so a page that is out of step can
    // be brought back to the menu.
    CHECK(menu.Received.size() == 1);
    CHECK(fixture.Game.getPlace() == GamePlace::Menu);
    CHECK(fixture.State().menuKeyPresses->enabled);
}

namespace {

//! The game module's page actions, as the game's data folder has them
std::string PageActions() {
    return Korvanesh::Test::ReadWholeFile(KORVANESH_SOURCE_DATA
                                          "/Scripts/microbe_stage/page_actions.as");
}

//! The generic event as the game's page sends it (Korvanesh.CallGenericEvent)
void SendFromPage(const std::string& name) {
    Korvanesh::Engine::Get()->GetEventHandler()->CallEvent(new Korvanesh::GenericEvent(name));
}

//! The lines that say an operation was refused
size_t RefusedLines(const std::vector<std::string>& lines) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            // The blank before and the colon right after the word matter: they keep the summary
            // line "refused operations: suppressed ..." out of the count.
            return line.find(" refused: ") != std::string::npos;
        }));
}

// Where an action comes from. DuringNewGame is not a place of the game but the moment inside
// startNewGame when setupPlayer runs.
enum class Where { Menu, CellStage, Editor, DuringNewGame };

} // namespace

TEST_CASE("A page action where it does not apply is refused with one line and changes nothing",
          "[flow]") {
    using P = GamePlace;
    using Names = std::vector<std::string>;
    // The calls of a first game and of a later one. From the cell stage or the editor a world
    // already exists, so a new game there also runs resetWorld.
    const Names newGame{"setupScriptsForWorld", "setupPlayer"};
    const Names againNewGame{"setupScriptsForWorld", "resetWorld", "setupPlayer"};
    // The page's action, or "exitToMenu" (which the game's code calls), from where; where the
    // game is afterwards, whether it was refused, and the module functions it ran (during a new
    // game: those of that new game)
    const auto [action, where, after, refused,
                calls] = GENERATE_COPY(table<std::string, Where, P, bool, Names>({
        {"MainMenuNewGameClicked", Where::Menu, P::CellStage, false, newGame},
        {"EditorButtonClicked", Where::Menu, P::Menu, true, {}},
        {"FinishEditingClicked", Where::Menu, P::Menu, true, {}},
        {"KillPlayerCellClicked", Where::Menu, P::Menu, true, {}},
        {"PageLoaded", Where::Menu, P::Menu, false, {}},
        {"exitToMenu", Where::Menu, P::Menu, false, {}},

        {"MainMenuNewGameClicked", Where::CellStage, P::CellStage, false, againNewGame},
        {"EditorButtonClicked", Where::CellStage, P::Editor, false, {"onEditorEntry"}},
        {"FinishEditingClicked", Where::CellStage, P::CellStage, true, {}},
        {"KillPlayerCellClicked", Where::CellStage, P::CellStage, false, {"killPlayerCellClicked"}},
        {"PageLoaded", Where::CellStage, P::CellStage, false, {}},
        {"exitToMenu", Where::CellStage, P::Menu, false, {}},

        {"MainMenuNewGameClicked", Where::Editor, P::CellStage, false, againNewGame},
        {"EditorButtonClicked", Where::Editor, P::Editor, true, {}},
        {"FinishEditingClicked", Where::Editor, P::CellStage, false, {"onReturnFromEditor"}},
        {"KillPlayerCellClicked", Where::Editor, P::Editor, true, {}},
        {"PageLoaded", Where::Editor, P::Editor, false, {}},
        {"exitToMenu", Where::Editor, P::Menu, false, {}},

        {"MainMenuNewGameClicked", Where::DuringNewGame, P::CellStage, true, newGame},
        {"EditorButtonClicked", Where::DuringNewGame, P::CellStage, true, newGame},
        {"FinishEditingClicked", Where::DuringNewGame, P::CellStage, true, newGame},
        {"KillPlayerCellClicked", Where::DuringNewGame, P::CellStage, true, newGame},
        {"PageLoaded", Where::DuringNewGame, P::CellStage, false, newGame},
        {"exitToMenu", Where::DuringNewGame, P::CellStage, true, newGame},
    }));
    CAPTURE(action, static_cast<int>(where));

    FlowFixture fixture(FLOW_MODULE + PageActions());
    fixture.StartUp();
    // The editor is reached through the cell stage, so both places need the new game first.
    if (where == Where::CellStage || where == Where::Editor)
        fixture.Game.startNewGame();
    if (where == Where::Editor)
        fixture.Game.editorButtonClicked();
    // Forgets the calls made on the way there, leaving only those of the action itself.
    Calls.clear();

    auto& state = fixture.State();
    const std::vector<bool> receiversBefore{state.menuKeyPresses->enabled, state.cellKeys->enabled,
                                            state.microbeEditorKeys->enabled};
    // A structured binding cannot be captured by name in C++17, hence the copy into a new
    // variable.
    const auto act = [&, action = action] {
        if (action == "exitToMenu")
            fixture.Game.exitToMenu();
        else
            SendFromPage(action);
    };
    const size_t mark = fixture.Log.Mark();
    if (where == Where::DuringNewGame) {
        // As a click that lands while the new game is set up
        WhileSettingUpPlayer = act;
        // The hook fires inside this call, so the action meets a game that is half set up. The new
        // game must still finish, with the cell stage as the place and its own two calls in the
        // list.
        fixture.Game.startNewGame();
    } else {
        act();
    }

    const auto lines = fixture.Log.LinesSince(mark);
    CHECK(fixture.Game.getPlace() == after);
    CHECK(RefusedLines(lines) == (refused ? 1 : 0));
    // A refusal is a warning and not an error, as a page can cause it at any time.
    CHECK(Test::ErrorsSince(mark).empty());
    CHECK(callNames() == calls);
    CHECK_FALSE(fixture.Game.CloseRequested());
    // A place entered has its receivers, and only they, on; otherwise they are as they were
    const std::vector<bool> receivers{state.menuKeyPresses->enabled, state.cellKeys->enabled,
                                      state.microbeEditorKeys->enabled};
    // During a new game the action may be refused, yet the new game itself enters the cell stage.
    // PageLoaded is carried out but moves nowhere. From the menu, exitToMenu counts as entering:
    // it turns off the editor's receiver, which was still on from the start.
    const bool entered = where == Where::DuringNewGame || (!refused && action != "PageLoaded");
    if (entered) {
        CHECK(receivers ==
              std::vector<bool>{after == P::Menu, after == P::CellStage, after == P::Editor});
    } else {
        // A refusal or a mere question must leave the receivers alone, including the first state
        // with both menu and editor on.
        CHECK(receivers == receiversBefore);
    }
}

TEST_CASE("A new game over data without compounds is refused", "[flow]") {
    FlowFixture fixture;
    // Replaced before StartUp, which reads them. An empty object is valid JSON, so the start
    // succeeds and the refusal comes from the new game.
    for (const char* file : {"Compounds.json", "BioProcesses.json", "Biomes.json", "Species.json",
                             "StartingCompounds.json"})
        fixture.Started.Files.Set(file, "{}");
    fixture.StartUp();
    // Makes sure the replaced files took effect; otherwise the test would start an ordinary game.
    REQUIRE(SimulationParameters::compoundRegistry.getSize() == 0);

    const size_t mark = fixture.Log.Mark();
    fixture.Game.startNewGame();
    // Refused before anything is made: the one line, no world, no script call. The game also stays
    // open, unlike after a failed setup script.
    CHECK(fixture.Log.LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] ZoviraGame: startNewGame refused: the compound "
                                   "registry is empty, so no clouds can be made"});
    CHECK(fixture.Game.getPlace() == GamePlace::Menu);
    CHECK(fixture.Game.getCellStage() == nullptr);
    CHECK(Calls.empty());
    CHECK_FALSE(fixture.Game.CloseRequested());
}

TEST_CASE("Before the game has started its operations are refused", "[flow]") {
    // StartUp is left out on purpose. startNewGame is not in the list below because it waits for
    // the scripts instead of being refused.
    FlowFixture fixture;
    const std::vector<std::pair<const char*, std::function<void(ZoviraGame&)>>> operations{
        {"editorButtonClicked", &ZoviraGame::editorButtonClicked},
        {"finishEditingClicked", &ZoviraGame::finishEditingClicked},
        {"killPlayerCellClicked", &ZoviraGame::killPlayerCellClicked},
        {"exitToMenu", &ZoviraGame::exitToMenu},
    };
    for (const auto& [name, operation] : operations) {
        CAPTURE(name);
        const size_t mark = fixture.Log.Mark();
        operation(fixture.Game);
        // Exactly one line for each operation, naming it, so the log tells which call came too
        // early.
        CHECK(fixture.Log.LinesSince(mark) ==
              std::vector<std::string>{"[WARNING] ZoviraGame: " + std::string(name) +
                                       " refused: the game has not started"});
        CHECK(fixture.Game.getPlace() == GamePlace::Menu);
    }
    CHECK(Calls.empty());
}

TEST_CASE("Refusals that a page causes at will pass a page log: 50 in four minutes of them",
          "[flow]") {
    FlowFixture fixture(FLOW_MODULE + PageActions());
    fixture.StartUp();

    // Ten refused operations a second for four minutes of the engine's clock
    const size_t mark = fixture.Log.Mark();
    // 240 seconds with 10 refusals each make 2400 in all. The clock is moved by 1000 ms after each
    // ten, so the limit is tested against passing time and not just a burst.
    for (int second = 0; second < 240; ++second) {
        for (int i = 0; i < 10; ++i)
            SendFromPage("FinishEditingClicked");
        fixture.Game.GetEngine()->_AdjustTickClock(-1000, false);
    }
    const auto lines = fixture.Log.LinesSince(mark);
    // The limit holds over all four minutes together, so they lie within a single window.
    CHECK(RefusedLines(lines) == Korvanesh::GUI::PAGE_LOG_LINES);

    // Once the window has passed the log hears how many were left out
    fixture.PassPageLogWindow();
    const size_t later = fixture.Log.Mark();
    SendFromPage("FinishEditingClicked");
    const auto after = fixture.Log.LinesSince(later);
    // The first line after a window is the summary of what was held back, followed by the new
    // refusal.
    REQUIRE(after.size() == 2);
    // 2400 refusals less the 50 that were logged leave 2350.
    CHECK(after[0] == "[WARNING] ZoviraGame: refused operations: suppressed 2350 more log lines");
    CHECK(RefusedLines({after[1]}) == 1);
    CHECK(fixture.Game.getPlace() == GamePlace::Menu);
}

TEST_CASE("The lines of page actions carried out are rate-limited", "[flow]") {
    FlowFixture fixture(FLOW_MODULE + PageActions());
    fixture.StartUp();
    // The editor's world is made on the first trip; the next window of the log starts afresh
    fixture.Game.startNewGame();
    fixture.Game.editorButtonClicked();
    fixture.Game.finishEditingClicked();
    // Closes the window that the trip above wrote into, so its lines do not use up part of the 50
    // counted below.
    fixture.PassPageLogWindow();
    Calls.clear();

    // Each trip to the editor and back is carried out, with five lines, which pass a page log
    const size_t mark = fixture.Log.Mark();
    // 500 trips of five lines make 2500 lines. The 50 that pass are those of the first ten trips,
    // which is why both button lines below are counted 10 times.
    for (int i = 0; i < 500; ++i) {
        SendFromPage("EditorButtonClicked");
        SendFromPage("FinishEditingClicked");
    }
    CHECK(fixture.Game.getPlace() == GamePlace::CellStage);
    // Two script calls for each of the 500 trips: the limit holds back log lines, not the actions.
    CHECK(Calls.size() == 1000);
    const auto lines = fixture.Log.LinesSince(mark);
    CHECK(lines.size() == Korvanesh::GUI::PAGE_LOG_LINES);
    CHECK(countLines(lines, "[INFO] Editor button pressed") == 10);
    CHECK(countLines(lines, "[INFO] Finish editing pressed") == 10);

    // Once the window has passed the log hears how many were left out
    fixture.PassPageLogWindow();
    const size_t later = fixture.Log.Mark();
    SendFromPage("EditorButtonClicked");
    const auto after = fixture.Log.LinesSince(later);
    REQUIRE_FALSE(after.empty());
    // 2500 lines less the 50 that passed leave 2450.
    CHECK(after[0] == "[WARNING] ZoviraGame: page actions: suppressed 2450 more log lines");
    CHECK(countLines(after, "[INFO] Editor button pressed") == 1);
}

TEST_CASE("A module that fails to set up the world closes the game", "[flow]") {
    // The module has setupPlayer but not setupScriptsForWorld, so an empty Calls proves that the
    // new game stopped at the failed setup and did not carry on.
    FlowFixture fixture(R"(
void setupProcesses() {}
void setupOrganelles() {}
void setupPlayer(CellStageWorld@ world) { RecordWorld("setupPlayer", world); }
)");
    fixture.StartUp();

    const size_t mark = fixture.Log.Mark();
    fixture.Game.startNewGame();
    // The game asks to be closed instead of throwing, so startNewGame returns normally and the
    // caller has to look at this flag.
    CHECK(fixture.Game.CloseRequested());
    CHECK(countLines(fixture.Log.LinesSince(mark),
                     "[ERROR] Failed to run script setup function: setupScriptsForWorld") == 1);
    // The player is not spawned into a world the module could not set up
    CHECK(Calls.empty());
}

TEST_CASE("Saving writes nothing and the background material needs graphics", "[flow]") {
    FlowFixture fixture;
    fixture.StartUp();
    fixture.Game.startNewGame();

    const size_t mark = fixture.Log.Mark();
    fixture.Game.saveGame("game.save");
    // The full list is compared, so the warning is the only trace of the attempt, and it names the
    // file.
    CHECK(fixture.Log.LinesSince(mark) ==
          std::vector<std::string>{"[WARNING] Saving games is not supported, nothing was written "
                                   "to: game.save"});
    CHECK_FALSE(std::filesystem::exists("game.save"));

    // Without graphics no background is made, so it has no material to change
    CHECK_FALSE(fixture.State().backgroundMaterial);
    // The call throws instead of being ignored, so callers must make sure that a background exists
    // first. The message is compared in full.
    CHECK_THROWS_MATCHES(fixture.Game.setBackgroundMaterial("other"), Korvanesh::InvalidState,
                         Catch::Matchers::Message("no material yet"));
}
