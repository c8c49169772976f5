#pragma once
// The server's record of one client that joined it
#include "Common/ObjectID.h"
#include "Entities/WorldConnection.h"
#include "Networking/CommandHandler.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Korvanesh {

class Connection;
class GameWorld;
class NetworkServerInterface;

//! A joined client: its connection, its id, the sender of its commands and the server's view
//! of its heartbeats. Used by the main thread; the command queue's workers only call the
//! CommandSender operations. Always held as std::shared_ptr<ConnectedPlayer>.
class ConnectedPlayer final : public CommandSender, public WorldReceiver {
public:
    //! The interval of the server-side heartbeat timer
    static constexpr int64_t HEARTBEAT_INTERVAL_MS = 180;
    //! Without a heartbeat for this long the player has lost control
    static constexpr float CONTROL_LOST_SECONDS = 2.0f;

    ConnectedPlayer(std::shared_ptr<Connection> connection, NetworkServerInterface* owner, int id);
    //! Waits for the player's running commands and voids its queued ones first
    ~ConnectedPlayer();

    const std::string& GetUniqueName() override;
    const std::string& GetNickname() override;
    COMMANDSENDER_PERMISSIONMODE GetPermissionMode() override;

    //! True without a connection or once the connection closed
    bool IsConnectionClosed() const override;
    //! The player's connection, through which the worlds it receives are sent
    std::shared_ptr<WorldConnection> GetWorldConnection() const override;
    bool IsConnectionYours(Connection* connection) const;
    //! Closes the player's connection, telling the client; the reason goes nowhere yet
    void OnKicked(const std::string& reason);

    //! Turns heartbeat tracking on, counting from now
    void StartHeartbeats();
    //! Renews the heartbeat timer and updates the time without heartbeats; nothing while
    //! tracking is off
    void UpdateHeartbeats();
    void HeartbeatReceived();

    //! The entity that represents the player in the world. Players are represented by no
    //! entity yet, so it is NULL_OBJECT for every world.
    ObjectID GetPositionInWorld(GameWorld* world) const;

    const std::shared_ptr<Connection>& GetConnection() const { return CorrespondingConnection; }
    int GetID() const { return PlayerID; }
    bool IsUsingHeartbeats() const { return UsingHeartbeats; }
    bool GetIsControlLost() const { return IsControlLost; }
    float GetSecondsWithoutHeartbeat() const { return SecondsWithoutHeartbeat; }
    int64_t GetLastSentHeartbeat() const { return LastSentHeartbeat; }
    int64_t GetLastReceivedHeartbeat() const { return LastReceivedHeartbeat; }

protected:
    //! Logs that no chat delivers it yet, so the message itself is logged too
    bool _OnSendPrivateMessage(const std::string& message) override;
    //! The connection's log of what the peer causes, as the client's commands cause these lines
    LErrorReporter& _MessageLog() override;

private:
    //! Milliseconds of the server's network clock
    int64_t _Now() const;

    std::shared_ptr<Connection> CorrespondingConnection;
    NetworkServerInterface* OwningServer;
    bool UsingHeartbeats = false;
    std::string UniqueName;
    std::string Nickname;
    bool IsControlLost = false;
    float SecondsWithoutHeartbeat = 0;
    int64_t LastSentHeartbeat = 0;
    int64_t LastReceivedHeartbeat = 0;
    int PlayerID;
};

} // namespace Korvanesh
