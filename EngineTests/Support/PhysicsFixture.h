#pragma once
// Small physics worlds for tests: three paired-up materials and a position provider
#include "Physics/PhysicalWorld.h"
#include "Physics/PhysicsMaterialManager.h"
#include "Physics/PhysicsPositionProvider.h"

#include <memory>

namespace Korvanesh::Test {

//! A position that a test owns, recording what the simulation reported
class TestPositionProvider : public PhysicsPositionProvider {
public:
    explicit TestPositionProvider(const Float3& position,
                                  const Float4& orientation = Float4::IdentityQuaternion())
        : Position(position), Orientation(orientation) {}

    void GetPositionDataForPhysics(const Float3*& position,
                                   const Float4*& orientation) const override {
        position = &Position;
        orientation = &Orientation;
    }

    void SetPositionDataFromPhysics(const Float3& position, const Float4& orientation) override {
        Position = position;
        Orientation = orientation;
        Marked = true;
        ++Reports;
    }

    Float3 Position;
    Float4 Orientation;
    bool Marked = false;
    int Reports = 0;
};

//! Material ids of PhysicsFixture
enum TestMaterial { FLOOR = 1, CRATE = 2, GHOST = 3 };

//! Materials "floor" (1), "crate" (2) and "ghost" (3), not yet paired
struct PhysicsMaterials {
    PhysicsMaterials();

    PhysicalMaterial& Material(TestMaterial id) { return *Manager->GetMaterial(id); }

    std::shared_ptr<PhysicsMaterialManager> Manager;
};

//! A physical world on PhysicsMaterials with a static floor, whose top is at y = 0
struct PhysicsFixture : PhysicsMaterials {
    PhysicsFixture();
    ~PhysicsFixture();

    //! A box of half extent 0.5 with its centre at the height, dropped onto the floor
    boost::intrusive_ptr<PhysicsBody> DropBox(float height, int material);
    //! A box of half extent 0.5, placed by the provider
    boost::intrusive_ptr<PhysicsBody> BoxAt(PhysicsPositionProvider& provider, float mass = 1);
    //! Runs world ticks of 50 ms
    void Ticks(int count);

    std::unique_ptr<PhysicalWorld> World;
    boost::intrusive_ptr<PhysicsBody> Floor;
};

} // namespace Korvanesh::Test
