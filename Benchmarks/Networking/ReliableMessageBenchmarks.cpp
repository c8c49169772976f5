// Reliable messages between two programs on 127.0.0.1: two network handlers pumped in a tight
// loop, beside two ENet hosts doing the same work. One way: 10,000 messages until every one is
// acknowledged (the handlers) or has arrived (ENet). Round trip: one message answered at a time.
// Run: EngineBenchmarks --benchmark_filter=Reliable
#include "Application/AppDefine.h"
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVariableList.h"
#include "Networking/Connection.h"
#include "Networking/DatagramSocket.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"

#include <SFML/Network/Packet.hpp>
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using namespace Korvanesh;

namespace {

constexpr int MESSAGE_COUNT = 10000;
//! Messages sent and not yet acknowledged (or arrived) at once. The handlers acknowledge a
//! one-way stream in batches every 200 ms; with 512 in flight most records fail their five
//! attempts before their acknowledgement comes, with 32 none does.
constexpr int IN_FLIGHT = 32;
//! Passes of the tight loop before a run counts as stuck
constexpr int64_t PASS_LIMIT = 50'000'000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

//! The median and the 99th percentile in microseconds
void ReportRoundTrips(benchmark::State& state, std::vector<double>& microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["rtt_median_us"] = microseconds[microseconds.size() / 2];
    state.counters["rtt_p99_us"] = microseconds[microseconds.size() * 99 / 100];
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
    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                             Connection& connection) override {
        _HandleDefaultRequest(request, connection);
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

struct HandlerNode {
    explicit HandlerNode(NETWORKED_TYPE type)
        : Role(type), Handler(type, &Role, std::make_unique<CountingSocket>(Sent)) {
        Handler.SetBindAddress(sf::IpAddress::LocalHost);
        if (!Handler.Init(MasterServerInformation{}))
            throw std::runtime_error("a handler could not bind");
    }
    ~HandlerNode() { Handler.Release(); }

    uint64_t Sent = 0;
    CountingRole Role;
    NetworkHandler Handler;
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
        Client.Sent = Server.Sent = 0;
    }

    void Pump() {
        Client.Handler.UpdateAllConnections();
        Server.Handler.UpdateAllConnections();
    }

    HandlerNode Server{NETWORKED_TYPE::Server};
    HandlerNode Client{NETWORKED_TYPE::Client};
    std::shared_ptr<Connection> Link;
};

void ReliableHandlersOneWay(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    const NamedVariableList payload(
        "v", new VariableBlock(new DataBlock<std::string>(std::string(size, 'x'))));
    double seconds = 0;
    uint64_t wirebytes = 0;

    for (auto _ : state) {
        HandlerPair pair;
        std::vector<std::shared_ptr<SentResponse>> records;
        records.reserve(MESSAGE_COUNT);
        size_t finished = 0;
        int64_t passes = 0;

        const auto start = Clock::now();
        while (finished < records.size() || records.size() < MESSAGE_COUNT) {
            while (records.size() < MESSAGE_COUNT &&
                   records.size() - finished < static_cast<size_t>(IN_FLIGHT)) {
                records.push_back(pair.Link->SendPacketToConnection(
                    std::make_shared<ResponseCacheUpdated>(0, payload),
                    RECEIVE_GUARANTEE::Critical));
            }
            pair.Pump();
            while (finished < records.size() &&
                   records[finished]->Status != SentNetworkThing::STATUS_WAITING)
                ++finished;
            CheckPasses(passes);
        }
        seconds += Seconds(Clock::now() - start);
        wirebytes += pair.Client.Sent + pair.Server.Sent;

        const auto failed = std::count_if(records.begin(), records.end(), [](const auto& record) {
            return record->Status != SentNetworkThing::STATUS_SUCCEEDED;
        });
        if (failed != 0 || pair.Server.Role.CacheUpdates != MESSAGE_COUNT) {
            const std::string error = std::to_string(failed) + " messages failed, " +
                                      std::to_string(pair.Server.Role.CacheUpdates) + " taken";
            state.SkipWithError(error.c_str());
        }
    }

    const double messages = static_cast<double>(MESSAGE_COUNT) * state.iterations();
    state.counters["msgs_per_s"] = messages / seconds;
    state.counters["wire_bytes_per_msg"] = static_cast<double>(wirebytes) / messages;
}

void ReliableHandlersRoundTrip(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<double> roundtrips;
    uint64_t wirebytes = 0;

    for (auto _ : state) {
        HandlerPair pair;
        int64_t passes = 0;
        for (int i = 0; i < MESSAGE_COUNT; ++i) {
            const auto start = Clock::now();
            const auto record = pair.Link->SendPacketToConnection(
                std::make_shared<RequestIdentification>(std::string(size, 'v')),
                RECEIVE_GUARANTEE::Critical);
            while (record->Status == SentNetworkThing::STATUS_WAITING) {
                pair.Pump();
                CheckPasses(passes);
            }
            roundtrips.push_back(Seconds(Clock::now() - start) * 1e6);
            if (!record->Answer) {
                state.SkipWithError("an identification request was not answered");
                return;
            }
        }
        wirebytes += pair.Client.Sent + pair.Server.Sent;
    }

    state.counters["msgs_per_s"] =
        static_cast<double>(roundtrips.size()) /
        (std::accumulate(roundtrips.begin(), roundtrips.end(), 0.0) * 1e-6);
    state.counters["wire_bytes_per_msg"] =
        static_cast<double>(wirebytes) / static_cast<double>(roundtrips.size());
    ReportRoundTrips(state, roundtrips);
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

void ReliableEnetOneWay(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    const std::string payload(size, 'x');
    EnetLibrary library;
    double seconds = 0;
    uint64_t wirebytes = 0;

    for (auto _ : state) {
        EnetPair pair;
        int sent = 0;
        int arrived = 0;
        int64_t passes = 0;

        const auto start = Clock::now();
        while (arrived < MESSAGE_COUNT) {
            while (sent < MESSAGE_COUNT && sent - arrived < IN_FLIGHT) {
                enet_peer_send(
                    pair.ClientPeer, 0,
                    enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
                ++sent;
            }
            pair.Service(pair.Client, nullptr);
            pair.Service(pair.Server, [&](const ENetEvent&) { ++arrived; });
            CheckPasses(passes);
        }
        seconds += Seconds(Clock::now() - start);
        wirebytes += pair.WireBytes();
    }

    const double messages = static_cast<double>(MESSAGE_COUNT) * state.iterations();
    state.counters["msgs_per_s"] = messages / seconds;
    state.counters["wire_bytes_per_msg"] = static_cast<double>(wirebytes) / messages;
}

void ReliableEnetRoundTrip(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    const std::string payload(size, 'x');
    EnetLibrary library;
    std::vector<double> roundtrips;
    uint64_t wirebytes = 0;

    for (auto _ : state) {
        EnetPair pair;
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

    state.counters["msgs_per_s"] =
        static_cast<double>(roundtrips.size()) /
        (std::accumulate(roundtrips.begin(), roundtrips.end(), 0.0) * 1e-6);
    state.counters["wire_bytes_per_msg"] =
        static_cast<double>(wirebytes) / static_cast<double>(roundtrips.size());
    ReportRoundTrips(state, roundtrips);
}

} // namespace

// One run of each message size; registered in pairs, so that each handler figure prints beside
// ENet's
#define RELIABLE_BENCHMARK(function, bytes)                                                        \
    BENCHMARK(function)->Arg(bytes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)

RELIABLE_BENCHMARK(ReliableHandlersOneWay, 64);
RELIABLE_BENCHMARK(ReliableEnetOneWay, 64);
RELIABLE_BENCHMARK(ReliableHandlersOneWay, 1024);
RELIABLE_BENCHMARK(ReliableEnetOneWay, 1024);
RELIABLE_BENCHMARK(ReliableHandlersRoundTrip, 64);
RELIABLE_BENCHMARK(ReliableEnetRoundTrip, 64);
RELIABLE_BENCHMARK(ReliableHandlersRoundTrip, 1024);
RELIABLE_BENCHMARK(ReliableEnetRoundTrip, 1024);
