/*
 * Holds the script-facing side of the absorber: the set of compounds allowed and the record of the
 * last absorption.
 */
#include "microbe_stage/compound_absorber_system.h"

#include "scripting/script_arrays.h"

namespace zovira {

void CompoundAbsorberComponent::setCanAbsorbCompound(CompoundId id, bool canAbsorb) {
    if (canAbsorb) {
        canAbsorbCompound.insert(id);
    } else {
        canAbsorbCompound.erase(id);
    }
}

float CompoundAbsorberComponent::absorbedCompoundAmount(CompoundId compound) const {
    // Looking up with find adds no entry, which getAbsorbedCompounds would otherwise list.
    const auto found = absorbedCompounds.find(compound);
    return found != absorbedCompounds.end() ? found->second : 0.f;
}

AngelScript::CScriptArray* CompoundAbsorberComponent::getAbsorbedCompounds() const {
    std::vector<CompoundId> compounds;
    compounds.reserve(absorbedCompounds.size());
    // The order is unspecified, and a compound whose taken amount was 0 is listed too.
    for (const auto& [compound, amount] : absorbedCompounds)
        compounds.push_back(compound);
    return makeScriptArray(compounds.begin(), compounds.end(), "array<CompoundId>");
}

} // namespace zovira
