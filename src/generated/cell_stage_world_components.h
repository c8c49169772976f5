#pragma once
// The game component types of CellStageWorld, in pool order; the entry form is described in
// "generated/game_world_pattern.h". Every walk over all game pools follows this order: entity
// destruction, clearing, and the creation records of entity replication.
#include "microbe_stage/agent_components.h"
#include "microbe_stage/compound_absorber_system.h"
#include "microbe_stage/compound_venter_system.h"
#include "microbe_stage/membrane_system.h"
#include "microbe_stage/process_system.h"
#include "microbe_stage/spawn_system.h"
#include "microbe_stage/species_component.h"

#include <string>

// Each component type joins with its own part of the simulation, in its place here:
// FluidEffectComponent 10013, ProcessorComponent 10003, CompoundBagComponent 10004,
// CompoundVenterComponent 10011, EngulfableComponent 10012, SpeciesComponent 10005,
// MembraneComponent 10001, CompoundCloudComponent 10002, AgentCloudComponent 10006,
// SpawnedComponent 10007, CompoundAbsorberComponent 10008, TimedLifeComponent 10009,
// AgentProperties 10010, DamageOnTouchComponent 10014.
#define ZOVIRA_CELL_STAGE_WORLD_COMPONENTS(ENTRY, World)                                           \
    ENTRY(World, ProcessorComponent, 10003, "ProcessorComponent@", (), (), DestroyOnRemoval(),     \
          ReplicatedWithoutFields())                                                               \
    ENTRY(World, CompoundBagComponent, 10004, "CompoundBagComponent@", (), (), DestroyOnRemoval(), \
          ReplicatedWithoutFields())                                                               \
    ENTRY(World, CompoundVenterComponent, 10011, "CompoundVenterComponent@", (), (),               \
          DestroyOnRemoval(), ReplicatedWithoutFields())                                           \
    ENTRY(World, EngulfableComponent, 10012, "EngulfableComponent@", (), (), DestroyOnRemoval(),   \
          ReplicatedWithoutFields())                                                               \
    ENTRY(World, SpeciesComponent, 10005, "SpeciesComponent@", (const std::string& name), (name),  \
          DestroyOnRemoval(), NotReplicated())                                                     \
    ENTRY(World, MembraneComponent, 10001, "MembraneComponent@", (MEMBRANE_TYPE type), (type),     \
          ReleaseOnRemoval(&CameraLayer), ReplicatedWithFields<MembraneRecord>())                  \
    ENTRY(World, SpawnedComponent, 10007, "SpawnedComponent@", (double newspawnradius),            \
          (newspawnradius), DestroyOnRemoval(), NotReplicated())                                   \
    ENTRY(World, CompoundAbsorberComponent, 10008, "CompoundAbsorberComponent@", (), (),           \
          DestroyOnRemoval(), ReplicatedWithoutFields())                                           \
    ENTRY(World, AgentProperties, 10010, "AgentProperties@", (), (), DestroyOnRemoval(),           \
          ReplicatedWithoutFields())                                                               \
    ENTRY(World, DamageOnTouchComponent, 10014, "DamageOnTouchComponent@", (), (),                 \
          DestroyOnRemoval(), ReplicatedWithoutFields())
