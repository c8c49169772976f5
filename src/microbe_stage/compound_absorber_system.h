#pragma once
// Cells taking compounds from the compound clouds under their membrane
#include "Script/AngelScriptFwd.h"
#include "generated/node_cache.h"
#include "microbe_stage/compounds.h"
#include "microbe_stage/membrane_system.h"
#include "microbe_stage/simulation_parameters.h"

#include "Entities/Component.h"
#include "Entities/Components.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace zovira {

//! Lets a cell take compounds from the clouds under its membrane, and records what the last
//! absorption took, for the scripts. Nothing goes into the cell's bag here.
class CompoundAbsorberComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10008);

    CompoundAbsorberComponent() : Component(TYPE) {}

    void enable() { enabled = true; }
    //! A disabled absorber keeps the amounts of its last absorption
    void disable() { enabled = false; }
    //! Scales the square of cloud cells that is scanned; the disc absorbed from stays the same
    void setGrabScale(float scale) { grabScale = scale; }
    //! The most, in units times the compound's volume, that a cloud cell may offer for the
    //! compound to be taken from it
    void setAbsorbtionCapacity(double capacity) { absorptionCapacity = capacity; }
    void setCanAbsorbCompound(CompoundId id, bool canAbsorb);

    //! What the last absorption took of the compound; 0, adding nothing, when it took none
    float absorbedCompoundAmount(CompoundId compound) const;
    //! The compounds the last absorption took, as a new "array<CompoundId>" with one reference
    //! for the caller
    //! \exception Korvanesh::InvalidArgument when the script engine has no such array type
    AngelScript::CScriptArray* getAbsorbedCompounds() const;

    std::unordered_map<CompoundId, float> absorbedCompounds;
    std::unordered_set<CompoundId> canAbsorbCompound;
    bool enabled = true;
    float grabScale = 1.0f;
    double absorptionCapacity = 0.0;
};

//! Lets every enabled absorber take compounds from the compound clouds under the disc of half
//! its membrane's encompassing radius, once per tick, in every world. Main thread only.
class CompoundAbsorberSystem {
public:
    using Nodes = NodeCache<MembraneComponent, CompoundAbsorberComponent, Korvanesh::Position>;

    //! A cloud cell's amount is asked for at this rate and divided by AVAILABLE_DIVISOR
    static constexpr float AVAILABLE_RATE = 0.2f;
    static constexpr float AVAILABLE_DIVISOR = 5000.f;
    //! Smaller available amounts are not taken
    static constexpr float MINIMUM_AVAILABLE = 1e-8f;
    static constexpr float TAKE_RATE = 0.4f;
    //! What a cloud gives is divided by it before it counts as absorbed
    static constexpr float TAKEN_DIVISOR = 80000.f;
    //! Membranes with a smaller encompassing radius absorb nothing
    static constexpr float MINIMUM_RADIUS = 1.0f;

    //! CloudSystem gives the cloud geometry: the static cloudContainsPositionWithRadius
    //! (cloud position, position, radius) and convertWorldToCloudLocalUnchecked (cloud
    //! position, position) -> (x, y) as floats. The pool holds the clouds: each has its
    //! position, its four slots' compound ids (getCompoundId1 to getCompoundId4, 65535 for an
    //! unused slot), and amountAvailable and takeCompound (compound, x, y, rate) -> int on a
    //! cell.
    template <class CloudSystem, class CloudPool>
    void Run(Nodes& nodes, const CloudPool& clouds) {
        for (const auto& [id, node] : nodes.GetIndex()) {
            CompoundAbsorberComponent& absorber = node->template Get<CompoundAbsorberComponent>();
            if (!absorber.enabled)
                continue;

            absorber.absorbedCompounds.clear();
            const Korvanesh::Float3& position = node->template Get<Korvanesh::Position>()._Position;
            const float radius =
                node->template Get<MembraneComponent>().calculateEncompassingCircleRadius();
            if (radius < MINIMUM_RADIUS)
                continue;

            for (const auto& [cloudId, cloud] : clouds.GetIndex()) {
                if (CloudSystem::cloudContainsPositionWithRadius(cloud->getPosition(), position,
                                                                 radius)) {
                    absorbFromCloud<CloudSystem>(*cloud, position, radius, absorber);
                }
            }
        }
    }

private:
    //! The cells of the disc of half the radius around the position
    template <class CloudSystem, class Cloud>
    static void absorbFromCloud(Cloud& cloud, const Korvanesh::Float3& position, float radius,
                                CompoundAbsorberComponent& absorber) {
        const auto [x, y] =
            CloudSystem::convertWorldToCloudLocalUnchecked(cloud.getPosition(), position);
        const float half = radius * 0.5f;
        const float grab = half * absorber.grabScale;
        const float limit = half * half;
        const CompoundId slots[] = {cloud.getCompoundId1(), cloud.getCompoundId2(),
                                    cloud.getCompoundId3(), cloud.getCompoundId4()};

        for (float u = x - grab; u <= x + grab; u += 1.f) {
            for (float v = y - grab; v <= y + grab; v += 1.f) {
                // A cell whose index truncates to CLOUD_CELLS or more is outside the cloud
                if (u < 0.f || v < 0.f || (u - x) * (u - x) + (v - y) * (v - y) > limit ||
                    u >= CLOUD_CELLS || v >= CLOUD_CELLS)
                    continue;

                const auto cellX = static_cast<std::size_t>(u);
                const auto cellY = static_cast<std::size_t>(v);

                for (const CompoundId compound : slots) {
                    if (compound != UNUSED_SLOT && absorber.canAbsorbCompound.count(compound))
                        absorbCompound(cloud, compound, cellX, cellY, absorber);
                }
            }
        }
    }

    template <class Cloud>
    static void absorbCompound(Cloud& cloud, CompoundId compound, std::size_t x, std::size_t y,
                               CompoundAbsorberComponent& absorber) {
        const float available =
            static_cast<float>(cloud.amountAvailable(compound, x, y, AVAILABLE_RATE)) /
            AVAILABLE_DIVISOR;
        if (available < MINIMUM_AVAILABLE)
            return;

        // The capacity is a threshold per cell, not used up
        const double volume = SimulationParameters::compoundRegistry.getTypeData(compound).volume;
        if (absorber.absorptionCapacity >= available * volume) {
            const int taken = cloud.takeCompound(compound, x, y, TAKE_RATE);
            absorber.absorbedCompounds[compound] += static_cast<float>(taken) / TAKEN_DIVISOR;
        }
    }

    //! Cells of a cloud along each side
    static constexpr float CLOUD_CELLS = 100.f;
    static constexpr CompoundId UNUSED_SLOT = 65535;
};

} // namespace zovira
