#pragma once
// A species that the microbe stage starts with
#include "microbe_stage/json_registry.h"

#include <map>
#include <string>

namespace zovira {

//! One entry of "Species.json"
class Species : public RegistryType {
public:
    Species() = default;

    //! Reads "spawnDensity", "membranetype", "genus", "epithet", "population", "colour" ("r",
    //! "g", "b", "a") and "startingCompounds" (resolved through the compound registry).
    //! Missing members read as 0 or the empty text.
    //! \exception Korvanesh::InvalidArgument "Type not found!" for a compound that the
    //! compound registry does not hold
    //! \exception Json::LogicError for a value of a type that cannot be converted
    explicit Species(const Json::Value& data);

    double spawnDensity = 0.0;
    //! Red, green, blue and alpha, all from the file
    Korvanesh::Float4 colour;
    std::string genus;
    std::string epithet;
    int32_t population = 0;
    //! A membrane type number, kept as the file gives it
    int32_t membranetype = 0;
    //! Compound id to the amount a member of the species starts with
    std::map<uint64_t, uint32_t> startingCompounds;
};

} // namespace zovira
