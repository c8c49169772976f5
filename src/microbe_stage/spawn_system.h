#pragma once
// Spawning around the player: spawn types that scripts register, and the component that marks
// what was spawned
#include "generated/node_cache.h"

#include "Common/Types/Types.h"
#include "Entities/Component.h"
#include "Entities/Components.h"
#include "Entities/EntityCommon.h"
#include "Script/ScriptTypeName.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace zovira {

class CellStageWorld;

//! Marks an entity that the spawn system made, with the squared distance from the player beyond
//! which it goes again
class SpawnedComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10007);

    //! \param newspawnradius stored as the squared despawn distance
    explicit SpawnedComponent(double newspawnradius)
        : Component(TYPE), spawnRadiusSqr(newspawnradius) {}

    double spawnRadiusSqr;
};

using SpawnerTypeId = uint32_t;

//! Makes an entity at the position in the world; NULL_OBJECT when it made nothing
using SpawnFactory = std::function<Korvanesh::ObjectID(CellStageWorld&, Korvanesh::Float3)>;

//! Fills the ground that the player's spawn disc newly covers with entities of the registered
//! spawn types, and removes spawned entities that the player left far behind. One spawn cycle
//! runs per 100 ms of world time, only in an authoritative world; the draws come from the main
//! Random generator, without which nothing spawns.
class SpawnSystem {
public:
    //! The entities with a SpawnedComponent and a Position, kept by the world
    using Nodes = NodeCache<SpawnedComponent, Korvanesh::Position>;

    //! Registers a spawn type under a new id; ids are never reused. A factory may add and remove
    //! spawn types while it runs: added ones spawn from the next cycle.
    //! \param spawnDensity about spawnDensity * spawnRadius² * 4 points are tried per cycle
    SpawnerTypeId addSpawnType(SpawnFactory factory, double spawnDensity, double spawnRadius);
    //! An id without a type changes nothing; what the type spawned stays
    void removeSpawnType(SpawnerTypeId spawnId);

    //! One world tick: spawn cycles as the time allows
    void Run(CellStageWorld& world, const Nodes& spawned);

    //! Forgets every spawn type and the player's last position and time; ids go on counting
    void Clear();

private:
    struct SpawnType {
        double spawnRadius;
        double spawnRadiusSqr;
        double spawnFrequency;
        SpawnFactory factoryFunction;
    };

    //! Queues the destruction of at most two spawned entities beyond their distance
    void despawn(CellStageWorld& world, const Nodes& spawned, const Korvanesh::Float3& player);
    //! Tries each spawn type's points in the ring newly covered around the player
    void spawn(CellStageWorld& world, const Korvanesh::Float3& player);
    void spawnType(CellStageWorld& world, const SpawnType& type, const Korvanesh::Float3& player);

    SpawnerTypeId nextId = 0;
    //! Shared so that a factory that removes its own type finishes its run
    std::unordered_map<SpawnerTypeId, std::shared_ptr<const SpawnType>> spawnTypes;
    Korvanesh::Float3 previousPlayerPosition{0.0f, 0.0f, 0.0f};
    //! World milliseconds not yet spent on spawn cycles
    int elapsed = 0;
};

} // namespace zovira

template <>
struct Korvanesh::ScriptTypeName<zovira::SpawnSystem*> {
    static constexpr const char* Value = "SpawnSystem@";
};
