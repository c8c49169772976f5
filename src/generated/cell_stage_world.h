#pragma once
// The world of the microbe stage
#include "generated/cell_stage_world_components.h"
#include "generated/game_component_script_types.h"
#include "generated/game_world_pattern.h"
#include "generated/node_cache.h"
#include "microbe_stage/microbe_camera_system.h"
#include "microbe_stage/player_hover_info.h"
#include "microbe_stage/player_microbe_control.h"
#include "microbe_stage/spawn_system.h"

#include "Generated/StandardWorld.h"

#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

namespace zovira {

//! The world of the microbe stage, world type 1: the engine's standard world with a pool for each
//! game component type, in the pattern of "generated/game_world_pattern.h". The engine treats the
//! game components as its own: it finds them by type number, reports added and removed ones to
//! script systems, destroys them with their entity, clears them with the world, and sends and
//! receives them in entity replication, whose creation records of game components come before
//! the engine's.
//!
//! The microbe-stage systems are members after the pools, in their fixed order; each brings its
//! node caches, its tick step and its start and release calls (see Systems below).
//!
//! Main thread only; takes no lock. RemoveComponent_X must not be called from a tick step: a
//! system's node cache would keep the destroyed component until the next tick.
//!
//! Not copyable; owned through a std::shared_ptr made for this class, since GameWorld's
//! destructor is not virtual.
class CellStageWorld : public Korvanesh::StandardWorld {
public:
    static constexpr int WORLD_TYPE = 1;

    //! A world of type 1
    //! \param worldId the world's id; a negative value takes a new one
    CellStageWorld(const std::shared_ptr<Korvanesh::PhysicsMaterialManager>& physicsMaterials,
                   int worldId);
    CellStageWorld(int worldType,
                   const std::shared_ptr<Korvanesh::PhysicsMaterialManager>& physicsMaterials,
                   int worldId);
    //! Virtual for the classes that extend this one, which are owned the same way
    virtual ~CellStageWorld() = default;

    KORVANESH_WORLD_DECLARE_COMPONENT_OPERATIONS(ZOVIRA_CELL_STAGE_WORLD_COMPONENTS, CellStageWorld)

    ProcessSystem& GetProcessSystem() { return ProcessSystemData; }

    // ------------------------------------ //
    // GameWorld's operations

    ZOVIRA_WORLD_DECLARE_POOL_OPERATIONS()

    //! The creation records of the game components, in pool order, then the engine's
    uint32_t CaptureEntityStaticState(ObjectID id, sf::Packet& packet) const override;

    // ------------------------------------ //
    // Systems that others reach

    SpawnSystem& GetSpawnSystem() { return _SpawnSystem; }
    MicrobeCameraSystem& GetMicrobeCameraSystem() { return _MicrobeCameraSystem; }
    CompoundCloudSystem& GetCompoundCloudSystem() { return _CompoundCloudSystem; }
    FluidSystem& GetFluidSystem() { return _FluidSystem; }

    //! StandardWorld's systems, then the node caches of the game systems
    void HandleAddedAndDeleted() override;

protected:
    //! StandardWorld's tick systems, then the microbe-stage systems in their fixed order
    void _RunTickSystems() override;
    //! StandardWorld's part, then empties the game systems' node caches
    void _ResetSystems() override;
    //! StandardWorld's part, then the compound clouds'
    void _DoSystemsInit() override;
    //! StandardWorld's part, then forgets the spawn types and releases the compound clouds
    void _DoSystemsRelease() override;

    //! Creates the game components of the records before the first engine record, then hands the
    //! rest to StandardWorld
    void _CreateComponentsFromCreationMessage(ObjectID id, sf::Packet& data, int entriesLeft,
                                              int decodedType) override;
    //! No game component has states: reads the pending type number for StandardWorld
    void _CreateStatesFromUpdateMessage(ObjectID id, int32_t tickNumber, sf::Packet& data,
                                        int32_t referenceTick, int decodedType) override;
    void _ApplyLocalControlUpdateMessage(ObjectID id, int32_t tickNumber, sf::Packet& data,
                                         int32_t referenceTick, int decodedType) override;

    KORVANESH_WORLD_COMPONENT_POOLS(ZOVIRA_CELL_STAGE_WORLD_COMPONENTS, CellStageWorld)

    // The systems in their fixed order, after the pools that their node caches read
    MembraneSystem MembraneSystemData;
    MembraneSystem::Nodes MembraneNodes{ComponentMembraneComponent, ComponentRenderNode};
    FluidSystem _FluidSystem{ComponentFluidEffectComponent, ComponentPhysics};
    SpawnSystem _SpawnSystem;
    SpawnSystem::Nodes _SpawnNodes{ComponentSpawnedComponent, ComponentPosition};
    CompoundCloudSystem _CompoundCloudSystem;
    AgentCloudSystem _AgentCloudSystem{ComponentPosition, ComponentAgentCloudComponent,
                                       ComponentRenderNode};
    CompoundAbsorberSystem CompoundAbsorberSystemData;
    CompoundAbsorberSystem::Nodes AbsorberNodes{
        ComponentMembraneComponent, ComponentCompoundAbsorberComponent, ComponentPosition};
    MicrobeCameraSystem _MicrobeCameraSystem;
    PlayerMicrobeControlSystem _PlayerMicrobeControlSystem;
    PlayerHoverInfoSystem _PlayerHoverInfoSystem;
    NodeCache<MembraneComponent, Korvanesh::Position> HoverCells{ComponentMembraneComponent,
                                                                 ComponentPosition};
    ProcessSystem ProcessSystemData;
    ProcessSystem::Nodes ProcessNodes{ComponentCompoundBagComponent, ComponentProcessorComponent};
    CompoundVenterSystem CompoundVenterSystemData;
    CompoundVenterSystem::Nodes VenterNodes{ComponentCompoundBagComponent,
                                            ComponentCompoundVenterComponent, ComponentPosition};
    TimedLifeSystem _TimedLifeSystem;
};

} // namespace zovira

template <>
struct Korvanesh::ScriptTypeName<zovira::CellStageWorld*> {
    static constexpr const char* Value = "CellStageWorld@";
};
