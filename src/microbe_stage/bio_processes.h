#pragma once
// A process that turns compounds into other compounds inside cells
#include "microbe_stage/json_registry.h"

#include <map>

namespace zovira {

//! A process's id in the process registry, as components and scripts hold it
using BioProcessId = uint16_t;

//! One entry of "BioProcesses.json"
class BioProcess : public RegistryType {
public:
    BioProcess() = default;

    //! Reads "inputs" and "outputs": compound internal names with their amounts, resolved
    //! through the compound registry. A missing map reads as empty.
    //! \exception Korvanesh::InvalidArgument "Type not found!" for a compound that the
    //! compound registry does not hold
    //! \exception Json::LogicError for a value of a type that cannot be converted
    explicit BioProcess(const Json::Value& data);

    //! Compound id to the amount taken per unit of process capacity
    std::map<uint64_t, double> inputs;
    //! Compound id to the amount made per unit of process capacity
    std::map<uint64_t, double> outputs;
};

} // namespace zovira
