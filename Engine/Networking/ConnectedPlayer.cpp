/*
 * Keeps the server's record of a joined client and answers the command queue, the world code and
 * the server about it. Connection questions and log lines go to the shared Connection, which may
 * be null. Heartbeat state is counted on the server's network clock: StartHeartbeats sets the
 * start, UpdateHeartbeats measures the silence and HeartbeatReceived ends it.
 */
#include "Networking/ConnectedPlayer.h"

#include "Common/Logger.h"
#include "Common/Time.h"
#include "Networking/Connection.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkServerInterface.h"

namespace Korvanesh {

ConnectedPlayer::ConnectedPlayer(std::shared_ptr<Connection> connection,
                                 NetworkServerInterface* owner, int id)
    : CorrespondingConnection(std::move(connection)), OwningServer(owner), PlayerID(id) {}

ConnectedPlayer::~ConnectedPlayer() {
    // Must run while this class's members and overrides still exist, as running commands may use
    // them.
    _OnReleaseParentCommanders();
}

const std::string& ConnectedPlayer::GetUniqueName() {
    return UniqueName;
}

const std::string& ConnectedPlayer::GetNickname() {
    return Nickname;
}

COMMANDSENDER_PERMISSIONMODE ConnectedPlayer::GetPermissionMode() {
    return COMMANDSENDER_PERMISSIONMODE::Normal;
}

ObjectID ConnectedPlayer::GetPositionInWorld(GameWorld*) const {
    return NULL_OBJECT;
}

bool ConnectedPlayer::_OnSendPrivateMessage(const std::string&) {
    _MessageLog().Write("Probably should implement a ChatManager");
    return false;
}

LErrorReporter& ConnectedPlayer::_MessageLog() {
    if (CorrespondingConnection)
        return CorrespondingConnection->GetPeerLog();
    return Logger::Log();
}

bool ConnectedPlayer::IsConnectionClosed() const {
    return !CorrespondingConnection || !CorrespondingConnection->IsOpen();
}

std::shared_ptr<WorldConnection> ConnectedPlayer::GetWorldConnection() const {
    return CorrespondingConnection;
}

bool ConnectedPlayer::IsConnectionYours(Connection* connection) const {
    return CorrespondingConnection.get() == connection;
}

void ConnectedPlayer::OnKicked(const std::string&) {
    if (CorrespondingConnection)
        CorrespondingConnection->SendCloseConnectionPacket();
}

void ConnectedPlayer::StartHeartbeats() {
    UsingHeartbeats = true;
    // Equal times make the silence start at zero.
    LastReceivedHeartbeat = LastSentHeartbeat = _Now();
    SecondsWithoutHeartbeat = 0;
}

void ConnectedPlayer::UpdateHeartbeats() {
    if (!UsingHeartbeats)
        return;

    const int64_t now = _Now();
    if (now >= LastSentHeartbeat + HEARTBEAT_INTERVAL_MS)
        LastSentHeartbeat = now;

    SecondsWithoutHeartbeat = static_cast<float>(now - LastReceivedHeartbeat) / 1000.0f;
    // With the last heartbeat at 1000 ms, control is lost from 3000 ms on. The flag stays set
    // until HeartbeatReceived clears it.
    if (SecondsWithoutHeartbeat >= CONTROL_LOST_SECONDS)
        IsControlLost = true;
}

void ConnectedPlayer::HeartbeatReceived() {
    LastReceivedHeartbeat = _Now();
    IsControlLost = false;
}

int64_t ConnectedPlayer::_Now() const {
    // Without an owner the process clock stands in.
    if (OwningServer && OwningServer->GetOwner())
        return OwningServer->GetOwner()->GetTimeMs();
    return Time::GetTimeMs64();
}

} // namespace Korvanesh
