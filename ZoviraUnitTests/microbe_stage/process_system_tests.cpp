/*
 * Runs biological processes on a single cell and compares what is left in its bag with amounts
 * worked out by hand. Small JSON tables are loaded into the static registries of
 * SimulationParameters, then a world is built with one entity that has a bag and a processor. A
 * test sets stored amounts, capacities or the biome, calls Step, and reads amounts, prices, nodes
 * or log lines back. The registries are shared state and must be loaded before the bag is created
 * or a biome is chosen.
 */
#include "microbe_stage/process_system.h"
#include "microbe_stage/simulation_parameters.h"

#include "Support/GameWorlds.h"
#include "Support/ParameterFiles.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <string>

using namespace zovira;
using namespace zovira::Test;
using Catch::Matchers::Message;
using Korvanesh::Test::TestLog;

namespace {

// Compounds a = 0 and b = 1 come from the bag, env = 2 from the biome
constexpr CompoundId A = 0;
// The ids follow the order of the names in Compounds.json, which is also alphabetical: a, b, env.
// Processes and biomes below are numbered from their tables the same way, so a name added in
// between would shift the later ones.
constexpr CompoundId B = 1;
constexpr CompoundId ENV = 2;

// "make": 10 a into 1 b; "mixed": 2 env and 10 a into 10 b; "zero": 0 env into 1 b
constexpr BioProcessId MAKE = 0;
constexpr BioProcessId MIXED = 1;
constexpr BioProcessId ZERO = 2;
// Also the first id past the table, which the test of invalid processes uses.
constexpr BioProcessId PROCESS_COUNT = 3;

// env dissolved: calm 1, rich 4, still 0
constexpr int CALM = 0;
constexpr int RICH = 1;
constexpr int STILL = 2;

//! The simulation data of the tables, read as the game reads it
struct ChemistryData : ParameterFiles {
    ChemistryData() {
        Set("Compounds.json", R"({"a": {"name": "A"}, "b": {"name": "B"},
                                   "env": {"name": "Env", "isEnvironmental": true}})");
        Set("BioProcesses.json", R"({
            "make": {"inputs": {"a": 10}, "outputs": {"b": 1}},
            "mixed": {"inputs": {"env": 2, "a": 10}, "outputs": {"b": 10}},
            "zero": {"inputs": {"env": 0}, "outputs": {"b": 1}}})");
        Set("Biomes.json", R"({"calm": {"compounds": {"env": {"dissolved": 1}}},
                                "rich": {"compounds": {"env": {"dissolved": 4}}},
                                "still": {"compounds": {"env": {"dissolved": 0}}}})");
        // Emptied, because init throws when a species or the starting compounds name a compound
        // other than a, b and env.
        Set("Species.json", "{}");
        Set("StartingCompounds.json", "{}");
        SimulationParameters::init();
    }
};

//! One cell with a bag of the storage space and a processor, in an authoritative world
struct ChemistryFixture {
    explicit ChemistryFixture(double storage = 100.0,
                              const Korvanesh::WorldNetworkSettings& settings = {true, false, true})
        : World(settings), Cell(World.CreateEntity()), Bag(World.Create_CompoundBagComponent(Cell)),
          Processor(World.Create_ProcessorComponent(Cell)) {
        Bag.storageSpace = storage;
        World.GetProcessSystem().setProcessBiome(CALM);
    }

    // Members are constructed in this order: Data fills the registries before the bag lists their
    // compounds, and Cell exists before the two components are created for it.
    ChemistryData Data;
    Korvanesh::IDFactory Ids;
    TestCellStageWorld World;
    ObjectID Cell;
    // Bag and Processor refer to the world's own components, so a change made by a test is what
    // the next Step works on. Neither may be used once its component is removed.
    CompoundBagComponent& Bag;
    ProcessorComponent& Processor;
};

} // namespace

TEST_CASE("A bag lists every compound and keeps what it is given within its space", "[processes]") {
    ChemistryFixture fixture(0.0);
    CompoundBagComponent& bag = fixture.Bag;

    CHECK(bag.compounds.size() == 3);
    CHECK(bag.storageSpace == 0.0);

    // No space keeps nothing; setCompound ignores the space
    bag.giveCompound(A, 4.0);
    CHECK(bag.getCompoundAmount(A) == 0.0);
    bag.setCompound(A, 2.0);
    CHECK(bag.getCompoundAmount(A) == 2.0);

    // Asks for 3 with 2 stored: the call hands over what there is and returns 2.
    const double taken = bag.takeCompound(A, 3.0);
    CHECK(taken == 2.0);
    CHECK(bag.getCompoundAmount(A) == 0.0);

    bag.storageSpace = 5.0;
    bag.giveCompound(B, 3.0);
    bag.giveCompound(B, 3.0);
    // 3 + 3 would be 6; the second gift is cut to fill the space of 5 instead of being refused.
    CHECK(bag.getCompoundAmount(B) == 5.0);
    CHECK(bag.takeCompound(B, 1.5) == 1.5);
    CHECK(bag.getCompoundAmount(B) == 3.5);

    // A compound the registry does not hold is added when asked for
    CHECK(bag.getCompoundAmount(77) == 0.0);
    CHECK(bag.compounds.size() == 4);

    ProcessorComponent& processor = fixture.Processor;
    processor.setCapacity(MAKE, 2.5);
    ProcessorComponent copy;
    copy = processor;
    CHECK(copy.getCapacity(MAKE) == 2.5);
    CHECK(copy.getCapacity(MIXED) == 0.0);
}

TEST_CASE("A process runs only with its inputs stored and room for its outputs", "[processes]") {
    struct Case {
        const char* name;
        double storage;
        double storedA;
        double storedB;
        double expectedA;
        double expectedB;
    };
    // Capacity 5 of "make": 5 x 10 / 50 = 1 a into 0.1 b
    const Case cases[] = {
        {"too little input", 100.0, 0.9, 0.0, 0.9, 0.0},
        {"just enough input", 100.0, 1.0, 0.0, 0.0, 0.1},
        {"the output would pass the space", 1.0, 2.0, 0.95, 2.0, 0.95},
        {"no space at all", 0.0, 2.0, 0.0, 2.0, 0.0},
    };

    // Catch2 runs the test case again for each section, so a row starts with a fixture of its own.
    for (const Case& item : cases) {
        SECTION(item.name) {
            ChemistryFixture fixture(item.storage);
            // setCompound and not giveCompound, since the rows with 2 a in a space of 1 or 0 need
            // more than would be kept.
            fixture.Bag.setCompound(A, item.storedA);
            fixture.Bag.setCompound(B, item.storedB);
            fixture.Processor.setCapacity(MAKE, 5.0);

            fixture.World.Step();

            // Inputs and room are tested before anything is taken: with 0.95 b in a space of 1,
            // 0.1 more would make 1.05, so a stays at 2 as well. The margin is for expected values
            // of 0, where the relative tolerance of Approx shrinks to nothing.
            CHECK(fixture.Bag.getCompoundAmount(A) == Approx(item.expectedA).margin(1e-12));
            CHECK(fixture.Bag.getCompoundAmount(B) == Approx(item.expectedB).margin(1e-12));
            // Used compounds are priced whether or not the process ran
            CHECK(fixture.Bag.getPrice(A) == 1.0);
            CHECK(fixture.Bag.getUsedLastTime(B) == 1.0);
            CHECK(fixture.Bag.getPrice(ENV) == 0.0);
        }
    }
}

TEST_CASE("Environmental inputs scale a process by what the biome has dissolved", "[processes]") {
    // For example calm gives m = 1 / 2, so 0.5 of the 1 a becomes 0.5 b; rich gives m = 4 / 2, so
    // 2 a are needed for 2 b, and 1.5 stored leaves the bag unchanged.
    struct Case {
        const char* name;
        int biome;
        double storedA;
        double expectedA;
        double expectedB;
    };
    // Capacity 5 of "mixed": 2 env (not taken) and 10 a into 10 b, times m = dissolved / 2
    const Case cases[] = {
        {"half dissolved", CALM, 1.0, 0.5, 0.5},
        {"nothing dissolved", STILL, 1.0, 1.0, 0.0},
        // m = 2: the test before taking (1 needed) passes, but 2 would be taken
        {"twice as needed, too little stored", RICH, 1.5, 1.5, 0.0},
        {"twice as needed, enough stored", RICH, 2.0, 0.0, 2.0},
    };

    for (const Case& item : cases) {
        SECTION(item.name) {
            ChemistryFixture fixture;
            fixture.World.GetProcessSystem().setProcessBiome(item.biome);
            fixture.Bag.setCompound(A, item.storedA);
            fixture.Processor.setCapacity(MIXED, 5.0);

            fixture.World.Step();

            CHECK(fixture.Bag.getCompoundAmount(A) == Approx(item.expectedA));
            CHECK(fixture.Bag.getCompoundAmount(B) == Approx(item.expectedB).margin(1e-12));
            // env is neither taken from the bag nor put in it, yet counts as used and has a price,
            // even where the process makes nothing.
            CHECK(fixture.Bag.getCompoundAmount(ENV) == 0.0);
            CHECK(fixture.Bag.getPrice(ENV) == 1.0);
        }
    }
}

TEST_CASE("An environmental input of amount 0 stops its process", "[processes]") {
    // dissolved / 0 is infinite, and 0 / 0 is NaN
    const int biome = GENERATE(CALM, STILL);
    ChemistryFixture fixture;
    fixture.World.GetProcessSystem().setProcessBiome(biome);
    // "zero" needs nothing from the bag and there is room for b, so the multiplier from the biome
    // decides here.
    fixture.Processor.setCapacity(ZERO, 5.0);

    fixture.World.Step();

    // An exact comparison also fails for NaN, which equals nothing.
    CHECK(fixture.Bag.getCompoundAmount(B) == 0.0);
    for (const auto& [compound, data] : fixture.Bag.compounds)
        CHECK(std::isfinite(data.amount));
}

TEST_CASE("Invalid processes and negative amounts are logged and passed over", "[processes]") {
    ChemistryFixture fixture;
    fixture.Bag.setCompound(A, 1.0);
    // setCompound takes negative amounts too. "make" still runs, and the check for negative
    // amounts comes after it: -1 + 0.1 = -0.9.
    fixture.Bag.setCompound(B, -1.0);
    fixture.Processor.setCapacity(PROCESS_COUNT, 1.0);
    fixture.Processor.setCapacity(MAKE, 5.0);
    // Capacity 0 is no process at all, so the invalid id 9 is not reported
    fixture.Processor.setCapacity(9, 0.0);

    // Marked after the setup, so the lines searched are those of this Step.
    const size_t mark = TestLog().Mark();
    fixture.World.Step();

    const std::string entity = std::to_string(fixture.Cell);
    CHECK(TestLog().HasLineContaining("[ERROR] ProcessSystem: Run: entity: " + entity +
                                          " has invalid process: 3, process count is: 3",
                                      mark));
    CHECK_FALSE(TestLog().HasLineContaining("has invalid process: 9", mark));
    // b went to -0.9 with the output of "make", and is set to 0
    CHECK(TestLog().HasLineContaining("[ERROR] ProcessSystem: Run: entity: " + entity +
                                          " has negative amount of compound: 1, amount: -0.900000",
                                      mark));
    CHECK(fixture.Bag.getCompoundAmount(A) == Approx(0.0).margin(1e-12));
    CHECK(fixture.Bag.getCompoundAmount(B) == 0.0);

    SECTION("a value set by a script shows as it was set") {
        // With a at -1 "make" lacks its input, so the amount reaches the check unchanged and is
        // logged as -1 before it is set to 0.
        fixture.Bag.setCompound(A, -1.0);
        const size_t again = TestLog().Mark();
        fixture.World.Step();
        CHECK(TestLog().HasLineContaining("has negative amount of compound: 0, amount: -1.000000",
                                          again));
        CHECK(fixture.Bag.getCompoundAmount(A) == 0.0);
    }
}

TEST_CASE("Processes run only in an authoritative world", "[processes]") {
    // The setup of "just enough input", where a would drop to 0; the first setting is what differs
    // from the fixture's default.
    ChemistryFixture fixture(100.0, {false, false, true});
    fixture.Bag.setCompound(A, 1.0);
    fixture.Processor.setCapacity(MAKE, 5.0);

    fixture.World.Step();

    CHECK(fixture.Bag.getCompoundAmount(A) == 1.0);
    CHECK(fixture.Bag.getPrice(A) == 0.0);
}

TEST_CASE("The process biome is one of the registry", "[processes]") {
    ChemistryFixture fixture;
    ProcessSystem& system = fixture.World.GetProcessSystem();
    system.setProcessBiome(RICH);
    CHECK(system.getDissolved(ENV) == 4.0);

    // A compound the biome lacks reads as 0 and stays out of the registry's biome
    CHECK(system.getDissolved(A) == 0.0);
    CHECK(SimulationParameters::biomeRegistry.getTypeData(RICH).compounds.count(A) == 0);

    // 3 is one past the last id and -1 lies below the first. A failed call must leave the earlier
    // choice in place, and rich differs from the calm set by the fixture, so a reset would show.
    for (const int unknown : {3, -1}) {
        CHECK_THROWS_MATCHES(system.setProcessBiome(unknown), Korvanesh::InvalidArgument,
                             Message("Type not found!"));
        CHECK(system.getProcessBiome() == RICH);
    }
}

TEST_CASE("Removing a bag drops the entity's process and venter nodes", "[processes]") {
    ChemistryFixture fixture;
    TestCellStageWorld& world = fixture.World;
    world.Create_Position(fixture.Cell, Korvanesh::Float3(0.f, 0.f, 0.f),
                          Korvanesh::Float4(0.f, 0.f, 0.f, 1.f));
    world.Create_CompoundVenterComponent(fixture.Cell);
    // The nodes are looked up after a Step that follows the change of components, here and after
    // the removal.
    world.Step();
    CHECK(world.ProcessNodes.Find(fixture.Cell));
    CHECK(world.VenterNodes.Find(fixture.Cell));

    REQUIRE(world.RemoveComponent_CompoundBagComponent(fixture.Cell));
    world.Step();
    CHECK_FALSE(world.ProcessNodes.Find(fixture.Cell));
    CHECK_FALSE(world.VenterNodes.Find(fixture.Cell));
    // The processor itself stays on the entity, although its process node is gone.
    CHECK(world.GetComponentPtr_ProcessorComponent(fixture.Cell));
}
