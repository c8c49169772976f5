/*
 * Fills a compound record either from its JSON entry or from plain arguments.
 */
#include "microbe_stage/compounds.h"

namespace zovira {

Compound::Compound(const Json::Value& data)
    : volume(data["volume"].asDouble()), isCloud(data["isCloud"].asBool()),
      isUseful(data["isUseful"].asBool()), isEnvironmental(data["isEnvironmental"].asBool()),
      colour(readOpaqueColour(data["colour"])) {}

Compound::Compound(uint64_t compoundId, const std::string& name, bool cloud, bool useful,
                   bool environmental, const Korvanesh::Float4& compoundColour)
    : isCloud(cloud), isUseful(useful), isEnvironmental(environmental), colour(compoundColour) {
    // Members of the base class cannot be named in the initializer list above, so they are
    // assigned here; volume keeps its default.
    id = compoundId;
    internalName = name;
    displayName = name;
}

} // namespace zovira
