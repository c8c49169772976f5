#pragma once
// The chemistry of a cell: the compounds it stores and the bio processes it runs on them
#include "generated/node_cache.h"
#include "microbe_stage/bio_processes.h"
#include "microbe_stage/compounds.h"

#include "Entities/Component.h"
#include "Script/ScriptTypeName.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace Korvanesh {
class GameWorld;
} // namespace Korvanesh

namespace zovira {

//! The bio processes an entity runs, each with its capacity
class ProcessorComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10003);

    ProcessorComponent() : Component(TYPE) {}

    //! Takes over a copy of the other's capacities
    ProcessorComponent& operator=(const ProcessorComponent& other);

    void setCapacity(BioProcessId id, double capacity) { capacities[id] = capacity; }
    //! A process not yet named gets capacity 0
    double getCapacity(BioProcessId id) { return capacities[id]; }

    std::unordered_map<BioProcessId, double> capacities;
};

//! One compound held in a bag
struct CompoundData {
    double amount = 0.0;
    //! 1 for a compound that one of the entity's processes uses, 0 otherwise, as of the last
    //! process run
    double price = 0.0;
    //! price of the run before
    double usedLastTime = 0.0;
};

//! The compounds an entity stores. A new bag lists every compound of the compound registry
//! with nothing stored; a lookup of a compound it does not list adds it.
class CompoundBagComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10004);

    CompoundBagComponent();

    double getCompoundAmount(CompoundId compound) { return compounds[compound].amount; }
    //! Takes as much as is stored, at most the amount asked for
    //! \returns what was taken
    double takeCompound(CompoundId compound, double toTake);
    //! Adds the amount, keeping at most storageSpace
    void giveCompound(CompoundId compound, double amount);
    //! Stores exactly the amount, whatever storageSpace says
    void setCompound(CompoundId compound, double amount) { compounds[compound].amount = amount; }
    double getPrice(CompoundId compound) { return compounds[compound].price; }
    double getUsedLastTime(CompoundId compound) { return compounds[compound].usedLastTime; }

    //! The most of any one compound the bag holds after giveCompound, and the room that a
    //! process's outputs must fit into
    double storageSpace = 0.0;
    //! For scripts; nothing here reads or writes it
    double storageSpaceOccupied = 0.0;
    std::unordered_map<CompoundId, CompoundData> compounds;
};

//! Runs every entity's bio processes once per tick in an authoritative world: takes the
//! inputs from the entity's bag and puts the outputs into it, scaled by what the process biome
//! has dissolved of the environmental inputs.
//!
//! A process runs only when every input it takes from the bag is there in full and every
//! output fits into the bag's storageSpace. Main thread only.
class ProcessSystem {
public:
    using Nodes = NodeCache<CompoundBagComponent, ProcessorComponent>;

    //! Every entity's processes, in the cache's order. A stored amount below 0 is logged and
    //! becomes 0.
    //! \exception Korvanesh::InvalidArgument "Type not found!" when a process names a compound
    //! that the compound registry lacks, or a process with an environmental input runs while
    //! the biome registry lacks the process biome
    void Run(Korvanesh::GameWorld& world, Nodes& nodes);

    //! The biome whose dissolved compounds the processes use
    //! \exception Korvanesh::InvalidArgument "Type not found!" when the biome registry has no
    //! such biome; the biome stays as it was
    void setProcessBiome(int biomeId);
    int getProcessBiome() const { return processBiome; }

    //! How much of the compound the process biome has dissolved; 0 for a compound it lacks
    //! \exception Korvanesh::InvalidArgument "Type not found!" when the biome registry has no
    //! such biome
    double getDissolved(CompoundId compound) const;

private:
    void runProcesses(ObjectID entity, CompoundBagComponent& bag, ProcessorComponent& processor);
    //! Marks the process's compounds as used in the bag
    //! \returns the factor by which a run at the capacity moves its compounds, none when the
    //! process may not run now
    std::optional<double> runFactor(const BioProcess& process, double capacity,
                                    CompoundBagComponent& bag) const;

    int processBiome = 0;
};

} // namespace zovira

template <>
struct Korvanesh::ScriptTypeName<zovira::ProcessSystem*> {
    static constexpr const char* Value = "ProcessSystem@";
};
