/*
 * Runs the server's side of the protocol: it admits connections as players, lets players into
 * worlds, queues their commands and tells them apart by connection. Incoming messages go through
 * the shared default handling, then the cases here, then the application's custom hook.
 * ServerPlayers and PlayerConnections are the shared state; a join adds to both, and TickIt or
 * CloseDown takes from both, so they must be changed together. A client has to join the server
 * before its JoinGame or command requests are acted on. The base hooks do nothing or give a
 * default answer, and a derived role overrides them to supply worlds and rules.
 */
#include "Networking/NetworkServerInterface.h"

#include "Common/Define.h"
#include "Common/Logger.h"
#include "Entities/GameWorld.h"
#include "Networking/CommandHandler.h"
#include "Networking/ConnectedPlayer.h"
#include "Networking/Connection.h"
#include "Networking/MessageHandlers.h"
#include "Networking/NetworkCache.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkProtocol.h"
#include "Networking/RequestMessages.h"
#include "Utility/ComplainOnce.h"

#include <algorithm>

namespace Korvanesh {

namespace {

//! The lines about a player go where its connection's lines go, as its client causes them
LErrorReporter& PlayerLog(const ConnectedPlayer& player) {
    // A player may have no connection, and its lines then go to the process log.
    if (const auto& connection = player.GetConnection())
        return connection->GetPeerLog();
    return Logger::Log();
}

} // namespace

// The command handler receives this while the object is still being built, so a virtual call made
// from the handler's constructor would reach this class's version and not a derived role's.
NetworkServerInterface::NetworkServerInterface(int maxplayers, const std::string& servername,
                                               SERVER_JOIN_RESTRICT restriction,
                                               int additionalflags)
    : NetworkInterface(NETWORKED_TYPE::Server), MaxPlayers(maxplayers), ServerName(servername),
      JoinRestriction(restriction), ExtraServerFlags(additionalflags),
      PrivateCommandHandler(std::make_shared<CommandHandler>(this)) {}

NetworkServerInterface::~NetworkServerInterface() {
    // CloseDown empties this list, so finding players here means that the server is being
    // destroyed without it or gained players afterwards. They are only dropped: no kick and no
    // _OnPlayerDisconnect.
    while (!ServerPlayers.empty()) {
        Logger::Log().Warning("Warning! server quitting while player list has data in it");
        ServerPlayers.erase(ServerPlayers.begin());
    }
    // The handler was given a pointer to this server, so this reference to it is let go while the
    // server's members still exist.
    PrivateCommandHandler.reset();
}

std::vector<std::shared_ptr<Connection>>& NetworkServerInterface::GetClientConnections() {
    return PlayerConnections;
}

void NetworkServerInterface::HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                                                 Connection& connection) {
    KORVANESH_ASSERT(request, "request is null");

    if (_HandleDefaultRequest(request, connection))
        return;

    // The visitor calls the handler that fits the message's class best, and the last one, taking
    // any NetworkRequest, catches the rest. True means that the request was dealt with, even if it
    // was refused, so the custom hook never sees the types taken here.
    const bool handled = VisitRequest(
        *request, MessageHandlers{[&](const RequestJoinServer&) {
                                      connection.GetPeerLog().Info(
                                          "NetworkServerInterface: player on " +
                                          connection.GenerateFormatedAddressString() +
                                          " is trying to connect");
                                      _HandleServerJoinRequest(request, connection);
                                      return true;
                                  },
                                  [&](const RequestJoinGame& join) {
                                      _HandleJoinGameRequest(join, connection);
                                      return true;
                                  },
                                  [&](const RequestRequestCommandExecution& command) {
                                      _HandleCommandRequest(command, connection);
                                      return true;
                                  },
                                  [&](const RequestNone& bodyless) {
                                      // Several types share the RequestNone class, so the type
                                      // must be checked as well. Echo, for one, returns false here
                                      // if the default handling left it, and goes on to the custom
                                      // hook.
                                      if (bodyless.GetType() != NETWORK_REQUEST_TYPE::Serverstatus)
                                          return false;
                                      RespondToServerStatusRequest(request, connection);
                                      return true;
                                  },
                                  [](const NetworkRequest&) { return false; }});
    if (handled)
        return;

    if (!_CustomHandleRequestPacket(request, connection)) {
        connection.GetPeerLog().Error("NetworkServerInterface: failed to handle request of type: " +
                                      request->GetTypeStr());
    }
}

void NetworkServerInterface::_HandleJoinGameRequest(const RequestJoinGame& request,
                                                    Connection& connection) {
    const auto refuse = [&](const std::string& message, NETWORK_RESPONSE_INVALIDREASON reason) {
        connection.SendPacketToConnection(
            ResponseServerDisallow(request.GetMessageNumber(), message, reason));
    };

    LErrorReporter& log = connection.GetPeerLog();
    // Joining a world is a second step after joining the server: the connection must already
    // belong to a player.
    const auto player = GetPlayerForConnection(connection);
    if (!player) {
        log.Warning("NetworkServerInterface: got JoinGame from non-player connection");
        refuse("", NETWORK_RESPONSE_INVALIDREASON::Unspecified);
        return;
    }

    const std::string& options = request.Options;
    // The options are the peer's own text, so they go through PeerTextForLog before they reach a
    // log line. The world lookup gets them unchanged.
    log.Info("NetworkServerInterface: player \"" + player->GetUniqueName() +
             "\" is joining an active GameWorld (" + PeerTextForLog(options) + ")");

    const auto world = _GetWorldForJoinTarget(options);
    if (!world) {
        log.Warning("NetworkServerInterface: no world found with options: " +
                    PeerTextForLog(options));
        refuse("No valid world to join found", NETWORK_RESPONSE_INVALIDREASON::NoWorldToJoin);
        return;
    }

    if (world->IsConnectionInWorld(connection)) {
        log.Warning("NetworkServerInterface: player is already in world");
        refuse("Already connected to this world", NETWORK_RESPONSE_INVALIDREASON::NoWorldToJoin);
        return;
    }

    // The acceptance is sent before the world takes the player, so whatever the world sends on
    // taking it is handed to the connection later than this answer. _OnPlayerJoinedWorld comes
    // last and can count on the world knowing the player.
    connection.SendPacketToConnection(
        std::make_shared<ResponseServerAllow>(request.GetMessageNumber(),
                                              SERVER_ACCEPTED_TYPE::JoinedWorld, ""),
        RECEIVE_GUARANTEE::Critical);
    world->SetPlayerReceiveWorld(player);
    _OnPlayerJoinedWorld(player, world);
}

void NetworkServerInterface::_HandleCommandRequest(const RequestRequestCommandExecution& request,
                                                   Connection& connection) {
    // A command from a connection without a player is dropped without an answer or a log line.
    const auto player = GetPlayerForConnection(connection);
    if (!player)
        return;

    // The acknowledgement answers the request, so that the client's record of it succeeds
    connection.SendPacketToConnection(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::None, request.GetMessageNumber()),
        RECEIVE_GUARANTEE::Critical);

    // The handler is null once CloseDown has run. A command arriving then is still acknowledged,
    // so the acknowledgement means that the request was received and not that the command was run.
    if (PrivateCommandHandler) {
        PrivateCommandHandler->QueueCommand(request.Command, player.get());
    }
}

void NetworkServerInterface::HandleResponseOnlyPacket(
    const std::shared_ptr<NetworkResponse>& response, Connection& connection) {
    KORVANESH_ASSERT(response, "message is null");

    if (_HandleDefaultResponseOnly(response, connection))
        return;

    // The world reads the update's records out of it, which changes it
    const bool handled = VisitResponse(
        *response,
        MessageHandlers{[&](ResponseEntityUpdate& update) {
                            // Without a world the update is dropped with a warning, yet it counts
                            // as handled and does not reach the custom hook.
                            if (GameWorld* world = _GetWorldForEntityMessage(update.WorldId)) {
                                world->HandleEntityPacket(update, connection);
                            } else {
                                connection.GetPeerLog().Warning(
                                    "NetworkServerInterface: no world found for EntityUpdate");
                            }
                            return true;
                        },
                        [&](const ResponseNone& bodyless) {
                            // Keepalive, CloseConnection and others share this class; only a
                            // heartbeat is taken here, and it refreshes the player that owns the
                            // connection.
                            if (bodyless.GetType() != NETWORK_RESPONSE_TYPE::ServerHeartbeat)
                                return false;
                            if (const auto player = GetPlayerForConnection(connection)) {
                                player->HeartbeatReceived();
                            } else {
                                connection.GetPeerLog().Warning(
                                    "NetworkServerInterface: received a heartbeat "
                                    "packet from a non-existing player");
                            }
                            return true;
                        },
                        [](const NetworkResponse&) { return false; }});
    if (handled)
        return;

    if (!_CustomHandleResponseOnlyPacket(response, connection)) {
        connection.GetPeerLog().Error(
            "NetworkServerInterface: failed to handle response of type: " + response->GetTypeStr());
    }
}

void NetworkServerInterface::TickIt() {
    // The index moves on only past a player that stays. With players A, B and C and B closed,
    // erasing index 1 moves C to index 1, and the next round looks at C; advancing there would
    // skip it.
    for (size_t i = 0; i < ServerPlayers.size();) {
        // This copy of the pointer keeps the player alive through the hook and the erase; a
        // reference into the vector would not survive changes to the list.
        const std::shared_ptr<ConnectedPlayer> player = ServerPlayers[i];
        if (!player->IsConnectionClosed()) {
            player->UpdateHeartbeats();
            ++i;
            continue;
        }

        _ForgetPlayerConnection(*player);
        PlayerLog(*player).Info("NetworkServerInterface: player \"" + player->GetNickname() +
                                "\" disconnected");
        // The hook runs while the player is still in ServerPlayers but its connection has already
        // left PlayerConnections. A player count taken inside it therefore still includes the one
        // leaving.
        _OnPlayerDisconnect(player);
        ServerPlayers.erase(ServerPlayers.begin() + i);
    }

    if (PrivateCommandHandler)
        PrivateCommandHandler->UpdateStatus();
}

void NetworkServerInterface::CloseDown() {
    // The hook comes first, while the players, their connections and the command handler are all
    // still in place.
    _OnCloseDown();

    ServerStatus = SERVER_STATUS::ShuttingDown;
    // From here on _HandleServerJoinRequest refuses newcomers, so the list emptied below is not
    // refilled by joins.
    AllowJoin = false;

    while (!ServerPlayers.empty()) {
        // The player is told while its connection is still listed. This loop does not call
        // _OnPlayerDisconnect, so cleanup that an application does there needs a place in
        // _OnCloseDown too.
        ServerPlayers.front()->OnKicked("Server closing");
        _ForgetPlayerConnection(*ServerPlayers.front());
        ServerPlayers.erase(ServerPlayers.begin());
    }

    PrivateCommandHandler.reset();
}

// Removes the player's connection from PlayerConnections by pointer identity; the player keeps its
// own reference. A connection that is not listed changes nothing. Call it before the player is
// erased, as the connection is looked up through the player.
void NetworkServerInterface::_ForgetPlayerConnection(const ConnectedPlayer& player) {
    const auto connection =
        std::find(PlayerConnections.begin(), PlayerConnections.end(), player.GetConnection());
    if (connection != PlayerConnections.end())
        PlayerConnections.erase(connection);
}

void NetworkServerInterface::PlayerPreconnect(Connection&, std::shared_ptr<NetworkRequest>) {}

void NetworkServerInterface::_OnPlayerConnected(std::shared_ptr<ConnectedPlayer>) {}

void NetworkServerInterface::_OnPlayerDisconnect(std::shared_ptr<ConnectedPlayer>) {}

bool NetworkServerInterface::PlayerPotentiallyKicked(ConnectedPlayer*) {
    return true;
}

void NetworkServerInterface::_OnCloseDown() {}

void NetworkServerInterface::RegisterCustomCommandHandlers(CommandHandler*) {}

// Offers the world every current player, not just the new ones. The world must not be null.
void NetworkServerInterface::VerifyWorldIsSyncedWithPlayers(std::shared_ptr<GameWorld> world) {
    for (const auto& player : ServerPlayers)
        world->SetPlayerReceiveWorld(player);
}

// The base knows no worlds, so a player's JoinGame is refused with NoWorldToJoin until a derived
// role overrides this.
std::shared_ptr<GameWorld> NetworkServerInterface::_GetWorldForJoinTarget(const std::string&) {
    return nullptr;
}

// Null makes HandleResponseOnlyPacket drop the entity update, so a role that accepts updates from
// clients must override this.
GameWorld* NetworkServerInterface::_GetWorldForEntityMessage(int32_t) {
    // Once: every entity update that a client sends comes here
    ComplainOnce::PrintWarningOnce(
        "NetworkServerInterface::_GetWorldForEntityMessage",
        "NetworkServerInterface: base implementation of _GetWorldForEntityMessage called");
    return nullptr;
}

void NetworkServerInterface::_OnPlayerJoinedWorld(const std::shared_ptr<ConnectedPlayer>&,
                                                  const std::shared_ptr<GameWorld>&) {}

// True lets the join go on and false vetoes it, whatever the name suggests. Text put in the string
// is sent to the client as the reason for the refusal.
bool NetworkServerInterface::AllowPlayerConnectVeto(std::shared_ptr<NetworkRequest>, Connection&,
                                                    std::string&) {
    return true;
}

// Searches the players in order and returns null for a connection that has not joined. A player
// whose connection has closed is still found until TickIt removes it.
std::shared_ptr<ConnectedPlayer>
NetworkServerInterface::GetPlayerForConnection(Connection& connection) {
    for (const auto& player : ServerPlayers) {
        if (player->IsConnectionYours(&connection))
            return player;
    }
    return nullptr;
}

// Needs no player, so a client can ask before it joins. Bots are reported separately and are not
// part of the player count.
void NetworkServerInterface::RespondToServerStatusRequest(std::shared_ptr<NetworkRequest> request,
                                                          Connection& connectiontouse) {
    connectiontouse.SendPacketToConnection(
        ResponseServerStatus(request->GetMessageNumber(), ServerName, AllowJoin, JoinRestriction,
                             ServerStatus, static_cast<int32_t>(ServerPlayers.size()), MaxPlayers,
                             static_cast<int32_t>(ActiveBots.size()), ExtraServerFlags));
}

void NetworkServerInterface::SendToAllPlayers(const std::shared_ptr<NetworkResponse>& response,
                                              RECEIVE_GUARANTEE guarantee) {
    for (const auto& player : ServerPlayers)
        player->GetConnection()->SendPacketToConnection(response, guarantee);
}

void NetworkServerInterface::SendToAllButOnePlayer(const std::shared_ptr<NetworkResponse>& response,
                                                   Connection* skipme,
                                                   RECEIVE_GUARANTEE guarantee) {
    for (const auto& player : ServerPlayers) {
        if (!player->IsConnectionYours(skipme))
            player->GetConnection()->SendPacketToConnection(response, guarantee);
    }
}

// Checks a join step by step, and each refusal answers the request and returns before any player
// state is changed. Only when all checks pass is an ID taken, the player listed and the acceptance
// sent.
void NetworkServerInterface::_HandleServerJoinRequest(std::shared_ptr<NetworkRequest> request,
                                                      Connection& connection) {
    const auto refuse = [&](const std::string& message, NETWORK_RESPONSE_INVALIDREASON reason) {
        connection.SendPacketToConnection(
            ResponseServerDisallow(request->GetMessageNumber(), message, reason));
    };

    if (!AllowJoin) {
        refuse("Server is not accepting any players at this time",
               NETWORK_RESPONSE_INVALIDREASON::ServerNotAcceptingPlayers);
        return;
    }

    if (GetPlayerForConnection(connection)) {
        refuse("You are already connected to this server, disconnect first",
               NETWORK_RESPONSE_INVALIDREASON::AlreadyConnected);
        return;
    }

    // Runs before the capacity, address and veto checks, so an override also sees joins that are
    // then refused.
    PlayerPreconnect(connection, request);

    const auto players = static_cast<int32_t>(ServerPlayers.size());
    // With MaxPlayers 8, a join at 7 players passes (8 > 8 is false) and one at 8 is refused as
    // "8/8". Closed players count until TickIt removes them.
    if (players + 1 > MaxPlayers) {
        refuse("Server is at maximum capacity, " + std::to_string(players) + "/" +
                   std::to_string(MaxPlayers),
               NETWORK_RESPONSE_INVALIDREASON::ServerFull);
        return;
    }

    // A few addresses cannot take every place
    const size_t peraddress = Owner ? Owner->GetSettings().MaxPlayersPerAddress : SIZE_MAX;
    const auto fromaddress = static_cast<size_t>(std::count_if(
        ServerPlayers.begin(), ServerPlayers.end(), [&connection](const auto& player) {
            return player->GetConnection() &&
                   player->GetConnection()->GetTargetHost() == connection.GetTargetHost();
        }));
    // With a limit of 2, the third player from one host is refused. Without an Owner the limit is
    // SIZE_MAX, which no count reaches.
    if (fromaddress >= peraddress) {
        refuse("Server takes at most " + std::to_string(peraddress) + " players from one address",
               NETWORK_RESPONSE_INVALIDREASON::ServerFull);
        return;
    }

    // A connection that the handler does not hold can't become a player either
    const std::shared_ptr<Connection> held =
        Owner && connection.IsAuthenticated() ? Owner->GetConnection(&connection) : nullptr;
    // A null Owner also ends here, which is why Owner can be used without a check further down.
    if (!held) {
        refuse("Connection state is invalid", NETWORK_RESPONSE_INVALIDREASON::Unspecified);
        return;
    }

    std::string vetomessage;
    if (!AllowPlayerConnectVeto(request, connection, vetomessage)) {
        refuse(vetomessage, NETWORK_RESPONSE_INVALIDREASON::VetoedByServer);
        return;
    }

    // The number is raised before use and only after the last refusal, so refused joins use up no
    // IDs: after 4 the next accepted player gets 5.
    const int32_t id = ++CurrentPlayerID;
    const auto player = std::make_shared<ConnectedPlayer>(held, this, id);
    ServerPlayers.push_back(player);
    // A player keeps its place
    held->MarkInUse();

    LErrorReporter& log = held->GetPeerLog();
    log.Info("NetworkServerInterface: player \"" + player->GetNickname() + "\" connected");
    PlayerConnections.push_back(held);
    // Both lists already hold the newcomer, so the hook can look it up or send to all players.
    // What it sends is handed to the connection before the acceptance below.
    _OnPlayerConnected(player);

    log.Info("NetworkServerInterface: accepted a new player, ID: " + std::to_string(id));

    connection.SendPacketToConnection(
        std::make_shared<ResponseServerAllow>(request->GetMessageNumber(),
                                              SERVER_ACCEPTED_TYPE::JoinedServer,
                                              "Allowed, ID: " + std::to_string(id)),
        RECEIVE_GUARANTEE::Critical);

    // A late joiner gets what the cache holds; later changes reach it as to every player
    Owner->GetCache()->_OnNewConnection(held);
}

} // namespace Korvanesh
