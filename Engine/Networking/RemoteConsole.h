#pragma once
// Console sessions over connections: one side awaits a token, the other presents it in a
// remote-console-open request, and a session bound to that connection opens
#include "Common/ErrorReporter.h"
#include "Common/ThreadSafe.h"
#include "Common/Time.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Korvanesh {

class Connection;
class NetworkRequest;
class NetworkResponse;
class RequestRemoteConsoleOpen;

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
//! by their session names. A token opens at most one session: once claimed or expired it is
//! never accepted again. Wrong tokens are limited: a connection that gives
//! MAX_WRONG_TOKENS_PER_CONNECTION is closed, and an address that gave WRONG_TOKENS_BEFORE_DELAY
//! waits a delay that doubles with every further wrong token before it is heard again.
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
        //! Set for an offer: only the connection the token was handed to may claim it
        std::weak_ptr<Connection> OfferedTo = {};
    };

    using SteadyClock = std::function<PreciseTimePoint()>;

    //! How long an offer made to a connection waits for its claim
    static constexpr std::chrono::milliseconds OFFER_TIMEOUT{15000};
    //! Wrong tokens after which a connection is closed
    static constexpr uint32_t MAX_WRONG_TOKENS_PER_CONNECTION = 3;
    //! Wrong tokens from one address after which it must wait before it is heard again
    static constexpr uint32_t WRONG_TOKENS_BEFORE_DELAY = 3;
    static constexpr std::chrono::milliseconds FIRST_ADDRESS_DELAY{1000};
    static constexpr std::chrono::milliseconds LONGEST_ADDRESS_DELAY{std::chrono::minutes(10)};
    //! Addresses whose wrong tokens are remembered; beyond it those not waiting are forgotten,
    //! and while every one of them waits, the addresses that find no room share the wrong tokens
    //! and the wait of one, so that no waiting address is forgotten. An address without room is
    //! heard during the shared wait until it gives a wrong token itself, so that a newcomer with
    //! the right token gets in while others guess.
    static constexpr size_t MAX_GUESSING_ADDRESSES = 1024;
    //! Addresses without room that gave a wrong token during the shared wait, remembered until it
    //! ends; beyond it every address without room shares the wait
    static constexpr size_t MAX_SHARING_ADDRESSES = 65536;

    //! clock: empty for the engine's steady clock
    explicit RemoteConsole(SteadyClock clock = {});
    //! Ends every session (see RemoteConsoleSession) and drops the awaited connections
    ~RemoteConsole();

    //! The engine's remote console; null when there is no engine or it has none
    [[nodiscard]] static RemoteConsole* Get();

    //! Awaits a connection that presents the token, for the time-out
    //! \returns false, with an error, for a token that was claimed or expired before
    bool ExpectNewConnection(int32_t token, const std::string& name, bool onlylocalhost,
                             std::chrono::milliseconds timeout);

    //! Awaits the token on the connection for OFFER_TIMEOUT and asks the peer to present it
    //! (DoRemoteConsoleOpen, critical); only that connection may claim it
    //! \returns false, with an error and without sending, for a token that was claimed or
    //! expired before
    //! \exception InvalidArgument for a null connection
    bool OfferConnectionTo(const std::shared_ptr<Connection>& connection, const std::string& name,
                           int32_t token);

    //! Opens a session when the request is a RemoteConsoleOpen whose token an awaited entry
    //! that the connection may claim holds; the first such entry is claimed, the token is spent,
    //! and the request is answered with RemoteConsoleOpened (critical). A wrong token counts
    //! against the connection and its address (see the class); a connection over its limit is
    //! closed, and while its address waits its requests are refused unheard.
    //! \returns true when a session was opened
    bool CanOpenNewConnection(const std::shared_ptr<Connection>& connection,
                              const std::shared_ptr<NetworkRequest>& request);

    //! A remote console request that came on the connection
    void HandleRemoteConsoleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                                          const std::shared_ptr<Connection>& connection);

    //! A remote console response that came on the connection and answers none of our requests;
    //! nobody expects one
    void HandleRemoteConsoleResponse(const std::shared_ptr<NetworkResponse>& response,
                                     Connection& connection);

    //! Drops the awaited connections whose time is up, closes the program when the close rule
    //! holds, and removes the killed sessions whose connection has closed. The network handler
    //! calls it at the start of each update.
    void UpdateStatus();

    bool IsAwaitingConnections() const;
    //! Whether the address gave too many wrong tokens and must still wait
    [[nodiscard]] bool IsAddressWaiting(uint32_t address) const;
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
    //! Wrong tokens that came from one address
    struct AddressGuesses {
        uint32_t Wrong = 0;
        //! Its requests are refused unheard until then
        PreciseTimePoint WaitUntil = {};
    };

    //! CanOpenNewConnection's work for a RemoteConsoleOpen
    bool _OpenSession(const std::shared_ptr<Connection>& connection,
                      const RequestRemoteConsoleOpen& open);

    //! The token is spent; the entries that still hold it go
    void _SpendToken(const Lock& guard, int32_t token);
    bool _IsSpent(const Lock& guard, int32_t token, const std::string& name);
    //! Counts a wrong token against the connection and its address
    void _CountWrongToken(const Lock& guard, const std::shared_ptr<Connection>& connection,
                          uint32_t address, PreciseTimePoint now);
    //! The address's entry; the shared one of the addresses without room, when the table holds
    //! none for it and every entry waits
    AddressGuesses& _GuessesOf(const Lock& guard, uint32_t address, PreciseTimePoint now);
    //! Whether the address must wait before it is heard again
    [[nodiscard]] bool _MustWait(const Lock& guard, uint32_t address, PreciseTimePoint now) const;
    [[nodiscard]] int64_t _LogClock() const;

    const SteadyClock Clock;

    //! In opening order
    std::vector<std::shared_ptr<RemoteConsoleSession>> ActiveSessions;
    //! In registration order
    std::vector<RemoteConsoleExpect> ExpectedConnections;

    //! Tokens claimed or expired
    std::unordered_set<int32_t> SpentTokens;
    //! By IPv4 address
    std::map<uint32_t, AddressGuesses> GuessingAddresses;
    //! Of the addresses that found no room in GuessingAddresses
    AddressGuesses WithoutRoom;
    //! See MAX_SHARING_ADDRESSES
    std::unordered_set<uint32_t> SharingAddresses;
    //! Wrong tokens per connection, while it lives
    std::map<std::weak_ptr<Connection>, uint32_t, std::owner_less<>> WrongTokensOf;

    bool CloseIfNoRemoteConsole = false;
    bool CanClose = false;

    //! What peers' wrong tokens cause to be logged, limited so that guessing cannot fill the log
    RateLimitedReporter GuessLog;
};

} // namespace Korvanesh
