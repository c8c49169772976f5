#include "microbe_stage/simulation_parameters.h"

#include <string>
#include <utility>

namespace zovira {
namespace {

const std::string DATA_FOLDER = "./Data/Scripts/SimulationParameters/MicrobeStage/";

std::unordered_map<uint64_t, uint32_t> readStartingCompounds(const std::string& path) {
    const Json::Value data = readJsonFile(path, "StartingCompounds.json");

    std::unordered_map<uint64_t, uint32_t> amounts;
    for (const std::string& name : data.getMemberNames()) {
        const uint32_t amount = data[name].asUInt();
        amounts[SimulationParameters::compoundRegistry.getTypeId(name)] = amount;
    }
    return amounts;
}

} // namespace

TJsonRegistry<Compound> SimulationParameters::compoundRegistry;
TJsonRegistry<BioProcess> SimulationParameters::bioProcessRegistry;
TJsonRegistry<Biome> SimulationParameters::biomeRegistry;
TJsonRegistry<Species> SimulationParameters::speciesRegistry;
SpeciesNameController SimulationParameters::speciesNameController;
std::unordered_map<uint64_t, uint32_t> SimulationParameters::startingCompounds;

void SimulationParameters::init() {
    // The compounds come first: every later file names compounds, and its records look them up
    // in compoundRegistry while they are read. The new compounds stand there until the other
    // files are read; a failure puts the held ones back.
    TJsonRegistry<Compound> compounds(DATA_FOLDER + "Compounds.json");
    std::swap(compoundRegistry, compounds);
    try {
        TJsonRegistry<BioProcess> bioProcesses(DATA_FOLDER + "BioProcesses.json");
        TJsonRegistry<Biome> biomes(DATA_FOLDER + "Biomes.json");
        TJsonRegistry<Species> species(DATA_FOLDER + "Species.json");
        SpeciesNameController names(DATA_FOLDER + "SpeciesNames.json");
        std::unordered_map<uint64_t, uint32_t> starting =
            readStartingCompounds(DATA_FOLDER + "StartingCompounds.json");

        bioProcessRegistry = std::move(bioProcesses);
        biomeRegistry = std::move(biomes);
        speciesRegistry = std::move(species);
        speciesNameController = std::move(names);
        startingCompounds = std::move(starting);
    } catch (...) {
        compoundRegistry = std::move(compounds);
        throw;
    }
}

} // namespace zovira
