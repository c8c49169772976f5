/*
 * Makes a game that tests can drive, in one of two ways. GameFixture puts a TestGame on a
 * never-started engine with a world, a player entity and a script executor;
 * StartWithGraphicsOnGameData instead initializes a game on its own engine against a real data
 * folder. Calls made by the fixture's scripts run through the native recorders into the file-wide
 * list Calls, which TakeCalls hands over and empties. That list is shared, so fixtures alive at
 * the same time would mix their calls. Scripts can record only after LoadModule has loaded a
 * module.
 */
#include "Support/GameFixture.h"

#include "generated/cell_stage_world.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/simulation_parameters.h"
#include "scripting/script_initializer.h"

#include "Addons/GameModuleLoader.h"
#include "Application/Engine.h"
#include "Configuration/KeyConfiguration.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"

#include "Support/CommandLine.h"
#include "Support/TestLog.h"

#include <angelscript.h>
#include <catch2/catch.hpp>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zovira::Test {

using Korvanesh::Float3;
using Korvanesh::ObjectID;

namespace {

//! What the fixture's scripts recorded
std::vector<ScriptCall> Calls;

// Only a move has a movement and a target, so both are left default-made here.
void recordCall(const std::string& name, bool hasWorld, ObjectID entity) {
    Calls.push_back(ScriptCall{name, hasWorld, entity, Float3(), Float3()});
}

// The name "move" is set here and not by the script, so moves can be told from other calls in the
// one list, which keeps the order of the calls.
void recordMove(bool hasWorld, ObjectID entity, const Float3& movement, const Float3& target) {
    Calls.push_back(ScriptCall{"move", hasWorld, entity, movement, target});
}

// AngelScript reports a failed registration as a negative number, while zero and above mean
// success. The exception ends the fixture's construction at the first failure.
void check(int result, const std::string& what) {
    if (result < 0)
        throw std::runtime_error("test registration failed: " + what);
}

//! The game's script interface, then the recording functions of the player functions
void registerPlayerScriptTypes(AngelScript::asIScriptEngine* engine) {
    // First, as in every executor of the test program (see GameScripts)
    if (!registerZoviraScriptTypes(engine))
        throw std::runtime_error("test registration failed: the game's script interface");
    // The declaration names ObjectID, which must already be registered. AngelScript does not
    // compare the declaration with the C++ function, so a change to the parameters of one has to
    // be made in the other.
    check(engine->RegisterGlobalFunction(
              "void RecordCall(const string &in name, bool hasWorld, ObjectID entity)",
              AngelScript::asFUNCTION(recordCall), AngelScript::asCALL_CDECL),
          "RecordCall");
    check(engine->RegisterGlobalFunction(
              "void RecordMove(bool hasWorld, ObjectID entity, const Float3 &in movement, "
              "const Float3 &in target)",
              AngelScript::asFUNCTION(recordMove), AngelScript::asCALL_CDECL),
          "RecordMove");
}

} // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Control names are unique but keys are not: "A" serves both MoveLeft and RotateRight.
const std::vector<std::pair<std::string, std::vector<std::string>>>& GameControls() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> controls{
        {"MoveForward", {"W"}},
        {"MoveBackwards", {"S"}},
        {"MoveLeft", {"A"}},
        {"MoveRight", {"D"}},
        {"ReproduceCheat", {"P"}},
        {"SpawnGlucoseCheat", {"O"}},
        {"SpawnPhosphateCheat", {"I"}},
        {"EngulfMode", {"G"}},
        {"ShootToxin", {"E"}},
        {"Screenshot", {"PrintScreen"}},
        {"ZoomIn", {"+", "Keypad +"}},
        {"ZoomOut", {"-", "Keypad -"}},
        {"RotateRight", {"A"}},
        {"RotateLeft", {"D"}},
    };
    return controls;
}

void BindGameControls(Korvanesh::AppDef& definition, const std::string& leftOut) {
    // leftOut is captured by copy, so the callback does not depend on the caller's string.
    definition.ReplaceGameAndKeyConfigInMemory(
        nullptr, [leftOut](Korvanesh::Lock& guard, Korvanesh::KeyConfiguration* keys) {
            for (const auto& [control, defaults] : GameControls()) {
                // With "ZoomIn" left out, 13 of the 14 controls are bound. A name that is not in
                // the list leaves nothing out and raises no error.
                if (control != leftOut)
                    keys->AddKeyIfMissing(guard, control, defaults);
            }
        });
}

void StartWithGraphicsOnGameData(TestGame& game, Korvanesh::AppDef& definition,
                                 const std::vector<std::string>& leftOut) {
    if (leftOut.empty()) {
        // The link shares the source folder, so anything written below "Data" lands there. It
        // throws if "Data" already exists, so the working folder must be a fresh one.
        std::filesystem::create_directory_symlink(KORVANESH_SOURCE_DATA, "Data");
    } else {
        // Files are to be removed below, which through a link would delete them from the source
        // folder; hence a real copy.
        std::filesystem::create_directory("Data");
        for (const auto& entry : std::filesystem::directory_iterator(KORVANESH_SOURCE_DATA)) {
            const std::string name = entry.path().filename().string();
            // Compared for top-level entries only; a deeper folder of the same name is copied
            // along.
            if (name != "Cache" && name != "Screenshots")
                std::filesystem::copy(entry.path(), "Data/" + name,
                                      std::filesystem::copy_options::recursive);
        }
        // remove returns false for a path that is not there, so a misspelt name fails the test
        // instead of leaving the data whole.
        for (const std::string& file : leftOut)
            REQUIRE(std::filesystem::remove("Data/" + file));
    }
    std::filesystem::create_directories("Test");
    // The last argument decides who wins: 0 keeps a video driver already set in the environment,
    // while 1 for audio replaces whatever was set. Both come before Initialize so that they are in
    // place when SDL starts.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    BindGameControls(definition);
    definition.FillDefaultEngineConf(*definition.GetValues());
    definition.StoreWindowDetails("Zovira under test", false, nullptr, nullptr);
    REQUIRE(Korvanesh::Test::PassArguments(game, {"--nocin"}));
    REQUIRE(game.Initialize(&definition));
}

// Set directly because GameFixture never calls Initialize. Only the address is kept, so the
// definition must outlive the game.
TestGame::TestGame(Korvanesh::AppDef& definition) {
    ApplicationConfiguration = &definition;
}

TestGame::TestGame(Korvanesh::Engine* engine, Korvanesh::AppDef& definition) : ZoviraGame(engine) {
    ApplicationConfiguration = &definition;
}

GenericEventRecorder::GenericEventRecorder(const std::string& type) {
    RegisterForEvent(type);
}

// Unregisters while the object is still whole, so that the event handler is not left with a
// pointer to a recorder that is gone.
GenericEventRecorder::~GenericEventRecorder() {
    UnRegisterAllEvents();
}

int GenericEventRecorder::OnGenericEvent(Korvanesh::GenericEvent* event) {
    // The intrusive pointer adds a reference of its own, which keeps the event alive after the
    // engine has finished sending it.
    Received.emplace_back(event);
    return 0;
}

// The native recorders take no world handle, so each function passes on just whether its world was
// null.
const std::string GameFixture::RECORDING_MODULE = R"(
void applyCellMovementControl(CellStageWorld@ world, ObjectID entity, const Float3 &in movement,
    const Float3 &in target)
{
    RecordMove(world !is null, entity, movement, target);
}

void applyEngulfMode(CellStageWorld@ world, ObjectID entity)
{
    RecordCall("engulf", world !is null, entity);
}

void playerShootToxin(CellStageWorld@ world, ObjectID entity)
{
    RecordCall("toxin", world !is null, entity);
}
)";

// Members are initialised before this body runs, so the parameter files, ids, executor and
// definition already exist. Types are registered first, since a module loaded later can name them
// only then.
GameFixture::GameFixture(bool cheats) {
    registerPlayerScriptTypes(Executor.GetASEngine());
    BindGameControls(Definition);

    // The engine made last is the current one, which the game's systems use
    if (cheats) {
        Game = std::make_unique<TestGame>(Definition);
        Services = std::make_unique<ServiceEngine>();
    } else {
        // The game borrows this engine, so it must exist before the game is made.
        Services = std::make_unique<ServiceEngine>();
        Game = std::make_unique<TestGame>(Services.get(), Definition);
    }
    Events = &Services->Events;

    REQUIRE(Game->createImpl());
    World = std::make_shared<PlayedCellStageWorld>();
    Game->setCellStage(World);

    // The entity gets a position and no other component; code that needs more of a cell must have
    // it added by the test.
    Player = World->CreateEntity();
    World->Create_Position(Player, Float3(0.0f), Korvanesh::Float4::IdentityQuaternion());
    Game->playerData().setActiveCreature(Player);

    SimulationParameters::init();
    // The list outlives every fixture, so calls that an earlier test did not take would show up in
    // this one.
    Calls.clear();
}

ServiceEngine::ServiceEngine() {
    _Adopt(std::make_unique<Korvanesh::GameModuleLoader>());
}

// Scripts go while Executor still lives, and the game goes before the engine it may borrow. The
// fixture's own reference to World is dropped after this body, when members are destroyed in
// reverse order, which is still before Executor and Ids.
GameFixture::~GameFixture() {
    Game->releaseScripts();
    Game.reset();
    Services.reset();
}

// The order matters: the module must be on disk before Index is built over the files, and the
// loader is initialised before the game asks for its scripts.
void GameFixture::LoadModule(const std::string& source) {
    Files.WriteModule(source);
    REQUIRE(Index.Init(&Korvanesh::Test::TestLog()));
    Services->GetGameModuleLoader()->Init();
    REQUIRE(Game->loadScriptsAndConfigs());
}

// After one engulf and one move the first call returns two entries and a second call returns none.
std::vector<ScriptCall> GameFixture::TakeCalls() {
    return std::exchange(Calls, {});
}

} // namespace zovira::Test
