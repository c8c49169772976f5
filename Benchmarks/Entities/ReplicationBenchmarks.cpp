// SendableSystem sending a standard world of moving entities to its receiving players over
// loopback; the players receive every update and acknowledge it before the next tick, so updates
// go as deltas against confirmed states and no connection waits on anything lost
#include "Common/DeliveryRecord.h"
#include "Configuration/AppDefine.h"
#include "Generated/StandardWorld.h"
#include "Handlers/IDFactory.h"
#include "Networking/ConnectedPlayer.h"
#include "Networking/Connection.h"
#include "Networking/DatagramSocket.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/NetworkRequest.h"
#include "Networking/NetworkResponse.h"

#include "SmokeRun.h"

#include <SFML/Network/Packet.hpp>

#include <benchmark/benchmark.h>

#include <poll.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Korvanesh;

namespace {

const int EntityCount = Benchmarks::Amount(1000, 10);

//! Takes the default handling and drops everything else
class QuietInterface final : public NetworkInterface {
public:
    explicit QuietInterface(NETWORKED_TYPE type) : NetworkInterface(type) {}

    std::vector<std::shared_ptr<Connection>>& GetClientConnections() override {
        return Connections;
    }
    //! Keeps the connections that sent a request, answering it
    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                             Connection& connection) override {
        if (_HandleDefaultRequest(request, connection))
            return;
        Connections.push_back(Owner->GetConnection(&connection));
        connection.SendPacketToConnection(
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::None,
                                           request->GetMessageNumber()),
            RECEIVE_GUARANTEE::Critical);
    }
    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                  Connection& connection) override {
        _HandleDefaultResponseOnly(response, connection);
    }
    void TickIt() override {}
    void CloseDown() override {}

    std::vector<std::shared_ptr<Connection>> Connections;
};

//! The UDP socket, counting the bytes sent through it
class CountingSocket final : public DatagramSocket {
public:
    bool Bind(uint16_t port, const sf::IpAddress& address) override {
        return Inner->Bind(port, address);
    }
    void Unbind() override { Inner->Unbind(); }
    uint16_t GetLocalPort() const override { return Inner->GetLocalPort(); }
    void Send(sf::Packet& packet, const sf::IpAddress& target, uint16_t port) override {
        SentBytes += packet.getDataSize();
        Inner->Send(packet, target, port);
    }
    DATAGRAM_STATUS Receive(sf::Packet& packet, sf::IpAddress& sender, uint16_t& port) override {
        return Inner->Receive(packet, sender, port);
    }
    int GetNativeHandle() const override { return Inner->GetNativeHandle(); }

    size_t SentBytes = 0;

private:
    std::unique_ptr<DatagramSocket> Inner = CreateUdpSocket();
};

struct Node {
    Node(NETWORKED_TYPE type, const NetworkClock& clock, std::unique_ptr<DatagramSocket> socket)
        : Interface(type), Handler(type, &Interface, std::move(socket), clock) {
        Handler.SetBindAddress(sf::IpAddress::LocalHost);
        if (!Handler.Init(uint16_t{0}))
            throw std::runtime_error("the handler does not bind");
    }
    ~Node() { Handler.Release(); }

    QuietInterface Interface;
    NetworkHandler Handler;
};

//! A server world of moving entities with a Position and a Sendable, received by the players
class ServedWorld {
public:
    explicit ServedWorld(int players) : World(nullptr, 1) {
        auto socket = std::make_unique<CountingSocket>();
        Counter = socket.get();
        Server = std::make_unique<Node>(NETWORKED_TYPE::Server, Clock, std::move(socket));

        // Each player's program connects and says hello, so that the server holds its
        // connection
        for (int i = 0; i < players; ++i) {
            Clients.push_back(std::make_unique<Node>(NETWORKED_TYPE::Client, Clock, nullptr));
            const auto connection = Clients.back()->Handler.OpenConnectionTo(
                "127.0.0.1:" + std::to_string(Server->Handler.GetOurPort()));
            PumpUntil([&] { return connection->IsAuthenticated(); });
            connection->SendPacketToConnection(
                std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Serverstatus),
                RECEIVE_GUARANTEE::Critical);
        }
        auto& connections = Server->Interface.Connections;
        PumpUntil([&] { return connections.size() >= static_cast<size_t>(players); });

        if (!World.Init(WorldNetworkSettings{true, true, true}, nullptr))
            throw std::runtime_error("the world does not start");
        for (int i = 0; i < players; ++i)
            World.SetPlayerReceiveWorld(
                std::make_shared<ConnectedPlayer>(connections[i], nullptr, 1001 + i));
        for (int i = 0; i < EntityCount; ++i) {
            const ObjectID id = World.CreateEntity();
            World.Create_Position(id, Float3(static_cast<float>(i), 0.f, 0.f),
                                  Float4(0.f, 0.f, 0.f, 1.f));
        }
    }

    ~ServedWorld() { World.Release(); }

    //! Moves and marks every Position; the next tick sends them
    void Move() {
        for (const auto& [id, position] : World.GetComponentIndex_Position()) {
            position->_Position.Y += 1.f;
            position->Marked = true;
        }
    }

    //! A tick of the world, which sends the moved entities
    void Tick() { World.Tick(++TickNumber); }

    //! A tick's time passes: the server sends the tick's updates, and the players receive and
    //! acknowledge all of them, as players on a fast network do
    void UpdateNetwork() {
        *Now += 50;
        PumpUntil([this] { return AllUpdatesConfirmed(); });
    }

    size_t TakeSentBytes() {
        const size_t bytes = Counter->SentBytes;
        Counter->SentBytes = 0;
        return bytes;
    }

private:
    //! Updates every handler until done() holds, waiting for datagrams between passes; the
    //! clock stands still meanwhile
    //! \exception std::runtime_error when the players do not get there within the pass bound
    void PumpUntil(const std::function<bool()>& done) {
        std::vector<pollfd> descriptors{{Server->Handler.GetSocketHandle(), POLLIN, 0}};
        for (const auto& client : Clients)
            descriptors.push_back(pollfd{client->Handler.GetSocketHandle(), POLLIN, 0});

        for (int pass = 0; pass < 1000; ++pass) {
            Server->Handler.UpdateAllConnections();
            for (const auto& client : Clients)
                client->Handler.UpdateAllConnections();
            if (done())
                return;
            poll(descriptors.data(), descriptors.size(), 10);
        }
        throw std::runtime_error("the players did not get there within the pass bound");
    }

    //! Whether every update sent to a player was acknowledged
    bool AllUpdatesConfirmed() {
        for (const auto& [id, sendable] : World.GetComponentIndex_Sendable()) {
            for (const auto& receiver : sendable->UpdateReceivers) {
                for (const auto& sent : receiver.SentPackets) {
                    if (sent.Sent->Status.load(std::memory_order_acquire) ==
                        DeliveryRecord::STATUS_WAITING)
                        return false;
                }
            }
        }
        return true;
    }

    std::shared_ptr<int64_t> Now = std::make_shared<int64_t>(1'700'000'000'000);
    NetworkClock Clock = [now = Now] { return *now; };
    IDFactory Ids;
    std::unique_ptr<Node> Server;
    CountingSocket* Counter = nullptr;
    std::vector<std::unique_ptr<Node>> Clients;
    StandardWorld World;
    int TickNumber = 0;
};

//! One world tick that sends 1000 moved entities to each player; the counters give the bytes
//! the server sent per tick
void SendableSystemMovingEntities(benchmark::State& state) {
    ServedWorld served(static_cast<int>(state.range(0)));
    for (int warmup = 0; warmup < 10; ++warmup) {
        served.Move();
        served.Tick();
        served.UpdateNetwork();
    }
    served.TakeSentBytes();

    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        served.Move();
        state.ResumeTiming();

        served.Tick();

        state.PauseTiming();
        bytes += served.TakeSentBytes();
        served.UpdateNetwork();
        served.TakeSentBytes();
        state.ResumeTiming();
    }
    state.counters["bytes_per_tick"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

} // namespace

BENCHMARK(SendableSystemMovingEntities)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
