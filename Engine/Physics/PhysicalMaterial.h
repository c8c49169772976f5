#pragma once
// Named physics materials and what happens when bodies of two materials meet
#include <string>
#include <unordered_map>

namespace Korvanesh {

class PhysicalWorld;
class PhysicsBody;

//! What happens between the bodies of two materials
struct PhysMaterialDataPair {
    //! Asked when the bounding boxes of two bodies start to overlap; false keeps them apart
    using AABBCallbackType = bool (*)(PhysicalWorld&, PhysicsBody&, PhysicsBody&);
    //! Told when two bodies penetrate, at most once per internal simulation step
    using ContactCallbackType = void (*)(PhysicalWorld&, PhysicsBody&, PhysicsBody&);

    PhysMaterialDataPair& SetCallbacks(AABBCallbackType aabbCallback,
                                       ContactCallbackType contactCallback) {
        AABBCallback = aabbCallback;
        ContactCallback = contactCallback;
        return *this;
    }

    //! False lets the bodies of the two materials pass through each other
    PhysMaterialDataPair& SetCollidable(bool collidable) {
        Collidable = collidable;
        return *this;
    }

    bool Collidable = true;
    AABBCallbackType AABBCallback = nullptr;
    ContactCallbackType ContactCallback = nullptr;
};

//! A named material with a fixed id. A pair with another material is stored on the material on
//! which it was formed only; the physics world finds it from either side.
class PhysicalMaterial {
public:
    PhysicalMaterial(const std::string& name, int id) : Name(name), ID(id) {}

    const std::string& GetName() const { return Name; }
    int GetID() const { return ID; }

    //! A fresh pair (collidable, no callbacks) with the other material, replacing one formed
    //! before. The reference stays valid while this material lives.
    PhysMaterialDataPair& FormPairWith(const PhysicalMaterial& other);

    //! The pair formed on this material with the material of that id, null for none
    PhysMaterialDataPair* GetPairWith(int otherMaterialID);

private:
    const std::string Name;
    const int ID;

    //! Entries are never removed
    std::unordered_map<int, PhysMaterialDataPair> InterMaterialPairs;
};

} // namespace Korvanesh
