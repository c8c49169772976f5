#pragma once
#include "Physics/PhysicalMaterial.h"

#include <map>
#include <memory>
#include <string>

namespace Korvanesh {

//! A game's physics materials by name and by id, shared by all of its worlds. Materials are
//! added and paired before the first world is made; after that they are only read.
class PhysicsMaterialManager {
public:
    PhysicsMaterialManager() = default;

    PhysicsMaterialManager(const PhysicsMaterialManager&) = delete;
    PhysicsMaterialManager& operator=(const PhysicsMaterialManager&) = delete;

    //! Takes the material over. A material of the same name is replaced and destroyed, and its
    //! id no longer finds anything unless the new material has it; an id entry of another name
    //! is replaced. A null pointer does nothing.
    void LoadedMaterialAdd(std::unique_ptr<PhysicalMaterial>&& material);

    //! Null when there is no such material
    PhysicalMaterial* GetMaterial(const std::string& name);
    PhysicalMaterial* GetMaterial(int id);

    //! -1 when there is no such material
    int GetMaterialID(const std::string& name);

private:
    std::map<std::string, std::unique_ptr<PhysicalMaterial>> LoadedMaterials;
    //! Not owning
    std::map<int, PhysicalMaterial*> LoadedMaterialsByID;
};

} // namespace Korvanesh
