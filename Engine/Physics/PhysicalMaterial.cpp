/*
 * Forms and finds a material's pairs in a map keyed by the other material's id.
 */
#include "Physics/PhysicalMaterial.h"

namespace Korvanesh {

PhysMaterialDataPair& PhysicalMaterial::FormPairWith(const PhysicalMaterial& other) {
    PhysMaterialDataPair& pair = InterMaterialPairs[other.GetID()];
    // Resets a pair formed before in place, so references to it stay valid.
    pair = PhysMaterialDataPair();
    return pair;
}

PhysMaterialDataPair* PhysicalMaterial::GetPairWith(int otherMaterialID) {
    const auto found = InterMaterialPairs.find(otherMaterialID);
    return found != InterMaterialPairs.end() ? &found->second : nullptr;
}

} // namespace Korvanesh
