#pragma once
// A compound: a substance that cells store, make, take from the environment or see as clouds
#include "microbe_stage/json_registry.h"

#include <cstdint>

namespace zovira {

//! A compound's id in the compound registry, as components and scripts hold it
using CompoundId = uint16_t;

//! One entry of "Compounds.json"
class Compound : public RegistryType {
public:
    Compound() = default;

    //! Reads "volume", "isCloud", "isUseful", "isEnvironmental" and "colour" ("r", "g", "b";
    //! alpha is always 1). Missing members read as 0 or false.
    //! \exception Json::LogicError for a value of a type that cannot be converted
    explicit Compound(const Json::Value& data);

    //! A compound made without a file: both names are the name, volume 1
    Compound(uint64_t compoundId, const std::string& name, bool cloud, bool useful,
             bool environmental, const Korvanesh::Float4& compoundColour);

    //! Space one unit of the compound takes
    double volume = 1.0;
    //! The compound forms compound clouds
    bool isCloud = false;
    bool isUseful = false;
    //! The compound comes dissolved from the biome, not from a cell's storage
    bool isEnvironmental = false;
    //! Red, green, blue and alpha
    Korvanesh::Float4 colour;
};

} // namespace zovira
