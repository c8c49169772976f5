#pragma once
// The world of the microbe stage
#include "generated/cell_stage_world_components.h"
#include "generated/game_component_script_types.h"
#include "generated/game_world_pattern.h"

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

    KORVANESH_WORLD_DECLARE_COMPONENT_OPERATIONS(ZOVIRA_CELL_STAGE_WORLD_COMPONENTS, CellStageWorld)

    // ------------------------------------ //
    // GameWorld's operations

    ZOVIRA_WORLD_DECLARE_POOL_OPERATIONS()

    //! The creation records of the game components, in pool order, then the engine's
    uint32_t CaptureEntityStaticState(ObjectID id, sf::Packet& packet) const override;

    //! The engine's node caches, then the game systems'
    void HandleAddedAndDeleted() override;

    // ------------------------------------ //
    // Systems

    CompoundCloudSystem& GetCompoundCloudSystem() { return _CompoundCloudSystem; }
    FluidSystem& GetFluidSystem() { return _FluidSystem; }

protected:
    //! The engine's tick systems, then the game's in their fixed order
    void _RunTickSystems() override;
    void _ResetSystems() override;
    //! The engine's systems, then the compound clouds'
    void _DoSystemsInit() override;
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

    FluidSystem _FluidSystem{ComponentFluidEffectComponent, ComponentPhysics};
    CompoundCloudSystem _CompoundCloudSystem;
    AgentCloudSystem _AgentCloudSystem{ComponentPosition, ComponentAgentCloudComponent,
                                       ComponentRenderNode};
    TimedLifeSystem _TimedLifeSystem;

    // ------------------------------------ //
    // Systems
    //
    // Each system joins with its own part of the simulation, as a member here in this order with
    // the node caches (generated/node_cache.h) of the types in parentheses:
    // MembraneSystem (MembraneComponent, RenderNode), FluidSystem (FluidEffectComponent,
    // Physics), SpawnSystem (SpawnedComponent, Position), CompoundCloudSystem,
    // AgentCloudSystem (Position, AgentCloudComponent, RenderNode), CompoundAbsorberSystem
    // ((AgentCloudComponent, Position) and (MembraneComponent, CompoundAbsorberComponent,
    // Position)), MicrobeCameraSystem, PlayerMicrobeControlSystem, PlayerHoverInfoSystem
    // (MembraneComponent, Position), ProcessSystem (CompoundBagComponent, ProcessorComponent),
    // CompoundVenterSystem (CompoundBagComponent, CompoundVenterComponent, Position),
    // TimedLifeSystem.
    //
    // Then the world's overrides take them in, each after StandardWorld's part:
    // - HandleAddedAndDeleted: UpdateNodeCaches over the caches in the members' order;
    // - _ResetSystems: Clear of each cache in the members' order;
    // - _RunTickSystems, each Run handed its caches: PlayerMicrobeControlSystem,
    //   AgentCloudSystem, CompoundAbsorberSystem (with the CompoundCloudComponent pool),
    //   ProcessSystem, CompoundVenterSystem, TimedLifeSystem (with the TimedLifeComponent pool),
    //   FluidSystem, SpawnSystem, CompoundCloudSystem, MembraneSystem, PlayerHoverInfoSystem,
    //   MicrobeCameraSystem;
    // - _DoSystemsInit: CompoundCloudSystem::Init;
    // - _DoSystemsRelease: SpawnSystem::Clear, then CompoundCloudSystem::Release.
};

} // namespace zovira
