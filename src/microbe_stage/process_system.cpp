/*
 * Runs the bio processes of entities by moving compound amounts in and out of their bags. Run
 * passes each cached entity to runProcesses, which asks runFactor whether a process may run and at
 * what factor, then takes the inputs and adds the outputs. A process never moves environmental
 * compounds; as inputs they only change the factor, through getDissolved and the biome that
 * setProcessBiome chose. Process and compound ids are looked up in the registries of
 * SimulationParameters, so these must be filled before bags are built and processes run.
 */
#include "microbe_stage/process_system.h"

#include "microbe_stage/simulation_parameters.h"

#include "Common/Logger.h"
#include "Entities/GameWorld.h"

#include <cmath>
#include <string>

namespace zovira {
namespace {

//! One run moves capacity x amount / this
constexpr double PROCESS_DIVISOR = 50.0;

// Throws for an id the registry lacks. runFactor looks up all inputs and outputs first, so the
// throw comes before the process has moved any amount.
const Compound& CompoundOf(uint64_t id) {
    return SimulationParameters::compoundRegistry.getTypeData(id);
}

} // namespace

// ------------------------------------ //
// ProcessorComponent

ProcessorComponent& ProcessorComponent::operator=(const ProcessorComponent& other) {
    // Only the capacities are copied; the Component base is not assigned.
    capacities = other.capacities;
    return *this;
}

// ------------------------------------ //
// CompoundBagComponent

CompoundBagComponent::CompoundBagComponent() : Component(TYPE) {
    // Ids are taken to run from 0 to count - 1. A bag built while the registry is empty starts
    // without entries and gains them by later lookups.
    const uint64_t count = SimulationParameters::compoundRegistry.getSize();
    for (uint64_t id = 0; id < count; ++id)
        compounds[static_cast<CompoundId>(id)] = CompoundData();
}

double CompoundBagComponent::takeCompound(CompoundId compound, double toTake) {
    double& amount = compounds[compound].amount;
    const double taken = toTake < amount ? toTake : amount;
    amount -= taken;
    return taken;
}

void CompoundBagComponent::giveCompound(CompoundId compound, double amount) {
    double& stored = compounds[compound].amount;
    stored += amount;
    // With storageSpace 10 and 8 stored, giving 5 leaves 10 and the other 3 are lost. An amount
    // that setCompound put above the limit is cut down here too, even by giving 0.
    if (storageSpace < stored)
        stored = storageSpace;
}

// ------------------------------------ //
// ProcessSystem

void ProcessSystem::Run(Korvanesh::GameWorld& world, Nodes& nodes) {
    if (!world.GetNetworkSettings().IsAuthoritative)
        return;

    for (const auto& [id, node] : nodes.GetIndex())
        runProcesses(id, node->Get<CompoundBagComponent>(), node->Get<ProcessorComponent>());
}

void ProcessSystem::runProcesses(ObjectID entity, CompoundBagComponent& bag,
                                 ProcessorComponent& processor) {
    for (auto& [compound, data] : bag.compounds)
        data.price = 0.0;

    const uint64_t processCount = SimulationParameters::bioProcessRegistry.getSize();
    // The map has no fixed order, and each process works on the amounts left by the ones before
    // it, so an output can serve as an input within the same run.
    for (const auto& [processId, capacity] : processor.capacities) {
        // The negated test skips a NaN capacity as well as the zeros that getCapacity adds.
        if (!(capacity > 0.0))
            continue;

        if (processId >= processCount) {
            Korvanesh::Logger::Log().Error("ProcessSystem: Run: entity: " + std::to_string(entity) +
                                           " has invalid process: " + std::to_string(processId) +
                                           ", process count is: " + std::to_string(processCount));
            continue;
        }

        const BioProcess& process = SimulationParameters::bioProcessRegistry.getTypeData(processId);
        const std::optional<double> factor = runFactor(process, capacity, bag);
        if (!factor)
            continue;

        // Capacity 10 at factor 0.5 gives 10 / 50 * 0.5 = 0.1, so an input of amount 5 loses 0.5.
        const double scale = capacity / PROCESS_DIVISOR * *factor;
        for (const auto& [compound, amount] : process.inputs) {
            if (!CompoundOf(compound).isEnvironmental)
                bag.compounds[static_cast<CompoundId>(compound)].amount -= amount * scale;
        }
        for (const auto& [compound, amount] : process.outputs) {
            if (!CompoundOf(compound).isEnvironmental)
                bag.compounds[static_cast<CompoundId>(compound)].amount += amount * scale;
        }
    }

    for (auto& [compound, data] : bag.compounds) {
        if (data.amount < 0.0) {
            Korvanesh::Logger::Log().Error(
                "ProcessSystem: Run: entity: " + std::to_string(entity) +
                " has negative amount of compound: " + std::to_string(compound) +
                ", amount: " + std::to_string(data.amount));
            data.amount = 0.0;
        }
        data.usedLastTime = data.price;
    }
}

std::optional<double> ProcessSystem::runFactor(const BioProcess& process, double capacity,
                                               CompoundBagComponent& bag) const {
    double modifier = 1.0;
    bool canRun = true;

    // Every compound is marked as used, whether or not the process can run
    for (const auto& [compound, amount] : process.inputs) {
        const bool environmental = CompoundOf(compound).isEnvironmental;
        CompoundData& stored = bag.compounds[static_cast<CompoundId>(compound)];
        stored.price = 1.0;

        if (environmental) {
            // An input of 0.2 with 0.1 dissolved halves the factor, and further environmental
            // inputs multiply it again.
            modifier = modifier * getDissolved(static_cast<CompoundId>(compound)) / amount;
        } else if (capacity * amount / PROCESS_DIVISOR > stored.amount || modifier == 0.0) {
            canRun = false;
        }
    }

    for (const auto& [compound, amount] : process.outputs) {
        const bool environmental = CompoundOf(compound).isEnvironmental;
        CompoundData& stored = bag.compounds[static_cast<CompoundId>(compound)];
        stored.price = 1.0;

        // By now the factor includes every environmental input. The room is measured before the
        // inputs leave the bag, so a compound on both sides needs room for its full output.
        if (!environmental &&
            (stored.amount + capacity * amount / PROCESS_DIVISOR * modifier > bag.storageSpace ||
             modifier == 0.0))
            canRun = false;
    }

    // An environmental input of amount 0 leaves no usable factor
    if (!canRun || !std::isfinite(modifier))
        return std::nullopt;

    // With more dissolved than an input needs, the factor is above 1: every input the bag gives
    // must be there at the final factor, or the outputs would come from nothing
    for (const auto& [compound, amount] : process.inputs) {
        // At capacity 10, amount 5 and factor 2 the process needs 2; a bag with 1.5 passes the
        // first test, which asks for 1, and is refused here.
        if (!CompoundOf(compound).isEnvironmental &&
            capacity * amount / PROCESS_DIVISOR * modifier >
                bag.compounds[static_cast<CompoundId>(compound)].amount)
            return std::nullopt;
    }
    return modifier;
}

void ProcessSystem::setProcessBiome(int biomeId) {
    // A negative id is no registry id
    if (biomeId < 0)
        throw Korvanesh::InvalidArgument("Type not found!");
    // Called only for its exception: an unknown id throws before processBiome changes.
    SimulationParameters::biomeRegistry.getTypeData(static_cast<uint64_t>(biomeId));
    processBiome = biomeId;
}

double ProcessSystem::getDissolved(CompoundId compound) const {
    // Read without adding the compound to the registry's biome
    const Biome& biome =
        SimulationParameters::biomeRegistry.getTypeData(static_cast<uint64_t>(processBiome));
    const auto found = biome.compounds.find(compound);
    return found != biome.compounds.end() ? found->second.dissolved : 0.0;
}

} // namespace zovira
