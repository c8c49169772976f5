/*
 * Keeps materials in two maps, one by name that owns them and one by id that only points at them,
 * so a replacement must update both.
 */
#include "Physics/PhysicsMaterialManager.h"

namespace Korvanesh {

void PhysicsMaterialManager::LoadedMaterialAdd(std::unique_ptr<PhysicalMaterial>&& material) {
    if (!material)
        return;

    PhysicalMaterial* added = material.get();

    auto& slot = LoadedMaterials[added->GetName()];
    if (slot) {
        // The replaced material is destroyed below; its id must not find it any more
        const auto byID = LoadedMaterialsByID.find(slot->GetID());
        // The id may since have gone to a material of another name, and that entry must stay: if A
        // and B share id 3 and B came later, replacing A leaves 3 finding B, unless the new A has
        // id 3 too.
        if (byID != LoadedMaterialsByID.end() && byID->second == slot.get())
            LoadedMaterialsByID.erase(byID);
    }
    slot = std::move(material);

    LoadedMaterialsByID[added->GetID()] = added;
}

PhysicalMaterial* PhysicsMaterialManager::GetMaterial(const std::string& name) {
    const auto found = LoadedMaterials.find(name);
    return found != LoadedMaterials.end() ? found->second.get() : nullptr;
}

PhysicalMaterial* PhysicsMaterialManager::GetMaterial(int id) {
    const auto found = LoadedMaterialsByID.find(id);
    return found != LoadedMaterialsByID.end() ? found->second : nullptr;
}

int PhysicsMaterialManager::GetMaterialID(const std::string& name) {
    const PhysicalMaterial* material = GetMaterial(name);
    return material ? material->GetID() : -1;
}

} // namespace Korvanesh
