/*
 * Names the cell stage world's component types once as a list macro, from which lookups,
 * replication and script bindings are generated. The macro passed as ENTRY picks the arguments it
 * needs from each entry, and those it drops are never compiled, so ScriptCreator can be named here
 * without including its header. AgentCloudFields serves the AgentCloudComponent entry: the sending
 * world calls Write through ReplicatedWithFields, and the receiving one calls Read and hands the
 * values to Create_AgentCloudComponent. An entry's number must equal its class's TYPE, because
 * TYPE is what the sender writes and the number is the case label that the receiver matches.
 */
#pragma once
// The game component types of CellStageWorld, in pool order; the entry form is described in
// "generated/game_world_pattern.h". Every walk over all game pools follows this order: entity
// destruction, clearing, and the creation records of entity replication.
#include "generated/game_world_pattern.h"
#include "microbe_stage/agent_cloud_system.h"
#include "microbe_stage/agent_components.h"
#include "microbe_stage/compound_absorber_system.h"
#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/compound_venter_system.h"
#include "microbe_stage/fluid_system.h"
#include "microbe_stage/lineage_component.h"
#include "microbe_stage/membrane_system.h"
#include "microbe_stage/process_system.h"
#include "microbe_stage/spawn_system.h"
#include "microbe_stage/timed_life_system.h"

#include <cstdint>
#include <string>

namespace zovira {

//! An agent cloud's record: its compound, then red, green and blue (not its alpha)
struct AgentCloudFields {
    using Values = std::tuple<CompoundId, float, float, float>;

    // ReplicatedWithFields::Write calls this after it has found the cloud in its pool and written
    // the type number, so only the fields belong here. A packet stores neither names nor types for
    // its values: the order and the width of each field must stay the same as in Read and Values,
    // or the receiver takes the bytes of one field for another. A new field therefore has to be
    // added to Values, Write, Read and the creation parameters of the AgentCloudComponent entry
    // together.
    static void Write(const AgentCloudComponent& cloud, sf::Packet& packet) {
        packet << cloud.compoundId << cloud.colour.X << cloud.colour.Y << cloud.colour.Z;
    }
    //! \returns false when the packet ended before the last field
    static bool Read(sf::Packet& packet, Values& values) {
        // The names are references into the caller's tuple, so the extraction below fills the
        // caller's values directly; without the ampersand it would fill a copy and the cloud would
        // be created from the tuple's initial zeros. The tuple's order is also the argument order:
        // std::apply spreads it after the entity id, so values of (7, 0.5, 0.25, 1) lead to
        // Create_AgentCloudComponent(id, 7, 0.5, 0.25, 1). Swapping two of the floats would still
        // compile and would only show as a wrong colour.
        auto& [compound, red, green, blue] = values;
        // A packet turns invalid at the first extraction that runs past its end, and later
        // extractions then do nothing, so one test after the whole chain covers all four fields.
        // If the data ends after green, for example, compound, red and green are filled, blue
        // keeps its zero and the result is false. ReplicatedWithFields::Read then returns
        // EndedTooSoon without using the partly filled values, so no cloud is made. The cast is
        // needed because the packet's conversion to bool is explicit.
        return static_cast<bool>(packet >> compound >> red >> green >> blue);
    }
};

} // namespace zovira

// The component types with their numbers, in this order:
// FluidEffectComponent 10013, ProcessorComponent 10003, CompoundBagComponent 10004,
// CompoundVenterComponent 10011, EngulfableComponent 10012, SpeciesComponent 10005,
// MembraneComponent 10001, CompoundCloudComponent 10002, AgentCloudComponent 10006,
// SpawnedComponent 10007, CompoundAbsorberComponent 10008, TimedLifeComponent 10009,
// AgentProperties 10010, DamageOnTouchComponent 10014.
#define ZOVIRA_CELL_STAGE_WORLD_COMPONENTS(ENTRY, World)                                           \
    ENTRY(World, FluidEffectComponent, 10013, "FluidEffectComponent@", (), (), DestroyOnRemoval(), \
          ReplicatedWithoutFields(),                                                               \
          ScriptCreator("FluidEffectComponent@ Create_FluidEffectComponent(ObjectID id)"))         \
    ENTRY(World, ProcessorComponent, 10003, "ProcessorComponent@", (), (), DestroyOnRemoval(),     \
          ReplicatedWithoutFields(),                                                               \
          ScriptCreator("ProcessorComponent@ Create_ProcessorComponent(ObjectID id)"))             \
    ENTRY(World, CompoundBagComponent, 10004, "CompoundBagComponent@", (), (), DestroyOnRemoval(), \
          ReplicatedWithoutFields(),                                                               \
          ScriptCreator("CompoundBagComponent@ Create_CompoundBagComponent(ObjectID id)"))         \
    ENTRY(World, CompoundVenterComponent, 10011, "CompoundVenterComponent@", (), (),               \
          DestroyOnRemoval(), ReplicatedWithoutFields(),                                           \
          ScriptCreator("CompoundVenterComponent@ Create_CompoundVenterComponent(ObjectID id)"))   \
    ENTRY(World, EngulfableComponent, 10012, "EngulfableComponent@", (), (), DestroyOnRemoval(),   \
          ReplicatedWithoutFields(),                                                               \
          ScriptCreator("EngulfableComponent@ Create_EngulfableComponent(ObjectID id)"))           \
    ENTRY(World, SpeciesComponent, 10005, "SpeciesComponent@", (const std::string& name), (name),  \
          DestroyOnRemoval(), NotReplicated(),                                                     \
          ScriptCreator("SpeciesComponent@ Create_SpeciesComponent(ObjectID id, "                  \
                        "const string &in name)"))                                                 \
    ENTRY(World, MembraneComponent, 10001, "MembraneComponent@", (MEMBRANE_TYPE type), (type),     \
          ReleaseOnRemoval(&CameraLayer), ReplicatedWithFields<MembraneRecord>(),                  \
          ScriptCreator("MembraneComponent@ Create_MembraneComponent(ObjectID id, "                \
                        "MEMBRANE_TYPE type)"))                                                    \
    ENTRY(World, CompoundCloudComponent, 10002, "CompoundCloudComponent@",                         \
          (CompoundCloudSystem & owner, const Compound* first, const Compound* second,             \
           const Compound* third, const Compound* fourth),                                         \
          (owner, first, second, third, fourth), ReleaseOnRemoval(&CameraLayer), NotReplicated(),  \
          NoScriptCreator())                                                                       \
    ENTRY(World, AgentCloudComponent, 10006, "AgentCloudComponent@",                               \
          (CompoundId compoundid, float red, float green, float blue),                             \
          (compoundid, red, green, blue), DestroyOnRemoval(),                                      \
          ReplicatedWithFields<AgentCloudFields>(),                                                \
          ScriptCreator("AgentCloudComponent@ Create_AgentCloudComponent(ObjectID id, "            \
                        "CompoundId compoundid, float red, float green, float blue)"))             \
    ENTRY(World, SpawnedComponent, 10007, "SpawnedComponent@", (double newspawnradius),            \
          (newspawnradius), DestroyOnRemoval(), NotReplicated(),                                   \
          ScriptCreator("SpawnedComponent@ Create_SpawnedComponent(ObjectID id, "                  \
                        "double newspawnradius)"))                                                 \
    ENTRY(World, CompoundAbsorberComponent, 10008, "CompoundAbsorberComponent@", (), (),           \
          DestroyOnRemoval(), ReplicatedWithoutFields(),                                           \
          ScriptCreator("CompoundAbsorberComponent@ "                                              \
                        "Create_CompoundAbsorberComponent(ObjectID id)"))                          \
    ENTRY(World, TimedLifeComponent, 10009, "TimedLifeComponent@", (int32_t timetolive),           \
          (timetolive), DestroyOnRemoval(), NotReplicated(),                                       \
          ScriptCreator("TimedLifeComponent@ Create_TimedLifeComponent(ObjectID id, "              \
                        "int timetolive)"))                                                        \
    ENTRY(World, AgentProperties, 10010, "AgentProperties@", (), (), DestroyOnRemoval(),           \
          ReplicatedWithoutFields(),                                                               \
          ScriptCreator("AgentProperties@ Create_AgentProperties(ObjectID id)"))                   \
    ENTRY(World, DamageOnTouchComponent, 10014, "DamageOnTouchComponent@", (), (),                 \
          DestroyOnRemoval(), ReplicatedWithoutFields(),                                           \
          ScriptCreator("DamageOnTouchComponent@ Create_DamageOnTouchComponent(ObjectID id)"))
