// The game's own data files, read from "./Data" of the test program's working folder
#include "microbe_stage/simulation_parameters.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <set>
#include <string>

using namespace zovira;
using Catch::Matchers::StartsWith;

namespace {

//! The lines since the mark that are warnings or errors
std::vector<std::string> Complaints(size_t mark) {
    std::vector<std::string> complaints;
    for (const std::string& line : Korvanesh::Test::TestLog().LinesSince(mark)) {
        // The tag must stand at the start; the same word further on in an info line is no
        // complaint.
        if (line.starts_with("[WARNING]") || line.starts_with("[ERROR]"))
            complaints.push_back(line);
    }
    return complaints;
}

// Ids run from 0 up to the size without gaps, so this visits each entry once in id order. The
// pointers refer to the registry's own entries; take them again after another init, which replaces
// the content.
template <class T>
std::vector<const T*> Entries(const TJsonRegistry<T>& registry) {
    std::vector<const T*> entries;
    for (uint64_t id = 0; id < registry.getSize(); ++id)
        entries.push_back(&registry.getTypeData(id));
    return entries;
}

} // namespace

TEST_CASE("The game's simulation data loads cleanly, again and again", "[parameters][data]") {
    // One mark before the first load, so a complaint from any of the three runs counts. The
    // registries are static, so the later runs load over filled ones.
    const size_t mark = Korvanesh::Test::TestLog().Mark();
    for (int time = 0; time < 3; ++time)
        REQUIRE_NOTHROW(SimulationParameters::init());
    CHECK(Complaints(mark).empty());

    // A load without complaints could still have read empty tables.
    CHECK(SimulationParameters::compoundRegistry.getSize() > 0);
    CHECK(SimulationParameters::bioProcessRegistry.getSize() > 0);
    CHECK(SimulationParameters::biomeRegistry.getSize() > 0);
    CHECK(SimulationParameters::speciesRegistry.getSize() > 0);
    CHECK_FALSE(SimulationParameters::speciesNameController.cofixes_c.empty());
    CHECK_FALSE(SimulationParameters::speciesNameController.cofixes_v.empty());
}

TEST_CASE("The game's simulation data has what the game relies on", "[parameters][data]") {
    // Loads for itself, since a test case can be run alone or in another order.
    REQUIRE_NOTHROW(SimulationParameters::init());

    // Compounds: clouds (the cheat keys spawn glucose and phosphates), one kept only in cells
    // and one from the environment
    std::set<std::string> clouds;
    std::set<uint64_t> environmental;
    bool storedOnly = false;
    // One pass checks each compound and gathers what is needed later: the cloud names, and the
    // environmental ids against which process inputs are matched.
    for (const Compound* compound : Entries(SimulationParameters::compoundRegistry)) {
        CAPTURE(compound->internalName);
        CHECK_FALSE(compound->displayName.empty());
        CHECK(compound->volume > 0.0);
        CHECK(compound->colour.W == 1.0f);
        if (compound->isCloud)
            clouds.insert(compound->internalName);
        if (compound->isEnvironmental)
            environmental.insert(compound->id);
        storedOnly = storedOnly || (!compound->isCloud && !compound->isEnvironmental);
    }
    // Lower bounds, so data can be added without touching the test.
    CHECK(SimulationParameters::compoundRegistry.getSize() >= 7);
    CHECK(clouds.size() >= 5);
    CHECK(clouds.contains("glucose"));
    CHECK(clouds.contains("phosphates"));
    CHECK(storedOnly);
    CHECK_FALSE(environmental.empty());

    // Every environmental input of a process is dissolved in every biome
    std::set<uint64_t> environmentalInputs;
    for (const BioProcess* process : Entries(SimulationParameters::bioProcessRegistry)) {
        CAPTURE(process->internalName);
        CHECK_FALSE(process->inputs.empty());
        CHECK_FALSE(process->outputs.empty());
        for (const auto& [compound, amount] : process->inputs) {
            if (environmental.contains(compound))
                environmentalInputs.insert(compound);
        }
    }
    // Without an environmental input the inner loop over the biomes' compounds would check
    // nothing.
    CHECK_FALSE(environmentalInputs.empty());

    CHECK(SimulationParameters::biomeRegistry.getSize() >= 2);
    for (const Biome* biome : Entries(SimulationParameters::biomeRegistry)) {
        CAPTURE(biome->internalName);
        CHECK_FALSE(biome->background.empty());
        CHECK(biome->lightPower > 0.0f);
        for (const uint64_t input : environmentalInputs) {
            CAPTURE(input);
            // REQUIRE stops the test here, before at() would throw for a missing key.
            REQUIRE(biome->compounds.contains(input));
            // A process is scaled by dissolved / amount, so 0 in one biome would stop it there: 0
            // / 2 = 0.
            CHECK(biome->compounds.at(input).dissolved > 0.0);
        }
        // One chunk with both compounds and meshes is enough for a biome; a biome without chunks
        // fails at the check after the loop.
        bool fullChunk = false;
        for (const auto& [number, chunk] : biome->chunks) {
            CHECK_FALSE(chunk.name.empty());
            CHECK(chunk.getMeshListSize() > 0);
            fullChunk = fullChunk || (!chunk.compounds.empty() && !chunk.meshes.empty());
        }
        CHECK(fullChunk);
    }

    CHECK(SimulationParameters::speciesRegistry.getSize() >= 2);
    for (const Species* species : Entries(SimulationParameters::speciesRegistry)) {
        CAPTURE(species->internalName);
        CHECK(species->membranetype >= 0);
        CHECK(species->membranetype <= 3);
        CHECK(species->colour.W > 0.0f);
        CHECK(species->population > 0);
        CHECK_FALSE(species->genus.empty());
        CHECK_FALSE(species->epithet.empty());
        CHECK_FALSE(species->startingCompounds.empty());
    }

    const SpeciesNameController& names = SimulationParameters::speciesNameController;
    // The lists share one type and are walked through pointers, so none is copied.
    for (const auto* list :
         {&names.prefixcofix, &names.prefixes_v, &names.prefixes_c, &names.cofixes_v,
          &names.cofixes_c, &names.suffixes_c, &names.suffixes_v})
        CHECK_FALSE(list->empty());
    CHECK_FALSE(SimulationParameters::startingCompounds.empty());
}
