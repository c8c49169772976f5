#pragma once
// Entities releasing their stored compounds into the compound clouds
#include "generated/node_cache.h"
#include "microbe_stage/process_system.h"

#include "Entities/Component.h"
#include "Entities/Components.h"
#include "Entities/GameWorld.h"

namespace zovira {

//! Lets an entity release what its bag holds into the clouds, a fixed amount per compound and
//! venting pass
class CompoundVenterComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10011);

    CompoundVenterComponent() : Component(TYPE) {}

    float getVentAmount() const { return ventAmount; }
    void setVentAmount(float amount) { ventAmount = amount; }
    bool getDoDissolve() const { return doDissolve; }
    void setDoDissolve(bool dissolve) { doDissolve = dissolve; }

    //! Vented per compound and pass
    float ventAmount = 5.0f;
    //! The entity goes when a pass finds nothing to vent
    bool doDissolve = false;
};

//! Every 20 ticks of an authoritative world, vents ventAmount of every compound of which a
//! venter's bag holds at least that much, at the entity's position. The bag loses the amount
//! even where no cloud takes it. Main thread only.
class CompoundVenterSystem {
public:
    using Nodes = NodeCache<CompoundBagComponent, CompoundVenterComponent, Korvanesh::Position>;

    //! Ticks between two venting passes
    static constexpr int TICKS_PER_PASS = 20;
    //! A vented amount times this is the cloud density added
    static constexpr float DENSITY_PER_AMOUNT = 1000.f;

    //! Counts the tick; the first pass comes at the 21st, the next ones every 20 more.
    //! CloudSystem takes the vented compounds with addCloud (compound, density, world
    //! position), whose result does not matter here.
    template <class CloudSystem>
    void Run(Korvanesh::GameWorld& world, Nodes& nodes, CloudSystem& clouds) {
        if (!world.GetNetworkSettings().IsAuthoritative)
            return;

        ++ticks;
        while (ticks > TICKS_PER_PASS) {
            ticks -= TICKS_PER_PASS;
            ventPass(world, nodes, clouds);
        }
    }

private:
    template <class CloudSystem>
    static void ventPass(Korvanesh::GameWorld& world, Nodes& nodes, CloudSystem& clouds) {
        for (const auto& [id, node] : nodes.GetIndex()) {
            CompoundBagComponent& bag = node->template Get<CompoundBagComponent>();
            const CompoundVenterComponent& venter = node->template Get<CompoundVenterComponent>();
            const Korvanesh::Float3& position = node->template Get<Korvanesh::Position>()._Position;

            bool vented = false;
            for (auto& [compound, data] : bag.compounds) {
                if (data.amount >= venter.ventAmount) {
                    clouds.addCloud(compound, venter.ventAmount * DENSITY_PER_AMOUNT, position);
                    bag.takeCompound(compound, venter.ventAmount);
                    vented = true;
                }
            }

            if (!vented && venter.doDissolve)
                world.QueueDestroyEntity(id);
        }
    }

    int ticks = 0;
};

} // namespace zovira
