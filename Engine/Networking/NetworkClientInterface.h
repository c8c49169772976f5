#pragma once
// The client role: joining a server, the server connection, commands and heartbeats
#include "Common/ObjectID.h"
#include "Networking/NetworkInterface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LErrorReporter;

namespace Korvanesh {

class GameWorld;
class PhysicsMaterialManager;
class ResponseNone;
class SentRequest;
class Window;

//! Where the client is in joining a server
enum class CLIENT_CONNECTION_STATE : uint8_t {
    None = 0,
    //! The connection is opening; the join request is not sent yet
    Connecting = 1,
    //! The join request is sent; its answer is awaited
    JoiningServer = 2,
    //! The server accepted the client and gave its id
    JoinedServer = 3,
    //! Just left a server; None at the next tick
    Disconnected = 4
};

//! The base of a client program's network role. Everything runs on the main thread: TickIt
//! from the network handler's update, the message hooks from a connection's packet handling
//! and the public operations from the game.
class NetworkClientInterface : public NetworkInterface {
public:
    //! Between two heartbeats once the server asked for them
    static constexpr int64_t HEARTBEAT_INTERVAL_MS = 180;
    //! A command of this many bytes or more is refused
    static constexpr size_t MAX_COMMAND_LENGTH = 550;

    NetworkClientInterface();
    ~NetworkClientInterface() override;

    //! A client has no client connections: calling this ends the program
    std::vector<std::shared_ptr<Connection>>& GetClientConnections() override;
    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                             Connection& connection) override;
    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                  Connection& connection) override;
    //! Carries the join on, keeps the joined connection alive and processes finished requests
    void TickIt() override;
    void CloseDown() override;

    int GetOurID() const { return OurPlayerID; }
    std::shared_ptr<Connection> GetServerConnection() const { return ServerConnection; }

    //! After the client left a server, with the negation of DisconnectFromServer's flag
    virtual void _OnDisconnectFromServer(const std::string& reason, bool flag);
    //! The engine does not call the next three
    virtual void _OnStartConnectToServer();
    virtual void _OnFailedToConnectToServer(const std::string& reason);
    virtual void _OnSuccessfullyConnectedToServer();
    virtual void _OnCloseDown();
    //! Every status line of the connect flow
    virtual void _OnNewConnectionStatusMessage(const std::string& message);

    //! The window that shows the world the server tells us to join: the engine's main window
    virtual Window* GetWindowForWorldJoin(const std::string& options);
    //! The physics materials of that world; by default none, so it has no physics
    virtual std::shared_ptr<PhysicsMaterialManager>
    GetPhysicsMaterialsForReceivedWorld(int32_t worldtype, const std::string& options);

    //! The server accepted the client; a game asks for its world here (DoJoinDefaultWorld)
    virtual void _OnProperlyConnected() = 0;

    //! The world the server told us to join was made; the game displays it
    virtual void _OnWorldJoined(std::shared_ptr<GameWorld> world);
    //! Has the engine make the world the server told us to join, with the server's world id, and
    //! keeps it as the joined world; leaves the server when no such world can be made (or there
    //! is no engine). While a world is joined another is ignored, with a warning.
    virtual void _HandleWorldJoinResponse(int32_t worldid, int32_t worldtype,
                                          const std::string& extraoptions);
    //! The joined world when it has the id; null (logged) otherwise
    virtual GameWorld* _GetWorldForEntityMessage(int32_t worldid);
    //! The server changed which of the world's entities we control
    virtual void _OnLocalControlChanged(GameWorld* world);
    //! The server sent a new entity of the world
    virtual void _OnEntityReceived(GameWorld* world, ObjectID id);

    //! Starts joining the server over the connection (from NetworkHandler::OpenConnectionTo),
    //! forgetting the world of a server joined before. While connected to a server it leaves
    //! that server and answers false instead; the connection is not taken.
    bool JoinServer(std::shared_ptr<Connection> connectiontouse);
    //! Leaves the server and closes its connection; the reason stays here. The flag reaches
    //! _OnDisconnectFromServer negated.
    void DisconnectFromServer(const std::string& reason, bool flag);
    //! Connecting, joining or joined
    bool IsConnected() const;

    //! \exception InvalidState before the server accepted the client
    //! \exception InvalidArgument for a command of MAX_COMMAND_LENGTH bytes or more
    void SendCommandStringToServer(const std::string& message);

    //! Reports the progress of a full synchronisation as a status line
    void OnUpdateFullSynchronizationState(uint64_t variablesgot, uint64_t variablesexpected);
    //! The next tick while joined sends one keep-alive to the server
    void MarkForNotifyReceivedStates() { KeepAliveQueued = true; }

    CLIENT_CONNECTION_STATE GetConnectionState() const { return ConnectState; }
    bool IsUsingHeartbeats() const { return UsingHeartbeats; }
    const std::shared_ptr<GameWorld>& GetJoinedWorld() const { return JoinedWorld; }

protected:
    //! Asks the server to let the client join its default world; empty before the server
    //! accepted the client
    std::shared_ptr<SentRequest> DoJoinDefaultWorld();

private:
    void _UpdateConnectState();
    void _UpdateHeartbeats();
    void _ProcessCompletedRequest(const std::shared_ptr<SentRequest>& request);
    void _ProcessFailedRequest(const std::shared_ptr<SentRequest>& request);
    void _ProcessJoinAnswer(const NetworkResponse& answer,
                            const std::shared_ptr<SentRequest>& request);
    //! False, with a warning, for a message of the joined server's (what the lists give the
    //! server side alone, and entity updates) that came on another connection
    bool _IsFromServer(const NetworkResponse& response, Connection& connection) const;
    //! Takes the heartbeat messages; false for a body-less response of another type
    bool _HandleHeartbeatMessage(const ResponseNone& message);
    //! The world an entity message names, null with a warning that names the message's kind
    GameWorld* _GetEntityMessageWorld(int32_t worldid, const char* kind);
    //! Where lines that the server's messages cause go: its connection's limited log
    LErrorReporter& _ServerLog();
    int64_t _Now() const;

    std::vector<std::shared_ptr<SentRequest>> OurSentRequests;
    CLIENT_CONNECTION_STATE ConnectState = CLIENT_CONNECTION_STATE::None;
    std::shared_ptr<Connection> ServerConnection;
    bool UsingHeartbeats = false;
    //! Milliseconds of the network clock
    int64_t LastSentHeartbeat = 0;
    bool KeepAliveQueued = false;
    int32_t OurPlayerID = -1;

    //! Kept until it is replaced or the interface goes
    std::shared_ptr<GameWorld> JoinedWorld;
};

} // namespace Korvanesh
