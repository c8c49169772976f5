#pragma once
// Every piece of microbe-stage data read from the game's JSON files
#include "microbe_stage/bio_processes.h"
#include "microbe_stage/biomes.h"
#include "microbe_stage/compounds.h"
#include "microbe_stage/json_registry.h"
#include "microbe_stage/lineage.h"
#include "microbe_stage/lineage_name_controller.h"

#include <cstdint>
#include <unordered_map>

namespace zovira {

//! The static holder of the microbe-stage data. Empty until init; read between calls of init on
//! the thread that called it.
class SimulationParameters {
public:
    //! Reads, in this order, "Compounds.json", "BioProcesses.json", "Biomes.json",
    //! "Species.json", "SpeciesNames.json" and "StartingCompounds.json" from
    //! "./Data/Scripts/SimulationParameters/MicrobeStage/". Every file is read before any held
    //! piece is replaced, so a failure leaves all of them as they were.
    //! \exception Korvanesh::Exception when one of the six files cannot be opened
    //! \exception Korvanesh::InvalidArgument "Type not found!" for a compound name that
    //! "Compounds.json" does not define
    //! \exception Json::RuntimeError for a syntax error (logged first), Json::LogicError for a
    //! value of a type that cannot be converted
    static void init();

    static TJsonRegistry<Compound> compoundRegistry;
    static TJsonRegistry<BioProcess> bioProcessRegistry;
    static TJsonRegistry<Biome> biomeRegistry;
    static TJsonRegistry<Species> speciesRegistry;
    static SpeciesNameController speciesNameController;
    //! Compound id to the amount
    static std::unordered_map<uint64_t, uint32_t> startingCompounds;
};

} // namespace zovira
