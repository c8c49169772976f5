// A world's replication: the players it is sent to, the entity messages it takes, and local
// control of entities
#include "Common/Logger.h"
#include "Entities/Components.h"
#include "Entities/GameWorld.h"

#include <algorithm>
#include <string>

namespace Korvanesh {

// Adds a player to the receivers and tells its connection to start on this world. Receivers are
// matched by pointer, so a repeated call for the same object returns early and sends no second
// start message.
void GameWorld::SetPlayerReceiveWorld(std::shared_ptr<WorldReceiver> player) {
    if (std::find(ReceivingPlayers.begin(), ReceivingPlayers.end(), player) !=
        ReceivingPlayers.end())
        return;

    Logger::Log().Info("GameWorld: player(\"" + player->GetNickname() +
                       "\") is now receiving world");
    // The player is listed before the connection check, so one that has closed already stays in
    // the list until _RemoveClosedPlayers runs; SendToAllPlayers passes over it meanwhile.
    ReceivingPlayers.push_back(player);

    if (player->IsConnectionClosed()) {
        Logger::Log().Error(
            "GameWorld: requested to sync with a player who has closed their connection");
        return;
    }

    player->GetWorldConnection()->SendWorldMessage(StartWorldReceiveData{ID, WorldType, ""});

    Logger::Log().Info("Starting to send " + std::to_string(Entities.size()) + " to player");
}

// Says yes whatever the position and connection, so it holds no entity back.
bool GameWorld::ShouldPlayerReceiveEntity(Position&, WorldConnection&) {
    return true;
}

// Compares the address of the connection object, not its state: a player whose connection has
// closed still counts until _RemoveClosedPlayers drops them.
bool GameWorld::IsConnectionInWorld(WorldConnection& connection) const {
    return std::any_of(ReceivingPlayers.begin(), ReceivingPlayers.end(), [&](const auto& player) {
        return player->GetWorldConnection().get() == &connection;
    });
}

// Closed connections are only skipped here; taking them off the list is left to
// _RemoveClosedPlayers.
void GameWorld::SendToAllPlayers(const WorldMessage& message) const {
    for (const auto& player : ReceivingPlayers) {
        if (!player->IsConnectionClosed())
            player->GetWorldConnection()->SendWorldMessage(message);
    }
}

void GameWorld::SendToAllPlayers(const std::shared_ptr<NetworkResponse>& response,
                                 RECEIVE_GUARANTEE guarantee) const {
    for (const auto& player : ReceivingPlayers) {
        if (!player->IsConnectionClosed())
            player->GetWorldConnection()->SendResponse(response, guarantee);
    }
}

// Goes to every open receiver, with no check whether that player was ever sent the entity.
void GameWorld::_ReportEntityDestruction(ObjectID id) {
    SendToAllPlayers(EntityDestructionData{ID, id});
}

void GameWorld::_RemoveClosedPlayers() {
    // The iterator steps forward only past a kept player. Erasing invalidates the iterator it is
    // given and returns the next one, so with closed players at positions 0 and 1 of three, both
    // are removed and neither is skipped.
    for (auto player = ReceivingPlayers.begin(); player != ReceivingPlayers.end();) {
        if (!(*player)->IsConnectionClosed()) {
            ++player;
            continue;
        }

        Logger::Log().Info(
            "GameWorld: a player has diconnected, removing. TODO: release Sendable memory");
        player = ReceivingPlayers.erase(player);
    }
}

// Creates an entity under the id given in the message, for a world that is not authoritative.
// Returns that id, or NULL_OBJECT when the message was refused or its data failed to load.
ObjectID GameWorld::HandleEntityPacket(EntityCreationData& message) {
    if (NetworkSettings.IsAuthoritative) {
        Logger::Log().Warning("GameWorld: authoritative world is ignoring ResponseEntityCreation");
        return NULL_OBJECT;
    }

    // The count comes from the packet, so it is bounded before it drives the loading; exactly 1000
    // still passes.
    if (message.ComponentCount > 1000) {
        Logger::Log().Error("GameWorld: HandleEntityPacket: entity has more than 1000 "
                            "components. Packet is likely corrupted / forged, ignoring");
        return NULL_OBJECT;
    }

    const ObjectID id = message.EntityId;
    // A second creation would meet the components of the first
    if (id == NULL_OBJECT || DoesEntityExist(id)) {
        Logger::Log().Warning("GameWorld: HandleEntityPacket: refusing creation of entity " +
                              std::to_string(id) + ", which is 0 or exists already");
        return NULL_OBJECT;
    }

    // The id is listed first, so the components are made for an entity the world already knows,
    // and a failure can undo both through DestroyEntity.
    Entities.push_back(id);

    // Covers the automatically created component as well as the sent ones, so an exception at
    // either step destroys the entity.
    try {
        if (NetworkSettings.AutoCreateNetworkComponents)
            _CreateReceivedComponentForEntity(id);

        _CreateComponentsFromCreationMessage(id, message.InitialComponentData,
                                             static_cast<int>(message.ComponentCount), -1);
    } catch (const Exception& error) {
        Logger::Log().Error(
            "GameWorld: HandleEntityPacket: trying to load packet data caused an exception: ");
        error.PrintToLog();
        Logger::Log().Info("GameWorld: destroying invalid received entity: " + std::to_string(id));
        DestroyEntity(id);
        return NULL_OBJECT;
    }

    return id;
}

// Applies new state to an entity, by different rules on the two sides. An authoritative world
// takes it only from the connection registered through SetLocalControl; another world takes it for
// entities it has and does not control itself.
void GameWorld::HandleEntityPacket(EntityUpdateData& message, WorldConnection& connection) {
    const ObjectID id = message.EntityId;

    if (NetworkSettings.IsAuthoritative) {
        const auto controller = ActiveLocalControl.find(id);
        if (controller == ActiveLocalControl.end()) {
            Logger::Log().Warning(
                "GameWorld: didn't find local control entity for ResponseEntityUpdate, entity: " +
                std::to_string(id));
            return;
        }
        // The map holds weak pointers: when the allowed connection is gone, lock gives null, which
        // equals no sender's address, so the update is refused.
        if (controller->second.lock().get() != &connection) {
            Logger::Log().Warning("GameWorld: wrong player sent local control message, entity: " +
                                  std::to_string(id));
            return;
        }

        _ApplyLocalControlUpdateMessage(id, message.TickNumber, message.UpdateData,
                                        message.ReferenceTick, -1);
        _OnLocalControlUpdatedEntity(id, message.TickNumber);
        return;
    }

    if (!DoesEntityExist(id)) {
        Logger::Log().Warning(
            "GameWorld: HandleEntityPacket: received update for non-existing entity, id: " +
            std::to_string(id) +
            " TODO: queue for later applying in case packets are out of order");
        return;
    }

    // This program is the source of that entity's states
    if (IsUnderOurLocalControl(id))
        return;

    // InvalidArgument ends here, while an unrelated exception goes on to the caller. Unlike a
    // failed creation, the entity is kept, and states made before the throw are not undone.
    try {
        _CreateStatesFromUpdateMessage(id, message.TickNumber, message.UpdateData,
                                       message.ReferenceTick, -1);
    } catch (const InvalidArgument& error) {
        Logger::Log().Error("GameWorld: HandleEntityPacket: trying to load update packet data "
                            "caused an exception: ");
        error.PrintToLog();
        Logger::Log().Info("GameWorld: note: entity may have partially updated states, id: " +
                           std::to_string(id));
    }
}

void GameWorld::HandleEntityPacket(EntityDestructionData& message) {
    if (NetworkSettings.IsAuthoritative) {
        Logger::Log().Warning(
            "GameWorld: authoritative world is ignoring ResponseEntityDestruction");
        return;
    }

    if (DoesEntityExist(message.EntityId)) {
        DestroyEntity(message.EntityId);
    } else {
        Logger::Log().Warning("GameWorld: HandleEntityPacket: received destruction message for "
                              "unknown entity, TODO: queue");
    }
}

// Keeps OurActiveLocalControl in step with the control messages received. IsUnderOurLocalControl
// reads that list, and the update handler uses it to ignore incoming states for those entities.
void GameWorld::HandleEntityPacket(EntityLocalControlStatusData& message) {
    const ObjectID id = message.EntityId;
    const auto ours = std::find(OurActiveLocalControl.begin(), OurActiveLocalControl.end(), id);

    if (!message.Enabled) {
        if (ours == OurActiveLocalControl.end()) {
            Logger::Log().Warning("GameWorld: received disable local control message for entity "
                                  "that wasn't controlled by us");
        } else {
            OurActiveLocalControl.erase(ours);
        }
        return;
    }

    // A repeated enable adds no second entry, so one disable, which erases a single entry, is
    // enough to end the control.
    if (ours != OurActiveLocalControl.end())
        return;

    // The id is listed before the Sendable is attempted and stays when that fails: control does
    // not depend on the component.
    OurActiveLocalControl.push_back(id);

    if (!NetworkSettings.AutoCreateNetworkComponents)
        return;

    try {
        _CreateSendableComponentForEntity(id);
        Logger::Log().Info("GameWorld: created Sendable for locally controlled entity: " +
                           std::to_string(id));
    } catch (const Exception&) {
        // Such as a Sendable kept from an earlier time under our control
        Logger::Log().Warning(
            "GameWorld: couldn't create Sendable for now locally controlled entity:" +
            std::to_string(id));
    }
}

// Grants or withdraws a connection's right to update an entity, then tells the connection passed
// in. Granting to another connection replaces the earlier one, which gets no message from this
// call.
void GameWorld::SetLocalControl(ObjectID id, bool enabled,
                                const std::shared_ptr<WorldConnection>& allowedConnection) {
    if (enabled) {
        // Stored weakly, so the grant does not keep the connection alive. A null connection makes
        // an entry that matches no sender, and no message goes out.
        ActiveLocalControl[id] = allowedConnection;
    } else if (ActiveLocalControl.erase(id) == 0) {
        Logger::Log().Error(
            "GameWorld: SetLocalControl: disable called on entity that wasn't being controlled");
    }

    if (allowedConnection) {
        allowedConnection->SendWorldMessage(EntityLocalControlStatusData{ID, id, enabled});
    }
}

bool GameWorld::IsUnderOurLocalControl(ObjectID id) const {
    return std::find(OurActiveLocalControl.begin(), OurActiveLocalControl.end(), id) !=
           OurActiveLocalControl.end();
}

void GameWorld::SetServerForLocalControl(const std::shared_ptr<WorldConnection>& connection) {
    ServerForLocalControl = connection;
}

} // namespace Korvanesh
