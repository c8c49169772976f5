#pragma once
// The currents of the fluid the cells swim in
#include "generated/node_cache.h"
#include "microbe_stage/perlin_noise.h"

#include "Common/Types/Types.h"
#include "Entities/Component.h"
#include "Entities/Components.h"

namespace zovira {

class CellStageWorld;

//! Lets the currents push the entity's physics body
class FluidEffectComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10013);

    FluidEffectComponent() : Component(TYPE) {}
};

//! A slowly changing current field over the world plane (X, Z), made of four seeded noise
//! generators and the world time. It pushes the bodies of entities with a FluidEffectComponent
//! once per tick; the compound clouds drift along it. Main thread only.
class FluidSystem {
public:
    using Nodes = NodeCache<FluidEffectComponent, Korvanesh::Physics>;

    FluidSystem(const Korvanesh::ComponentPool<FluidEffectComponent>& fluidEffects,
                const Korvanesh::ComponentPool<Korvanesh::Physics>& physics);

    //! Advances the world time by one tick (50 ms) and gives every cached body with a physics
    //! body the impulse of the current at its position
    void Run(CellStageWorld& world);

    //! The current at the world point (X, Z) at the world time seen so far
    Korvanesh::Float2 getVelocityAt(const Korvanesh::Float2& position) const;

    //! The current from the small-scale components (a, b) and the large-scale ones (c, d), each
    //! -1 .. 1: a large-scale component of size 0.4 or less counts as none
    static Korvanesh::Float2 combineCurrents(double a, double b, double c, double d);

    //! The world time seen by the field, in milliseconds
    float getTotalMs() const { return totalMs; }

    //! The entities with both a FluidEffectComponent and Physics, kept by the world
    Nodes& GetNodes() { return CachedComponents; }

private:
    Nodes CachedComponents;
    float totalMs = 0.f;
    PerlinNoise smallNoiseX{69};
    PerlinNoise smallNoiseY{13};
    PerlinNoise largeNoiseX{420};
    PerlinNoise largeNoiseY{1337};
};

} // namespace zovira
