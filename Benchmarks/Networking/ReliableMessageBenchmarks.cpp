// Reliable messages between two programs on 127.0.0.1: two network handlers pumped in a tight
// loop, and two ENet hosts doing the same work in the same benchmark. One way: the server sends
// its client 10,000 messages with 512 in flight, done when every one has arrived and the sender
// knows it (the handlers' records have finished, ENet's packets were acknowledged and freed).
// Each send builds its message anew, as a caller does: the handlers a cache update holding a
// copy of the named value, ENet a packet holding a copy of the bytes; each side lets go of what
// finished (a record once it is counted, a packet once it is acknowledged). Round trip: the
// client sends one message at a time, answered with as many bytes as it carried. Two counters set
// the handlers beside ENet: rate_ratio_to_enet is the handlers' messages per second over ENet's in
// the median run (above 1 is faster), rtt_ratio_to_enet the handlers' median round-trip time over
// ENet's (above 1 is slower). Run: EngineBenchmarks --benchmark_filter=Reliable
//
// Besides, what acknowledgements cost the connection that receives them: one echo datagram,
// handled and answered by the server's connection, whose header acknowledges nothing, or
// acknowledges again 2040 packets acknowledged before while the connection's books hold 256
// unconfirmed acknowledgement fields and 300 waiting critical responses.
// reack_ratio_to_empty is the time of the second kind over the first (at most 2 by design);
// reack_only_254_us that of an acknowledgement-only datagram of 254 of those packets.
// Run: EngineBenchmarks --benchmark_filter=Acknowledgement
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVariableList.h"
#include "Configuration/AppDefine.h"
#include "Networking/Connection.h"
#include "Networking/DatagramSocket.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"

#include "SmokeRun.h"
#include "Support/AcknowledgementLoad.h"

#include <SFML/Network/Packet.hpp>
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using namespace Korvanesh;

namespace {

const int MESSAGE_COUNT = Benchmarks::Amount(10000, 100);
//! Messages sent whose sender does not yet know that they arrived
constexpr int IN_FLIGHT = 512;
//! Passes of the tight loop before a run counts as stuck
constexpr int64_t PASS_LIMIT = 50'000'000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

//! The median and the 99th percentile in microseconds
void ReportRoundTrips(benchmark::State& state, std::vector<double>& microseconds,
                      const std::string& prefix) {
    std::sort(microseconds.begin(), microseconds.end());
    state.counters[prefix + "rtt_median_us"] = microseconds[microseconds.size() / 2];
    state.counters[prefix + "rtt_p99_us"] = microseconds[microseconds.size() * 99 / 100];
}

void CheckPasses(int64_t& passes) {
    if (++passes > PASS_LIMIT)
        throw std::runtime_error("the run did not finish within the pass limit");
}

// ------------------------------------ //
// The network handlers

//! The production socket, counting the bytes it sends
class CountingSocket final : public DatagramSocket {
public:
    explicit CountingSocket(uint64_t& sent) : Sent(sent), Inner(CreateUdpSocket()) {}

    bool Bind(uint16_t port, const sf::IpAddress& address) override {
        return Inner->Bind(port, address);
    }
    void Unbind() override { Inner->Unbind(); }
    uint16_t GetLocalPort() const override { return Inner->GetLocalPort(); }
    void Send(sf::Packet& packet, const sf::IpAddress& target, uint16_t port) override {
        Sent += packet.getDataSize();
        Inner->Send(packet, target, port);
    }
    DATAGRAM_STATUS Receive(sf::Packet& packet, sf::IpAddress& sender, uint16_t& port) override {
        return Inner->Receive(packet, sender, port);
    }
    int GetNativeHandle() const override { return Inner->GetNativeHandle(); }

private:
    uint64_t& Sent;
    std::unique_ptr<DatagramSocket> Inner;
};

//! Takes the default handling, and the cache updates through its custom hook
class CountingRole final : public NetworkInterface {
public:
    explicit CountingRole(NETWORKED_TYPE type) : NetworkInterface(type) {}

    std::vector<std::shared_ptr<Connection>>& GetClientConnections() override {
        return Connections;
    }
    //! A command comes back as the message of an answer, byte for byte
    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                             Connection& connection) override {
        if (_HandleDefaultRequest(request, connection) ||
            request->GetType() != NETWORK_REQUEST_TYPE::RequestCommandExecution)
            return;
        connection.SendPacketToConnection(
            std::make_shared<ResponseServerAllow>(
                request->GetMessageNumber(), SERVER_ACCEPTED_TYPE::JoinedServer,
                static_cast<const RequestRequestCommandExecution&>(*request).Command),
            RECEIVE_GUARANTEE::Critical);
    }
    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                  Connection& connection) override {
        if (!_HandleDefaultResponseOnly(response, connection))
            _CustomHandleResponseOnlyPacket(response, connection);
    }
    bool _CustomHandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                         Connection&) override {
        if (response->GetType() != NETWORK_RESPONSE_TYPE::CacheUpdated)
            return false;
        ++CacheUpdates;
        return true;
    }
    void TickIt() override {}
    void CloseDown() override {}

    std::vector<std::shared_ptr<Connection>> Connections;
    int CacheUpdates = 0;
};

//! The production handler, which shows its connections
class ShowingHandler final : public NetworkHandler {
public:
    using NetworkHandler::_ConnectionsSnapshot;
    using NetworkHandler::NetworkHandler;
};

struct HandlerNode {
    explicit HandlerNode(NETWORKED_TYPE type)
        : Role(type), Handler(type, &Role, std::make_unique<CountingSocket>(Sent)) {
        Handler.SetBindAddress(sf::IpAddress::LocalHost);
        if (!Handler.Init(uint16_t{0}))
            throw std::runtime_error("a handler could not bind");
    }
    ~HandlerNode() { Handler.Release(); }

    uint64_t Sent = 0;
    CountingRole Role;
    ShowingHandler Handler;
};

//! A client connected to a server, both authenticated
struct HandlerPair {
    HandlerPair() {
        Link = Client.Handler.OpenConnectionTo("127.0.0.1:" +
                                               std::to_string(Server.Handler.GetOurPort()));
        if (!Link)
            throw std::runtime_error("no connection");
        int64_t passes = 0;
        while (!Link->IsAuthenticated() || Server.Handler.GetConnectionCount() == 0) {
            Pump();
            CheckPasses(passes);
        }
        ServerLink = Server.Handler._ConnectionsSnapshot().front();
        Client.Sent = Server.Sent = 0;
    }

    void Pump() {
        Client.Handler.UpdateAllConnections();
        Server.Handler.UpdateAllConnections();
    }

    HandlerNode Server{NETWORKED_TYPE::Server};
    HandlerNode Client{NETWORKED_TYPE::Client};
    //! The client's connection to the server, and the server's to the client
    std::shared_ptr<Connection> Link;
    std::shared_ptr<Connection> ServerLink;
};

//! What one run of either side measured
struct OneWayFigures {
    double Seconds = 0;
    uint64_t WireBytes = 0;
};

//! Messages per second and bytes on the wire per message over the runs
void ReportOneWay(benchmark::State& state, const OneWayFigures& figures,
                  const std::string& prefix) {
    const double messages = static_cast<double>(MESSAGE_COUNT) * state.iterations();
    state.counters[prefix + "msgs_per_s"] = messages / figures.Seconds;
    state.counters[prefix + "wire_bytes_per_msg"] =
        static_cast<double>(figures.WireBytes) / messages;
}

//! Throws when a message failed or was not taken exactly once
void HandlersOneWay(const NamedVariableList& payload, OneWayFigures& figures) {
    HandlerPair pair;
    // The records in flight, oldest first; a record is counted and let go once it has finished,
    // as ENet frees a packet once it is acknowledged
    std::deque<std::shared_ptr<SentResponse>> inflight;
    int sent = 0;
    int failed = 0;
    int64_t passes = 0;

    const auto start = Clock::now();
    while (sent < MESSAGE_COUNT || !inflight.empty()) {
        while (sent < MESSAGE_COUNT && inflight.size() < static_cast<size_t>(IN_FLIGHT)) {
            auto record = pair.ServerLink->SendPacketToConnection(
                std::make_shared<ResponseCacheUpdated>(0, payload), RECEIVE_GUARANTEE::Critical);
            if (!record)
                throw std::runtime_error("a message was refused");
            inflight.push_back(std::move(record));
            ++sent;
        }
        pair.Pump();
        while (!inflight.empty() && inflight.front()->Status != SentNetworkThing::STATUS_WAITING) {
            if (inflight.front()->Status != SentNetworkThing::STATUS_SUCCEEDED)
                ++failed;
            inflight.pop_front();
        }
        CheckPasses(passes);
    }
    figures.Seconds += Seconds(Clock::now() - start);
    figures.WireBytes += pair.Client.Sent + pair.Server.Sent;

    if (failed != 0 || pair.Client.Role.CacheUpdates != MESSAGE_COUNT) {
        throw std::runtime_error(std::to_string(failed) + " messages failed, " +
                                 std::to_string(pair.Client.Role.CacheUpdates) + " taken");
    }
}

//! Appends each round trip's microseconds; throws when one was not answered in kind
void HandlersRoundTrip(size_t size, std::vector<double>& roundtrips, uint64_t& wirebytes) {
    HandlerPair pair;
    const std::string payload(size, 'v');
    int64_t passes = 0;
    for (int i = 0; i < MESSAGE_COUNT; ++i) {
        const auto start = Clock::now();
        const auto record = pair.Link->SendPacketToConnection(
            std::make_shared<RequestRequestCommandExecution>(payload), RECEIVE_GUARANTEE::Critical);
        if (!record)
            throw std::runtime_error("a message was refused");
        while (record->Status == SentNetworkThing::STATUS_WAITING) {
            pair.Pump();
            CheckPasses(passes);
        }
        roundtrips.push_back(Seconds(Clock::now() - start) * 1e6);
        if (!record->Answer ||
            static_cast<const ResponseServerAllow&>(*record->Answer).Message.size() != size)
            throw std::runtime_error("a message was not answered with its bytes");
    }
    // The answers' acknowledgements, so that both sides' bytes are whole
    for (int pass = 0; pass < 3; ++pass)
        pair.Pump();
    wirebytes += pair.Client.Sent + pair.Server.Sent;
}

// ------------------------------------ //
// ENet

struct EnetLibrary {
    EnetLibrary() {
        if (enet_initialize() != 0)
            throw std::runtime_error("ENet did not start");
    }
    ~EnetLibrary() { enet_deinitialize(); }
};

//! Two hosts on 127.0.0.1 with one connected peer each, serviced with a zero time-out
struct EnetPair {
    EnetPair() {
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0;
        Server = enet_host_create(&address, 1, 1, 0, 0);
        Client = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!Server || !Client)
            throw std::runtime_error("an ENet host could not be created");

        ClientPeer = enet_host_connect(Client, &Server->address, 1, 0);
        int64_t passes = 0;
        while (!ClientPeer || ClientPeer->state != ENET_PEER_STATE_CONNECTED || !ServerPeer) {
            Service(Client, nullptr);
            Service(Server, nullptr);
            CheckPasses(passes);
        }
        Client->totalSentData = Server->totalSentData = 0;
    }
    ~EnetPair() {
        enet_host_destroy(Client);
        enet_host_destroy(Server);
    }

    //! Services the host until no event waits; received packets go to onreceive
    template <class OnReceive>
    void Service(ENetHost* host, OnReceive&& onreceive) {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT && host == Server)
                ServerPeer = event.peer;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                if constexpr (!std::is_same_v<std::decay_t<OnReceive>, std::nullptr_t>)
                    onreceive(event);
                enet_packet_destroy(event.packet);
            }
        }
    }

    uint64_t WireBytes() const { return Client->totalSentData + Server->totalSentData; }

    ENetHost* Server = nullptr;
    ENetHost* Client = nullptr;
    ENetPeer* ClientPeer = nullptr;
    ENetPeer* ServerPeer = nullptr;
};

//! Counts a reliable packet as known to have arrived once ENet frees it, which it does when the
//! peer's acknowledgement comes
void CountAcknowledged(ENetPacket* packet) {
    ++*static_cast<int*>(packet->userData);
}

void EnetOneWay(const std::string& payload, OneWayFigures& figures) {
    EnetPair pair;
    int sent = 0;
    int acknowledged = 0;
    int arrived = 0;
    int64_t passes = 0;

    const auto start = Clock::now();
    while (arrived < MESSAGE_COUNT || acknowledged < MESSAGE_COUNT ||
           pair.ServerPeer->reliableDataInTransit != 0) {
        while (sent < MESSAGE_COUNT && sent - acknowledged < IN_FLIGHT) {
            ENetPacket* packet =
                enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE);
            packet->freeCallback = &CountAcknowledged;
            packet->userData = &acknowledged;
            enet_peer_send(pair.ServerPeer, 0, packet);
            ++sent;
        }
        pair.Service(pair.Client, [&](const ENetEvent&) { ++arrived; });
        pair.Service(pair.Server, nullptr);
        CheckPasses(passes);
    }
    figures.Seconds += Seconds(Clock::now() - start);
    figures.WireBytes += pair.WireBytes();
}

void EnetRoundTrip(size_t size, std::vector<double>& roundtrips, uint64_t& wirebytes) {
    EnetPair pair;
    const std::string payload(size, 'x');
    int64_t passes = 0;
    for (int i = 0; i < MESSAGE_COUNT; ++i) {
        const auto start = Clock::now();
        enet_peer_send(
            pair.ClientPeer, 0,
            enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
        bool answered = false;
        while (!answered) {
            pair.Service(pair.Client, [&](const ENetEvent&) { answered = true; });
            pair.Service(pair.Server, [&](const ENetEvent& event) {
                enet_peer_send(event.peer, 0,
                               enet_packet_create(event.packet->data, event.packet->dataLength,
                                                  ENET_PACKET_FLAG_RELIABLE));
            });
            CheckPasses(passes);
        }
        roundtrips.push_back(Seconds(Clock::now() - start) * 1e6);
    }
    wirebytes += pair.WireBytes();
}

void ReliableOneWay(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    const NamedVariableList payload(
        "v", new VariableBlock(new DataBlock<std::string>(std::string(size, 'x'))));
    const std::string bytes(size, 'x');
    EnetLibrary library;
    OneWayFigures handlers;
    OneWayFigures enet;
    // Of each run of the two back to back, ENet's time over the handlers'
    std::vector<double> ratios;

    for (auto _ : state) {
        const double handlersbefore = handlers.Seconds;
        const double enetbefore = enet.Seconds;
        try {
            HandlersOneWay(payload, handlers);
        } catch (const std::runtime_error& error) {
            state.SkipWithError(error.what());
            return;
        }
        EnetOneWay(bytes, enet);
        ratios.push_back((enet.Seconds - enetbefore) / (handlers.Seconds - handlersbefore));
    }

    ReportOneWay(state, handlers, "");
    ReportOneWay(state, enet, "enet_");
    std::sort(ratios.begin(), ratios.end());
    state.counters["rate_ratio_to_enet"] = ratios[ratios.size() / 2];
}

void ReliableRoundTrip(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    EnetLibrary library;
    std::vector<double> handlers;
    std::vector<double> enet;
    uint64_t handlerbytes = 0;
    uint64_t enetbytes = 0;

    for (auto _ : state) {
        try {
            HandlersRoundTrip(size, handlers, handlerbytes);
        } catch (const std::runtime_error& error) {
            state.SkipWithError(error.what());
            return;
        }
        EnetRoundTrip(size, enet, enetbytes);
    }

    const auto trips = static_cast<double>(handlers.size());
    state.counters["wire_bytes_per_msg"] = static_cast<double>(handlerbytes) / trips;
    state.counters["enet_wire_bytes_per_msg"] = static_cast<double>(enetbytes) / trips;
    ReportRoundTrips(state, handlers, "");
    ReportRoundTrips(state, enet, "enet_");
    state.counters["rtt_ratio_to_enet"] =
        state.counters["rtt_median_us"].value / state.counters["enet_rtt_median_us"].value;
}

void AcknowledgementFieldOfOldPackets(benchmark::State& state) {
    HandlerPair pair;
    Connection& server = *pair.ServerLink;
    // The datagrams come as the client's next ones, with its next packet ids and numbers
    uint32_t packetid = pair.Link->GetLastPacketId() + 1;
    uint32_t number = pair.Link->GetLastMessageNumber() + 1;
    const RequestNone echo(NETWORK_REQUEST_TYPE::Echo);
    const auto datagram = [&](const NetworkAckField* acks) {
        sf::Packet packet;
        WireData::FormatRequestBytes(echo, number++, packetid++, acks, packet);
        return packet;
    };

    // The server's books: 2040 packets acknowledged, then 300 with critical responses and
    // acknowledgement fields (of the opening echo) that are not
    const int64_t now = pair.Server.Handler.GetTimeMs();
    sf::Packet opening = datagram(nullptr);
    const NetworkAckField old = Test::FullAckField(Test::SendPacketsToAcknowledge(
        server, 300, now, [&] { server.HandlePacket(opening, now); }));
    sf::Packet acknowledging = datagram(&old);
    server.HandlePacket(acknowledging, now);
    // The update after it, which lets go of what the acknowledgements finished
    server.UpdateListening();
    const size_t waiting = server.GetUnconfirmedResponseCount();
    if (waiting < 300)
        throw std::runtime_error("the critical responses did not wait");

    // Made beforehand, so that the timing holds only their handling and the answers
    std::vector<sf::Packet> empty;
    std::vector<sf::Packet> reacking;
    std::vector<sf::Packet> ackonly;
    std::vector<uint32_t> oldids;
    for (uint32_t id = old.FirstId; oldids.size() < WireData::MAX_ACK_ONLY_IDS; ++id)
        oldids.push_back(id);
    for (benchmark::IterationCount i = 0; i < state.max_iterations; ++i) {
        empty.push_back(datagram(nullptr));
        reacking.push_back(datagram(&old));
        WireData::FormatAckOnlyPacket(oldids, ackonly.emplace_back());
    }

    Clock::duration emptytime{};
    Clock::duration reacktime{};
    Clock::duration ackonlytime{};
    size_t index = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        server.HandlePacket(empty[index], now);
        server.FlushMessages();
        const auto middle = Clock::now();
        server.HandlePacket(reacking[index], now);
        server.FlushMessages();
        const auto last = Clock::now();
        server.HandlePacket(ackonly[index], now);
        ackonlytime += Clock::now() - last;
        reacktime += last - middle;
        emptytime += middle - start;
        ++index;
    }
    if (!server.IsOpen() || server.GetUnconfirmedResponseCount() != waiting) {
        state.SkipWithError("the connection did not keep its books");
        return;
    }

    const auto microseconds = [&](Clock::duration total) {
        return Seconds(total) * 1e6 / static_cast<double>(state.iterations());
    };
    state.counters["empty_field_us"] = microseconds(emptytime);
    state.counters["reack_2040_us"] = microseconds(reacktime);
    state.counters["reack_ratio_to_empty"] = Seconds(reacktime) / Seconds(emptytime);
    state.counters["reack_only_254_us"] = microseconds(ackonlytime);
}

} // namespace

// The message numbers of its datagrams stay within the receive window's reach
BENCHMARK(AcknowledgementFieldOfOldPackets)
    ->Iterations(Benchmarks::Iterations(10000))
    ->Unit(benchmark::kMicrosecond);

// Each message size; one way runs 25 times, the handlers and ENet taking turns. Its rates come
// from the totals and its ratio is the median of the runs' ratios, so that a moment of outside
// load, which slows one side of a run, does not decide them
#define RELIABLE_BENCHMARK(function, runs)                                                         \
    BENCHMARK(function)                                                                            \
        ->Arg(64)                                                                                  \
        ->Arg(1024)                                                                                \
        ->Iterations(Benchmarks::Iterations(runs))                                                 \
        ->UseRealTime()                                                                            \
        ->Unit(benchmark::kMillisecond)

RELIABLE_BENCHMARK(ReliableOneWay, 25);
RELIABLE_BENCHMARK(ReliableRoundTrip, 1);
