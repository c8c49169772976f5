#pragma once
// The currents of the fluid the cells swim in
#include "generated/node_cache.h"
#include "microbe_stage/perlin_noise.h"

#include "Common/Types/Types.h"
#include "Entities/Component.h"
#include "Entities/Components.h"

#include <cstddef>
#include <vector>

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

    //! The world Z positions of rows of sampling points that share them, each placed on the
    //! noises' lattices once for every row
    class Columns {
    public:
        //! The columns at these world Z positions, in order
        void assign(const std::vector<float>& worldZ);
        [[nodiscard]] size_t size() const { return Near.size(); }

    private:
        friend class FluidSystem;
        //! The scaled positions, as the small-scale noises and largeNoiseX read them
        PerlinNoise::Axis Near;
        //! The same a tenth as large, as largeNoiseY reads them
        PerlinNoise::Axis Far;
        std::vector<double> Scaled;
    };

    //! The current at the world point (X, Z) at the world time seen so far
    Korvanesh::Float2 getVelocityAt(const Korvanesh::Float2& position) const;

    //! getVelocityAt((worldX, Z of column i)) into out[i - first] for the columns first .. end - 1:
    //! the same values, with the work that the points share done once per row or column
    void getVelocitiesAlongRow(float worldX, const Columns& columns, size_t first, size_t end,
                               Korvanesh::Float2* out) const;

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
