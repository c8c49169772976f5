#include "microbe_stage/compounds.h"

namespace zovira {

Compound::Compound(const Json::Value& data)
    : volume(data["volume"].asDouble()), isCloud(data["isCloud"].asBool()),
      isUseful(data["isUseful"].asBool()), isEnvironmental(data["isEnvironmental"].asBool()),
      colour(readOpaqueColour(data["colour"])) {}

Compound::Compound(uint64_t id, const std::string& name, bool isCloud, bool isUseful,
                   bool isEnvironmental, const Korvanesh::Float4& colour)
    : isCloud(isCloud), isUseful(isUseful), isEnvironmental(isEnvironmental), colour(colour) {
    this->id = id;
    internalName = name;
    displayName = name;
}

} // namespace zovira
