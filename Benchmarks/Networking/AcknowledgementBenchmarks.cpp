// What acknowledgements cost the connection that receives them: one echo datagram, handled and
// answered by a server's connection, whose header either acknowledges nothing or acknowledges
// again 2040 packets acknowledged before, while the connection's books hold 256 unconfirmed
// acknowledgement fields and 300 waiting critical responses. reack_ratio_to_empty is the time of
// the second kind of datagram over the first (at most 2 by design). Run: EngineBenchmarks
// --benchmark_filter=Acknowledgement
#include "Configuration/AppDefine.h"
#include "Networking/Connection.h"
#include "Networking/DatagramSocket.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"

#include "SmokeRun.h"

#include <SFML/Network/Packet.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Korvanesh;

namespace {

using Clock = std::chrono::steady_clock;

//! Takes the default handling, which answers echoes
class EchoRole final : public NetworkInterface {
public:
    explicit EchoRole(NETWORKED_TYPE type) : NetworkInterface(type) {}

    std::vector<std::shared_ptr<Connection>>& GetClientConnections() override {
        return Connections;
    }
    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                             Connection& connection) override {
        _HandleDefaultRequest(request, connection);
    }
    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                  Connection& connection) override {
        _HandleDefaultResponseOnly(response, connection);
    }
    void TickIt() override {}
    void CloseDown() override {}

    std::vector<std::shared_ptr<Connection>> Connections;
};

struct EchoNode {
    explicit EchoNode(NETWORKED_TYPE type) : Role(type), Handler(type, &Role) {
        Handler.SetBindAddress(sf::IpAddress::LocalHost);
        if (!Handler.Init(uint16_t{0}))
            throw std::runtime_error("a handler could not bind");
    }
    ~EchoNode() { Handler.Release(); }

    EchoRole Role;
    NetworkHandler Handler;
};

//! A field, as read from the wire, that marks every id from first on, as many as a field holds
NetworkAckField FullField(uint32_t first) {
    sf::Packet wire;
    wire << first << uint8_t{255};
    for (int byte = 0; byte < 255; ++byte)
        wire << uint8_t{0xFF};
    return NetworkAckField(wire);
}

void AcknowledgementFieldOfOldPackets(benchmark::State& state) {
    EchoNode server(NETWORKED_TYPE::Server);
    EchoNode client(NETWORKED_TYPE::Client);
    const auto link =
        client.Handler.OpenConnectionTo("127.0.0.1:" + std::to_string(server.Handler.GetOurPort()));
    if (!link)
        throw std::runtime_error("no connection");
    std::shared_ptr<Connection> serverlink;
    for (int pass = 0; pass < 100000 && !(serverlink && serverlink->IsAuthenticated()); ++pass) {
        client.Handler.UpdateAllConnections();
        server.Handler.UpdateAllConnections();
        serverlink = server.Handler.OpenConnectionTo("127.0.0.1:" +
                                                     std::to_string(client.Handler.GetOurPort()));
    }
    if (!serverlink || !serverlink->IsAuthenticated())
        throw std::runtime_error("the handshake did not finish");

    // The datagrams come as the client's next ones, with its next packet ids and numbers
    uint32_t packetid = link->GetLastPacketId() + 1;
    uint32_t number = link->GetLastMessageNumber() + 1;
    const RequestNone echo(NETWORK_REQUEST_TYPE::Echo);
    const auto datagram = [&](const NetworkAckField* acks) {
        sf::Packet packet;
        WireData::FormatRequestBytes(echo, number++, packetid++, acks, packet);
        return packet;
    };

    // The server's books: 2040 packets acknowledged, then 300 with critical responses and
    // acknowledgement fields that are not
    const int64_t now = server.Handler.GetTimeMs();
    sf::Packet opening = datagram(nullptr);
    serverlink->HandlePacket(opening, now);
    // The packet that the opening echo's answer waits to go in, with the first of the 2040
    const uint32_t first = serverlink->GetLastPacketId();
    for (int i = 0; i < 2040; ++i) {
        serverlink->SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::None));
        serverlink->FlushMessages();
    }
    for (int i = 0; i < 300; ++i) {
        serverlink->SendPacketToConnection(
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat),
            RECEIVE_GUARANTEE::Critical);
        serverlink->FlushMessages();
    }
    const NetworkAckField old = FullField(first);
    sf::Packet acknowledging = datagram(&old);
    serverlink->HandlePacket(acknowledging, now);
    // The update after it, which lets go of what the acknowledgements finished
    serverlink->UpdateListening();

    // The 300 and what the handshake left waiting
    const size_t waiting = serverlink->GetUnconfirmedResponseCount();
    if (waiting < 300)
        throw std::runtime_error("the critical responses did not wait");

    // Made beforehand, so that the timing holds only their handling and the answers
    const auto count = static_cast<size_t>(state.max_iterations);
    std::vector<sf::Packet> empty;
    std::vector<sf::Packet> reacking;
    for (size_t i = 0; i < count; ++i) {
        empty.push_back(datagram(nullptr));
        reacking.push_back(datagram(&old));
    }

    Clock::duration emptytime{};
    Clock::duration reacktime{};
    size_t index = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        serverlink->HandlePacket(empty[index], now);
        serverlink->FlushMessages();
        const auto middle = Clock::now();
        serverlink->HandlePacket(reacking[index], now);
        serverlink->FlushMessages();
        reacktime += Clock::now() - middle;
        emptytime += middle - start;
        ++index;
    }
    if (!serverlink->IsOpen() || serverlink->GetUnconfirmedResponseCount() != waiting)
        throw std::runtime_error("the connection did not keep its books");

    const auto microseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["empty_field_us"] = microseconds(emptytime);
    state.counters["reack_2040_us"] = microseconds(reacktime);
    state.counters["reack_ratio_to_empty"] =
        microseconds(reacktime) / std::max(microseconds(emptytime), 1e-9);
}

} // namespace

// The message numbers of the datagrams stay within the receive window's reach
BENCHMARK(AcknowledgementFieldOfOldPackets)
    ->Iterations(Korvanesh::Benchmarks::Iterations(10000))
    ->Unit(benchmark::kMicrosecond);
