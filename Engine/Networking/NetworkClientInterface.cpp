/*
 * Moves a client through joining a server and then keeps that link going. JoinServer stores the
 * connection, and TickIt advances ConnectState on it: it waits for authentication, sends the join
 * request and later sends keep-alives and heartbeats. Requests wait in OurSentRequests until
 * TickIt finds them finished; messages that answer no request arrive through
 * HandleResponseOnlyPacket, which feeds the cache and the joined world. DisconnectFromServer ends
 * the link from any stage, so code that runs after a call which may disconnect must not count on
 * ServerConnection or on the request list.
 */
#include "Networking/NetworkClientInterface.h"

#include "Application/Engine.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Iterators/StringIterator.h"
#include "Common/Logger.h"
#include "Common/Services.h"
#include "Common/Time.h"
#include "Entities/GameWorld.h"
#include "Networking/Connection.h"
#include "Networking/MessageHandlers.h"
#include "Networking/NetworkCache.h"
#include "Networking/NetworkHandler.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"
#include "Networking/SentNetworkThing.h"

#include <utf8.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace Korvanesh {
namespace {

//! The first whole number in the text, when there is one that fits an int; none in a text that is
//! not UTF-8, which the server sent
std::optional<int32_t> ReadFirstNumber(const std::string& text) {
    // Checked before the iterator decodes anything, so bytes that are not UTF-8 give no number
    // instead of reaching the decoder.
    if (!utf8::is_valid(text.begin(), text.end()))
        return std::nullopt;

    StringIterator itr(std::make_unique<UTF8DataIterator>(text));
    const auto number = itr.ReadNumber(DECIMAL_MARK_NONE);
    if (!number || number->empty())
        return std::nullopt;

    int32_t value = 0;
    const char* first = number->data();
    const char* last = first + number->size();
    // std::from_chars takes a minus sign but no plus sign, so "+7" has to lose its first character
    // to be read as 7. A lone "+" leaves an empty range, which from_chars reports as an error.
    if (*first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    // A number too large for the type fails through the error code: 2147483648 is one above the
    // largest int32_t and gives none. The end check refuses a number of which only the front part
    // was read.
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

} // namespace

// The role must match that of the NetworkHandler this is given to, whose constructor checks it
// with VerifyType.
NetworkClientInterface::NetworkClientInterface() : NetworkInterface(NETWORKED_TYPE::Client) {}

NetworkClientInterface::~NetworkClientInterface() = default;

std::vector<std::shared_ptr<Connection>>& NetworkClientInterface::GetClientConnections() {
    AssertionFailed("Calling GetClientConnections on a client interface", __FILE__, __LINE__);
}

// Offers the request to the shared handling first and to the custom hook second, and stops at the
// first that takes it. A request that neither takes only leaves an error line here.
void NetworkClientInterface::HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                                                 Connection& connection) {
    if (_HandleDefaultRequest(request, connection))
        return;
    if (_CustomHandleRequestPacket(request, connection))
        return;
    connection.GetPeerLog().Error("NetworkClientInterface: failed to handle request of type: " +
                                  request->GetTypeStr());
}

bool NetworkClientInterface::_IsFromServer(const NetworkResponse& response,
                                           Connection& connection) const {
    // An entity update also goes from a client to its server, so the lists let both sides send
    // it; a client takes one only from its server, as it takes everything else of the world
    const bool fromserver =
        NetworkResponse::GetSender(response.GetType()) == MESSAGE_SENDER::Server ||
        response.GetType() == NETWORK_RESPONSE_TYPE::EntityUpdate;
    // Compares the connection object itself, not its address. With no server joined
    // ServerConnection is null and equals no connection, so late messages of the server just left
    // are dropped too.
    if (!fromserver || ServerConnection.get() == &connection)
        return true;
    connection.GetPeerLog().Warning("NetworkClientInterface: dropping " + response.GetTypeStr() +
                                    " from " + connection.GenerateFormatedAddressString() +
                                    ", which is not our server");
    return false;
}

// Runs in a fixed order: the origin check, the shared handling, the handlers below and last the
// custom hook. The origin check must stay first, since nothing after it asks again who sent the
// message.
void NetworkClientInterface::HandleResponseOnlyPacket(
    const std::shared_ptr<NetworkResponse>& response, Connection& connection) {
    KORVANESH_ASSERT(response, "_HandleClientResponseOnly message is null");

    if (!_IsFromServer(*response, connection))
        return;

    // Each handler below answers whether the message is done with. Those for the cache and the
    // worlds answer true even when the cache or world is absent, so such a message never falls
    // through to the custom hook.
    if (_HandleDefaultResponseOnly(response, connection))
        return;

    // The worlds read their records out of the entity messages, which changes them
    const bool handled = VisitResponse(
        *response,
        MessageHandlers{
            [this, &connection](ResponseCacheUpdated& update) {
                // Without an owner there is no cache to update, and this is reported just like an
                // update the cache refuses.
                if (!Owner ||
                    !Owner->GetCache()->HandleUpdatePacket(&update, connection.GetPeerLog()))
                    _ServerLog().Warning("NetworkClientInterface: applying AI cache update failed");
                return true;
            },
            [this](ResponseCacheRemoved& removal) {
                if (Owner)
                    Owner->GetCache()->HandleUpdatePacket(&removal);
                return true;
            },
            [this](const ResponseStartWorldReceive& start) {
                _HandleWorldJoinResponse(start.WorldId, start.WorldType, start.ExtraOptions);
                return true;
            },
            [this](ResponseEntityCreation& creation) {
                if (GameWorld* world = _GetEntityMessageWorld(creation.WorldId, "EntityCreation")) {
                    // A world that answers NULL_OBJECT has no entity to announce, so the hook runs
                    // only with a real id.
                    if (const ObjectID id = world->HandleEntityPacket(creation); id != NULL_OBJECT)
                        _OnEntityReceived(world, id);
                }
                return true;
            },
            [this, &connection](ResponseEntityUpdate& update) {
                // The connection passed on is the server's, because _IsFromServer has already
                // dropped entity updates from others.
                if (GameWorld* world = _GetEntityMessageWorld(update.WorldId, "EntityUpdate"))
                    world->HandleEntityPacket(update, connection);
                return true;
            },
            [this](ResponseEntityDestruction& destruction) {
                if (GameWorld* world =
                        _GetEntityMessageWorld(destruction.WorldId, "EntityDestruction"))
                    world->HandleEntityPacket(destruction);
                return true;
            },
            [this](ResponseEntityLocalControlStatus& status) {
                if (GameWorld* world =
                        _GetEntityMessageWorld(status.WorldId, "EntityLocalControlStatus")) {
                    // The world takes the new status before the hook runs, so an override that
                    // asks the world about control does so after the change was handed over.
                    world->HandleEntityPacket(status);
                    _OnLocalControlChanged(world);
                }
                return true;
            },
            [this](const ResponseNone& message) { return _HandleHeartbeatMessage(message); },
            [](const NetworkResponse&) { return false; }});
    if (handled)
        return;

    // Reached by types that no handler above names and by body-less responses that
    // _HandleHeartbeatMessage does not know.
    if (!_CustomHandleResponseOnlyPacket(response, connection)) {
        connection.GetPeerLog().Error(
            "NetworkClientInterface: failed to handle response only of type: " +
            response->GetTypeStr());
    }
}

bool NetworkClientInterface::_HandleHeartbeatMessage(const ResponseNone& message) {
    switch (message.GetType()) {
    // Taken without effect: the server's heartbeat changes no state here, but answering true keeps
    // it from being logged as unhandled.
    case NETWORK_RESPONSE_TYPE::ServerHeartbeat:
        return true;
    case NETWORK_RESPONSE_TYPE::StartHeartbeats:
        // Only the first request starts the timer. If a repeat reset it, a server repeating the
        // message every 100 ms would keep pushing our heartbeat back and none would be sent.
        if (!UsingHeartbeats) {
            UsingHeartbeats = true;
            // Counting from now puts the first heartbeat one full interval after the request.
            LastSentHeartbeat = _Now();
        }
        return true;
    default:
        return false;
    }
}

LErrorReporter& NetworkClientInterface::_ServerLog() {
    // Ask for the log anew for each line instead of keeping the reference, as the answer changes
    // when the server connection is set or dropped.
    if (ServerConnection)
        return ServerConnection->GetPeerLog();
    return Logger::Log();
}

GameWorld* NetworkClientInterface::_GetEntityMessageWorld(int32_t worldid, const char* kind) {
    // Goes through the virtual look-up, so an override that knows further worlds serves all four
    // kinds of entity message at once.
    GameWorld* world = _GetWorldForEntityMessage(worldid);
    if (!world) {
        _ServerLog().Warning(std::string("NetworkClientInterface: no world found for ") + kind +
                             ". TODO: queue this message");
    }
    return world;
}

void NetworkClientInterface::_HandleWorldJoinResponse(int32_t worldid, int32_t worldtype,
                                                      const std::string& extraoptions) {
    // One world per join: the client plays in the first, which the entity messages keep reaching
    if (JoinedWorld) {
        _ServerLog().Warning("NetworkClientInterface: the server sent world " +
                             std::to_string(worldid) + " while world " +
                             std::to_string(JoinedWorld->GetID()) + " is joined, ignoring it");
        return;
    }

    // Both hooks run before the world exists because their results go into its creation. Null
    // materials are accepted, as the default hook returns them.
    const auto materials = GetPhysicsMaterialsForReceivedWorld(worldtype, extraoptions);
    Window* window = GetWindowForWorldJoin(extraoptions);

    // The engine lists, ticks and in the end releases the world
    Engine* engine = Engine::Get();
    // A missing engine gives a null world, so it ends in the same failure branch as a refused
    // creation. The server's id is handed over because entity messages are later matched against
    // GetID.
    const auto world = engine
                           ? engine->CreateWorld(window, worldtype, materials,
                                                 WorldNetworkSettings{false, true, true}, worldid)
                           : nullptr;
    if (!world) {
        Logger::Log().Error(
            "NetworkClientInterface: _HandleWorldJoinResponse: failed to create world");
        DisconnectFromServer("Cannot create requested world type", false);
        return;
    }

    // The server is set and the world stored before the hook runs, so an override finds
    // GetJoinedWorld already answering with the new world.
    world->SetServerForLocalControl(ServerConnection);
    JoinedWorld = world;
    _OnWorldJoined(JoinedWorld);
}

GameWorld* NetworkClientInterface::_GetWorldForEntityMessage(int32_t worldid) {
    // Both parts must hold: with world 3 joined, a message for world 4 gets null and its content
    // is not applied.
    if (JoinedWorld && JoinedWorld->GetID() == worldid)
        return JoinedWorld.get();

    _ServerLog().Warning("NetworkClientInterface: failed to find world with id for entity "
                         "update message, id: " +
                         std::to_string(worldid));
    return nullptr;
}

Window* NetworkClientInterface::GetWindowForWorldJoin(const std::string&) {
    return Services::Get<Window>();
}

std::shared_ptr<PhysicsMaterialManager>
NetworkClientInterface::GetPhysicsMaterialsForReceivedWorld(int32_t, const std::string&) {
    Logger::Log().Info("NetworkClientInterface: default GetPhysicsMaterialsForReceivedWorld "
                       "called, world won't have physics");
    return nullptr;
}

// By this time the world is made and stored, so an override only has to present it.
void NetworkClientInterface::_OnWorldJoined(std::shared_ptr<GameWorld>) {
    Logger::Log().Warning(
        "Joined world but OnWorldJoined is not overridden, the world won't be displayed");
}

void NetworkClientInterface::_OnLocalControlChanged(GameWorld*) {
    _ServerLog().Warning(
        "NetworkClientInterface: base implementation of _OnLocalControlChanged called");
}

void NetworkClientInterface::_OnEntityReceived(GameWorld*, ObjectID) {}

// The connection state goes first: if it finds the server gone, DisconnectFromServer empties the
// request list and the loop below has nothing left to do.
void NetworkClientInterface::TickIt() {
    _UpdateConnectState();

    // The search starts over after each request, since processing one may call
    // DisconnectFromServer, which clears the list and would leave a kept iterator dangling. The
    // loop ends once every remaining request is still waiting.
    while (true) {
        const auto finished =
            std::find_if(OurSentRequests.begin(), OurSentRequests.end(), [](const auto& sent) {
                // Acquire order pairs with a release store of the status, so what was written
                // before that store, such as the answer, can be read after this check.
                return sent->Status.load(std::memory_order_acquire) !=
                       SentNetworkThing::STATUS_WAITING;
            });
        if (finished == OurSentRequests.end())
            break;

        // Its own shared pointer, taken before the erase, keeps the request alive while it is
        // processed; a reference into the vector would dangle.
        const std::shared_ptr<SentRequest> request = *finished;
        OurSentRequests.erase(finished);

        // A success without an answer counts as a failure, because the join handling dereferences
        // Answer unchecked.
        if (request->Status == SentNetworkThing::STATUS_SUCCEEDED && request->Answer) {
            Logger::Log().Info("Received a response to client request");
            _ProcessCompletedRequest(request);
        } else {
            Logger::Log().Warning(
                "NetworkClientInterface: request to server failed, possibly retrying:");
            _ProcessFailedRequest(request);
        }
    }
}

void NetworkClientInterface::_UpdateConnectState() {
    switch (ConnectState) {
    case CLIENT_CONNECTION_STATE::None:
    // Nothing to do here while the answer is awaited; _ProcessJoinAnswer makes the step to
    // JoinedServer.
    case CLIENT_CONNECTION_STATE::JoiningServer:
        return;
    case CLIENT_CONNECTION_STATE::Disconnected:
        // The state thus lasts until the following tick, which gives code that polls
        // GetConnectionState a chance to see it.
        ConnectState = CLIENT_CONNECTION_STATE::None;
        return;
    case CLIENT_CONNECTION_STATE::Connecting: {
        // The handler calls a connection valid while it still lists it and it is open, so this
        // catches one that closed before the login was through. A missing owner counts as a failed
        // connection.
        if (!Owner || !Owner->IsConnectionValid(*ServerConnection)) {
            Logger::Log().Warning("Connection to server failed");
            DisconnectFromServer("Server Refused Connection", true);
            return;
        }
        // Tried again at each tick; the join request must not go out before the connection is
        // authenticated.
        if (!ServerConnection->IsAuthenticated())
            return;

        Logger::Log().Info("NetworkClientInterface: sending JoinServer request");
        auto sent = ServerConnection->SendPacketToConnection(
            std::make_shared<RequestJoinServer>(-1), RECEIVE_GUARANTEE::Critical);
        // TickIt dereferences every entry, so an empty result must stay out of the list.
        if (sent)
            OurSentRequests.push_back(std::move(sent));
        ConnectState = CLIENT_CONNECTION_STATE::JoiningServer;
        return;
    }
    case CLIENT_CONNECTION_STATE::JoinedServer:
        KORVANESH_ASSERT(ServerConnection, "ServerConnection null when ConnectState isn't None");
        if (!ServerConnection->IsOpen()) {
            Logger::Log().Warning("NetworkClientInterface: Connection to server died");
            DisconnectFromServer("Lost connection to server", false);
            return;
        }
        // However many marks were set since the last tick, one packet goes out. A mark set before
        // the server accepted the client waits until then.
        if (KeepAliveQueued) {
            ServerConnection->SendKeepAlivePacket();
            KeepAliveQueued = false;
        }
        _UpdateHeartbeats();
        return;
    }
}

void NetworkClientInterface::_UpdateHeartbeats() {
    if (!UsingHeartbeats || !ServerConnection)
        return;

    const int64_t now = _Now();
    // With the last one sent at 1000, a tick at 1179 sends nothing and one at 1180 does.
    if (now - LastSentHeartbeat < HEARTBEAT_INTERVAL_MS)
        return;

    ServerConnection->SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::ServerHeartbeat));
    // Set to the present time, not moved on by one interval, so a long pause is followed by a
    // single heartbeat instead of a burst to catch up.
    LastSentHeartbeat = now;
}

void NetworkClientInterface::_ProcessCompletedRequest(const std::shared_ptr<SentRequest>& request) {
    KORVANESH_ASSERT(request->SentRequestData,
                     "ClientInterface processing request with no SentRequestData");

    // The type of the request we sent, not that of the answer, picks the handling. A completed
    // command needs nothing more, so its handler is empty.
    VisitRequest(
        *request->SentRequestData,
        MessageHandlers{
            [&](const RequestJoinServer&) { _ProcessJoinAnswer(*request->Answer, request); },
            [](const RequestRequestCommandExecution&) {},
            [](const NetworkRequest&) {
                Logger::Log().Error(
                    "NetworkClientInterface: WE MADE AN INVALID REQUEST, unknown type");
            }});
}

void NetworkClientInterface::_ProcessJoinAnswer(const NetworkResponse& answer,
                                                const std::shared_ptr<SentRequest>& request) {
    VisitResponse(
        answer,
        MessageHandlers{
            [this](const ResponseServerAllow& allow) {
                // The id is the first number in the server's message text: one that reads "12"
                // makes us player 12. Zero is accepted, while a negative number or none ends the
                // connection, as -1 stands for having no id.
                const auto id = ReadFirstNumber(allow.Message);
                if (!id || *id < 0) {
                    Logger::Log().Error("NetworkClientInterface: server join response has invalid "
                                        "format, disconnecting");
                    DisconnectFromServer("Server sent an invalid response to join request", true);
                    return;
                }

                OurPlayerID = *id;
                Logger::Log().Info("NetworkClientInterface: our player ID is now: " +
                                   std::to_string(OurPlayerID));
                // Must come before _OnProperlyConnected: a game calls DoJoinDefaultWorld from
                // there, and that returns null in any other state. The player ID is set by then as
                // well.
                ConnectState = CLIENT_CONNECTION_STATE::JoinedServer;
                _OnNewConnectionStatusMessage("Established a connection with " +
                                              ServerConnection->GenerateFormatedAddressString());
                _OnProperlyConnected();
            },
            [this, &request](const ResponseServerDisallow& refusal) {
                // The refusal text is the server's, so it passes through PeerTextForLog before it
                // reaches the log.
                Logger::Log().Error(
                    "NetworkClientInterface: Server didn't allow our request , code: " +
                    std::to_string(static_cast<int>(refusal.Reason)) +
                    " message: " + PeerTextForLog(refusal.Message));
                Logger::Log().Info("TODO: check can we recover from that failure");
                _ProcessFailedRequest(request);
            },
            [this, &request](const NetworkResponse& other) {
                // No server answers a join so; the join can't go on
                Logger::Log().Error(
                    "NetworkClientInterface: server answered the join request with " +
                    other.GetTypeStr());
                _ProcessFailedRequest(request);
            }});
}

void NetworkClientInterface::_ProcessFailedRequest(const std::shared_ptr<SentRequest>& request) {
    KORVANESH_ASSERT(request->SentRequestData,
                     "ClientInterface processing request with no SentRequestData");

    // Nothing is sent again: on an open connection any failed request, a command as much as the
    // join, means leaving the server. On a closed one there is nothing to close and a line is
    // written.
    if (ServerConnection && ServerConnection->IsOpen()) {
        Logger::Log().Error("\t> Unknown request type; can't recover. Closing connection");
        DisconnectFromServer("A critical request to the server failed.", false);
    } else {
        Logger::Log().Write("\t> Connection has been closed (Perhaps the request was Critical)");
    }
}

void NetworkClientInterface::CloseDown() {
    // The hook runs first, while the server connection is still there for the game to use.
    _OnCloseDown();
    if (ServerConnection)
        DisconnectFromServer("Game closing", false);
}

bool NetworkClientInterface::JoinServer(std::shared_ptr<Connection> connectiontouse) {
    if (ServerConnection) {
        Logger::Log().Error("NetworkClientInterface: JoinServer: trying to join a server while "
                            "connected to another");
        DisconnectFromServer("Trying to connect to another server", false);
        // Opened for this join and not taken: left open it would linger unused until it times out
        if (connectiontouse && connectiontouse->IsOpen()) {
            if (Owner)
                Owner->CloseConnection(*connectiontouse);
            connectiontouse->SendCloseConnectionPacket();
        }
        return false;
    }
    if (!connectiontouse) {
        Logger::Log().Error("NetworkClientInterface: JoinServer: no connection to join over");
        return false;
    }

    ServerConnection = std::move(connectiontouse);
    // The world of a server joined before is not this server's
    JoinedWorld.reset();
    // These belong to the former server: a pending keep-alive is forgotten, and the new server has
    // to ask for heartbeats itself.
    KeepAliveQueued = false;
    UsingHeartbeats = false;
    // Nothing is sent from here; the next tick takes the join up from this state.
    ConnectState = CLIENT_CONNECTION_STATE::Connecting;
    _OnNewConnectionStatusMessage("Trying to connect to a server on " +
                                  ServerConnection->GenerateFormatedAddressString());
    return true;
}

void NetworkClientInterface::DisconnectFromServer(const std::string& reason, bool flag) {
    if (!ServerConnection) {
        Logger::Log().Warning(
            "NetworkClientInterface: DisconnectFromServer: not connected to any servers");
        return;
    }

    Logger::Log().Info("Client: disconnected from server, reason: " + reason);
    // Their outcomes no longer matter, and an answer from this server must not be processed once
    // another is joined.
    OurSentRequests.clear();
    // Built while ServerConnection is still set, since the text needs its address.
    _OnNewConnectionStatusMessage("Disconnected from " +
                                  ServerConnection->GenerateFormatedAddressString() +
                                  ", reason: " + reason);
    Logger::Log().Write("TODO: send disconnect reason to server");

    if (Owner)
        Owner->CloseConnection(*ServerConnection);
    ServerConnection->SendCloseConnectionPacket();

    ServerConnection.reset();
    ConnectState = CLIENT_CONNECTION_STATE::Disconnected;
    OurPlayerID = -1;

    // Comes last, when the state is already cleared: an override sees IsConnected answer false and
    // may call JoinServer, which would refuse while ServerConnection was set.
    _OnDisconnectFromServer(reason, !flag);
}

bool NetworkClientInterface::IsConnected() const {
    // True from JoinServer onwards, so it does not tell whether commands can be sent; that takes
    // JoinedServer.
    return ConnectState == CLIENT_CONNECTION_STATE::Connecting ||
           ConnectState == CLIENT_CONNECTION_STATE::JoiningServer ||
           ConnectState == CLIENT_CONNECTION_STATE::JoinedServer;
}

std::shared_ptr<SentRequest> NetworkClientInterface::DoJoinDefaultWorld() {
    if (ConnectState != CLIENT_CONNECTION_STATE::JoinedServer || !ServerConnection) {
        Logger::Log().Error(
            "NetworkClientInterface: DoJoinDefaultWorld: not connected to a server");
        return nullptr;
    }

    Logger::Log().Info("NetworkClientInterface: requesting to join default world on server");
    // The request goes to the caller and not into OurSentRequests, so TickIt neither processes its
    // answer nor disconnects when it fails. The world itself arrives through
    // HandleResponseOnlyPacket.
    return ServerConnection->SendPacketToConnection(std::make_shared<RequestJoinGame>(""),
                                                    RECEIVE_GUARANTEE::Critical);
}

void NetworkClientInterface::SendCommandStringToServer(const std::string& message) {
    if (ConnectState != CLIENT_CONNECTION_STATE::JoinedServer)
        throw InvalidState("cannot send command because we aren't connected to a server");
    // Counts bytes, not characters: 549 pass and 550 do not, so 275 characters of two bytes each
    // are already too many.
    if (message.size() >= MAX_COMMAND_LENGTH)
        throw InvalidArgument("server command is too long");

    auto sent = ServerConnection->SendPacketToConnection(
        std::make_shared<RequestRequestCommandExecution>(message), RECEIVE_GUARANTEE::Critical);
    if (!sent)
        throw InvalidState("cannot send command because the connection to the server closed");
    // Tracked so that TickIt notices a failure; the caller gets no result of the command.
    OurSentRequests.push_back(std::move(sent));
}

void NetworkClientInterface::OnUpdateFullSynchronizationState(uint64_t variablesgot,
                                                              uint64_t variablesexpected) {
    // With 3 of 10 variables received the line reads "Syncing variables, 3/10".
    _OnNewConnectionStatusMessage("Syncing variables, " + std::to_string(variablesgot) + "/" +
                                  std::to_string(variablesexpected));
}

void NetworkClientInterface::_OnDisconnectFromServer(const std::string&, bool) {}

void NetworkClientInterface::_OnStartConnectToServer() {}

void NetworkClientInterface::_OnFailedToConnectToServer(const std::string&) {}

void NetworkClientInterface::_OnSuccessfullyConnectedToServer() {}

void NetworkClientInterface::_OnCloseDown() {}

void NetworkClientInterface::_OnNewConnectionStatusMessage(const std::string&) {}

int64_t NetworkClientInterface::_Now() const {
    // The handler's clock comes first, so heartbeats follow the same time as the rest of the
    // networking. Without an owner the fallback is the clock that a NetworkHandler given none uses
    // too.
    return Owner ? Owner->GetTimeMs() : Time::GetTimeMs64();
}

} // namespace Korvanesh
