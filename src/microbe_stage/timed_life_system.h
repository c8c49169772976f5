#pragma once
// Entities that are destroyed once their time runs out
#include "Entities/Component.h"
#include "Entities/ComponentPool.h"

#include <cstdint>

namespace zovira {

class CellStageWorld;

//! The time the entity has left to live
class TimedLifeComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10009);

    explicit TimedLifeComponent(int32_t timetolive) : Component(TYPE), timeToLive(timetolive) {}

    //! Milliseconds left; 0 or less queues the entity's destruction at the next tick
    int32_t timeToLive;
};

//! Counts down every TimedLifeComponent by the tick length and queues the destruction of the
//! entities whose time has run out. Until the queued destruction happens the count keeps
//! falling, so an entity may be queued on more than one tick (the world destroys it once).
class TimedLifeSystem {
public:
    void Run(CellStageWorld& world, Korvanesh::ComponentPool<TimedLifeComponent>& components);
};

} // namespace zovira
