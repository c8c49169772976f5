#pragma once
// Owns the program's UDP socket and every connection, and updates them on the main thread
#include "Common/ErrorReporter.h"
#include "Common/ThreadSafe.h"
#include "Configuration/AppDefine.h"
#include "Networking/AddressRateLimit.h"
#include "Networking/DatagramSocket.h"
#include "Networking/NetworkedType.h"
#include "Networking/StatelessHandshake.h"

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/Packet.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Korvanesh {

class Connection;
class GameSpecificPacketHandler;
class NetworkCache;
class NetworkInterface;
class NetworkResponse;
class SyncedVariables;

//! The millisecond clock that every network timer reads
using NetworkClock = std::function<int64_t()>;

//! Limits that keep one peer, or many, from exhausting the program. A new sender takes a place
//! only once it has shown that it receives at its address (see StatelessHandshake). Where it finds
//! no place, a connection not in use (see Connection::IsInUse) that a peer opened gives way to it,
//! among those whose going makes room (of the sender's own address when that address is at its
//! limit): of the address that holds the most such places, the idlest. A connection keeps its
//! place for PlaceKeptForJoinMs after it showed its address, except to a sender whose address
//! holds fewer places than its own by two or more, or of its own address at its limit. Without
//! one, the sender's datagrams are dropped unanswered.
struct NetworkHandlerSettings {
    //! Connections at once
    size_t MaxConnections = 128;
    //! Connections not yet authenticated at once
    size_t MaxUnauthenticated = 16;
    //! Players that joined a server from one address at once: a few, for players behind one
    //! router, so that a handful of addresses cannot fill the server
    size_t MaxPlayersPerAddress = 4;
    //! Connections from one address at once, those of them not yet authenticated, and those not
    //! in use, so that a few addresses cannot take every place without playing
    size_t MaxConnectionsPerAddress = 32;
    size_t MaxUnauthenticatedPerAddress = 8;
    size_t MaxUnusedPerAddress = 8;
    //! A connection not authenticated this long after its Init is closed
    int64_t AuthenticationTimeoutMs = 10000;
    //! A connection a peer opened that is not in use this long after it authenticated is
    //! closed: it holds a place without using it
    int64_t UnusedConnectionTimeoutMs = 30000;
    //! How long a connection that a peer opened keeps its place after it showed its address, so
    //! that its peer can log in and join over a slow path: a few addresses that show theirs again
    //! and again cannot churn out a joining peer of another address
    int64_t PlaceKeptForJoinMs = 5000;
    //! Answers to the connect requests of senders without a connection that one address gets a
    //! second at the most (and at once): a bound on what forged senders, or any program that
    //! answers what it receives, can make this side send to one address
    uint32_t AnswersPerAddressPerSecond = 256;
    //! A critical message resent this long to a peer that has sent since it was first sent but
    //! acknowledged nothing closes the connection
    int64_t UnacknowledgedTimeoutMs = 30000;
    //! Acknowledgements of packets never sent that a peer may send before its connection is
    //! closed; each is ignored
    uint32_t MaxAcksOfUnsentPackets = 32;
    //! Received packet ids a connection keeps for acknowledging; the oldest go first
    size_t MaxReceivedPacketIds = 1024;
    //! Sent acknowledgement fields a connection keeps waiting for confirmation
    size_t MaxUnconfirmedAckFields = 256;
    //! Messages a connection keeps in flight (requests waiting for their answer, responses
    //! waiting for their acknowledgement, each with its last two sendings) beyond which
    //! the peer's requests are refused unheard
    size_t MaxMessagesInFlight = 4096;
    //! Datagrams one update reads at the most; the rest wait for the next update, so that a
    //! flood cannot hold the updating thread. Of them, one connection's are handled up to an
    //! equal share among the open connections, and the rest dropped, so that one peer's flood
    //! cannot take the update from the others.
    size_t MaxDatagramsPerUpdate = 1024;
};

class NetworkHandler : public ThreadSafe {
public:
    //! socket: null for the production UDP socket; clock: empty for the engine's millisecond
    //! clock
    NetworkHandler(NETWORKED_TYPE ntype, NetworkInterface* packethandler,
                   std::unique_ptr<DatagramSocket> socket = nullptr, NetworkClock clock = {});
    virtual ~NetworkHandler();

    //! Chooses the port for the role and binds; false when binding fails. Then clients and
    //! servers start the master-server query, unless the information names neither a list host
    //! nor a list file.
    [[nodiscard]] virtual bool Init(const MasterServerInformation& info);
    //! Stops the tasks of the synchronised values and of the cache, releases the cache and
    //! every connection, stops the master-server query and waits for its thread, then releases
    //! the socket; posts after this are dropped
    virtual void Release();
    //! Runs posted work, receives every waiting datagram, updates every connection, ticks the
    //! role's interface and then sends what the connections queued
    virtual void UpdateAllConnections();
    virtual void RemoveClosedConnections(Lock& guard);
    //! Marks the connection for closing at the next update; takes no other lock
    virtual void CloseConnection(Connection& connection);

    //! Binds to the port on the bind address; false, with an error, when that fails
    [[nodiscard]] bool Init(uint16_t port);

    //! The game configuration's key of the port that Init binds for the role; null for a role
    //! that takes a port the system picks
    static const char* GetPortSetting(NETWORKED_TYPE type);

    //! Finds the open connection opened with this text or opens one; empty for an empty text or
    //! when the host cannot be resolved. Resolving a name may block: call it without the handler
    //! lock.
    std::shared_ptr<Connection> OpenConnectionTo(const std::string& targetaddress);
    std::shared_ptr<Connection> OpenConnectionTo(Lock& guard, const sf::IpAddress& targetaddress,
                                                 uint16_t port);

    std::shared_ptr<Connection> GetConnection(Connection* direct) const;
    bool IsConnectionValid(Connection& connection) const;

    //! Runs func at the start of the next update on the thread that updates, without the
    //! handler lock; never waits. Dropped after Release.
    void QueueForNetworkThread(std::function<void()> func);

    void ReleaseInputHandler();

    //! Releases the network cache
    void ShutdownCache();

    //! Starts a query of the master-server list on a thread of its own, after the thread of an
    //! earlier query has ended: the list is fetched over HTTP from the information's list host
    //! ("host" or "host:port") and page, the stored list file is read meanwhile, and every
    //! listed master server gets an identification request. The first master server that
    //! answers fulfils the promise with "ConnectedToMasterServer = <address>;" and becomes the
    //! master-server connection. The connections are opened and used on the thread that updates
    //! the handler.
    std::shared_ptr<std::promise<std::string>>
    QueryMasterServer(const MasterServerInformation& info);

    //! Waits until no master-server query runs any more; false when the time-out came first
    bool WaitForMasterServerQuery(std::chrono::milliseconds timeout);

    //! The first capture group of the expression's first case-insensitive match in the address;
    //! empty, with an error, for an invalid expression
    static std::string GetServerAddressPartOfAddress(const std::string& fulladdress,
                                                     const std::string& regextouse);

    std::unique_lock<std::mutex> AcquireSocketLock() {
        return std::unique_lock<std::mutex>(SocketMutex);
    }

    //! Sends one datagram; the caller holds the socket lock
    void SendDatagram(const std::unique_lock<std::mutex>& socketlock, sf::Packet& packet,
                      const sf::IpAddress& target, uint16_t port);

    NETWORKED_TYPE GetNetworkType() const { return AppType; }
    //! The role's interface; connections pass it what their handshake does not take
    NetworkInterface* GetInterface() const { return Interface; }
    //! The role's synchronised values; the default handling offers them every message first
    SyncedVariables* GetSyncedVariables() const { return VariableSyncer.get(); }
    NetworkCache* GetCache() const { return Cache.get(); }
    uint16_t GetOurPort() const { return PortNumber; }
    //! The socket's descriptor, for waiting on incoming datagrams; -1 before Init
    int GetSocketHandle();
    int64_t GetTimeMs() const { return Clock(); }
    const NetworkHandlerSettings& GetSettings() const { return Settings; }
    //! The limit of answers to each address that holds no connection here
    const AddressRateLimit& GetAnswerLimit() const { return AnswerLimit; }
    //! Before Init
    void SetSettings(const NetworkHandlerSettings& settings) { Settings = settings; }
    //! The address Init binds to; every local address unless set before Init
    void SetBindAddress(const sf::IpAddress& address) { BindAddress = address; }
    //! The packet ids of the answers to new senders' connect requests, where the connections
    //! they open start: by default a keyed hash that the peer can only learn by receiving at its
    //! address (see StatelessHandshake). Tests and fuzz targets set a fixed one.
    void SetFirstPacketIds(PacketIdSource source) { Handshake.SetIds(std::move(source)); }
    size_t GetConnectionCount() const;

protected:
    void DisconnectInterface() { Interface = nullptr; }

    bool _ReceivePackets(Lock& guard);
    void _ReleaseSocket();
    void _RunQueuedFunctions();
    std::vector<std::shared_ptr<Connection>> _ConnectionsSnapshot() const;
    //! Whether a new sender from the address finds a place, and the connection that must give
    //! way for it, if any
    struct Place {
        bool Found = false;
        std::shared_ptr<Connection> GivesWay;
    };
    Place _FindPlaceFor(const Lock& guard, const sf::IpAddress& sender, int64_t now) const;
    //! The connection for a datagram from a sender without one: opened when the datagram shows
    //! that the sender receives at its address, else null, the datagram dropped or its connect
    //! request answered without keeping anything. A connection that gave way for it is taken out
    //! of the open ones and added to givenway, to be released without the handler lock. now:
    //! when the datagram was read.
    std::shared_ptr<Connection>
    _AcceptNewSender(Lock& guard, const sf::Packet& datagram, const sf::IpAddress& sender,
                     uint16_t port, int64_t now,
                     std::vector<std::shared_ptr<Connection>>& givenway);
    //! Whether the role takes new peers from the address: a client only to open an awaited
    //! remote console session, and not from an address that must wait after its wrong tokens
    bool _TakesNewPeersFrom(const sf::IpAddress& sender, uint16_t port);
    //! Answers the sender's connect request without keeping anything, within the answers the
    //! address may get
    void _AnswerConnect(const sf::Packet& datagram, const sf::IpAddress& sender, uint16_t port,
                        int64_t now);
    //! Whether the address and port are this program's own socket's: a datagram from there is
    //! forged, or one of this side's own that came back
    [[nodiscard]] bool _IsOwnAddress(const sf::IpAddress& sender, uint16_t port) const;
    //! Adds the connection to the open ones unless it is there already
    //! \exception InvalidArgument for a null connection
    void _RegisterConnection(const std::shared_ptr<Connection>& connection);

    struct MasterServerQuery;

    //! The query thread's body
    void GetMasterServerList(std::shared_ptr<MasterServerQuery> query);
    //! The fetch thread's body: replaces the list with a fetched one
    void _FetchMasterServerList();
    //! Appends the addresses of the stored list file; false when there is no file or no list
    bool _LoadMasterServerList();
    void _SaveMasterServerList();
    void _EndMasterServerQuery();
    //! On the query thread: resolves the address and posts the contact to the network thread
    void _TryMasterServer(const std::string& address,
                          const std::shared_ptr<MasterServerQuery>& query);
    //! A listed master server that waits for its turn to be contacted
    struct MasterServerContact {
        std::string Address;
        sf::IpAddress Host;
        uint16_t Port;
        std::shared_ptr<MasterServerQuery> Query;
    };
    //! On the network thread: contacts waiting master servers while fewer than
    //! MAX_MASTER_SERVER_CONTACTS are under way
    void _StartMasterServerContacts();
    //! On the network thread; false when no contact got under way
    bool _ContactMasterServer(const MasterServerContact& contact);
    void _SendMasterServerIdentification(const std::string& address,
                                         const std::weak_ptr<Connection>& target,
                                         const std::shared_ptr<MasterServerQuery>& query);
    void _OnMasterServerCheckCompleted(const std::string& address,
                                       const std::shared_ptr<Connection>& connection,
                                       const std::shared_ptr<NetworkResponse>& answer,
                                       const std::shared_ptr<MasterServerQuery>& query);

    std::mutex ConnectionsToTerminateMutex;
    std::vector<Connection*> ConnectionsToTerminate;

    std::vector<std::shared_ptr<Connection>> OpenConnections;

    const NETWORKED_TYPE AppType;
    //! Not owned; every role's messages go to it, only Client and Server interfaces are ticked
    NetworkInterface* Interface;

    std::unique_ptr<DatagramSocket> _Socket;
    std::mutex SocketMutex;
    sf::IpAddress BindAddress = sf::IpAddress::Any;
    uint16_t PortNumber = 0;
    //! The machine's addresses when bound to every address, read at Init
    std::vector<sf::IpAddress> LocalAddresses;

    std::unique_ptr<SyncedVariables> VariableSyncer;
    std::unique_ptr<NetworkCache> Cache;

    //! Valid host:port addresses; guarded by the handler lock
    std::vector<std::shared_ptr<std::string>> MasterServerList;
    //! The last master server that answered; guarded by the handler lock
    std::shared_ptr<Connection> MasterServerConnection;
    //! Written only while no query thread runs
    MasterServerInformation StoredMasterServerInfo;
    std::thread MasterServerQueryThread;
    //! Set by Release; the query threads stop when they see it
    std::atomic<bool> CloseMasterServerConnection{false};
    std::mutex QueryStateMutex;
    std::condition_variable QueryEnded;
    bool QueryRunning = false;
    //! Used on the network thread only: the master servers waiting to be contacted, and the
    //! number of contacts under way, which ends with the identification's answer or failure
    std::deque<MasterServerContact> WaitingMasterServerContacts;
    size_t MasterServerContactsUnderWay = 0;

    //! The process's registry of game data factories while this handler lives
    std::unique_ptr<GameSpecificPacketHandler> GamePacketHandler;

    NetworkClock Clock;
    NetworkHandlerSettings Settings;
    //! The program's secret, which the handshake's answers and the answers' buckets are keyed by
    std::shared_ptr<KeyedHash> Secret;
    StatelessHandshake Handshake;
    //! The answer to a new sender's connect request; kept to reuse its memory
    sf::Packet Answer;
    AddressRateLimit AnswerLimit;
    //! Updates that received so far, which number each connection's share of an update
    uint64_t ReceivingUpdates = 0;

    //! What datagrams from senders without a connection cause to be logged, and the connections
    //! that peers opened until they log in: anyone can send them, so the lines are limited. Written
    //! by the updating thread and by those connections; it locks itself.
    std::shared_ptr<RateLimitedReporter> SenderLog;
    //! Every line about the connections that peers opened once they logged in, and about their
    //! players: limited too, after each connection's own limit, but apart from the lines of
    //! senders, which cannot hide them. Shared with those connections, which may outlive the
    //! handler.
    std::shared_ptr<RateLimitedReporter> PeerLog;

    std::mutex QueuedMutex;
    std::vector<std::function<void()>> QueuedFunctions;
    bool Released = false;
};

} // namespace Korvanesh
