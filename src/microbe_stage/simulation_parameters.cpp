#include "microbe_stage/simulation_parameters.h"

#include "Define.h"

#include <fstream>
#include <string>

namespace zovira {
namespace {

const std::string DATA_FOLDER = "./Data/Scripts/SimulationParameters/MicrobeStage/";

std::unordered_map<uint64_t, uint32_t> readStartingCompounds(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        Korvanesh::AssertionFailed(failedToLoadText(path), __FILE__, __LINE__);

    const Json::Value data = parseJson(file, "StartingCompounds.json");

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
    // The compounds come first: every later file names compounds through their registry
    compoundRegistry = TJsonRegistry<Compound>(DATA_FOLDER + "Compounds.json");
    bioProcessRegistry = TJsonRegistry<BioProcess>(DATA_FOLDER + "BioProcesses.json");
    biomeRegistry = TJsonRegistry<Biome>(DATA_FOLDER + "Biomes.json");
    speciesRegistry = TJsonRegistry<Species>(DATA_FOLDER + "Lineages.json");
    speciesNameController = SpeciesNameController(DATA_FOLDER + "LineageNames.json");
    startingCompounds = readStartingCompounds(DATA_FOLDER + "StartingCompounds.json");
}

} // namespace zovira
