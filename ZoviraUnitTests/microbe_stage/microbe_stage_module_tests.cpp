// The game's own script module "microbe_stage", from the repository's Data folder, run on a
// cell-stage world without graphics
#include "generated/cell_stage_world.h"
#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/membrane_system.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/player_microbe_control.h"
#include "microbe_stage/simulation_parameters.h"
#include "scripting/script_initializer.h"
#include "zovira_common.h"

#include "Support/GameModuleFixture.h"

#include "Addons/GameModule.h"
#include "Addons/GameModuleLoader.h"
#include "Common/Time.h"
#include "Entities/ScriptComponentHolder.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "Input/Key.h"
#include "Physics/PhysicsBody.h"
#include "Physics/PhysicsMaterialManager.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"
#include "ScriptBindings/EngineScriptBinders.h"
#include "Utility/Random.h"

#include "Support/TestLog.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <boost/intrusive_ptr.hpp>
#include <catch2/catch.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using AngelScript::asIScriptModule;
using AngelScript::asIScriptObject;
using AngelScript::asUINT;
using AngelScript::CScriptArray;
using Korvanesh::Float3;
using Korvanesh::ObjectID;
using Korvanesh::Test::TestLog;

namespace {

const std::string PLAYER_SPECIES = "Celluma prima";

} // namespace

TEST_CASE("The game module has every function the game calls, with the game's declarations",
          "[scripts][module]") {
    ModuleFixture module;
    asIScriptModule* script = module.Module()->GetModule();

    for (const char* declaration : {
             "void setupProcesses()",
             "void setupOrganelles()",
             "void setupScriptsForWorld(CellStageWorld@ world)",
             "void resetWorld(CellStageWorld@ world)",
             "void setupPlayer(CellStageWorld@ world)",
             "void onReturnFromEditor(CellStageWorld@ world)",
             "void killPlayerCellClicked(CellStageWorld@ world)",
             "void setupScriptsForWorld_Client(CellStageWorld@ world)",
             "void onEditorEntry(MicrobeEditorWorld@ world)",
             "void setupClientSideReceivedCell(CellStageWorld@ world, ObjectID entity)",
             "bool hitAgent(GameWorld@ world, ObjectID first, ObjectID second)",
             "bool beingEngulfed(GameWorld@ world, ObjectID first, ObjectID second)",
             "void cellHitAgent(GameWorld@ world, ObjectID first, ObjectID second)",
             "void cellHitDamageChunk(GameWorld@ world, ObjectID first, ObjectID second)",
             "void cellHitEngulfable(GameWorld@ world, ObjectID first, ObjectID second)",
             "void cellHitFloatingOrganelle(GameWorld@ world, ObjectID first, ObjectID second)",
             "void cellOnCellActualContact(GameWorld@ world, ObjectID first, ObjectID second)",
             "void applyCellMovementControl(CellStageWorld@ world, ObjectID entity, "
             "const Float3 &in movement, const Float3 &in lookPosition)",
             "void applyEngulfMode(CellStageWorld@ world, ObjectID entity)",
             "void playerShootToxin(CellStageWorld@ world, ObjectID entity)",
         }) {
        CAPTURE(declaration);
        CHECK(script->GetFunctionByDecl(declaration));
    }
}

TEST_CASE("setupPlayer makes one cell of the player's species with its components",
          "[scripts][module]") {
    ModuleFixture module;
    const ObjectID cell = module.StartGame();

    CHECK(module.MicrobeProperty<std::string>(cell, "speciesName") == PLAYER_SPECIES);
    CHECK(module.MicrobeProperty<bool>(cell, "isPlayerMicrobe"));
    CHECK(findSpeciesEntityByName(module.Cells(), PLAYER_SPECIES) != Korvanesh::NULL_OBJECT);

    // The first property is what the hover information reads natively
    asIScriptObject* microbe = module.Microbes()->Find(cell);
    CHECK(std::string(microbe->GetPropertyName(0)) == "speciesName");
    microbe->Release();

    CellStageWorld& world = *module.World;
    CHECK(world.GetComponentPtr_Position(cell));
    CHECK(world.GetComponentPtr_RenderNode(cell));
    CHECK(world.GetComponentPtr_MembraneComponent(cell));
    CHECK(world.GetComponentPtr_ProcessorComponent(cell));
    CHECK(world.GetComponentPtr_CompoundAbsorberComponent(cell));
    CHECK(world.GetComponentPtr_EngulfableComponent(cell));
    // The species' starting compounds
    CompoundBagComponent* bag = world.GetComponentPtr_CompoundBagComponent(cell);
    REQUIRE(bag);
    CHECK(bag->getCompoundAmount(static_cast<CompoundId>(
              SimulationParameters::compoundRegistry.getTypeId("atp"))) == 30);
}

TEST_CASE("The player's keys move the player's cell within a few ticks", "[scripts][module]") {
    ModuleFixture module;
    const ObjectID cell = module.StartGame();

    PlayerMicrobeControl& control = *module.Game->getPlayerMicrobeControl();
    control.enabled = true;
    control.ReceiveInput(Korvanesh::Key<int>::ParseFromText("D").Code, 0, true);

    const Float3 start = module.World->GetComponent_Position(cell)._Position;
    for (int tick = 0; tick < 3; ++tick)
        module.World->Step();

    // Moving right, the cell's X grows and nothing else moves it off the plane
    const Float3 now = module.World->GetComponent_Position(cell)._Position;
    CHECK(now.X > start.X);
    CHECK(now.Y == start.Y);
}

TEST_CASE("The player's cell slows to a stop within 25 ticks of the movement key's release",
          "[scripts][module]") {
    ModuleFixture module(ZoviraCommon::createPhysicsMaterials());
    const ObjectID cell = module.StartGame();
    Korvanesh::Physics& physics = module.World->GetComponent_Physics(cell);
    REQUIRE(physics.Body);
    const auto speed = [&] { return physics.Body->GetVelocity().Length(); };

    PlayerMicrobeControl& control = *module.Game->getPlayerMicrobeControl();
    control.enabled = true;
    const int right = Korvanesh::Key<int>::ParseFromText("D").Code;
    control.ReceiveInput(right, 0, true);
    for (int tick = 0; tick < 5; ++tick)
        module.World->Step();
    const float swimming = speed();
    CHECK(swimming > 1);

    // The cell's script hears of the release in the tick after it (the player's control runs
    // after the script systems); from then on each tick is slower than the one before, down to
    // standing still
    control.ReceiveInput(right, 0, false);
    std::vector<float> speeds;
    for (int tick = 0; tick < 25; ++tick) {
        module.World->Step();
        speeds.push_back(speed());
    }
    CAPTURE(swimming, speeds);
    CHECK(speeds.back() == 0);
    for (size_t tick = 2; tick < speeds.size(); ++tick)
        CHECK((speeds[tick] < speeds[tick - 1] || speeds[tick] == 0));
    // It glides on for a while rather than stopping at once
    CHECK(speeds[5] > 1);

    // Stopped, it stays where it is
    const Float3 stopped = module.World->GetComponent_Position(cell)._Position;
    for (int tick = 0; tick < 5; ++tick)
        module.World->Step();
    CHECK(module.World->GetComponent_Position(cell)._Position == stopped);
}

TEST_CASE("The spawn factories make cells and chunks around the player", "[scripts][module]") {
    ModuleFixture module;
    const ObjectID cell = module.StartGame();

    // Things spawn on the ground that the player newly comes near: a spawn cycle every second
    // tick, each on a stretch that the one before did not cover
    Korvanesh::Position& position = module.World->GetComponent_Position(cell);
    for (int stretch = 1; stretch <= 6; ++stretch) {
        position._Position.X = 200.f * static_cast<float>(stretch);
        position.Marked = true;
        for (int tick = 0; tick < 2; ++tick)
            module.World->Step();
    }

    // Each spawned entity is marked; wild cells have a MicrobeComponent, chunks do not
    CHECK(module.World->GetComponentCount_SpawnedComponent() > 0);
    CHECK(module.MicrobeEntities().size() > 1);
    CHECK(module.World->GetComponentCount_EngulfableComponent() > module.MicrobeEntities().size());
}

namespace {

//! What is marked for the spawn system to remove, by kind, and how far from a point
struct SpawnedThings {
    SpawnedThings(ModuleFixture& module, const Float3& centre, double radius) {
        for (const auto& [entity, marked] : module.World->ComponentSpawnedComponent.GetIndex()) {
            const auto* position = module.World->GetComponentPtr_Position(entity);
            REQUIRE(position);
            const double distance = (position->_Position - centre).Length();
            Nearest = std::min(Nearest, distance);
            Within += distance <= radius ? 1 : 0;
            if (asIScriptObject* microbe = module.Microbes()->Find(entity)) {
                microbe->Release();
                ++Cells;
            } else if (module.World->GetComponentPtr_EngulfableComponent(entity)) {
                ++Chunks;
            }
        }
    }

    int Cells = 0;
    int Chunks = 0;
    //! Those no further than the radius from the point
    int Within = 0;
    double Nearest = std::numeric_limits<double>::infinity();
};

//! The amount of each compound in all the clouds
std::map<CompoundId, double> CloudAmounts(CellStageWorld& world) {
    std::map<CompoundId, double> amounts;
    for (const auto& [entity, cloud] : world.GetCompoundCloudSystem().getClouds()) {
        const CompoundId ids[] = {cloud->getCompoundId1(), cloud->getCompoundId2(),
                                  cloud->getCompoundId3(), cloud->getCompoundId4()};
        for (size_t slot = 0; slot < 4; ++slot) {
            if (cloud->density(slot).empty())
                continue;
            for (size_t x = 0; x < CLOUD_SIMULATION_WIDTH; ++x) {
                for (size_t y = 0; y < CLOUD_SIMULATION_HEIGHT; ++y)
                    amounts[ids[slot]] += cloud->density(slot).at(x, y);
            }
        }
    }
    return amounts;
}

} // namespace

namespace {

//! What a camera looking straight down shows of the plane around the point below it: a field of
//! view of 90 degrees across a 1280 by 720 window shows as far to each side as the camera is
//! high, and 9/16 of that up and down
struct View {
    View(const Float3& centre, float height)
        : Centre(centre), HalfWidth(height), HalfHeight(height * 9.f / 16.f) {}

    //! The circle around the point lies in the view
    [[nodiscard]] bool Shows(const Float3& point, float radius = 0.f) const {
        return std::abs(point.X - Centre.X) <= HalfWidth - radius &&
               std::abs(point.Z - Centre.Z) <= HalfHeight - radius;
    }

    Float3 Centre;
    float HalfWidth;
    float HalfHeight;
};

//! The stage camera's height when a game starts (it then rises to its usual height)
constexpr float FIRST_VIEW_HEIGHT = 15.f;
//! The camera's usual height above the player's cell
constexpr float USUAL_VIEW_HEIGHT = 40.f;

//! The living cells other than the player's
std::vector<ObjectID> OtherCells(ModuleFixture& module, ObjectID player) {
    std::vector<ObjectID> cells;
    for (const ObjectID cell : module.MicrobeEntities()) {
        if (cell != player && !module.MicrobeProperty<bool>(cell, "dead"))
            cells.push_back(cell);
    }
    return cells;
}

} // namespace

TEST_CASE("A new game shows other cells whole in its first view, clear of the player's cell, "
          "and everything it places lies beyond the clearance",
          "[scripts][module]") {
    ModuleFixture module;
    const auto radius = module.Global<double>("SPAWN_RADIUS");
    const auto clearance = module.Global<float>("START_CLEARANCE");
    // The view at the camera's usual height reaches nearly to the spawn radius, so that things
    // spawn just beyond its corners
    const double viewCorner = std::hypot(USUAL_VIEW_HEIGHT, USUAL_VIEW_HEIGHT * 9.0 / 16.0);
    CHECK(radius > viewCorner);
    CHECK(radius < viewCorner * 1.5);

    // Ten games with different seeds: the first view of nearly each shows another cell whole,
    // its membrane apart from the player's
    constexpr int GAMES = 10;
    int showingCells = 0;
    for (int game = 0; game < GAMES; ++game) {
        Korvanesh::Random::Get()->SetSeed(game + 1);
        const ObjectID player = game == 0 ? module.StartGame() : module.NewGame();
        // The membranes' outlines are built in the first tick
        module.World->Step();
        const Float3 start = module.World->GetComponent_Position(player)._Position;
        const float playerRadius = module.World->GetComponent_MembraneComponent(player)
                                       .calculateEncompassingCircleRadius();
        REQUIRE(playerRadius > 1);

        int shown = 0;
        for (const ObjectID cell : OtherCells(module, player)) {
            const Float3 position = module.World->GetComponent_Position(cell)._Position;
            const float cellRadius = module.World->GetComponent_MembraneComponent(cell)
                                         .calculateEncompassingCircleRadius();
            if (View(start, FIRST_VIEW_HEIGHT).Shows(position, cellRadius) &&
                (position - start).Length() > playerRadius + cellRadius)
                ++shown;
        }
        CAPTURE(game, shown);
        showingCells += shown > 0 ? 1 : 0;

        // What the game placed lies between the clearance and the spawn radius, and is marked
        // for the spawn system; the player's cell is not
        const SpawnedThings spawned(module, start, radius + 0.01);
        CHECK(spawned.Cells > 0);
        CHECK(spawned.Chunks > 0);
        CHECK(spawned.Within == spawned.Cells + spawned.Chunks);
        CHECK(spawned.Nearest >= clearance - 0.01);
        CHECK_FALSE(module.World->GetComponentPtr_SpawnedComponent(player));
    }
    CHECK(showingCells >= 9);
}

TEST_CASE("A minute of swimming north meets several cells", "[scripts][module]") {
    ModuleFixture module(ZoviraCommon::createPhysicsMaterials());
    const ObjectID player = module.StartGame();
    const Float3 start = module.World->GetComponent_Position(player)._Position;

    PlayerMicrobeControl& control = *module.Game->getPlayerMicrobeControl();
    control.enabled = true;
    control.ReceiveInput(Korvanesh::Key<int>::ParseFromText("W").Code, 0, true);

    // A cell is met when the view at the camera's usual height shows its middle; those the game
    // placed at its start do not count
    const std::vector<ObjectID> placed = module.MicrobeEntities();
    std::set<ObjectID> met;
    constexpr int MINUTE_OF_TICKS = 60 * 1000 / Korvanesh::TICKSPEED;
    for (int tick = 0; tick < MINUTE_OF_TICKS; ++tick) {
        module.World->Step();
        const View view(module.World->GetComponent_Position(player)._Position, USUAL_VIEW_HEIGHT);
        for (const ObjectID cell : OtherCells(module, player)) {
            if (view.Shows(module.World->GetComponent_Position(cell)._Position) &&
                std::find(placed.begin(), placed.end(), cell) == placed.end())
                met.insert(cell);
        }
    }

    // The same cell swam all the way north, which is up the screen, towards -Z, far beyond
    // where the game started
    CHECK(module.Game->playerData().activeCreature() == player);
    const Float3 end = module.World->GetComponent_Position(player)._Position;
    CAPTURE(end.X, end.Z, met.size());
    CHECK(start.Z - end.Z > 4 * module.Global<double>("SPAWN_RADIUS"));
    CHECK(std::abs(end.X - start.X) < 0.05f * (start.Z - end.Z));
    CHECK(met.size() >= 3);
}

TEST_CASE("Filling the start's surroundings spawns each kind at its density", "[scripts][module]") {
    ModuleFixture module;
    module.StartGame();
    module.RegisterClouds();
    const int biome = module.CallFor<int>("startingBiomeId");
    const Biome& data = SimulationParameters::biomeRegistry.getTypeData(biome);
    const auto radius = module.Global<double>("SPAWN_RADIUS");
    const auto clearance = module.Global<float>("START_CLEARANCE");
    const double area = std::numbers::pi * (radius * radius - clearance * clearance);

    // Far from the player and the first fill, so that only these fills are counted
    const Float3 centre(-200, 0, 0);
    const SpawnedThings before(module, centre, radius + 0.01);
    const std::map<CompoundId, double> cloudsBefore = CloudAmounts(*module.World);
    constexpr int FILLS = 100;
    for (int fill = 0; fill < FILLS; ++fill)
        REQUIRE(module.Call("fillSpawnArea", module.Cells(), biome, centre) ==
                Korvanesh::SCRIPT_CALL_STATUS::Success);
    const SpawnedThings after(module, centre, radius + 0.01);

    // The species' densities are the script's own
    double cellDensity = 0;
    const auto* species = static_cast<CScriptArray*>(module.GlobalAddress("speciesTemplates"));
    for (asUINT i = 0; i < species->GetSize(); ++i) {
        auto* entry = *static_cast<asIScriptObject* const*>(species->At(i));
        for (asUINT property = 0; property < entry->GetPropertyCount(); ++property) {
            if (std::strcmp(entry->GetPropertyName(property), "spawnDensity") != 0)
                continue;
            // Script objects align their properties to four bytes
            double density = 0;
            std::memcpy(&density, entry->GetAddressOfProperty(property), sizeof density);
            cellDensity += density;
        }
    }
    double chunkDensity = 0;
    for (const auto& [id, chunk] : data.chunks)
        chunkDensity += chunk.density;

    // Counts of random spawns: within four standard deviations of what the densities give
    const auto expectNear = [](double counted, double expected) {
        CAPTURE(counted, expected);
        REQUIRE(expected > 20);
        CHECK(std::abs(counted - expected) <= 4 * std::sqrt(expected));
    };
    expectNear(after.Cells - before.Cells, cellDensity * area * FILLS);
    expectNear(after.Chunks - before.Chunks, chunkDensity * area * FILLS);

    // Clouds are no entities: each spawn adds the compound's amount to the clouds
    const std::map<CompoundId, double> cloudsAfter = CloudAmounts(*module.World);
    for (const auto& [id, compound] : data.compounds) {
        if (!SimulationParameters::compoundRegistry.getTypeData(id).isCloud || compound.amount == 0)
            continue;
        CAPTURE(SimulationParameters::compoundRegistry.getTypeData(id).internalName);
        const auto key = static_cast<CompoundId>(id);
        const double spawns = (cloudsAfter.at(key) - cloudsBefore.at(key)) / compound.amount;
        expectNear(spawns, compound.density * area * FILLS);
    }

    // Everything lies in the ring between the clearance and the spawn radius
    CHECK(after.Within - before.Within ==
          after.Cells + after.Chunks - before.Cells - before.Chunks);
    CHECK(after.Nearest >= clearance - 0.01);
}

TEST_CASE("cellHitDamageChunk hurts the cell and queues the chunk's removal when it deletes",
          "[scripts][module]") {
    struct Row {
        bool Deletes;
        bool ChunkFirst;
    };
    const Row row = GENERATE(Row{true, false}, Row{true, true}, Row{false, false});
    CAPTURE(row.Deletes, row.ChunkFirst);

    ModuleFixture module;
    const ObjectID cell = module.StartGame();
    const float hitpoints = module.MicrobeProperty<float>(cell, "hitpoints");

    PlayedCellStageWorld& world = *module.World;
    const ObjectID chunk = world.CreateEntity();
    DamageOnTouchComponent& damage = world.Create_DamageOnTouchComponent(chunk);
    damage.setDamage(4);
    damage.setDeletes(row.Deletes);

    // Called as the physics contact callback calls it, in either order
    if (row.ChunkFirst) {
        REQUIRE(module.Call("cellHitDamageChunk", module.Base(), chunk, cell) ==
                Korvanesh::SCRIPT_CALL_STATUS::Success);
    } else {
        REQUIRE(module.Call("cellHitDamageChunk", module.Base(), cell, chunk) ==
                Korvanesh::SCRIPT_CALL_STATUS::Success);
    }

    CHECK(module.MicrobeProperty<float>(cell, "hitpoints") == hitpoints - 4);
    // Queued, not destroyed, while the world might be ticking
    CHECK(world.DoesEntityExist(chunk));
    world.Step();
    CHECK(world.DoesEntityExist(chunk) == !row.Deletes);
    CHECK(world.DoesEntityExist(cell));
}

TEST_CASE("killPlayerCellClicked kills the player's cell, which a new one replaces",
          "[scripts][module]") {
    ModuleFixture module;
    const ObjectID cell = module.StartGame();

    SECTION("Without a world nothing happens and nothing is logged") {
        const size_t mark = TestLog().Mark();
        CHECK(module.Call("killPlayerCellClicked", static_cast<CellStageWorld*>(nullptr)) ==
              Korvanesh::SCRIPT_CALL_STATUS::Success);
        CHECK(TestLog().LinesSince(mark).empty());
        CHECK(module.PlayerCells() == std::vector<ObjectID>{cell});
    }

    SECTION("With the world the cell goes at the next tick and a new player cell comes") {
        REQUIRE(module.Call("killPlayerCellClicked", module.Cells()) ==
                Korvanesh::SCRIPT_CALL_STATUS::Success);
        CHECK(module.MicrobeProperty<bool>(cell, "dead"));

        module.World->Step();
        CHECK_FALSE(module.World->DoesEntityExist(cell));
        const std::vector<ObjectID> players = module.PlayerCells();
        REQUIRE(players.size() == 1);
        CHECK(players.front() != cell);
    }
}

TEST_CASE("With a game running the player's cell becomes the active creature, also when it is "
          "replaced",
          "[scripts][module]") {
    ModuleFixture module;
    PlayerData& player = module.Game->playerData();
    REQUIRE(player.activeCreature() == Korvanesh::NULL_OBJECT);

    REQUIRE(module.Call("setupScriptsForWorld", module.Cells()) ==
            Korvanesh::SCRIPT_CALL_STATUS::Success);
    REQUIRE(module.Call("setupPlayer", module.Cells()) == Korvanesh::SCRIPT_CALL_STATUS::Success);
    const std::vector<ObjectID> cells = module.PlayerCells();
    REQUIRE(cells.size() == 1);
    CHECK(player.activeCreature() == cells.front());

    // The cell that replaces a dead player cell is the player's from then on
    REQUIRE(module.Call("killPlayerCellClicked", module.Cells()) ==
            Korvanesh::SCRIPT_CALL_STATUS::Success);
    module.World->Step();
    const std::vector<ObjectID> replaced = module.PlayerCells();
    REQUIRE(replaced.size() == 1);
    CHECK(replaced.front() != cells.front());
    CHECK(player.activeCreature() == replaced.front());
}

namespace {

//! The event names that the game's page sends with Korvanesh.CallGenericEvent
std::set<std::string> pageActions() {
    std::ifstream page("Data/Scripts/gui/zovira_gui.js");
    REQUIRE(page);
    const std::string text((std::istreambuf_iterator<char>(page)),
                           std::istreambuf_iterator<char>());

    const std::regex call(R"re(Korvanesh\.CallGenericEvent\(\s*"([^"]*)"\s*\))re");
    std::set<std::string> names;
    for (auto found = std::sregex_iterator(text.begin(), text.end(), call);
         found != std::sregex_iterator(); ++found)
        names.insert((*found)[1].str());
    return names;
}

} // namespace

TEST_CASE("The module listens to every action the page sends, and to nothing else",
          "[scripts][module]") {
    ModuleFixture module;
    std::vector<std::shared_ptr<Korvanesh::ValidListenerData>> listeners;
    module.Module()->GetListOfListeners(listeners);

    std::set<std::string> generic;
    for (const auto& listener : listeners) {
        if (!listener->GenericTypeName)
            continue;
        generic.insert(*listener->GenericTypeName);

        // What the module's event handling calls it with
        const std::string name = listener->Function->GetName();
        CHECK(std::string(listener->Function->GetDeclaration(false, false, false)) ==
              "int " + name + "(GameModule@, GenericEvent@)");
    }

    const std::set<std::string> actions = pageActions();
    CHECK(actions == std::set<std::string>{"MainMenuNewGameClicked", "EditorButtonClicked",
                                           "FinishEditingClicked", "KillPlayerCellClicked",
                                           "PageLoaded"});
    CHECK(generic == actions);
}

TEST_CASE("Without a game the page's actions only warn", "[scripts][module]") {
    Korvanesh::IDFactory ids;
    Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
    REQUIRE(registerZoviraScriptTypes(executor.GetASEngine()));
    ServiceEngine services;
    Korvanesh::FileSystem index;
    REQUIRE(index.Init(&TestLog()));
    services.GetGameModuleLoader()->Init();
    REQUIRE(ZoviraGame::Get() == nullptr);

    boost::intrusive_ptr<Korvanesh::GameModule> module =
        services.GetGameModuleLoader()->Load("microbe_stage", "test");
    REQUIRE(module);

    for (const std::string& action : pageActions()) {
        CAPTURE(action);
        const size_t mark = TestLog().Mark();
        services.Events.CallEvent(boost::intrusive_ptr<Korvanesh::GenericEvent>(
            new Korvanesh::GenericEvent(action), false));
        CHECK(
            TestLog().LinesSince(mark) ==
            std::vector<std::string>{"[WARNING] microbe_stage: no game runs to handle " + action});
    }
}

TEST_CASE("The page's actions reach the running game through the engine's event handler",
          "[scripts][module]") {
    ModuleFixture module;
    const ObjectID cell = module.StartGame();
    module.Game->scriptsReady = true;
    // As the page's CallGenericEvent hands them over
    const auto send = [&module](const std::string& action) {
        module.Services->GetEventHandler()->CallEvent(boost::intrusive_ptr<Korvanesh::GenericEvent>(
            new Korvanesh::GenericEvent(action), false));
    };

    SECTION("KillPlayerCellClicked ends in the module's killPlayerCellClicked") {
        send("KillPlayerCellClicked");
        CHECK(module.MicrobeProperty<bool>(cell, "dead"));
    }

    SECTION("MainMenuNewGameClicked starts a new game in the world, with a new player cell") {
        send("MainMenuNewGameClicked");
        const std::vector<ObjectID> players = module.PlayerCells();
        REQUIRE(players.size() == 1);
        CHECK(players.front() != cell);
        CHECK_FALSE(module.World->DoesEntityExist(cell));
        CHECK(module.Game->playerData().activeCreature() == players.front());
    }

    SECTION("EditorButtonClicked and FinishEditingClicked go to the editor and back") {
        GenericEventRecorder entered("MicrobeEditorEntered");
        GenericEventRecorder exited("MicrobeEditorExited");
        send("EditorButtonClicked");
        CHECK(entered.Received.size() == 1);
        CHECK(exited.Received.empty());
        send("FinishEditingClicked");
        CHECK(exited.Received.size() == 1);
    }
}
