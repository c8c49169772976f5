/*
 * Carries marked component changes to the scene and to the network, and captures position states
 * on the way. Each working system walks an index, skips entries whose mark is clear and handles
 * the rest. PositionStateSystem turns a changed Position into a held state and sets StateMarked,
 * which lets RenderingPositionSystem draw the entity between held states until the interpolation
 * clears it. SendableSystem captures an entity once and sends that capture to each connection it
 * has to reach, keeping a record per connection of what was confirmed.
 */
#include "Entities/Systems.h"

#include "Common/Logger.h"
#include "Common/Time.h"
#include "Entities/GameWorld.h"
#include "Entities/WorldConnection.h"

#include <SFML/Network/Packet.hpp>

#include "bsf/Renderable.h"

#include <algorithm>

namespace Korvanesh {

void RenderingPositionSystem::Run(StateHolder<PositionState>& states, int tick, int timeInTick) {
    for (const auto& [id, node] : GetIndex()) {
        Position& position = *node->First;
        // StateMarked, not Marked, decides here: the interpolation clears it once no later state
        // is held, and the entity then costs nothing per frame. The state returned by that last
        // call is still drawn below.
        if (!position.StateMarked)
            continue;

        RenderNode& renderNode = *node->Second;
        if (renderNode.Node.isDestroyed())
            continue;

        const auto [state, found] =
            GetInterpolatedPositionState(states, id, position, tick, timeInTick);
        // The conditional makes a temporary, which the const reference keeps alive to the end of
        // the loop body. Without held states the Position itself is shown.
        const PositionState& shown =
            found ? state : PositionState(position._Position, position._Orientation);
        renderNode.Node->setPosition(shown._Position);
        renderNode.Node->setRotation(shown._Orientation);
    }
}

void RenderNodePropertiesSystem::Run(const PoolIndex<RenderNode>& index) {
    for (const auto& [id, renderNode] : index) {
        if (!renderNode->Marked)
            continue;

        if (!renderNode->Node.isDestroyed()) {
            bs::SceneObject& object = *renderNode->Node.get();
            if (object.getActive() != !renderNode->Hidden)
                object.setActive(!renderNode->Hidden);
            object.setScale(renderNode->Scale);
        }
        // Cleared even when the scene object is gone, so a dead node is not looked at again each
        // frame.
        renderNode->Marked = false;
    }
}

void AnimationTimeAdder::Run(GameWorld&, const PoolIndex<Animated>& index, int tick,
                             int timeInTick) {
    // Summed in double and narrowed once, so the product cannot overflow int. With 50 ms ticks,
    // tick 41 and 25 ms give 2.05 + 0.025 = 2.075 seconds.
    Time = static_cast<float>(static_cast<double>(tick) * TICKSPEED / 1000.0 + timeInTick / 1000.0);
    for (const auto& [id, animated] : index) {
        if (animated->Animation.isDestroyed() || !animated->Marked)
            continue;

        animated->Marked = false;
        Logger::Log().Write("TODO: animation activation");
    }
}

void ReceivedSystem::Run(GameWorld&, const PoolIndex<Received>&) {}

namespace {

//! Whether entities still go to the connection: an open connection of a receiving player on an
//! authoritative world, the open server connection on a client world
bool IsStillServed(WorldConnection& connection, const GameWorld& world) {
    if (!connection.IsOpen())
        return false;
    if (world.GetNetworkSettings().IsAuthoritative)
        return world.IsConnectionInWorld(connection);
    // Compares addresses, so a connection that is no longer the world's current server fails, as
    // does any connection when there is no server.
    return world.GetServerForLocalControl().get() == &connection;
}

} // namespace

void SendableSystem::Run(GameWorld& world, const PoolIndex<Sendable>& index) {
    for (const auto& [id, sendable] : index) {
        if (!sendable->Marked)
            continue;

        HandleNode(id, *sendable, world);
        sendable->Marked = false;
    }
}

void SendableSystem::HandleNode(ObjectID id, Sendable& sendable, GameWorld& world) {
    // Shared because the same capture is handed to the record of every connection served below.
    const auto state = std::make_shared<EntityState>();
    world.CaptureEntityState(id, *state);

    const bool authoritative = world.GetNetworkSettings().IsAuthoritative;
    const auto& players = world.GetReceivingPlayers();
    const std::shared_ptr<WorldConnection>& server = world.GetServerForLocalControl();

    // Records of connections that closed or no longer receive this world start over
    auto& receivers = sendable.UpdateReceivers;
    // Comes before the sending, so that the records are up to date when a reference is chosen. The
    // predicate also does work, which is sound because remove_if calls it exactly once per record.
    receivers.erase(std::remove_if(receivers.begin(), receivers.end(),
                                   [&](Sendable::ActiveConnection& receiver) {
                                       if (!IsStillServed(*receiver.CorrespondingConnection, world))
                                           return true;
                                       receiver.CheckReceivedPackets();
                                       return false;
                                   }),
                    receivers.end());

    if (authoritative) {
        for (const auto& player : players) {
            // IsConnectionClosed is also true for a player without a connection, so the connection
            // passed on is not null.
            if (!player->IsConnectionClosed())
                SendEntityStateToConnection(id, sendable, world, player->GetWorldConnection(),
                                            state, true);
        }
    } else if (server && server->IsOpen()) {
        SendEntityStateToConnection(id, sendable, world, server, state, false);
    }
}

void SendableSystem::SendEntityStateToConnection(ObjectID id, Sendable& sendable, GameWorld& world,
                                                 const std::shared_ptr<WorldConnection>& connection,
                                                 const std::shared_ptr<EntityState>& state,
                                                 bool authoritative) {
    const int32_t tick = world.GetTickNumber();

    auto& receivers = sendable.UpdateReceivers;
    auto receiver = std::find_if(receivers.begin(), receivers.end(), [&](const auto& existing) {
        return existing.CorrespondingConnection == connection;
    });

    // No record means first contact. An authoritative world sends the creation message ahead of
    // the first update, since the update refers to an entity the receiver has yet to build; a
    // client world only starts the record.
    if (receiver == receivers.end()) {
        if (authoritative) {
            sf::Packet records;
            const uint32_t count = world.CaptureEntityStaticState(id, records);
            connection->SendWorldMessage(
                EntityCreationData{world.GetID(), id, count, std::move(records)});
        }
        receivers.emplace_back(connection);
        // emplace_back may move the vector's storage, so the iterator is taken anew.
        receiver = receivers.end() - 1;
    }

    sf::Packet data;
    int32_t referenceTick = -1;
    // A confirmed state serves as reference only for a limited time: confirmed at tick 100 with a
    // window of N ticks, it is used up to tick 99 + N.
    if (receiver->LastConfirmedData &&
        tick <
            receiver->LastConfirmedTickNumber + Sendable::ActiveConnection::CONFIRMED_STATE_TICKS) {
        state->CreateUpdatePacket(*receiver->LastConfirmedData, data);
        referenceTick = receiver->LastConfirmedTickNumber;
    } else {
        // A full state needs no reference. Forgetting the old one keeps updates full until a newer
        // confirmation is recorded.
        state->AddDataToPacket(data);
        receiver->LastConfirmedData.reset();
        receiver->LastConfirmedTickNumber = -1;
    }

    // Updates are not resent, so the delivery record is stored with the tick and state it stands
    // for.
    auto sent = connection->SendEntityUpdate(
        EntityUpdateData{world.GetID(), tick, referenceTick, id, std::move(data)});
    receiver->AddSentPacket(tick, state, std::move(sent));
}

void PositionStateSystem::Run(const PoolIndex<Position>& index, StateHolder<PositionState>& states,
                              int tick, bool authoritative,
                              const std::vector<ObjectID>& ourLocalControl) {
    for (const auto& [id, position] : index) {
        if (!position->Marked)
            continue;

        // An entity skipped here keeps its mark, unlike one that was compared below.
        if (!authoritative &&
            std::find(ourLocalControl.begin(), ourLocalControl.end(), id) == ourLocalControl.end())
            continue;

        auto& history = states.GetOrCreateHistory(id);
        const PositionState* newest = history.GetNewest();
        // Unchanged positions are not appended, as each append to a full history pushes out its
        // earliest state and would leave nothing to interpolate between.
        if (!newest || !newest->DoesMatchState(*position)) {
            states.AppendNew(history, tick, *position);
            position->StateMarked = true;
        }
        position->Marked = false;
    }
}

void ModelPropertiesSystem::Run(GameWorld&, const PoolIndex<Model>& index) {
    for (const auto& [id, model] : index) {
        if (!model->Marked)
            continue;

        if (!model->GraphicalObject.isDestroyed()) {
            model->ApplyMeshName();
            model->GraphicalObject->setMaterial(model->Material);
        }
        model->Marked = false;
    }
}

} // namespace Korvanesh
