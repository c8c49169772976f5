#include "Networking/NetworkHandler.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/Time.h"
#include "Networking/ConfigurationValue.h"
#include "Networking/Connection.h"
#include "Networking/DatagramSocket.h"
#include "Networking/GamePacketHandler.h"
#include "Networking/NetworkCache.h"
#include "Networking/NetworkInterface.h"
#include "Networking/RemoteConsole.h"
#include "Networking/SyncedVariables.h"

#include <SFML/Network/Packet.hpp>

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>
#include <unordered_map>

namespace Korvanesh {

namespace {

//! Lines about peers that logged in and their players, in all, each ten seconds: as many as four
//! connections pass of their own, so that one peer's lines cannot hide another's
constexpr size_t PEER_LOG_LINES = 40;
constexpr int64_t PEER_LOG_WINDOW_MS = 10'000;

//! The IPv4 addresses of the machine's interfaces
std::vector<sf::IpAddress> ReadLocalAddresses() {
    std::vector<sf::IpAddress> addresses;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return addresses;
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ifa_addr, sizeof(address));
        addresses.emplace_back(ntohl(address.sin_addr.s_addr));
    }
    freeifaddrs(interfaces);
    return addresses;
}

} // namespace

NetworkHandler::NetworkHandler(NETWORKED_TYPE ntype, NetworkInterface* packethandler,
                               std::unique_ptr<DatagramSocket> socket, NetworkClock clock)
    : AppType(ntype), Interface(packethandler),
      _Socket(socket ? std::move(socket) : CreateUdpSocket()),
      Clock(clock ? std::move(clock) : NetworkClock(&Time::GetTimeMs64)),
      Secret(std::make_shared<KeyedHash>()), Handshake(KeyedPacketIds(Secret)), AnswerLimit(Secret),
      SenderLog(std::make_shared<RateLimitedReporter>(
          nullptr, [clock = Clock] { return clock(); }, "NetworkHandler: new senders")),
      PeerLog(std::make_shared<RateLimitedReporter>(
          nullptr, [clock = Clock] { return clock(); }, "NetworkHandler: peers", PEER_LOG_LINES,
          PEER_LOG_WINDOW_MS)) {
    KORVANESH_ASSERT(Interface, "NetworkHandler needs the role's network interface");
    Interface->VerifyType(AppType);
    Interface->SetOwner(this);

    VariableSyncer = std::make_unique<SyncedVariables>(this, AppType, Interface);
    Cache = std::make_unique<NetworkCache>(AppType);
    if (!Cache->Init(this)) {
        Logger::Log().Error("NetworkHandler: failed to create NetworkCache");
        AssertionFailed("NetworkHandler: failed to create NetworkCache", __FILE__, __LINE__);
    }

    GamePacketHandler = std::make_unique<GameSpecificPacketHandler>();
}

NetworkHandler::~NetworkHandler() {
    // Release does all this; it covers a handler destroyed without it. The tasks go first, as
    // they use the members that go before the cache and the synchronised values.
    VariableSyncer->Release();
    ShutdownCache();
    if (MasterServerQueryThread.joinable()) {
        CloseMasterServerConnection = true;
        MasterServerQueryThread.join();
    }
}

bool NetworkHandler::Init(const MasterServerInformation& info) {
    // Clients take a port the system picks; servers and master servers must be found on theirs
    uint16_t port = 0;
    if (const char* portkey = GetPortSetting(AppType)) {
        int configured = 0;
        if (!ReadConfigurationValue<int>(portkey, configured)) {
            Logger::Log().Error(std::string("NetworkHandler: Init: no port configured, config "
                                            "missing '") +
                                portkey + "' of type int");
            return false;
        }
        port = static_cast<uint16_t>(configured);
    }

    if (!Init(port))
        return false;

    Logger::Log().Info("NetworkHandler: running listening socket on port " +
                       std::to_string(PortNumber));

    // Started once the socket is bound, so that the first contacts can be sent
    if (AppType != NETWORKED_TYPE::Master &&
        !(info.MasterListHost.empty() && info.MasterListFile.empty()))
        QueryMasterServer(info);
    return true;
}

const char* NetworkHandler::GetPortSetting(NETWORKED_TYPE type) {
    switch (type) {
    case NETWORKED_TYPE::Server:
        return "DefaultServerPort";
    case NETWORKED_TYPE::Master:
        return "MasterServerPort";
    default:
        return nullptr;
    }
}

bool NetworkHandler::Init(uint16_t port) {
    std::lock_guard<std::mutex> socketlock(SocketMutex);
    if (!_Socket->Bind(port, BindAddress)) {
        Logger::Log().Error("NetworkHandler: Init: failed to bind to port " + std::to_string(port));
        return false;
    }
    PortNumber = _Socket->GetLocalPort();
    LocalAddresses = BindAddress == sf::IpAddress::Any ? ReadLocalAddresses()
                                                       : std::vector<sf::IpAddress>{BindAddress};
    return true;
}

void NetworkHandler::Release() {
    // Their tasks use this handler and the connections
    VariableSyncer->Release();
    ShutdownCache();

    std::vector<std::shared_ptr<Connection>> closing;
    {
        Lock guard(Mutex);
        CloseMasterServerConnection = true;
        closing.swap(OpenConnections);
        if (MasterServerConnection &&
            std::find(closing.begin(), closing.end(), MasterServerConnection) == closing.end())
            closing.push_back(MasterServerConnection);
    }
    for (const auto& connection : closing)
        connection->Release();

    {
        std::lock_guard<std::mutex> queued(QueuedMutex);
        Released = true;
        QueuedFunctions.clear();
    }
    // They hold their query's promise
    WaitingMasterServerContacts.clear();
    {
        std::lock_guard<std::mutex> terminate(ConnectionsToTerminateMutex);
        ConnectionsToTerminate.clear();
    }

    if (MasterServerQueryThread.joinable()) {
        MasterServerQueryThread.join();
        Lock guard(Mutex);
        MasterServerConnection.reset();
    }

    _ReleaseSocket();
}

void NetworkHandler::_ReleaseSocket() {
    bool keepbound = false;
    if (ReadConfigurationValue<bool>("DisableSocketUnbind", keepbound) && keepbound) {
        Logger::Log().Info("NetworkHandler: _ReleaseSocket: blocked unbind");
        return;
    }

    std::lock_guard<std::mutex> socketlock(SocketMutex);
    _Socket->Unbind();
}

void NetworkHandler::QueueForNetworkThread(std::function<void()> func) {
    std::lock_guard<std::mutex> queued(QueuedMutex);
    if (Released)
        return;
    QueuedFunctions.push_back(std::move(func));
}

void NetworkHandler::_RunQueuedFunctions() {
    std::vector<std::function<void()>> functions;
    {
        std::lock_guard<std::mutex> queued(QueuedMutex);
        functions.swap(QueuedFunctions);
    }
    for (const auto& func : functions)
        func();
}

void NetworkHandler::UpdateAllConnections() {
    if (RemoteConsole* console = RemoteConsole::Get())
        console->UpdateStatus();

    _RunQueuedFunctions();

    {
        Lock guard(Mutex);
        RemoveClosedConnections(guard);
        _ReceivePackets(guard);
    }

    // Without the handler lock, like packet handling: finishing a record calls back into code
    // that may look up or open connections. Only this thread changes a connection.
    for (const auto& connection : _ConnectionsSnapshot())
        connection->UpdateListening();

    if (AppType != NETWORKED_TYPE::Master) {
        Interface->TickIt();
        // What the role sent goes out now rather than at the next update
        for (const auto& connection : _ConnectionsSnapshot())
            connection->FlushMessages();
    }
}

namespace {

//! How many connections of each kind a new sender would join
struct PlaceCounts {
    size_t Total = 0;
    size_t Unauthenticated = 0;
    size_t FromSender = 0;
    size_t UnauthenticatedFromSender = 0;
    size_t UnusedFromSender = 0;

    //! What the connection counts for
    static PlaceCounts Of(const Connection& connection, bool samesender) {
        const size_t unauthenticated = connection.IsAuthenticated() ? 0 : 1;
        const size_t fromsender = samesender ? 1 : 0;
        return {1, unauthenticated, fromsender, fromsender * unauthenticated,
                connection.IsInUse() ? 0 : fromsender};
    }

    PlaceCounts& operator+=(const PlaceCounts& other) {
        Total += other.Total;
        Unauthenticated += other.Unauthenticated;
        FromSender += other.FromSender;
        UnauthenticatedFromSender += other.UnauthenticatedFromSender;
        UnusedFromSender += other.UnusedFromSender;
        return *this;
    }

    //! Without a connection that these counts hold
    [[nodiscard]] PlaceCounts operator-(const PlaceCounts& other) const {
        return {Total - other.Total, Unauthenticated - other.Unauthenticated,
                FromSender - other.FromSender,
                UnauthenticatedFromSender - other.UnauthenticatedFromSender,
                UnusedFromSender - other.UnusedFromSender};
    }

    //! Whether one more new connection, neither authenticated nor in use, fits
    [[nodiscard]] bool Fits(const NetworkHandlerSettings& settings) const {
        return Total < settings.MaxConnections && Unauthenticated < settings.MaxUnauthenticated &&
               FitsAddress(settings);
    }

    //! Whether it fits the sender's address's limits
    [[nodiscard]] bool FitsAddress(const NetworkHandlerSettings& settings) const {
        return FromSender < settings.MaxConnectionsPerAddress &&
               UnauthenticatedFromSender < settings.MaxUnauthenticatedPerAddress &&
               UnusedFromSender < settings.MaxUnusedPerAddress;
    }
};

} // namespace

NetworkHandler::Place NetworkHandler::_FindPlaceFor(const Lock& guard, const sf::IpAddress& sender,
                                                    int64_t now) const {
    CheckLockHeld(guard);

    const auto maygiveway = [](const Connection& connection) {
        return connection.IsOpen() && connection.IsOpenedByPeer() && !connection.IsInUse();
    };
    PlaceCounts counts;
    for (const auto& connection : OpenConnections) {
        if (connection->IsOpen())
            counts += PlaceCounts::Of(*connection, connection->GetTargetHost() == sender);
    }
    if (counts.Fits(Settings))
        return Place{true, nullptr};

    // The places that may give way, of each address
    std::unordered_map<uint32_t, size_t> held;
    for (const auto& connection : OpenConnections) {
        if (maygiveway(*connection))
            ++held[connection->GetTargetHost().toInteger()];
    }

    const size_t sendersplaces = held[sender.toInteger()];
    const bool senderatlimit = !counts.FitsAddress(Settings);
    // Of the address that holds the most places, the idlest whose going makes room: one address
    // at its limit only churns its own places, and a full server its places not in use
    std::shared_ptr<Connection> givesway;
    size_t givingplaces = 0;
    for (const auto& connection : OpenConnections) {
        if (!maygiveway(*connection))
            continue;
        const bool samesender = connection->GetTargetHost() == sender;
        const size_t places = held[connection->GetTargetHost().toInteger()];
        // Kept for its join, unless its address holds more places than the sender's would
        const bool kept = now - connection->GetInitTime() < Settings.PlaceKeptForJoinMs &&
                          places <= sendersplaces + 1 && !(samesender && senderatlimit);
        if (kept || !(counts - PlaceCounts::Of(*connection, samesender)).Fits(Settings))
            continue;
        if (givesway && (places < givingplaces ||
                         (places == givingplaces &&
                          connection->GetLastReceiveTime() >= givesway->GetLastReceiveTime())))
            continue;
        givesway = connection;
        givingplaces = places;
    }
    if (givesway)
        return Place{true, givesway};
    return Place{};
}

bool NetworkHandler::_ReceivePackets(Lock& guard) {
    CheckLockHeld(guard);

    sf::Packet packet;
    sf::IpAddress sender;
    uint16_t senderport = 0;
    // One clock reading, at the first datagram, stands for the whole batch: it takes at most
    // MaxDatagramsPerUpdate datagrams, all but a few already waiting when it began
    std::optional<int64_t> receivetime;
    std::vector<std::shared_ptr<Connection>> givenway;
    // Each connection's fair share of what one update handles: the datagrams of one peer beyond
    // it are read and dropped unhandled, as a loss that the peer's resends cover, so that one
    // peer's flood cannot hold up the others
    const size_t share = std::max<size_t>(1, Settings.MaxDatagramsPerUpdate /
                                                 std::max<size_t>(1, OpenConnections.size()));
    ++ReceivingUpdates;

    for (size_t received = 0; received < Settings.MaxDatagramsPerUpdate; ++received) {
        guard.unlock();
        DATAGRAM_STATUS status;
        {
            std::lock_guard<std::mutex> socketlock(SocketMutex);
            status = _Socket->Receive(packet, sender, senderport);
        }
        guard.lock();

        if (status != DATAGRAM_STATUS::Done)
            return status == DATAGRAM_STATUS::NotReady;
        if (!receivetime)
            receivetime = GetTimeMs();

        std::shared_ptr<Connection> target;
        for (const auto& connection : OpenConnections) {
            if (connection->GetTargetPort() == senderport &&
                connection->GetTargetHost() == sender) {
                target = connection;
                break;
            }
        }

        if (!target) {
            target = _AcceptNewSender(guard, packet, sender, senderport, *receivetime, givenway);
            if (!givenway.empty()) {
                // Released without the lock, as RemoveClosedConnections does
                guard.unlock();
                for (const auto& connection : givenway)
                    connection->Release();
                givenway.clear();
                guard.lock();
            }
        }
        if (!target || !target->TakeDatagramShare(ReceivingUpdates, share))
            continue;

        guard.unlock();
        target->HandlePacket(packet, *receivetime);
        guard.lock();
    }
    return true;
}

bool NetworkHandler::_TakesNewPeersFrom(const sf::IpAddress& sender, uint16_t port) {
    if (AppType != NETWORKED_TYPE::Client)
        return true;
    const RemoteConsole* console = RemoteConsole::Get();
    const char* refusal = nullptr;
    if (!console || !console->IsAwaitingConnections()) {
        refusal = "\t> Dropping connection due to not being a server (and not expecting anything)";
    } else if (console->IsAddressWaiting(sender.toInteger())) {
        refusal = "\t> Dropping connection from an address that gave too many wrong remote console "
                  "tokens";
    }
    if (refusal) {
        SenderLog->LazyInfo([&] {
            return "Received a new connection from " + sender.toString() + ":" +
                   std::to_string(port);
        });
        SenderLog->Write(refusal);
    }
    return refusal == nullptr;
}

bool NetworkHandler::_IsOwnAddress(const sf::IpAddress& sender, uint16_t port) const {
    if (port != PortNumber)
        return false;
    // Bound to every address, the socket also receives on every loopback address
    if (BindAddress == sf::IpAddress::Any && (sender.toInteger() >> 24) == 127)
        return true;
    return std::find(LocalAddresses.begin(), LocalAddresses.end(), sender) != LocalAddresses.end();
}

void NetworkHandler::_AnswerConnect(const sf::Packet& datagram, const sf::IpAddress& sender,
                                    uint16_t port, int64_t now) {
    // Each line is made only when the log takes it: a flood would make them for nothing
    const auto address = [&sender, port] { return sender.toString() + ":" + std::to_string(port); };
    if (!Handshake.AnswerFits(datagram.getDataSize())) {
        SenderLog->LazyInfo([&] {
            return "NetworkHandler: not answering the connect request of " + address() +
                   ", whose datagram is too small for the answer";
        });
        return;
    }
    if (!AnswerLimit.Take(sender, now, Settings.AnswersPerAddressPerSecond)) {
        SenderLog->LazyInfo([&] {
            return "NetworkHandler: not answering the connect request of " + address() +
                   ", as its address had as many answers as it may have for now";
        });
        return;
    }
    Handshake.FormatAnswer(sender, port, now, Answer);
    SenderLog->LazyInfo([&] {
        return "NetworkHandler: answering the connect request of " + address() +
               ", which opens a connection once it shows that it receives there";
    });
    const auto socketlock = AcquireSocketLock();
    SendDatagram(socketlock, Answer, sender, port);
}

std::shared_ptr<Connection>
NetworkHandler::_AcceptNewSender(Lock& guard, const sf::Packet& datagram,
                                 const sf::IpAddress& sender, uint16_t port, int64_t now,
                                 std::vector<std::shared_ptr<Connection>>& givenway) {
    // Answering it could start an exchange of this program with itself
    if (_IsOwnAddress(sender, port)) {
        SenderLog->LazyInfo([&] {
            return "NetworkHandler: dropping a datagram that names this program's own address, " +
                   sender.toString() + ":" + std::to_string(port);
        });
        return nullptr;
    }
    if (!_TakesNewPeersFrom(sender, port))
        return nullptr;

    const StatelessHandshake::Examined examined =
        Handshake.Examine(datagram, sender, port, now, *SenderLog);
    if (examined.Verdict == StatelessHandshake::VERDICT::Answer) {
        _AnswerConnect(datagram, sender, port, now);
        return nullptr;
    }
    if (examined.Verdict != StatelessHandshake::VERDICT::Proven)
        return nullptr;

    // Beyond the limits a proven sender gets no connection and no reply
    const Place place = _FindPlaceFor(guard, sender, now);
    if (!place.Found) {
        SenderLog->LazyInfo([&] {
            return "NetworkHandler: no place for " + sender.toString() + ":" + std::to_string(port);
        });
        return nullptr;
    }

    // Its lines pass its own limit, then that of new senders until it has logged in
    const bool forconsole = AppType == NETWORKED_TYPE::Client;
    auto target = std::make_shared<Connection>(sender, port, PeerLogs{SenderLog, PeerLog});
    LErrorReporter& log = target->GetPeerLog();
    log.Info("Received a new connection from " + sender.toString() + ":" + std::to_string(port));
    log.Write(forconsole ? "\t> Connection accepted for remote console receive"
                         : "\t> Connection accepted");

    if (place.GivesWay) {
        place.GivesWay->Abandon("gave way to a new sender, " + sender.toString() + ":" +
                                std::to_string(port));
        std::erase(OpenConnections, place.GivesWay);
        {
            // Its address could come back as a new connection's before the next update
            std::lock_guard<std::mutex> terminate(ConnectionsToTerminateMutex);
            std::erase(ConnectionsToTerminate, place.GivesWay.get());
        }
        givenway.push_back(place.GivesWay);
    }

    target->InitAnswered(this, examined.AnswerPacketId);
    if (forconsole)
        target->SetRestrictionMode(CONNECTION_RESTRICTION::RemoteConsoleOnly);
    OpenConnections.push_back(target);
    return target;
}

void NetworkHandler::RemoveClosedConnections(Lock& guard) {
    CheckLockHeld(guard);

    std::vector<std::shared_ptr<Connection>> closing;
    {
        std::lock_guard<std::mutex> terminate(ConnectionsToTerminateMutex);
        for (size_t i = 0; i < OpenConnections.size();) {
            Connection* connection = OpenConnections[i].get();
            const bool marked =
                std::find(ConnectionsToTerminate.begin(), ConnectionsToTerminate.end(),
                          connection) != ConnectionsToTerminate.end();
            if (connection->IsOpen() && !marked) {
                ++i;
                continue;
            }
            closing.push_back(std::move(OpenConnections[i]));
            OpenConnections.erase(OpenConnections.begin() + i);
        }
        ConnectionsToTerminate.clear();
    }

    // Released without the lock: failing their records calls back into the caller's code
    guard.unlock();
    for (const auto& connection : closing) {
        connection->SendCloseConnectionPacket();
        connection->Release();
    }
    guard.lock();
}

std::vector<std::shared_ptr<Connection>> NetworkHandler::_ConnectionsSnapshot() const {
    Lock guard(Mutex);
    return OpenConnections;
}

void NetworkHandler::CloseConnection(Connection& connection) {
    std::lock_guard<std::mutex> terminate(ConnectionsToTerminateMutex);
    if (std::find(ConnectionsToTerminate.begin(), ConnectionsToTerminate.end(), &connection) ==
        ConnectionsToTerminate.end())
        ConnectionsToTerminate.push_back(&connection);
}

std::shared_ptr<Connection> NetworkHandler::OpenConnectionTo(const std::string& targetaddress) {
    if (targetaddress.empty())
        return nullptr;

    {
        Lock guard(Mutex);
        for (const auto& connection : OpenConnections) {
            if (connection->IsOpen() && connection->GetAddressText() == targetaddress)
                return connection;
        }
        if (OpenConnections.size() >= Settings.MaxConnections)
            return nullptr;
    }

    // The name look-up may block, so it runs without the handler lock
    auto connection = std::make_shared<Connection>(targetaddress);
    if (!connection->Init(this))
        return nullptr;

    Lock guard(Mutex);
    // Another thread may have opened the same address meanwhile; its connection is kept and
    // this one, which the peer sees as the same, is dropped without a close message
    for (const auto& existing : OpenConnections) {
        if (existing->IsOpen() && existing->GetAddressText() == targetaddress)
            return existing;
    }
    OpenConnections.push_back(connection);
    return connection;
}

std::shared_ptr<Connection>
NetworkHandler::OpenConnectionTo(Lock& guard, const sf::IpAddress& targetaddress, uint16_t port) {
    CheckLockHeld(guard);

    for (const auto& connection : OpenConnections) {
        if (connection->GetTargetPort() == port && connection->GetTargetHost() == targetaddress)
            return connection;
    }

    auto connection = std::make_shared<Connection>(targetaddress, port);
    if (!connection->Init(this))
        return nullptr;

    OpenConnections.push_back(connection);
    return connection;
}

std::shared_ptr<Connection> NetworkHandler::GetConnection(Connection* direct) const {
    Lock guard(Mutex);
    for (const auto& connection : OpenConnections) {
        if (connection.get() == direct)
            return connection;
    }
    return nullptr;
}

bool NetworkHandler::IsConnectionValid(Connection& connection) const {
    Lock guard(Mutex);
    return std::any_of(
        OpenConnections.begin(), OpenConnections.end(),
        [&connection](const auto& held) { return held.get() == &connection && held->IsOpen(); });
}

void NetworkHandler::_RegisterConnection(const std::shared_ptr<Connection>& connection) {
    if (!connection)
        throw InvalidArgument("NetworkHandler: _RegisterConnection: null connection");
    Lock guard(Mutex);
    if (std::find(OpenConnections.begin(), OpenConnections.end(), connection) ==
        OpenConnections.end())
        OpenConnections.push_back(connection);
}

size_t NetworkHandler::GetConnectionCount() const {
    Lock guard(Mutex);
    return OpenConnections.size();
}

void NetworkHandler::ReleaseInputHandler() {}

void NetworkHandler::ShutdownCache() {
    if (Cache)
        Cache->Release();
}

std::string NetworkHandler::GetServerAddressPartOfAddress(const std::string& fulladdress,
                                                          const std::string& regextouse) {
    try {
        const std::regex expression(regextouse,
                                    std::regex_constants::ECMAScript | std::regex_constants::icase);
        std::smatch match;
        if (!std::regex_search(fulladdress, match, expression) || match.size() < 2 ||
            !match[1].matched)
            return "";
        return match[1].str();
    } catch (const std::regex_error& error) {
        Logger::Log().Error("NetworkHandler: GetServerAddressPartOfAddress: invalid expression: " +
                            regextouse + ", " + error.what());
        return "";
    }
}

int NetworkHandler::GetSocketHandle() {
    std::lock_guard<std::mutex> socketlock(SocketMutex);
    return _Socket->GetNativeHandle();
}

void NetworkHandler::SendDatagram(const std::unique_lock<std::mutex>& socketlock,
                                  sf::Packet& packet, const sf::IpAddress& target, uint16_t port) {
    KORVANESH_ASSERT(socketlock.owns_lock() && socketlock.mutex() == &SocketMutex,
                     "socket lock not held");
    _Socket->Send(packet, target, port);
}

} // namespace Korvanesh
