// Cells meeting and engulfing each other with the game's own module "microbe_stage", on a
// cell-stage world with physics and nothing in it but the cells a test makes
#include "generated/cell_stage_world.h"
#include "microbe_stage/compounds.h"
#include "microbe_stage/membrane_system.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/player_microbe_control.h"
#include "microbe_stage/process_system.h"
#include "microbe_stage/simulation_parameters.h"
#include "zovira_common.h"

#include "Support/GameModuleFixture.h"

#include "Input/Key.h"
#include "Physics/PhysicsBody.h"
#include "Physics/PhysicsShape.h"

#include "Support/TestLog.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <catch2/catch.hpp>

#include <algorithm>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::Float3;
using Korvanesh::ObjectID;
using Korvanesh::Test::TestLog;

namespace {

const std::string PLAYER_SPECIES = "Celluma prima";
//! Cells of half the player's size (2 hexes to its 4)
const std::string SMALL_SPECIES = "Vitrea ferrata";

//! What the log says when the player's cell leaves engulf mode for each reason
const std::string OFF_TOO_LARGE =
    "[INFO] Engulf mode off for the player's cell: it touched a cell too large to engulf";
const std::string OFF_NO_ATP = "[INFO] Engulf mode off for the player's cell: out of ATP";

//! The game's module on a world with physics, the cells' script component and system, the
//! starting species and the player's cell at the origin, which the player's keys steer; nothing
//! spawns around it
class EngulfStage {
public:
    EngulfStage() {
        REQUIRE(Module.CallFor<bool>("registerMicrobeScripts", Module.Cells()));
        REQUIRE(
            Module.Call("startInBiome", Module.Cells(), Module.CallFor<int>("startingBiomeId")) ==
            Korvanesh::SCRIPT_CALL_STATUS::Success);
        Player = Module.CallFor<ObjectID>("spawnPlayerMicrobe", Module.Cells());
        REQUIRE(Module.Game->playerData().activeCreature() == Player);
        Module.Game->getPlayerMicrobeControl()->enabled = true;
    }

    //! A wild cell of the species at the position
    ObjectID Spawn(const std::string& species, const Float3& position) {
        const ObjectID cell =
            Module.CallFor<ObjectID>("spawnMicrobe", Module.Cells(), position, species, false);
        REQUIRE(cell != Korvanesh::NULL_OBJECT);
        return cell;
    }

    //! A wild cell of the species straight ahead of the player's cell (up the screen), with two
    //! units between their membranes once both bodies are fitted to them
    ObjectID SpawnAhead(const std::string& species) {
        const ObjectID cell = Spawn(species, Float3(0, 0, -20));
        Settle();
        Place(cell, Where(Player) + Float3(0, 0, -(Reach(cell) + 2.f)));
        return cell;
    }

    //! How close the middles of the player's cell and the other come before their membranes
    //! touch
    float Reach(ObjectID other) { return MembraneRadius(Player) + MembraneRadius(other); }

    //! Ticks enough for the membranes of new cells to be built and their bodies fitted to them
    void Settle() {
        for (int tick = 0; tick < 3; ++tick)
            Step();
    }

    void Step() { Module.World->Step(); }

    //! The key goes down and stays down
    void Hold(const char* key) {
        Module.Game->getPlayerMicrobeControl()->ReceiveInput(
            Korvanesh::Key<int>::ParseFromText(key).Code, 0, true);
    }

    //! The key goes down and up again
    void Press(const char* key) {
        Hold(key);
        Module.Game->getPlayerMicrobeControl()->ReceiveInput(
            Korvanesh::Key<int>::ParseFromText(key).Code, 0, false);
    }

    float MembraneRadius(ObjectID cell) {
        return Module.World->GetComponent_MembraneComponent(cell)
            .calculateEncompassingCircleRadius();
    }

    float BodyRadius(ObjectID cell) {
        Korvanesh::Physics& physics = Module.World->GetComponent_Physics(cell);
        REQUIRE(physics.Body);
        return static_cast<btSphereShape*>(physics.Body->GetShape()->GetShape())->getRadius();
    }

    Float3 Where(ObjectID cell) { return Module.World->GetComponent_Position(cell)._Position; }

    //! Puts the cell, standing still, at the position
    void Place(ObjectID cell, const Float3& position) {
        Korvanesh::Position& place = Module.World->GetComponent_Position(cell);
        place._Position = position;
        Korvanesh::Physics& physics = Module.World->GetComponent_Physics(cell);
        physics.JumpTo(place);
        physics.Body->SetVelocity(Float3(0.f));
    }

    bool EngulfMode(ObjectID cell) { return Module.MicrobeProperty<bool>(cell, "engulfMode"); }

    bool Alive(ObjectID cell) {
        return Module.World->DoesEntityExist(cell) && !Module.MicrobeProperty<bool>(cell, "dead");
    }

    ModuleFixture Module{ZoviraCommon::createPhysicsMaterials()};
    ObjectID Player = Korvanesh::NULL_OBJECT;
};

bool Logged(size_t mark, const std::string& line) {
    const std::vector<std::string> lines = TestLog().LinesSince(mark);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST_CASE("A cell's body reaches as far as its membrane, also once the membrane is rebuilt",
          "[scripts][module][engulf]") {
    EngulfStage stage;
    stage.Settle();

    // The membrane lies well outside the hexes' own round size (0.75 x the root of 4 hexes)
    const float radius = stage.MembraneRadius(stage.Player);
    CHECK(radius > 2.f);
    CHECK(stage.BodyRadius(stage.Player) == radius);
    CHECK(stage.Module.MicrobeProperty<float>(stage.Player, "radius") == radius);

    // An organelle further out, as the editor adds one: the membrane is built anew around it
    MembraneComponent& membrane = stage.Module.World->GetComponent_MembraneComponent(stage.Player);
    membrane.sendOrganelles(4.5, 0);
    membrane.clear();
    stage.Settle();
    const float grown = stage.MembraneRadius(stage.Player);
    CHECK(grown > radius + 1.f);
    CHECK(stage.BodyRadius(stage.Player) == grown);
}

TEST_CASE("Cells whose membranes just touch meet, and apart they do not",
          "[scripts][module][engulf]") {
    struct Row {
        //! The distance of their middles, as a part of the sum of their membranes' radii
        float Distance;
        bool Touch;
    };
    const Row row = GENERATE(Row{0.97f, true}, Row{1.05f, false});
    CAPTURE(row.Distance);

    // A cell in engulf mode gives it up when it meets one as large as itself, which tells that
    // the game's contact hook ran
    EngulfStage stage;
    const ObjectID other = stage.Spawn(PLAYER_SPECIES, Float3(20, 0, 0));
    stage.Settle();
    stage.Press("G");
    stage.Step();
    REQUIRE(stage.EngulfMode(stage.Player));

    stage.Place(other, stage.Where(stage.Player) + Float3(row.Distance * stage.Reach(other), 0, 0));
    const size_t mark = TestLog().Mark();
    for (int tick = 0; tick < 5; ++tick)
        stage.Step();

    CHECK(stage.EngulfMode(stage.Player) == !row.Touch);
    CHECK(Logged(mark, OFF_TOO_LARGE) == row.Touch);
}

TEST_CASE("A player's cell in engulf mode that swims at full speed into a cell of half its size "
          "swallows it within 3 s, and pushes one of its own size, both going on",
          "[scripts][module][engulf]") {
    struct Row {
        const std::string* Species;
        bool Swallowed;
    };
    const Row row = GENERATE(Row{&SMALL_SPECIES, true}, Row{&PLAYER_SPECIES, false});
    CAPTURE(*row.Species);

    EngulfStage stage;
    const ObjectID prey = stage.SpawnAhead(*row.Species);
    const float reach = stage.Reach(prey);
    const Float3 start = stage.Where(stage.Player);
    const Float3 preyStart = stage.Where(prey);

    const size_t mark = TestLog().Mark();
    stage.Press("G");
    stage.Hold("W");
    const float hitpoints = stage.Module.MicrobeProperty<float>(prey, "hitpoints");
    // The ticks at which their membranes first overlapped and the other cell died, and where the
    // two were at its last tick alive
    int touchedAt = 0;
    int swallowedAt = 0;
    Float3 preyLast;
    Float3 playerLast;
    constexpr int THREE_SECONDS = 60;
    for (int tick = 1; tick <= THREE_SECONDS && !swallowedAt; ++tick) {
        stage.Step();
        if (!stage.Alive(prey)) {
            swallowedAt = tick;
            break;
        }
        preyLast = stage.Where(prey);
        playerLast = stage.Where(stage.Player);
        if (!touchedAt && (preyLast - playerLast).Length() < reach)
            touchedAt = tick;
    }
    CAPTURE(touchedAt, swallowedAt);

    CHECK(stage.Alive(stage.Player));
    if (row.Swallowed) {
        REQUIRE(swallowedAt > 0);
        // Held from the touch on: it took the 2 s that its 20 hit points last, carried along
        // inside the player's membrane, not passed through
        CHECK(swallowedAt - touchedAt >= 38);
        CHECK(preyLast.Z < preyStart.Z - 5.f);
        CHECK((preyLast - playerLast).Length() < stage.MembraneRadius(stage.Player));
        // Gone from the world with the next tick, while the player's cell swims on in engulf
        // mode
        stage.Step();
        CHECK_FALSE(stage.Module.World->DoesEntityExist(prey));
        CHECK(stage.EngulfMode(stage.Player));
        CHECK(stage.Where(stage.Player).Z < preyLast.Z);
        return;
    }

    // Too large: the player's cell gives engulf mode up at the touch and pushes the other cell,
    // which is not hurt, ahead of it
    CHECK(swallowedAt == 0);
    CHECK_FALSE(stage.EngulfMode(stage.Player));
    CHECK(Logged(mark, OFF_TOO_LARGE));
    CHECK(stage.Module.MicrobeProperty<float>(prey, "hitpoints") == hitpoints);
    CHECK(stage.Where(prey).Z < preyStart.Z - 10.f);
    CHECK(stage.Where(stage.Player).Z < start.Z - 10.f);
}

TEST_CASE("A cell held to be engulfed is let go once its engulfer leaves engulf mode, and lives",
          "[scripts][module][engulf]") {
    EngulfStage stage;
    const ObjectID prey = stage.SpawnAhead(SMALL_SPECIES);

    stage.Press("G");
    stage.Hold("W");
    const float full = stage.Module.MicrobeProperty<float>(prey, "hitpoints");
    const auto hitpoints = [&] { return stage.Module.MicrobeProperty<float>(prey, "hitpoints"); };
    for (int tick = 0; tick < 60 && hitpoints() > full * 0.75f; ++tick)
        stage.Step();
    REQUIRE(hitpoints() <= full * 0.75f);

    stage.Press("G");
    stage.Step();
    REQUIRE_FALSE(stage.EngulfMode(stage.Player));
    const float left = hitpoints();
    for (int tick = 0; tick < 40; ++tick)
        stage.Step();
    CHECK(stage.Alive(prey));
    CHECK(hitpoints() == left);
}

TEST_CASE("Engulf mode ends when the cell's ATP is spent, and the log says so",
          "[scripts][module][engulf]") {
    EngulfStage stage;
    stage.Settle();
    // Nothing left to pay with, and nothing to make ATP from
    CompoundBagComponent& bag = stage.Module.World->GetComponent_CompoundBagComponent(stage.Player);
    for (const char* compound : {"atp", "glucose"})
        bag.setCompound(
            static_cast<CompoundId>(SimulationParameters::compoundRegistry.getTypeId(compound)), 0);

    const size_t mark = TestLog().Mark();
    stage.Press("G");
    for (int tick = 0; tick < 3; ++tick)
        stage.Step();

    CHECK_FALSE(stage.EngulfMode(stage.Player));
    CHECK(Logged(mark, "[INFO] Engulf mode on for the player's cell: asked for"));
    CHECK(Logged(mark, OFF_NO_ATP));
}
