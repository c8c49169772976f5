#include "Entities/GameWorld.h"
#include "Physics/PhysicalWorld.h"
#include "Physics/PhysicsMaterialManager.h"

#include "SmokeRun.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace Korvanesh;

namespace {

const int BoxCount = Benchmarks::Amount(1000, 100);
//! Boxes per row and column of each layer
constexpr int LayerSide = 10;

//! A world ticking 1,000 boxes that fall in layers of 10 by 10 onto a static floor and pile up
//! there; the time per iteration is the time of one world tick, in milliseconds
void BM_WorldTickFallingBoxes(benchmark::State& state) {
    auto materials = std::make_shared<PhysicsMaterialManager>();
    materials->LoadedMaterialAdd(std::make_unique<PhysicalMaterial>("box", 1));
    GameWorld world(1, materials, 1);
    if (!world.Init(WorldNetworkSettings{}, nullptr))
        throw std::runtime_error("the world does not start");
    PhysicalWorld& physics = *world.GetPhysicalWorld();

    std::vector<boost::intrusive_ptr<PhysicsBody>> bodies;
    const auto floor = physics.CreateBodyFromCollision(physics.CreateBox(50, 1, 50), 0, nullptr, 1);
    floor->SetPosition(Float3(0, -1, 0), Float4::IdentityQuaternion());
    bodies.push_back(floor);

    const auto box = physics.CreateBox(0.5f, 0.5f, 0.5f);
    for (int i = 0; i < BoxCount; ++i) {
        const int layer = i / (LayerSide * LayerSide);
        const int inLayer = i % (LayerSide * LayerSide);
        const Float3 position(static_cast<float>(inLayer % LayerSide) * 1.5f - 7.f,
                              2.f + static_cast<float>(layer) * 1.5f,
                              static_cast<float>(inLayer / LayerSide) * 1.5f - 7.f);
        auto body = physics.CreateBodyFromCollision(box, 1, nullptr, 1);
        body->SetPosition(position, Float4::IdentityQuaternion());
        bodies.push_back(body);
    }

    int tick = 0;
    for (auto _ : state)
        world.Tick(++tick);

    for (const auto& body : bodies)
        physics.DestroyBody(body.get());
    world.Release();
}

} // namespace

BENCHMARK(BM_WorldTickFallingBoxes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Benchmarks::Iterations(200));
