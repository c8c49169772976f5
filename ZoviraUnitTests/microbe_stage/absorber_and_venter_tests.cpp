/*
 * Runs the absorber and venter systems against small test clouds that record what they are asked
 * for and given. AbsorberFixture puts a cell with a membrane over one cloud; a test then fills
 * some cloud cells, sets the absorber's limits and calls Absorb for one run of the system. The
 * systems work on the world's nodes, so the world must Step after the components are made. The
 * venter test runs its system 61 times, in a world with authority and in one without.
 */
#include "microbe_stage/compound_absorber_system.h"
#include "microbe_stage/compound_venter_system.h"
#include "microbe_stage/simulation_parameters.h"

#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "Support/GameWorlds.h"
#include "Support/ParameterFiles.h"
#include "Support/ScriptArrays.h"

#include <catch2/catch.hpp>

#include <angelscript.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::Float3;
using Korvanesh::Float4;

namespace {

// Compounds a = 0 (volume 1), b = 1 (volume 4), c = 2
constexpr CompoundId A = 0;
constexpr CompoundId B = 1;
constexpr CompoundId C = 2;
// Fills the slots of a cloud that hold no compound, so the value must not be the id of a real one.
constexpr CompoundId NO_COMPOUND = 65535;

struct CloudData : ParameterFiles {
    CloudData() {
        Set("Compounds.json", R"({"a": {"volume": 1}, "b": {"volume": 4}, "c": {"volume": 1}})");
        Set("BioProcesses.json", "{}");
        Set("Biomes.json", "{}");
        Set("Species.json", "{}");
        Set("StartingCompounds.json", "{}");
        // Follows the Set calls, so that the parameters are loaded from these contents.
        SimulationParameters::init();
    }
};

//! A cloud of 100 by 100 cells of 2 units centred on its position, with its densities per
//! compound and cell
struct TestCloud {
    CompoundId getCompoundId1() const { return Slots[0]; }
    CompoundId getCompoundId2() const { return Slots[1]; }
    CompoundId getCompoundId3() const { return Slots[2]; }
    CompoundId getCompoundId4() const { return Slots[3]; }

    // Notes each question, also those that get 0, so tests can count the cells scanned. The result
    // is cut to whole units: a cell of 4 at a rate of 0.2 gives 0.8 and so 0.
    int amountAvailable(CompoundId compound, std::size_t x, std::size_t y, float rate) {
        Asked.emplace_back(compound, x, y);
        return static_cast<int>(Cells[{compound, x, y}] * rate);
    }

    // Takes whole units and drops a rest below 1. A cell of 50000 at a rate of 0.4 gives 20000 and
    // keeps 30000. Taking is not noted in Asked.
    int takeCompound(CompoundId compound, std::size_t x, std::size_t y, float rate) {
        float& cell = Cells[{compound, x, y}];
        const int amount = static_cast<int>(cell * rate);
        cell -= static_cast<float>(amount);
        if (cell < 1.f)
            cell = 0.f;
        return amount;
    }

    const Float3& getPosition() const { return position; }

    Float3 position;
    // Two slots are in use, which is why each scanned cell can be asked for twice.
    CompoundId Slots[4] = {A, B, NO_COMPOUND, NO_COMPOUND};
    std::map<std::tuple<CompoundId, std::size_t, std::size_t>, float> Cells;
    std::vector<std::tuple<CompoundId, std::size_t, std::size_t>> Asked;
};

//! The cloud geometry of the cloud system
struct TestCloudGeometry {
    // Tests the square around the circle against the cloud's edges, 100 units to each side of its
    // centre. A cloud at x = 203 begins at 103, so a radius of 4 around the origin does not reach
    // it.
    static bool cloudContainsPositionWithRadius(const Float3& cloud, const Float3& position,
                                                float radius) {
        return !(cloud.X - 100 > position.X + radius || position.X - radius >= cloud.X + 100 ||
                 cloud.Z - 100 > position.Z + radius || position.Z - radius >= cloud.Z + 100);
    }

    // The cloud's low corner is cell 0 and a cell is 2 units wide: the origin in a cloud at the
    // origin gives (0 + 100) * 0.5 = 50. A position outside the cloud gives an index below 0 or
    // above 99, as nothing is checked.
    static std::pair<float, float> convertWorldToCloudLocalUnchecked(const Float3& cloud,
                                                                     const Float3& position) {
        return {std::floor((position.X - (cloud.X - 100)) * 0.5f),
                std::floor((position.Z - (cloud.Z - 100)) * 0.5f)};
    }
};

//! The clouds as the world's pool lists them
struct TestClouds {
    const std::map<ObjectID, TestCloud*>& GetIndex() const { return Index; }

    std::map<ObjectID, TestCloud*> Index;
};

//! Where vented compounds go; no cloud takes them
struct TestVentTarget {
    // Answers false as if no cloud held the position. The venter test expects the bag to lose the
    // vented amount all the same.
    bool addCloud(CompoundId compound, float density, const Float3& position) {
        Added.emplace_back(compound, density, position);
        return false;
    }

    std::vector<std::tuple<CompoundId, float, Float3>> Added;
};

//! A cell at the origin of an authoritative world with a membrane of the radius and an absorber,
//! over a cloud at the origin
struct AbsorberFixture {
    explicit AbsorberFixture(float radius) {
        Cell = World.CreateEntity();
        World.Create_Position(Cell, Float3(0.f, 0.f, 0.f), Float4(0.f, 0.f, 0.f, 1.f));
        Membrane = &World.Create_MembraneComponent(Cell, MEMBRANE);
        Absorber = &World.Create_CompoundAbsorberComponent(Cell);
        // The absorber's node must exist before Absorb can run the system over it.
        World.Step();

        // An outline whose farthest point lies at the radius
        Membrane->outline = {Korvanesh::Float2(radius, 0.f), Korvanesh::Float2(0.f, -0.5f)};
        // Has the radius worked out again from the outline set above and not taken from an earlier
        // one.
        Membrane->radiusCached = false;

        Cloud.position = Float3(0.f, 0.f, 0.f);
        Clouds.Index[1] = &Cloud;
    }

    void Absorb() { System.Run<TestCloudGeometry>(World.AbsorberNodes, Clouds); }

    // Declared first, so the parameters are loaded before the world and its components are made.
    CloudData Data;
    Korvanesh::IDFactory Ids;
    TestCellStageWorld World;
    ObjectID Cell = Korvanesh::NULL_OBJECT;
    MembraneComponent* Membrane = nullptr;
    CompoundAbsorberComponent* Absorber = nullptr;
    TestCloud Cloud;
    TestClouds Clouds;
    CompoundAbsorberSystem System;
};

// The cell under the origin of a cloud at the origin
constexpr std::size_t MIDDLE = 50;

} // namespace

TEST_CASE("An absorber takes from the cloud cells of half its membrane's radius", "[absorption]") {
    // Radius 4: the disc of radius 2 around the middle cell
    AbsorberFixture fixture(4.f);
    CompoundAbsorberComponent& absorber = *fixture.Absorber;
    absorber.setCanAbsorbCompound(A, true);
    absorber.setCanAbsorbCompound(B, true);
    absorber.setAbsorbtionCapacity(10.0);

    // 0.2 x 50000 / 5000 = 2 available; 0.4 x 50000 taken, as 20000 / 80000 = 0.25
    TestCloud& cloud = fixture.Cloud;
    cloud.Cells[{A, MIDDLE, MIDDLE}] = 50000.f;
    // Lies on the rim of the disc: 2 * 2 = 4 does not exceed the squared radius of 4, while the
    // two cells below give 1 + 4 = 5 and 9.
    cloud.Cells[{A, MIDDLE + 2, MIDDLE}] = 50000.f;
    // Outside the disc: (1, 2) from the middle, and 3 away
    cloud.Cells[{A, MIDDLE + 1, MIDDLE + 2}] = 50000.f;
    cloud.Cells[{A, MIDDLE + 3, MIDDLE}] = 50000.f;
    // b has volume 4: 2 available needs a capacity of 8
    cloud.Cells[{B, MIDDLE, MIDDLE}] = 50000.f;

    // Two cells of a give 0.25 each, so 0.5 together, and the single cell of b gives 0.25. The
    // volume counts against the capacity but does not scale the absorbed amount.
    SECTION("cells of the disc give what the capacity allows") {
        fixture.Absorb();
        CHECK(absorber.absorbedCompoundAmount(A) == Approx(0.5f));
        CHECK(absorber.absorbedCompoundAmount(B) == Approx(0.25f));
        CHECK(cloud.Cells[{A, MIDDLE, MIDDLE}] == 30000.f);
        CHECK(cloud.Cells[{A, MIDDLE + 1, MIDDLE + 2}] == 50000.f);
        CHECK(cloud.Cells[{A, MIDDLE + 3, MIDDLE}] == 50000.f);
        // The 13 cells of the disc, each for both slots in use
        CHECK(cloud.Asked.size() == 26);
    }

    SECTION("a larger grab scale scans more cells but keeps to the disc") {
        // The two cells outside the disc are as full as those inside, so taking from either would
        // lift the 0.5 to 0.75.
        absorber.setGrabScale(3.f);
        fixture.Absorb();
        CHECK(absorber.absorbedCompoundAmount(A) == Approx(0.5f));
        CHECK(cloud.Cells[{A, MIDDLE + 1, MIDDLE + 2}] == 50000.f);
        CHECK(cloud.Cells[{A, MIDDLE + 3, MIDDLE}] == 50000.f);
    }

    SECTION("the capacity is a threshold per cell") {
        // The need of b, 2 * 4 = 8, now exceeds the capacity, while each cell of a needs 2 and
        // passes. Needs are not summed over cells: at a capacity of 10 the section above took 2 +
        // 2 + 8 = 12.
        absorber.setAbsorbtionCapacity(4.0);
        fixture.Absorb();
        CHECK(absorber.absorbedCompoundAmount(A) == Approx(0.5f));
        CHECK(absorber.absorbedCompoundAmount(B) == 0.f);
        CHECK(cloud.Cells[{B, MIDDLE, MIDDLE}] == 50000.f);
    }

    SECTION("only absorbable compounds of the cloud's slots are asked for") {
        // Leaves b in a slot but not absorbable, and c absorbable but in no slot. The cell of c is
        // filled, so a wrong question would also show in the absorbed amount.
        absorber.setCanAbsorbCompound(B, false);
        absorber.setCanAbsorbCompound(C, true);
        cloud.Cells[{C, MIDDLE, MIDDLE}] = 50000.f;
        fixture.Absorb();
        for (const auto& [compound, x, y] : cloud.Asked)
            CHECK(compound == A);
        CHECK(absorber.absorbedCompoundAmount(C) == 0.f);
    }

    SECTION("too little in a cell is not taken") {
        // 0.2 x 4 = 0 whole units
        cloud.Cells[{A, MIDDLE, MIDDLE}] = 4.f;
        // Taking at 0.4 would yield one whole unit, 1.6 cut to 1, so the cells stay full only
        // because the question at 0.2 is asked first and gets 0.
        cloud.Cells[{A, MIDDLE + 2, MIDDLE}] = 4.f;
        fixture.Absorb();
        CHECK(absorber.absorbedCompoundAmount(A) == 0.f);
        CHECK(cloud.Cells[{A, MIDDLE, MIDDLE}] == 4.f);
    }

    SECTION("clouds that do not reach the membrane are not asked") {
        cloud.position = Float3(203.f, 0.f, 0.f);
        fixture.Absorb();
        CHECK(cloud.Asked.empty());
        CHECK(absorber.absorbedCompounds.empty());
    }

    SECTION("a disabled absorber keeps what it took last") {
        fixture.Absorb();
        absorber.disable();
        fixture.Absorb();
        CHECK(absorber.absorbedCompoundAmount(A) == Approx(0.5f));
        // The cells hold 30000 now: 0.4 x 30000 / 80000 each
        absorber.enable();
        // A run replaces the amounts of the run before: 0.15 from each of two cells gives 0.3, not
        // 0.5 + 0.3.
        fixture.Absorb();
        CHECK(absorber.absorbedCompoundAmount(A) == Approx(0.3f));
    }
}

TEST_CASE("A membrane smaller than radius 1 absorbs nothing", "[absorption]") {
    AbsorberFixture fixture(0.9f);
    CompoundAbsorberComponent& absorber = *fixture.Absorber;
    absorber.setCanAbsorbCompound(A, true);
    absorber.setAbsorbtionCapacity(10.0);
    // An amount left from before must go although no cell is asked. A disabled absorber, in
    // contrast, keeps its amounts.
    absorber.absorbedCompounds[A] = 3.f;
    fixture.Cloud.Cells[{A, MIDDLE, MIDDLE}] = 50000.f;

    fixture.Absorb();

    CHECK(absorber.absorbedCompounds.empty());
    CHECK(fixture.Cloud.Asked.empty());
}

TEST_CASE("Reading an amount that was not absorbed adds nothing", "[absorption]") {
    AbsorberFixture fixture(4.f);
    CompoundAbsorberComponent& absorber = *fixture.Absorber;
    absorber.setCanAbsorbCompound(A, true);
    absorber.setAbsorbtionCapacity(10.0);
    fixture.Cloud.Cells[{A, MIDDLE, MIDDLE}] = 50000.f;
    fixture.Absorb();

    // A lookup that inserted an entry of 0 for b would make the size 2, and scripts would be told
    // that b was absorbed.
    CHECK(absorber.absorbedCompoundAmount(B) == 0.f);
    CHECK(absorber.absorbedCompounds.size() == 1);

    // The ids are handed out as a script array, so a script engine that knows CompoundId must
    // exist before the getter is called. A negative result would mean the type was not registered.
    Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
    REQUIRE(executor.GetASEngine()->RegisterTypedef("CompoundId", "uint16") >= 0);
    CHECK(TakeScriptArray<CompoundId>(absorber.getAbsorbedCompounds()) ==
          std::vector<CompoundId>{A});
}

TEST_CASE("A venter empties its bag into the clouds every 20 ticks", "[venting]") {
    CloudData data;
    Korvanesh::IDFactory ids;
    // Catch runs the whole test once for each value.
    const bool authoritative = GENERATE(true, false);
    TestCellStageWorld world({authoritative, false, true});
    const ObjectID cell = world.CreateEntity();
    const Float3 place(3.f, 0.f, -4.f);
    world.Create_Position(cell, place, Float4(0.f, 0.f, 0.f, 1.f));
    CompoundBagComponent& bag = world.Create_CompoundBagComponent(cell);
    CompoundVenterComponent& venter = world.Create_CompoundVenterComponent(cell);
    venter.setDoDissolve(true);
    bag.setCompound(A, 12.0);
    bag.setCompound(B, 4.0);
    world.Step();

    CompoundVenterSystem system;
    TestVentTarget clouds;
    // The amount of a after each run, from the first
    std::vector<double> amounts;
    // Run n is stored at index n - 1, so a change at index 20 belongs to run 21.
    for (int run = 1; run <= 61; ++run) {
        system.Run(world, world.VenterNodes, clouds);
        amounts.push_back(bag.getCompoundAmount(A));
    }

    if (!authoritative) {
        CHECK(amounts.back() == 12.0);
        CHECK(clouds.Added.empty());
        // Without authority nothing was vented and nothing queued, so the cell survives the step
        // although it is set to dissolve.
        world.Step();
        CHECK(world.DoesEntityExist(cell));
        return;
    }

    // The passes fall on runs 21, 41 and 61. Each takes 5 of a, from 12 to 7 and then 2; b stays
    // at 4, as less than 5 is not vented. At run 61 neither compound has enough left.
    CHECK(amounts[19] == 12.0);
    CHECK(amounts[20] == 7.0);
    CHECK(amounts[39] == 7.0);
    CHECK(amounts[40] == 2.0);
    CHECK(bag.getCompoundAmount(B) == 4.0);
    REQUIRE(clouds.Added.size() == 2);
    CHECK(clouds.Added[0] == std::tuple(A, 5000.f, place));

    // Pass 3 found nothing to vent
    CHECK(world.DoesEntityExist(cell));
    // The venter queues the entity for destruction, which the next step carries out.
    world.Step();
    CHECK_FALSE(world.DoesEntityExist(cell));
}
