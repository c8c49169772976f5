/*
 * Builds a Species from one JSON object, taking the plain members in the initialiser list and the
 * nested colour and compound amounts in the body.
 */
#include "microbe_stage/lineage.h"

#include "microbe_stage/simulation_parameters.h"

namespace zovira {

Species::Species(const Json::Value& data)
    : spawnDensity(data["spawnDensity"].asDouble()), genus(data["genus"].asString()),
      epithet(data["epithet"].asString()), population(data["population"].asInt()),
      membranetype(data["membranetype"].asInt()) {
    const Json::Value& colourData = data["colour"];
    colour = Korvanesh::Float4(colourData["r"].asFloat(), colourData["g"].asFloat(),
                               colourData["b"].asFloat(), colourData["a"].asFloat());

    // A missing object has no member names, so the loop does not run and the map stays empty.
    const Json::Value& compounds = data["startingCompounds"];
    for (const std::string& name : compounds.getMemberNames()) {
        startingCompounds.emplace(SimulationParameters::compoundRegistry.getTypeId(name),
                                  compounds[name].asUInt());
    }
}

} // namespace zovira
