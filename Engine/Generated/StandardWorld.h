#pragma once
// The engine's world with the nine standard component types
#include "Entities/Components.h"
#include "Entities/GameWorld.h"
#include "Entities/GeneratedWorld.h"
#include "Entities/StateHolder.h"
#include "Entities/Systems.h"
#include "Generated/StandardWorldComponents.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Korvanesh {

KORVANESH_WORLD_SCRIPT_TYPE_NAMES(KORVANESH_STANDARD_WORLD_COMPONENTS, StandardWorld)

//! A world of the nine standard component types (Position, RenderNode, Sendable, Received,
//! Model, Physics, BoxGeometry, Camera, Animated) and their systems. The game's worlds derive
//! from it in the same pattern (see "Entities/GeneratedWorld.h"): they add their own pools and
//! systems and run this class's part of every operation they override.
//!
//! A tick takes the components added and removed since the last into the systems' caches, then
//! runs the script systems, marks Sendables of moved entities, captures Position states for
//! interpolation, applies changed models and sends the marked Sendables. A frame draws entities
//! at their interpolated positions and applies render node and animation changes.
//!
//! Not copyable; owned through a std::shared_ptr made for the concrete class, since the
//! destructor is not virtual.
class StandardWorld : public GameWorld {
public:
    //! The world type of the engine's built-in creation
    static constexpr int WORLD_TYPE = 1024;

    //! A world of type 1024
    //! \param worldId the world's id; a negative value takes a new one
    StandardWorld(const std::shared_ptr<PhysicsMaterialManager>& materials, int worldId);
    //! For derived worlds, which pass their own type
    StandardWorld(int worldType, const std::shared_ptr<PhysicsMaterialManager>& materials,
                  int worldId);

    KORVANESH_WORLD_DECLARE_COMPONENT_OPERATIONS(KORVANESH_STANDARD_WORLD_COMPONENTS, StandardWorld)

    RenderingPositionSystem& GetRenderingPositionSystem() { return RenderingPositionSystemData; }
    RenderNodePropertiesSystem& GetRenderNodePropertiesSystem() {
        return RenderNodePropertiesSystemData;
    }
    AnimationTimeAdder& GetAnimationTimeAdder() { return AnimationTimeAdderData; }
    ReceivedSystem& GetReceivedSystem() { return ReceivedSystemData; }
    SendableMarkFromSystem<Position>& GetSendableMarkFromSystemPosition() {
        return SendableMarkFromSystemPositionData;
    }
    SendableSystem& GetSendableSystem() { return SendableSystemData; }
    PositionStateSystem& GetPositionStateSystem() { return PositionStateSystemData; }
    ModelPropertiesSystem& GetModelPropertiesSystem() { return ModelPropertiesSystemData; }
    StateHolder<PositionState>& GetStatesFor_Position() { return StatesPosition; }

    // ------------------------------------ //
    // GameWorld's operations

    using GameWorld::GetComponent;

    void DestroyAllIn(ObjectID id) override;
    std::tuple<void*, bool> GetComponent(ObjectID id, COMPONENT_TYPE type) override;
    std::tuple<void*, ComponentTypeInfo, bool> GetComponentWithType(ObjectID id,
                                                                    COMPONENT_TYPE type) override;
    std::tuple<void*, bool> GetStatesFor(COMPONENT_TYPE type) override;
    bool GetRemovedFor(COMPONENT_TYPE type,
                       std::vector<std::tuple<void*, ObjectID>>& result) override;
    bool GetAddedFor(COMPONENT_TYPE type,
                     std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>>& result) override;
    //! Appends a state of the entity's Position, when it has one
    void CaptureEntityState(ObjectID id, EntityState& state) const override;
    //! Writes the records of Position, RenderNode, Physics, BoxGeometry, Camera and Animated
    uint32_t CaptureEntityStaticState(ObjectID id, sf::Packet& packet) const override;
    void RunFrameRenderSystems(int tick, int timeInTick) override;

protected:
    void _RunTickSystems() override;

public:
    //! Removals first, then additions, so that a component removed and made again in one tick
    //! ends up in the caches
    void HandleAddedAndDeleted() override;
    void ClearAddedAndRemoved() override;

protected:
    void _ResetSystems() override;
    //! Every component goes, and every captured state
    void _ResetOrReleaseComponents() override;
    void _DoSystemsInit() override;
    void _DoSystemsRelease() override;
    void _CreateSendableComponentForEntity(ObjectID id) override;
    void _CreateReceivedComponentForEntity(ObjectID id) override;
    void _CreateComponentsFromCreationMessage(ObjectID id, sf::Packet& data, int entriesLeft,
                                              int decodedType) override;
    void _CreateStatesFromUpdateMessage(ObjectID id, int32_t tickNumber, sf::Packet& data,
                                        int32_t referenceTick, int decodedType) override;
    void _ApplyLocalControlUpdateMessage(ObjectID id, int32_t tickNumber, sf::Packet& data,
                                         int32_t referenceTick, int decodedType) override;

    KORVANESH_WORLD_COMPONENT_POOLS(KORVANESH_STANDARD_WORLD_COMPONENTS, StandardWorld)

    //! The last captured or received Position states of each entity
    StateHolder<PositionState> StatesPosition;

    RenderingPositionSystem RenderingPositionSystemData;
    RenderNodePropertiesSystem RenderNodePropertiesSystemData;
    AnimationTimeAdder AnimationTimeAdderData;
    ReceivedSystem ReceivedSystemData;
    SendableMarkFromSystem<Position> SendableMarkFromSystemPositionData;
    SendableSystem SendableSystemData;
    PositionStateSystem PositionStateSystemData;
    ModelPropertiesSystem ModelPropertiesSystemData;
};

} // namespace Korvanesh
