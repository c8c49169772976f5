/*
 * Builds a small physical world with a floor for tests to drop boxes into, and steps it by a fixed
 * time. The materials are a base class, so their manager exists before the world that takes a raw
 * pointer to it, and outlives that world.
 */
#include "Support/PhysicsFixture.h"

namespace Korvanesh::Test {

PhysicsMaterials::PhysicsMaterials() : Manager(std::make_shared<PhysicsMaterialManager>()) {
    Manager->LoadedMaterialAdd(std::make_unique<PhysicalMaterial>("floor", FLOOR));
    Manager->LoadedMaterialAdd(std::make_unique<PhysicalMaterial>("crate", CRATE));
    Manager->LoadedMaterialAdd(std::make_unique<PhysicalMaterial>("ghost", GHOST));
}

PhysicsFixture::PhysicsFixture() : World(std::make_unique<PhysicalWorld>(nullptr, Manager.get())) {
    // The box sizes are half extents: 0.5 up from a centre at y = -0.5 puts the floor's top at y =
    // 0.
    Floor = World->CreateBodyFromCollision(World->CreateBox(50, 0.5f, 50), 0, nullptr, FLOOR);
    Floor->SetPosition(Float3(0, -0.5f, 0), Float4::IdentityQuaternion());
}

PhysicsFixture::~PhysicsFixture() {
    // The loop runs over a copy, so it stays valid when DestroyBody changes the world's own list.
    for (const auto& body : std::vector(World->GetBodies()))
        World->DestroyBody(body.get());
}

boost::intrusive_ptr<PhysicsBody> PhysicsFixture::DropBox(float height, int material) {
    auto body =
        World->CreateBodyFromCollision(World->CreateBox(0.5f, 0.5f, 0.5f), 1, nullptr, material);
    body->SetPosition(Float3(0, height, 0), Float4::IdentityQuaternion());
    return body;
}

boost::intrusive_ptr<PhysicsBody> PhysicsFixture::BoxAt(PhysicsPositionProvider& provider,
                                                        float mass) {
    return World->CreateBodyFromCollision(World->CreateBox(0.5f, 0.5f, 0.5f), mass, &provider, -1);
}

void PhysicsFixture::Ticks(int count) {
    // At 0.05 seconds a tick, Ticks(20) simulates one second.
    for (int i = 0; i < count; ++i)
        World->SimulateWorld(0.05f, 4);
}

} // namespace Korvanesh::Test
