/*
 * Spawns entities around the player as the player moves and queues distant ones for destruction.
 * Run turns ticks into cycles, and each cycle finds the player, calls despawn and then spawn, and
 * stores the position last. spawnType compares its random points with that stored position, so
 * ground covered in the cycle before gets nothing new. The entities it makes receive a
 * SpawnedComponent, the mark by which despawn finds them in later cycles.
 */
#include "microbe_stage/spawn_system.h"

#include "ZoviraGame.h"
#include "generated/cell_stage_world.h"
#include "microbe_stage/player_data.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Utility/Random.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace zovira {

using Korvanesh::Float3;
using Korvanesh::ObjectID;

namespace {

//! A world tick, in milliseconds
constexpr int TICK_TIME = 50;
//! World milliseconds per spawn cycle
constexpr int SPAWN_INTERVAL = 100;
//! The most spawned entities queued for destruction per cycle
constexpr int MAX_DESPAWNS_PER_CYCLE = 2;

//! Twice the frequency, truncated, at least 1; a NaN counts as 0
int attemptsFor(double spawnFrequency) {
    const double wanted = spawnFrequency * 2;
    if (!(wanted >= 1))
        return 1;
    // Capped before the cast, since converting a double beyond the int range is undefined.
    return static_cast<int>(std::min(wanted, static_cast<double>(INT_MAX)));
}

} // namespace

SpawnerTypeId SpawnSystem::addSpawnType(SpawnFactory factory, double spawnDensity,
                                        double spawnRadius) {
    const SpawnerTypeId id = nextId++;
    const double radiusSqr = spawnRadius * spawnRadius;
    // Four times the squared radius is the area of the square that spawnType draws from. With
    // density 0.01 and radius 10 the frequency is 0.01 * 100 * 4 = 4, which attemptsFor turns into
    // 8 attempts, about half of them passing the draw.
    spawnTypes[id] = std::make_shared<const SpawnType>(
        SpawnType{spawnRadius, radiusSqr, spawnDensity * radiusSqr * 4, std::move(factory)});
    return id;
}

void SpawnSystem::removeSpawnType(SpawnerTypeId spawnId) {
    spawnTypes.erase(spawnId);
}

void SpawnSystem::Clear() {
    spawnTypes.clear();
    previousPlayerPosition = Float3(0.0f, 0.0f, 0.0f);
    elapsed = 0;
}

void SpawnSystem::Run(CellStageWorld& world, const Nodes& spawned) {
    if (!world.GetNetworkSettings().IsAuthoritative)
        return;

    elapsed += TICK_TIME;
    // The strict comparison puts the first cycle in the third tick (50, 100, 150) and leaves 50,
    // so from then on every second tick runs one.
    while (elapsed > SPAWN_INTERVAL) {
        // Spent before the player is looked up, so that a cycle without a creature is dropped and
        // the continue below can't loop forever.
        elapsed -= SPAWN_INTERVAL;

        Float3 player(0.0f, 0.0f, 0.0f);
        if (ZoviraGame::Get()) {
            const PlayerData* data = runningPlayerData();
            const ObjectID creature = data ? data->activeCreature() : Korvanesh::NULL_OBJECT;
            if (creature == Korvanesh::NULL_OBJECT)
                continue;

            try {
                player = world.GetComponent_Position(creature)._Position;
            } catch (const Korvanesh::NotFound& e) {
                Korvanesh::Logger::Log().Warning(
                    "SpawnSystem: no Position component in activeCreature, exception:");
                e.PrintToLog();
                return;
            }
        }

        despawn(world, spawned, player);
        spawn(world, player);
        // Must follow spawn: set earlier, both discs would coincide and nothing would spawn.
        previousPlayerPosition = player;
    }
}

void SpawnSystem::despawn(CellStageWorld& world, const Nodes& spawned, const Float3& player) {
    int queued = 0;
    for (const auto& [id, node] : spawned.GetIndex()) {
        const double distanceSqr =
            (node->Get<Korvanesh::Position>()._Position - player).LengthSquared();
        if (distanceSqr <= node->Get<SpawnedComponent>().spawnRadiusSqr)
            continue;

        world.QueueDestroyEntity(id);
        // Entities over the limit wait for a later cycle.
        if (++queued >= MAX_DESPAWNS_PER_CYCLE)
            return;
    }
}

void SpawnSystem::spawn(CellStageWorld& world, const Float3& player) {
    // A factory may change the types: walk the ones there are now, each looked up again
    std::vector<SpawnerTypeId> ids;
    ids.reserve(spawnTypes.size());
    for (const auto& entry : spawnTypes)
        ids.push_back(entry.first);

    for (const SpawnerTypeId id : ids) {
        const auto found = spawnTypes.find(id);
        if (found == spawnTypes.end())
            continue;
        // Kept alive while its factory runs, even when that removes the type
        const std::shared_ptr<const SpawnType> type = found->second;
        spawnType(world, *type, player);
    }
}

void SpawnSystem::spawnType(CellStageWorld& world, const SpawnType& type, const Float3& player) {
    Korvanesh::Random* random = Korvanesh::Random::Get();
    if (!random)
        return;

    const int attempts = attemptsFor(type.spawnFrequency);
    const float radius = static_cast<float>(type.spawnRadius);

    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!(type.spawnFrequency > random->GetNumber(0, attempts)))
            continue;

        // Drawn from the square around the player, so its corners are rejected below. With radius
        // 10, z offset 0 and the player moved from x 0 to 5, x offset 9 lands at 14 and is kept,
        // while offset 3 lands at 8, inside the old disc, and is skipped.
        const float x = random->GetNumber(-radius, radius);
        const float z = random->GetNumber(-radius, radius);
        const Float3 offset(x, 0.0f, z);
        const Float3 position = player + offset;

        // Inside the current disc and outside the previous one
        if (offset.LengthSquared() > type.spawnRadiusSqr ||
            (position - previousPlayerPosition).LengthSquared() <= type.spawnRadiusSqr)
            continue;

        const ObjectID entity = type.factoryFunction(world, position);
        if (entity == Korvanesh::NULL_OBJECT)
            continue;

        // A failure is logged and the loop goes on; the entity then stays, since despawn walks
        // only entities with this component.
        try {
            world.Create_SpawnedComponent(entity, type.spawnRadiusSqr);
        } catch (const Korvanesh::Exception& e) {
            Korvanesh::Logger::Log().Error(
                "SpawnSystem failed to add SpawnedComponent, exception:");
            e.PrintToLog();
        }
    }
}

} // namespace zovira
