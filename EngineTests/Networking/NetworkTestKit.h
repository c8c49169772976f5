#pragma once
// Handlers on real loopback UDP with a manual clock, a scripted raw peer and a socket that
// injects seeded faults and a path's delay into what a handler receives
#include "Application/Engine.h"
#include "Networking/ConfigurationValue.h"
#include "Networking/Connection.h"
#include "Networking/DatagramSocket.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/RemoteConsole.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"
#include "Networking/StatelessHandshake.h"
#include "Networking/WireData.h"

#include <SFML/Network/Packet.hpp>
#include <catch2/catch.hpp>

#include <poll.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! Milliseconds that move only when the test says so; counts how often they are read
class NetworkTestClock {
public:
    NetworkClock AsClock() {
        return [now = Now, reads = Reads]() {
            ++*reads;
            return now->load();
        };
    }
    void Advance(int64_t milliseconds) { *Now += milliseconds; }
    int64_t Get() const { return *Now; }
    [[nodiscard]] uint64_t GetReads() const { return *Reads; }

private:
    std::shared_ptr<std::atomic<int64_t>> Now =
        std::make_shared<std::atomic<int64_t>>(1'700'000'000'000);
    std::shared_ptr<std::atomic<uint64_t>> Reads = std::make_shared<std::atomic<uint64_t>>(0);
};

//! An engine that is never started and holds only a remote console, which the handlers of the
//! process use while it lives
class ConsoleEngine : public Engine {
public:
    //! clock: empty for the engine's steady clock
    explicit ConsoleEngine(RemoteConsole::SteadyClock clock = {})
        : Engine(nullptr), Console(_Adopt(std::make_unique<RemoteConsole>(std::move(clock)))) {}

    RemoteConsole& Console;
};

//! A role that takes the default handling and records everything else
class RecordingInterface : public NetworkInterface {
public:
    explicit RecordingInterface(NETWORKED_TYPE type) : NetworkInterface(type) {}

    std::vector<std::shared_ptr<Connection>>& GetClientConnections() override {
        return Connections;
    }
    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                             Connection& connection) override {
        if (_HandleDefaultRequest(request, connection))
            return;
        Requests.push_back(request);
    }
    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                  Connection& connection) override {
        if (_HandleDefaultResponseOnly(response, connection))
            return;
        Responses.push_back(response);
    }
    void TickIt() override { ++Ticks; }
    void CloseDown() override {}

    std::vector<std::shared_ptr<Connection>> Connections;
    std::vector<std::shared_ptr<NetworkRequest>> Requests;
    std::vector<std::shared_ptr<NetworkResponse>> Responses;
    int Ticks = 0;
};

//! A handler with its role, made from the arguments, bound to a port the system picks on
//! 127.0.0.1
template <class Role>
struct RoleNode {
    template <class... Args>
    RoleNode(const std::shared_ptr<NetworkTestClock>& clock, std::unique_ptr<DatagramSocket> socket,
             Args&&... args)
        : Interface(std::forward<Args>(args)...),
          Handler(Interface.GetNetworkType(), &Interface, std::move(socket), clock->AsClock()) {
        Handler.SetBindAddress(sf::IpAddress::LocalHost);
        // A server binds its configured port; where the configuration names none, the test's
        // server takes one the system picks
        const char* portkey = NetworkHandler::GetPortSetting(Interface.GetNetworkType());
        int configured = 0;
        if (!portkey || ReadConfigurationValue<int>(portkey, configured)) {
            REQUIRE(Handler.Init(MasterServerInformation{}));
        } else {
            REQUIRE(Handler.Init(uint16_t{0}));
        }
    }
    ~RoleNode() { Handler.Release(); }

    std::string Address() const { return "127.0.0.1:" + std::to_string(Handler.GetOurPort()); }

    Role Interface;
    NetworkHandler Handler;
};

//! A handler whose role records what the default handling leaves
struct TestNode : RoleNode<RecordingInterface> {
    explicit TestNode(NETWORKED_TYPE type, const std::shared_ptr<NetworkTestClock>& clock,
                      std::unique_ptr<DatagramSocket> socket = nullptr)
        : RoleNode(clock, std::move(socket), type) {}
};

//! Updates the handlers the given number of passes, letting datagrams arrive between them
inline void PumpPasses(const std::vector<NetworkHandler*>& handlers, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        for (NetworkHandler* handler : handlers)
            handler->UpdateAllConnections();
        std::vector<pollfd> descriptors;
        for (NetworkHandler* handler : handlers)
            descriptors.push_back(pollfd{handler->GetSocketHandle(), POLLIN, 0});
        poll(descriptors.data(), descriptors.size(), 20);
    }
}

//! Updates the handlers until done() holds, waiting for datagrams with poll between passes;
//! fails the test when the pass bound runs out
inline void PumpUntil(const std::vector<NetworkHandler*>& handlers,
                      const std::function<bool()>& done, int passes = 400) {
    for (int pass = 0; pass < passes; ++pass) {
        for (NetworkHandler* handler : handlers)
            handler->UpdateAllConnections();
        if (done())
            return;

        std::vector<pollfd> descriptors;
        for (NetworkHandler* handler : handlers)
            descriptors.push_back(pollfd{handler->GetSocketHandle(), POLLIN, 0});
        poll(descriptors.data(), descriptors.size(), 50);
    }
    FAIL("the handlers did not get there within the pass bound");
}

//! What one received datagram carried
struct DecodedDatagram {
    bool AckOnly = false;
    uint32_t PacketId = 0;
    std::vector<uint32_t> Acks;
    std::vector<uint32_t> Numbers;
    std::vector<std::shared_ptr<NetworkRequest>> Requests;
    std::vector<std::shared_ptr<NetworkResponse>> Responses;
    //! The number of each response
    std::vector<uint32_t> ResponseNumbers;
    //! With its IPv4 and UDP headers; set by RawPeer::Drain
    uint64_t WireBytes = 0;
};

inline DecodedDatagram Decode(sf::Packet packet) {
    DecodedDatagram result;
    using Result = WireData::DECODE_CALLBACK_RESULT;
    WireData::DecodeIncomingData(
        packet,
        [&](NetworkAckField& field) {
            field.InvokeForEachAck([&](uint32_t id) { result.Acks.push_back(id); });
            return Result::Continue;
        },
        [&](uint32_t id) {
            result.AckOnly = true;
            result.Acks.push_back(id);
        },
        [&](uint32_t id) {
            result.PacketId = id;
            return Result::Continue;
        },
        [&](uint8_t kind, uint32_t number, sf::Packet& message) {
            result.Numbers.push_back(number);
            if (kind == MESSAGE_KIND_REQUEST)
                result.Requests.push_back(NetworkRequest::LoadFromPacket(message, number));
            else {
                result.Responses.push_back(NetworkResponse::LoadFromPacket(message));
                result.ResponseNumbers.push_back(number);
            }
            return Result::Continue;
        });
    return result;
}

//! One normal datagram carrying the requests, numbered from firstnumber on
inline sf::Packet RequestsDatagram(const std::vector<std::shared_ptr<NetworkRequest>>& requests,
                                   uint32_t firstnumber, uint32_t packetid,
                                   const NetworkAckField* acks = nullptr) {
    sf::Packet records;
    uint32_t number = firstnumber;
    for (const auto& request : requests)
        WireData::AppendRequestRecord(*request, number++, records);
    sf::Packet packet;
    WireData::FormatPacket(packetid, acks, requests.size(), records.getData(),
                           records.getDataSize(), packet);
    return packet;
}

//! A scripted peer with its own socket on a loopback address, 127.0.0.1 unless given, speaking
//! raw datagrams to handlers on 127.0.0.1
class RawPeer {
public:
    explicit RawPeer(const sf::IpAddress& host = sf::IpAddress::LocalHost)
        : Host(host), Socket(CreateUdpSocket()) {
        REQUIRE(Socket->Bind(0, host));
    }

    uint16_t Port() const { return Socket->GetLocalPort(); }
    [[nodiscard]] const sf::IpAddress& GetHost() const { return Host; }
    [[nodiscard]] std::string Address() const {
        return Host.toString() + ":" + std::to_string(Port());
    }

    void Send(sf::Packet packet, uint16_t port) {
        SentWireBytes += packet.getDataSize() + StatelessHandshake::DATAGRAM_OVERHEAD_BYTES;
        Socket->Send(packet, sf::IpAddress::LocalHost, port);
    }
    void SendBytes(const std::string& bytes, uint16_t port) {
        sf::Packet packet;
        packet.append(bytes.data(), bytes.size());
        Send(packet, port);
    }
    void SendRequest(const NetworkRequest& request, uint32_t number, uint32_t packetid,
                     uint16_t port, const NetworkAckField* acks = nullptr) {
        sf::Packet packet;
        WireData::FormatRequestBytes(request, number, packetid, acks, packet);
        Send(packet, port);
    }
    void SendResponse(const NetworkResponse& response, uint32_t number, uint32_t packetid,
                      uint16_t port, const NetworkAckField* acks = nullptr) {
        sf::Packet packet;
        WireData::FormatResponseBytes(response, number, packetid, acks, packet);
        Send(packet, port);
    }

    //! Sends the message under the peer's next message number, in its next packet
    void SendNext(const NetworkRequest& request, uint16_t port,
                  const NetworkAckField* acks = nullptr) {
        SendRequest(request, NextNumber++, NextPacketId++, port, acks);
    }
    void SendNext(const NetworkResponse& response, uint16_t port,
                  const NetworkAckField* acks = nullptr) {
        SendResponse(response, NextNumber++, NextPacketId++, port, acks);
    }
    //! The requests in one datagram under the peer's next numbers
    void SendNext(const std::vector<std::shared_ptr<NetworkRequest>>& requests, uint16_t port) {
        Send(RequestsDatagram(requests, NextNumber, NextPacketId++), port);
        NextNumber += static_cast<uint32_t>(requests.size());
    }

    //! Every datagram waiting now, without waiting
    std::vector<DecodedDatagram> Drain() {
        std::vector<DecodedDatagram> received;
        sf::Packet packet;
        sf::IpAddress sender;
        uint16_t port = 0;
        while (Socket->Receive(packet, sender, port) == DATAGRAM_STATUS::Done) {
            const uint64_t bytes =
                packet.getDataSize() + StatelessHandshake::DATAGRAM_OVERHEAD_BYTES;
            WireBytes += bytes;
            received.push_back(Decode(packet));
            received.back().WireBytes = bytes;
        }
        return received;
    }

    //! Acknowledges every normal packet among the datagrams, as a peer that receives at its
    //! address does
    void Acknowledge(const std::vector<DecodedDatagram>& datagrams, uint16_t port) {
        std::vector<uint32_t> ids;
        for (const auto& datagram : datagrams) {
            if (!datagram.AckOnly)
                ids.push_back(datagram.PacketId);
        }
        for (size_t first = 0; first < ids.size(); first += WireData::MAX_ACK_ONLY_IDS) {
            const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(
                                               ids.size(), first + WireData::MAX_ACK_ONLY_IDS));
            sf::Packet acks;
            WireData::FormatAckOnlyPacket(std::vector<uint32_t>(ids.begin() + first, end), acks);
            Send(acks, port);
        }
    }

    int Handle() const { return Socket->GetNativeHandle(); }

    uint32_t NextNumber = 1;
    uint32_t NextPacketId = 1001;
    //! Of every datagram drained, each with its IPv4 and UDP headers
    uint64_t WireBytes = 0;
    //! Of every datagram sent, each with its IPv4 and UDP headers
    uint64_t SentWireBytes = 0;

private:
    sf::IpAddress Host;
    std::unique_ptr<DatagramSocket> Socket;
};

//! Sends a datagram out of the handler's own socket: to its peer it bears the handler's address,
//! as a forged one would
inline void SendFromHandler(NetworkHandler& handler, sf::Packet packet, uint16_t port) {
    const auto socketlock = handler.AcquireSocketLock();
    handler.SendDatagram(socketlock, packet, sf::IpAddress::LocalHost, port);
}

//! Updates the handler and collects what reaches the peer, until at least count datagrams came
//! or, with count 0, the handler has sent what this update makes it send
inline std::vector<DecodedDatagram> UpdateAndCollect(NetworkHandler& handler, RawPeer& peer,
                                                     size_t count = 0) {
    handler.UpdateAllConnections();
    std::vector<DecodedDatagram> received;
    for (int pass = 0; pass < 100; ++pass) {
        pollfd descriptor{peer.Handle(), POLLIN, 0};
        const int ready = poll(&descriptor, 1, count == 0 ? 100 : 1000);
        for (auto& datagram : peer.Drain())
            received.push_back(std::move(datagram));
        if (ready <= 0 || (count != 0 && received.size() >= count))
            break;
    }
    return received;
}

//! The responses of a type in the datagrams
inline size_t CountResponses(const std::vector<DecodedDatagram>& datagrams,
                             NETWORK_RESPONSE_TYPE type) {
    size_t count = 0;
    for (const auto& datagram : datagrams) {
        for (const auto& response : datagram.Responses)
            count += response->GetType() == type ? 1 : 0;
    }
    return count;
}

//! Lets the handler read what the peer sent: waits for the handler's socket, then updates
inline void DeliverTo(NetworkHandler& handler) {
    pollfd descriptor{handler.GetSocketHandle(), POLLIN, 0};
    poll(&descriptor, 1, 1000);
    handler.UpdateAllConnections();
}

//! Waits up to a second for what the handler sent the peer, acknowledges it and returns it
inline std::vector<DecodedDatagram> ReceiveAndAcknowledge(RawPeer& peer, NetworkHandler& handler) {
    pollfd descriptor{peer.Handle(), POLLIN, 0};
    poll(&descriptor, 1, 1000);
    auto received = peer.Drain();
    peer.Acknowledge(received, handler.GetOurPort());
    return received;
}

//! The peer opens a connection to the handler and logs in as a client does that receives at its
//! address: it acknowledges the answer to its connect request, which opens the handler's
//! connection, and then secures the connection and logs in. Returns the handler's connection to
//! it.
inline std::shared_ptr<Connection> LogIn(RawPeer& peer, NetworkHandler& handler) {
    const uint16_t port = handler.GetOurPort();
    peer.SendNext(RequestConnect(), port);
    DeliverTo(handler);
    ReceiveAndAcknowledge(peer, handler);
    peer.SendNext(RequestSecurity(CONNECTION_ENCRYPTION::None, "", ""), port);
    DeliverTo(handler);
    ReceiveAndAcknowledge(peer, handler);
    peer.SendNext(RequestAuthenticate("player", 0, ""), port);
    DeliverTo(handler);
    auto connection = handler.OpenConnectionTo(peer.Address());
    REQUIRE(connection);
    REQUIRE(connection->IsOpenedByPeer());
    REQUIRE(connection->IsAuthenticated());
    return connection;
}

//! A new sender from the host: its connect request, and its acknowledgement of the answer,
//! read by the handler
inline std::unique_ptr<RawPeer> NewSender(NetworkHandler& handler, const sf::IpAddress& host) {
    auto peer = std::make_unique<RawPeer>(host);
    peer->SendRequest(RequestConnect(), 1, 1001, handler.GetOurPort());
    DeliverTo(handler);
    ReceiveAndAcknowledge(*peer, handler);
    DeliverTo(handler);
    return peer;
}

//! The peers, by index, that have an open connection the peer opened. Looks them up by opening:
//! call it last.
inline std::vector<size_t> ConnectedPeers(NetworkHandler& handler,
                                          const std::vector<std::unique_ptr<RawPeer>>& peers) {
    std::vector<size_t> connected;
    for (size_t i = 0; i < peers.size(); ++i) {
        const auto connection = handler.OpenConnectionTo(peers[i]->Address());
        if (connection && connection->IsOpenedByPeer() && connection->IsOpen())
            connected.push_back(i);
    }
    return connected;
}

//! Faults for each datagram a handler receives; the same seed gives the same faults
struct FaultSettings {
    uint32_t Seed = 1;
    double DropRate = 0;
    double DuplicateRate = 0;
    //! Swapped with the datagram after it
    double ReorderRate = 0;
    //! Held back until the next update's reading
    double DelayRate = 0;
    //! Datagrams for which this holds are dropped
    std::function<bool(const DecodedDatagram&)> DropIf{};
    //! Every datagram that passes is read only this many milliseconds of the clock after it
    //! came, as over a slow path; datagrams that come together stay in their order
    int64_t DelayMs = 0;
    std::shared_ptr<NetworkTestClock> Clock{};
};

class FaultySocket final : public DatagramSocket {
public:
    explicit FaultySocket(FaultSettings settings)
        : Settings(std::move(settings)), Random(Settings.Seed), Inner(CreateUdpSocket()) {}

    bool Bind(uint16_t port, const sf::IpAddress& address) override {
        return Inner->Bind(port, address);
    }
    void Unbind() override { Inner->Unbind(); }
    uint16_t GetLocalPort() const override { return Inner->GetLocalPort(); }
    void Send(sf::Packet& packet, const sf::IpAddress& target, uint16_t port) override {
        ++Sent;
        if (CountSentMessages) {
            const DecodedDatagram datagram = Decode(packet);
            if (!datagram.Numbers.empty())
                ++SentWithMessages;
            SentRecords += datagram.Numbers.size();
            SentNumbers.insert(datagram.Numbers.begin(), datagram.Numbers.end());
        }
        Inner->Send(packet, target, port);
    }
    int GetNativeHandle() const override { return Inner->GetNativeHandle(); }

    //! The datagram is read, before anything that waits on the socket, as if it had come from
    //! the sender
    void Inject(const sf::Packet& packet, const sf::IpAddress& sender, uint16_t port) {
        Injected.push_back(
            Datagram{std::string(static_cast<const char*>(packet.getData()), packet.getDataSize()),
                     sender, port});
    }

    //! Every later datagram passes as it came, after the path's delay; those held back still
    //! come
    void StopFaults() {
        Settings.DropRate = Settings.DuplicateRate = Settings.ReorderRate = Settings.DelayRate = 0;
        Settings.DropIf = nullptr;
    }

    DATAGRAM_STATUS Receive(sf::Packet& packet, sf::IpAddress& sender, uint16_t& port) override {
        if (Ready.empty()) {
            Ready = std::move(Injected);
            Injected.clear();
        }
        if (Ready.empty())
            _Refill();
        if (Ready.empty())
            return DATAGRAM_STATUS::NotReady;
        Datagram next = std::move(Ready.front());
        Ready.pop_front();
        packet.clear();
        packet.append(next.Bytes.data(), next.Bytes.size());
        sender = next.Sender;
        port = next.Port;
        return DATAGRAM_STATUS::Done;
    }

    int Dropped = 0;
    //! Datagrams this socket sent
    int Sent = 0;
    //! Set to count, in the next three, the messages of what the socket sends: the datagrams
    //! carrying any, the message records in all, and the distinct message numbers
    bool CountSentMessages = false;
    int SentWithMessages = 0;
    uint64_t SentRecords = 0;
    std::set<uint32_t> SentNumbers;

private:
    struct Datagram {
        std::string Bytes;
        sf::IpAddress Sender;
        uint16_t Port;
        //! On the clock, when it may be read
        int64_t Due = 0;
    };

    bool Roll(double rate) { return rate > 0 && Chance(Random) < rate; }

    //! Reads everything waiting and applies the faults; what was held back comes first
    void _Refill() {
        std::deque<Datagram> incoming = std::move(Held);
        Held.clear();

        sf::Packet packet;
        sf::IpAddress sender;
        uint16_t port = 0;
        while (Inner->Receive(packet, sender, port) == DATAGRAM_STATUS::Done) {
            Datagram datagram{
                std::string(static_cast<const char*>(packet.getData()), packet.getDataSize()),
                sender, port};
            if (Roll(Settings.DropRate) || (Settings.DropIf && Settings.DropIf(Decode(packet)))) {
                ++Dropped;
                continue;
            }
            if (Roll(Settings.DelayRate)) {
                Held.push_back(std::move(datagram));
                continue;
            }
            if (Roll(Settings.DuplicateRate))
                incoming.push_back(datagram);
            incoming.push_back(std::move(datagram));
            if (incoming.size() >= 2 && Roll(Settings.ReorderRate))
                std::swap(incoming[incoming.size() - 1], incoming[incoming.size() - 2]);
        }
        if (Settings.DelayMs == 0) {
            Ready = std::move(incoming);
            return;
        }

        const int64_t now = Settings.Clock->Get();
        for (Datagram& datagram : incoming) {
            datagram.Due = now + Settings.DelayMs;
            OnPath.push_back(std::move(datagram));
        }
        while (!OnPath.empty() && OnPath.front().Due <= now) {
            Ready.push_back(std::move(OnPath.front()));
            OnPath.pop_front();
        }
    }

    FaultSettings Settings;
    std::mt19937 Random;
    std::uniform_real_distribution<double> Chance{0.0, 1.0};
    std::unique_ptr<DatagramSocket> Inner;
    std::deque<Datagram> Ready;
    std::deque<Datagram> Held;
    std::deque<Datagram> Injected;
    //! Read from the socket and not yet due, in the order they came
    std::deque<Datagram> OnPath;
};

//! A client that joins the server: opens its connection, and once authenticated asks to join;
//! the clock moves 50 ms a pass, and flood, when given, runs before each pass. Returns the
//! milliseconds the join took.
inline int64_t JoinServer(TestNode& client, NetworkHandler& server, NetworkTestClock& clock,
                          const std::function<void()>& flood = {}) {
    const int64_t start = clock.Get();
    const auto connection =
        client.Handler.OpenConnectionTo("127.0.0.1:" + std::to_string(server.GetOurPort()));
    REQUIRE(connection);
    std::shared_ptr<SentRequest> join;
    PumpUntil(
        {&client.Handler, &server},
        [&] {
            if (!join && connection->IsAuthenticated()) {
                join = connection->SendPacketToConnection(std::make_shared<RequestJoinServer>(1),
                                                          RECEIVE_GUARANTEE::Critical);
            }
            if (join && join->Status != SentNetworkThing::STATUS_WAITING)
                return true;
            if (flood)
                flood();
            clock.Advance(50);
            return false;
        },
        200);
    REQUIRE(join->Status == SentNetworkThing::STATUS_SUCCEEDED);
    REQUIRE(join->Answer);
    CHECK(join->Answer->GetType() == NETWORK_RESPONSE_TYPE::ServerAllow);
    return clock.Get() - start;
}

//! A client that joins the server, as JoinServer has it join, and leaves it again, flood running
//! before each pass; returns the client's address as the server names it
inline std::string JoinAndLeave(NetworkHandler& server,
                                const std::shared_ptr<NetworkTestClock>& clock,
                                const std::function<void()>& flood) {
    TestNode client(NETWORKED_TYPE::Client, clock);
    JoinServer(client, server, *clock, flood);
    const auto connection =
        client.Handler.OpenConnectionTo("127.0.0.1:" + std::to_string(server.GetOurPort()));
    connection->SendCloseConnectionPacket();
    for (int pass = 0; pass < 3; ++pass) {
        flood();
        PumpPasses({&client.Handler, &server}, 1);
        clock->Advance(50);
    }
    return "127.0.0.1:" + std::to_string(client.Handler.GetOurPort());
}

//! What a server writes about a player from the address: its login, its join as the player with
//! the id, and its leave
inline std::vector<std::string> PlayerLines(const std::string& address, int id) {
    return {"Connection: Authenticate request accepted from: " + address,
            "NetworkServerInterface: player \"\" connected",
            "NetworkServerInterface: accepted a new player, ID: " + std::to_string(id),
            "NetworkServerInterface: player \"\" disconnected",
            "Connection: disconnecting from " + address};
}

//! A client whose path to the server takes 100 ms: it is updated once in ten server updates of
//! 10 ms each. flood runs before each server update. Returns the milliseconds that the join
//! took; fails when it takes more than 10 s.
inline int64_t JoinOverSlowPath(TestNode& client, NetworkHandler& server, NetworkTestClock& clock,
                                const std::function<void()>& flood) {
    const int64_t start = clock.Get();
    const auto connection =
        client.Handler.OpenConnectionTo("127.0.0.1:" + std::to_string(server.GetOurPort()));
    REQUIRE(connection);
    std::shared_ptr<SentRequest> join;
    for (int step = 0; step < 1000; ++step) {
        if (step % 10 == 0) {
            client.Handler.UpdateAllConnections();
            if (!join && connection->IsAuthenticated()) {
                join = connection->SendPacketToConnection(std::make_shared<RequestJoinServer>(1),
                                                          RECEIVE_GUARANTEE::Critical);
            }
            if (join && join->Status != SentNetworkThing::STATUS_WAITING)
                break;
        }
        flood();
        server.UpdateAllConnections();
        clock.Advance(10);
    }
    REQUIRE(join);
    REQUIRE(join->Status == SentNetworkThing::STATUS_SUCCEEDED);
    CHECK(join->Answer->GetType() == NETWORK_RESPONSE_TYPE::ServerAllow);
    return clock.Get() - start;
}

//! A client and a server handler on one manual clock, each with the given socket or the
//! production one
struct LoopbackPair {
    explicit LoopbackPair(std::unique_ptr<DatagramSocket> serversocket = nullptr,
                          std::unique_ptr<DatagramSocket> clientsocket = nullptr,
                          std::shared_ptr<NetworkTestClock> clock = nullptr)
        : Clock(clock ? std::move(clock) : std::make_shared<NetworkTestClock>()),
          Server(NETWORKED_TYPE::Server, Clock, std::move(serversocket)),
          Client(NETWORKED_TYPE::Client, Clock, std::move(clientsocket)) {}

    std::vector<NetworkHandler*> Both() { return {&Client.Handler, &Server.Handler}; }

    //! Opens the client's connection and waits for both ends to finish the handshake. The
    //! server's end counts as in use, as a joined player's does.
    std::shared_ptr<Connection> Connect() {
        auto connection = Client.Handler.OpenConnectionTo(Server.Address());
        REQUIRE(connection);
        PumpUntil(Both(), [&] { return connection->IsAuthenticated(); });
        ServerEnd()->MarkInUse();
        return connection;
    }

    //! The server's end of the client's connection
    std::shared_ptr<Connection> ServerEnd() {
        auto end = Server.Handler.OpenConnectionTo("127.0.0.1:" +
                                                   std::to_string(Client.Handler.GetOurPort()));
        REQUIRE(end);
        return end;
    }

    std::shared_ptr<NetworkTestClock> Clock;
    TestNode Server;
    TestNode Client;
};

} // namespace Korvanesh::Test
