/*
 * Takes 50 ms off each component's time per tick, so a time of 120 falls to 70, 20 and -30,
 * queueing destruction third.
 */
#include "microbe_stage/timed_life_system.h"

#include "generated/cell_stage_world.h"

namespace zovira {

void TimedLifeSystem::Run(CellStageWorld& world,
                          Korvanesh::ComponentPool<TimedLifeComponent>& components) {
    for (const auto& [id, component] : components.GetIndex()) {
        component->timeToLive -= 50;
        if (component->timeToLive <= 0)
            world.QueueDestroyEntity(id);
    }
}

} // namespace zovira
