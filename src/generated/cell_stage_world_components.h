#pragma once
// The game component types of CellStageWorld, in pool order; the entry form is described in
// "generated/game_world_pattern.h". Every walk over all game pools follows this order: entity
// destruction, clearing, and the creation records of entity replication.
#include "generated/game_world_pattern.h"
#include "microbe_stage/agent_cloud_system.h"
#include "microbe_stage/agent_components.h"
#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/fluid_system.h"
#include "microbe_stage/species_component.h"
#include "microbe_stage/timed_life_system.h"

#include <cstdint>
#include <string>

namespace zovira {

//! An agent cloud's record: its compound, then red, green and blue
using AgentCloudRecord = ReplicatedWithFields<uint16_t, float, float, float>;

} // namespace zovira

// Each component type joins with its own part of the simulation, in its place here:
// FluidEffectComponent 10013, ProcessorComponent 10003, CompoundBagComponent 10004,
// CompoundVenterComponent 10011, EngulfableComponent 10012, SpeciesComponent 10005,
// MembraneComponent 10001, CompoundCloudComponent 10002, AgentCloudComponent 10006,
// SpawnedComponent 10007, CompoundAbsorberComponent 10008, TimedLifeComponent 10009,
// AgentProperties 10010, DamageOnTouchComponent 10014.
#define ZOVIRA_CELL_STAGE_WORLD_COMPONENTS(ENTRY, World)                                           \
    ENTRY(World, FluidEffectComponent, 10013, "FluidEffectComponent@", (), (), DestroyOnRemoval(), \
          ReplicatedWithoutFields())                                                               \
    ENTRY(World, EngulfableComponent, 10012, "EngulfableComponent@", (), (), DestroyOnRemoval(),   \
          ReplicatedWithoutFields())                                                               \
    ENTRY(World, SpeciesComponent, 10005, "SpeciesComponent@", (const std::string& name), (name),  \
          DestroyOnRemoval(), NotReplicated())                                                     \
    ENTRY(World, CompoundCloudComponent, 10002, "CompoundCloudComponent@",                         \
          (CompoundCloudSystem & owner, const Compound* first, const Compound* second,             \
           const Compound* third, const Compound* fourth),                                         \
          (owner, first, second, third, fourth), ReleaseOnRemoval(&CameraLayer), NotReplicated())  \
    ENTRY(World, AgentCloudComponent, 10006, "AgentCloudComponent@",                               \
          (CompoundId compoundid, float red, float green, float blue),                             \
          (compoundid, red, green, blue), DestroyOnRemoval(), AgentCloudRecord())                  \
    ENTRY(World, TimedLifeComponent, 10009, "TimedLifeComponent@", (int32_t timetolive),           \
          (timetolive), DestroyOnRemoval(), NotReplicated())                                       \
    ENTRY(World, AgentProperties, 10010, "AgentProperties@", (), (), DestroyOnRemoval(),           \
          ReplicatedWithoutFields())                                                               \
    ENTRY(World, DamageOnTouchComponent, 10014, "DamageOnTouchComponent@", (), (),                 \
          DestroyOnRemoval(), ReplicatedWithoutFields())
