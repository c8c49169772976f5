/*
 * Turns a process's JSON entry into two maps from compound id to amount, so the compound registry
 * must be filled first.
 */
#include "microbe_stage/bio_processes.h"

#include "microbe_stage/simulation_parameters.h"

namespace zovira {
namespace {

std::map<uint64_t, double> readCompoundAmounts(const Json::Value& amounts) {
    std::map<uint64_t, double> result;
    for (const std::string& name : amounts.getMemberNames()) {
        // An unknown name throws here, so no half-read process is left.
        result.emplace(SimulationParameters::compoundRegistry.getTypeId(name),
                       amounts[name].asDouble());
    }
    return result;
}

} // namespace

BioProcess::BioProcess(const Json::Value& data)
    : inputs(readCompoundAmounts(data["inputs"])), outputs(readCompoundAmounts(data["outputs"])) {}

} // namespace zovira
