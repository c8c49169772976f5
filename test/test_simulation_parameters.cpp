/*
 * Loads the game's parameters through SimulationParameters::init and checks that this neither
 * throws nor leaves the static registries and name lists empty.
 */
#include "microbe_stage/simulation_parameters.h"

#include "KorvaneshTest/PartialEngine.h"

#include <catch2/catch.hpp>

using namespace zovira;

TEST_CASE("Simulation parameters init works (no malformed json files)", "[scripts]") {
    // No engine: the test log is the log instance, so everything the loaders report reaches it
    Korvanesh::Test::TestLogger log("Test/test_log.txt");

    REQUIRE_NOTHROW(SimulationParameters::init());

    // Catch runs the case from its start for each section, while the registries are static and
    // outlive a run. With both sections selected, init is called three times: twice in the first
    // run and once in the second.
    SECTION("Calling init again works (for benefit of testing it shouldn't matter how many times "
            "it is called") {
        REQUIRE_NOTHROW(SimulationParameters::init());
    }

    SECTION("Some data got loaded") {
        CHECK(SimulationParameters::compoundRegistry.getSize() > 0);
        CHECK(SimulationParameters::bioProcessRegistry.getSize() > 0);
        CHECK(SimulationParameters::biomeRegistry.getSize() > 0);
        CHECK(SimulationParameters::speciesRegistry.getSize() > 0);
        CHECK(SimulationParameters::speciesNameController.cofixes_c.size() > 0);
        CHECK(SimulationParameters::speciesNameController.cofixes_v.size() > 0);
    }
}
