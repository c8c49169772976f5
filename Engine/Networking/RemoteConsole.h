#pragma once
// Console sessions over connections: one side awaits a token, the other presents it in a
// remote-console-open request, and a session bound to that connection opens
#include "Common/ThreadSafe.h"
#include "Common/Time.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh {

class Connection;
class NetworkRequest;
class NetworkResponse;

//! One open session. It keeps its connection alive; the session ends when the peer asked for it
//! and the connection has closed, or when the remote console goes.
class RemoteConsoleSession {
public:
    //! \exception InvalidArgument for a null connection
    RemoteConsoleSession(const std::string& name, std::shared_ptr<Connection> connection);
    //! Tells the peer that the session ends (CloseRemoteConsole, critical), unless the
    //! connection has closed
    ~RemoteConsoleSession();

    RemoteConsoleSession(const RemoteConsoleSession&) = delete;
    RemoteConsoleSession& operator=(const RemoteConsoleSession&) = delete;

    Connection* GetConnection() const { return CorrespondingConnection.get(); }
    const std::string& GetName() const { return ConnectionName; }

    //! Marks the session for removal once its connection has closed
    void KillConnection() { TerminateSession = true; }
    bool IsKilled() const { return TerminateSession; }

private:
    const std::string ConnectionName;
    std::shared_ptr<Connection> CorrespondingConnection;
    bool TerminateSession = false;
};

//! The engine's remote console. Tokens are access rights: they are compared, sent where the
//! protocol needs them and never logged; sessions and awaited connections are named in the log
//! by their session names.
//!
//! Every operation takes the console's own lock (GetRemoteConsoleSessionForConnection takes the
//! caller's held lock). The operations that send (OfferConnectionTo, CanOpenNewConnection,
//! HandleRemoteConsoleRequestPacket and the destructor, through its sessions) use connections,
//! so they belong to the thread that updates the network; the rest may come from any thread.
//! The console's lock may be taken under the network handler's lock, never the reverse.
class RemoteConsole : public ThreadSafe {
public:
    //! One awaited connection
    struct RemoteConsoleExpect {
        //! The name the session will get
        std::string ConnectionName;
        int32_t SessionToken;
        //! Only a connection from this machine may claim it
        bool OnlyLocalhost;
        //! The entry goes at the first update at or after this
        PreciseTimePoint TimeoutTime;
    };

    using SteadyClock = std::function<PreciseTimePoint()>;

    //! How long an offer made to a connection waits for its claim
    static constexpr std::chrono::milliseconds OFFER_TIMEOUT{15000};

    //! clock: empty for the engine's steady clock
    explicit RemoteConsole(SteadyClock clock = {});
    //! Ends every session (see RemoteConsoleSession) and drops the awaited connections
    ~RemoteConsole();

    //! The engine's remote console; null when there is no engine or it has none
    [[nodiscard]] static RemoteConsole* Get();

    //! Awaits a connection that presents the token, for the time-out
    void ExpectNewConnection(int32_t token, const std::string& name, bool onlylocalhost,
                             std::chrono::milliseconds timeout);

    //! Awaits the token on the connection for OFFER_TIMEOUT and asks the peer to present it
    //! (DoRemoteConsoleOpen, critical)
    //! \exception InvalidArgument for a null connection
    void OfferConnectionTo(const std::shared_ptr<Connection>& connection, const std::string& name,
                           int32_t token);

    //! Opens a session when the request is a RemoteConsoleOpen whose token an awaited entry
    //! that the connection may claim holds; the first such entry is claimed, and the request is
    //! answered with RemoteConsoleOpened (critical)
    //! \returns true when a session was opened
    bool CanOpenNewConnection(const std::shared_ptr<Connection>& connection,
                              const std::shared_ptr<NetworkRequest>& request);

    //! A remote console request that came on the connection
    void HandleRemoteConsoleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                                          const std::shared_ptr<Connection>& connection);

    //! A remote console response that answers none of our requests; nobody expects one
    void HandleRemoteConsoleResponse(const std::shared_ptr<NetworkResponse>& response);

    //! Drops the awaited connections whose time is up, closes the program when the close rule
    //! holds, and removes the killed sessions whose connection has closed. The network handler
    //! calls it at the start of each update.
    void UpdateStatus();

    bool IsAwaitingConnections() const;
    size_t GetActiveConnectionCount() const;

    //! The connection of the first session with the name, null when none has it
    Connection* GetConnectionForRemoteConsoleSession(const std::string& name) const;

    //! The session bound to the connection, null when there is none
    std::shared_ptr<RemoteConsoleSession>
    GetRemoteConsoleSessionForConnection(const Lock& guard, const Connection& connection) const;

    //! With the close rule armed (SetAllowClose), the program closes while no session is open
    //! or awaited
    void SetCloseIfNoRemoteConsole(bool state);
    //! Arms the close rule; the engine does it once its command line was handled
    void SetAllowClose();

private:
    const SteadyClock Clock;

    //! In opening order
    std::vector<std::shared_ptr<RemoteConsoleSession>> ActiveSessions;
    //! In registration order
    std::vector<RemoteConsoleExpect> ExpectedConnections;

    bool CloseIfNoRemoteConsole = false;
    bool CanClose = false;
};

} // namespace Korvanesh
