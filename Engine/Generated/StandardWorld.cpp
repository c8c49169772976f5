/*
 * Extends GameWorld with a fixed set of component types, the systems that run over them and their
 * form in network packets. Lookups and decoders handle the type numbers known here and pass the
 * others to GameWorld. Newly added and removed components reach the node-based systems through
 * HandleAddedAndDeleted, which has to run before ClearAddedAndRemoved empties those lists.
 * CaptureEntityStaticState and _CreateComponentsFromCreationMessage are two sides of one format,
 * so a change to the fields or their order in one needs the same change in the other.
 */
#include "Generated/StandardWorld.h"

#include "Common/Logger.h"
#include "Common/SFMLPackets.h"

#include "bsf/Error.h"

#include <SFML/Network/Packet.hpp>

namespace Korvanesh {

// The constructor below takes the type number as a parameter, so that a derived world can pass its
// own.
StandardWorld::StandardWorld(const std::shared_ptr<PhysicsMaterialManager>& materials, int worldId)
    : StandardWorld(WORLD_TYPE, materials, worldId) {}

StandardWorld::StandardWorld(int worldType,
                             const std::shared_ptr<PhysicsMaterialManager>& materials, int worldId)
    : GameWorld(worldType, materials, worldId) {}

KORVANESH_WORLD_DEFINE_COMPONENT_OPERATIONS(KORVANESH_STANDARD_WORLD_COMPONENTS, StandardWorld)

// ------------------------------------ //
// Lookups by type number

std::tuple<void*, bool> StandardWorld::GetComponent(ObjectID id, COMPONENT_TYPE type) {
    // The macro supplies the cases for the listed types. A number without a case goes on to
    // GameWorld, and the other lookups by type chain in the same way.
    switch (static_cast<uint16_t>(type)) {
        KORVANESH_WORLD_GET_COMPONENT_CASES(KORVANESH_STANDARD_WORLD_COMPONENTS, StandardWorld)
    default:
        return GameWorld::GetComponent(id, type);
    }
}

std::tuple<void*, ComponentTypeInfo, bool>
StandardWorld::GetComponentWithType(ObjectID id, COMPONENT_TYPE type) {
    switch (static_cast<uint16_t>(type)) {
        KORVANESH_WORLD_GET_WITH_TYPE_CASES(KORVANESH_STANDARD_WORLD_COMPONENTS, StandardWorld)
    default:
        return GameWorld::GetComponentWithType(id, type);
    }
}

std::tuple<void*, bool> StandardWorld::GetStatesFor(COMPONENT_TYPE type) {
    // The address goes out untyped, so the caller must cast it back to the state holder that
    // belongs to the type it asked for.
    if (type == Position::TYPE)
        return {&StatesPosition, true};
    return GameWorld::GetStatesFor(type);
}

bool StandardWorld::GetRemovedFor(COMPONENT_TYPE type,
                                  std::vector<std::tuple<void*, ObjectID>>& result) {
    switch (static_cast<uint16_t>(type)) {
        KORVANESH_WORLD_GET_REMOVED_CASES(KORVANESH_STANDARD_WORLD_COMPONENTS, StandardWorld)
    default:
        return GameWorld::GetRemovedFor(type, result);
    }
}

bool StandardWorld::GetAddedFor(
    COMPONENT_TYPE type, std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>>& result) {
    switch (static_cast<uint16_t>(type)) {
        KORVANESH_WORLD_GET_ADDED_CASES(KORVANESH_STANDARD_WORLD_COMPONENTS, StandardWorld)
    default:
        return GameWorld::GetAddedFor(type, result);
    }
}

// ------------------------------------ //
// Operations over every type

void StandardWorld::DestroyAllIn(ObjectID id) {
    GameWorld::DestroyAllIn(id);
    KORVANESH_WORLD_REMOVE_ALL_OF_ENTITY(KORVANESH_STANDARD_WORLD_COMPONENTS, StandardWorld)
}

void StandardWorld::ClearAddedAndRemoved() {
    GameWorld::ClearAddedAndRemoved();
    KORVANESH_WORLD_CLEAR_ADDED_AND_REMOVED(KORVANESH_STANDARD_WORLD_COMPONENTS, StandardWorld)
}

void StandardWorld::_ResetOrReleaseComponents() {
    GameWorld::_ResetOrReleaseComponents();
    KORVANESH_WORLD_REMOVE_EVERY_COMPONENT(KORVANESH_STANDARD_WORLD_COMPONENTS, StandardWorld)
}

// ------------------------------------ //
// Systems

void StandardWorld::HandleAddedAndDeleted() {
    GameWorld::HandleAddedAndDeleted();

    // Removals before additions: the other order would drop the node that an addition in the
    // same tick made for a component created again
    const auto& positionsRemoved = ComponentPosition.GetRemoved();
    // A node pairs two components of one entity, so losing either one ends it. An entity that
    // loses only its Position leaves the render node list empty, yet the call is still made
    // because positionsRemoved is not. The Sendable pair below works alike.
    if (!ComponentRenderNode.GetRemoved().empty() || !positionsRemoved.empty())
        RenderingPositionSystemData.RemoveNodes(ComponentRenderNode.GetRemoved(), positionsRemoved);
    if (!ComponentSendable.GetRemoved().empty() || !positionsRemoved.empty()) {
        SendableMarkFromSystemPositionData.RemoveNodes(ComponentSendable.GetRemoved(),
                                                       positionsRemoved);
    }

    const auto& positionsAdded = ComponentPosition.GetAdded();
    if (!ComponentRenderNode.GetAdded().empty() || !positionsAdded.empty()) {
        // The full component stores go along with the added lists because the other half of a pair
        // may date from an earlier tick. A Position added now to an entity with an old RenderNode
        // is in positionsAdded, but its partner can only be found in the store.
        RenderingPositionSystemData.AddNodes(ComponentRenderNode.GetAdded(), positionsAdded,
                                             ComponentRenderNode, ComponentPosition);
    }
    if (!ComponentSendable.GetAdded().empty() || !positionsAdded.empty()) {
        SendableMarkFromSystemPositionData.AddNodes(ComponentSendable.GetAdded(), positionsAdded,
                                                    ComponentSendable, ComponentPosition);
    }
}

void StandardWorld::_RunTickSystems() {
    GameWorld::_RunTickSystems();

    // Runs ahead of SendableSystemData, so that what it does to the Sendable components is seen in
    // the same tick.
    SendableMarkFromSystemPositionData.Run();

    // Without interpolation this step adds no position states to StatesPosition, the history from
    // which RunFrameRenderSystems draws.
    if (NetworkSettings.DoInterpolation) {
        PositionStateSystemData.Run(ComponentPosition.GetIndex(), StatesPosition, TickNumber,
                                    NetworkSettings.IsAuthoritative, OurActiveLocalControl);
    }

    ModelPropertiesSystemData.Run(*this, ComponentModel.GetIndex());
    SendableSystemData.Run(*this, ComponentSendable.GetIndex());
}

void StandardWorld::RunFrameRenderSystems(int tick, int timeInTick) {
    GameWorld::RunFrameRenderSystems(tick, timeInTick);

    // A world without graphics still runs the base's frame systems, but none of those below.
    if (!GraphicalMode)
        return;

    // Drawn at the present moment, whatever frame time was passed in
    const auto [nowTick, nowTime] = GetTickAndTime();

    // Positions and animations get the same tick and time, so that both show one moment. The
    // parameters of this method reach only the base.
    RenderingPositionSystemData.Run(StatesPosition, nowTick, nowTime);
    RenderNodePropertiesSystemData.Run(ComponentRenderNode.GetIndex());
    AnimationTimeAdderData.Run(*this, ComponentAnimated.GetIndex(), nowTick, nowTime);
}

// These two systems keep nodes between ticks and would hold on to those of the world before the
// reset. The other systems are handed the component index at each run, so they have no nodes to
// clear here.
void StandardWorld::_ResetSystems() {
    GameWorld::_ResetSystems();
    RenderingPositionSystemData.Clear();
    SendableMarkFromSystemPositionData.Clear();
}

void StandardWorld::_DoSystemsInit() {
    GameWorld::_DoSystemsInit();
}

void StandardWorld::_DoSystemsRelease() {
    GameWorld::_DoSystemsRelease();
}

void StandardWorld::_CreateSendableComponentForEntity(ObjectID id) {
    Create_Sendable(id);
}

void StandardWorld::_CreateReceivedComponentForEntity(ObjectID id) {
    Create_Received(id);
}

// ------------------------------------ //
// Replication records

void StandardWorld::CaptureEntityState(ObjectID id, EntityState& state) const {
    // Position is the one type here that adds a state, stamped with the current tick. An entity
    // without it gets only what the base adds.
    if (const Position* position = ComponentPosition.Find(id))
        state.ComponentStates.push_back(std::make_unique<PositionState>(TickNumber, *position));

    GameWorld::CaptureEntityState(id, state);
}

// Writes an entry for each component found: its type number as 16 bits, then its parameters, if it
// has some. An entity with a Position and a Camera gives the Position number, position,
// orientation, the Camera number, FOV and SoundPerceiver, and a count of 2 plus the base's
// entries.
uint32_t StandardWorld::CaptureEntityStaticState(ObjectID id, sf::Packet& packet) const {
    uint32_t count = 0;
    // Counting where the number is written keeps the count equal to the entries. The packet is
    // returned so that the parameters can follow in the same expression.
    const auto writeType = [&](COMPONENT_TYPE type) -> sf::Packet& {
        ++count;
        return packet << static_cast<uint16_t>(type);
    };

    // Must stay ahead of Physics, because the receiver needs the entity's Position to exist when
    // it creates the Physics.
    if (const Position* position = ComponentPosition.Find(id))
        writeType(Position::TYPE) << position->_Position << position->_Orientation;
    if (ComponentRenderNode.Find(id))
        writeType(RenderNode::TYPE);
    if (ComponentPhysics.Find(id))
        writeType(Physics::TYPE);
    if (const BoxGeometry* box = ComponentBoxGeometry.Find(id))
        writeType(BoxGeometry::TYPE) << box->Size << box->Material;
    if (const Camera* camera = ComponentCamera.Find(id))
        writeType(Camera::TYPE) << camera->FOV << camera->SoundPerceiver;
    if (ComponentAnimated.Find(id))
        writeType(Animated::TYPE);

    // The base's entries must come last: on the first type it does not know, the receiver gives
    // the whole rest of the packet to the base and does not come back.
    return count + GameWorld::CaptureEntityStaticState(id, packet);
}

// A decodedType other than -1 is a type number already taken from the packet, whose parameters
// come next; -1 makes ReadComponentType fetch one. It is reset after each entry, so only the first
// can be handed in.
void StandardWorld::_CreateComponentsFromCreationMessage(ObjectID id, sf::Packet& data,
                                                         int entriesLeft, int decodedType) {
    const auto endedTooSoon = [] {
        Logger::Log().Error(
            "GameWorld: entity decode: packet data ended too soon (no component parameters)");
    };

    for (; entriesLeft > 0; --entriesLeft, decodedType = -1) {
        if (!WorldComponents::ReadComponentType(data, decodedType)) {
            Logger::Log().Error("GameWorld: entity decode: packet data ended too soon");
            return;
        }

        switch (static_cast<COMPONENT_TYPE>(decodedType)) {
        case Position::TYPE: {
            Float3 position;
            Float4 orientation;
            // Parameters are read into locals first, so a packet that ends early creates no
            // half-filled component. Components from earlier entries stay, as decoding just stops.
            if (!(data >> position >> orientation))
                return endedTooSoon();
            Create_Position(id, position, orientation);
            break;
        }
        case RenderNode::TYPE:
            Create_RenderNode(id);
            break;
        case Physics::TYPE: {
            // Physics is built on the entity's Position, so that entry must have come earlier.
            // Unlike a short packet, which is logged and ends the decoding quietly, this throws to
            // the caller.
            Position* position = ComponentPosition.Find(id);
            if (!position) {
                Logger::Log().Error("GameWorld: entity decode: magic deserialize on type "
                                    "'Position' failed,canceling entity creation");
                throw InvalidArgument("can't find related required deserialize resources");
            }
            Create_Physics(id, *position);
            break;
        }
        case BoxGeometry::TYPE: {
            Float3 size;
            std::string material;
            if (!(data >> size >> material))
                return endedTooSoon();
            Create_BoxGeometry(id, size, material);
            break;
        }
        case Camera::TYPE: {
            // The types of these locals decide how many bytes are taken, so they must match the
            // Camera fields written by CaptureEntityStaticState.
            uint16_t fov = 0;
            bool soundPerceiver = false;
            if (!(data >> fov >> soundPerceiver))
                return endedTooSoon();
            Create_Camera(id, fov, soundPerceiver);
            break;
        }
        case Animated::TYPE:
            // A peer decides what is received, so the renderer's own error for a node without
            // a scene object becomes the engine's
            try {
                Create_Animated(id);
            } catch (const bs::InternalErrorException& error) {
                throw InvalidArgument(
                    std::string("GameWorld: entity decode: can't create Animated: ") +
                    error.what());
            }
            break;
        default:
            // The entry whose number was just read is still counted in entriesLeft. With three
            // entries, Position, Camera and one for the base, the count goes from 3 to 1 and the
            // base is called with 1 and the number already read.
            GameWorld::_CreateComponentsFromCreationMessage(id, data, entriesLeft, decodedType);
            return;
        }
    }
}

void StandardWorld::_CreateStatesFromUpdateMessage(ObjectID id, int32_t tickNumber,
                                                   sf::Packet& data, int32_t referenceTick,
                                                   int decodedType) {
    for (;; decodedType = -1) {
        // Updates carry no entry count, so running out of type numbers is the normal end and is
        // not logged.
        if (!WorldComponents::ReadComponentType(data, decodedType))
            return;

        if (decodedType != static_cast<int>(Position::TYPE)) {
            // The base takes this entry and all that follow, so Position entries have to precede
            // the base's types.
            GameWorld::_CreateStatesFromUpdateMessage(id, tickNumber, data, referenceTick,
                                                      decodedType);
            return;
        }

        if (Position* position = ComponentPosition.Find(id)) {
            position->StateMarked = true;
        } else {
            Logger::Log().Error(
                "GameWorld: received states for not created Component, can't mark states as "
                "active. And the states may now be kept forever");
        }

        // Done even without a component: the entry's bytes must be consumed, or the next pass
        // would take state data for a type number.
        StatesPosition.DeserializeState(StatesPosition.GetOrCreateHistory(id), id, tickNumber, data,
                                        referenceTick);
    }
}

void StandardWorld::_ApplyLocalControlUpdateMessage(ObjectID id, int32_t tickNumber,
                                                    sf::Packet& data, int32_t referenceTick,
                                                    int decodedType) {
    for (;; decodedType = -1) {
        if (!WorldComponents::ReadComponentType(data, decodedType))
            return;

        if (decodedType != static_cast<int>(Position::TYPE)) {
            GameWorld::_ApplyLocalControlUpdateMessage(id, tickNumber, data, referenceTick,
                                                       decodedType);
            return;
        }

        if (Position* position = ComponentPosition.Find(id)) {
            // Unlike the update above, this also passes the component itself, so that the received
            // state is applied to it at once.
            StatesPosition.DeserializeAndApplyState(id, *position, tickNumber, data, referenceTick);
        } else {
            Logger::Log().Error("GameWorld: received local control states for not created , "
                                "Component, this is the client's fault");
            // A temporary, built only because its constructor reads the state from the packet.
            // That moves past the entry, and the loop finds the next type number.
            PositionState(nullptr, data);
        }
    }
}

} // namespace Korvanesh
