// Handlers talking over loopback UDP: the handshake, requests passing after it, pings,
// identification, faults on the wire and the handler's own bookkeeping
#include "Networking/NetworkHandler.h"

#include "Application/AppDefine.h"
#include "Application/GameConfiguration.h"
#include "Common/DataStoring/NamedVars.h"
#include "Networking/NetworkTestKit.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <set>
#include <thread>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

struct LoopbackPair {
    explicit LoopbackPair(std::unique_ptr<DatagramSocket> serversocket = nullptr)
        : Server(NETWORKED_TYPE::Server, Clock, std::move(serversocket)),
          Client(NETWORKED_TYPE::Client, Clock) {}

    std::vector<NetworkHandler*> Both() { return {&Client.Handler, &Server.Handler}; }

    //! Opens the client's connection and waits for both ends to finish the handshake
    std::shared_ptr<Connection> Connect() {
        auto connection = Client.Handler.OpenConnectionTo(Server.Address());
        REQUIRE(connection);
        PumpUntil(Both(), [&] { return connection->IsAuthenticated(); });
        return connection;
    }

    std::shared_ptr<NetworkTestClock> Clock = std::make_shared<NetworkTestClock>();
    TestNode Server;
    TestNode Client;
};

} // namespace

TEST_CASE("A client and a server finish the handshake and pass requests", "[networking]") {
    LoopbackPair pair;
    const auto connection = pair.Connect();

    // The server hands requests to its role only once it authenticated the client too
    connection->SendPacketToConnection(std::make_shared<RequestJoinServer>(3),
                                       RECEIVE_GUARANTEE::Critical);
    PumpUntil(pair.Both(), [&] { return pair.Server.Interface.Requests.size() == 1; });
    CHECK(pair.Server.Interface.Requests[0]->GetType() == NETWORK_REQUEST_TYPE::JoinServer);
    CHECK(pair.Server.Handler.GetConnectionCount() == 1);
    CHECK(pair.Client.Interface.Ticks > 0);
    CHECK(pair.Server.Interface.Ticks > 0);
}

TEST_CASE("A server without a configured port binds one the system picks", "[networking]") {
    const auto mark = TestLog().Mark();
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);

    CHECK(server.Handler.GetOurPort() != 0);
    CHECK(TestLog().HasLineContaining(
        "NetworkHandler: Init: no port configured, config missing 'ServerPort' of type int", mark));
    CHECK(TestLog().HasLineContaining("NetworkHandler: running listening socket on port " +
                                          std::to_string(server.Handler.GetOurPort()),
                                      mark));
}

TEST_CASE("A critical request sent right after Init is answered after the handshake",
          "[networking]") {
    LoopbackPair pair;
    const auto mark = TestLog().Mark();

    auto connection = pair.Client.Handler.OpenConnectionTo(pair.Server.Address());
    REQUIRE(connection);
    const auto echo = connection->SendPacketToConnection(
        std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Echo), RECEIVE_GUARANTEE::Critical);

    PumpUntil(pair.Both(), [&] { return connection->IsAuthenticated(); });
    CHECK(TestLog().HasLineContaining(
        "Connection: not yet properly open, ignoring packet (request type: RequestEcho)", mark));
    CHECK(echo->Status == SentNetworkThing::STATUS_WAITING);

    pair.Clock->Advance(Connection::LOST_AFTER_MS + 1);
    PumpUntil(pair.Both(), [&] { return echo->Status != SentNetworkThing::STATUS_WAITING; });
    CHECK(echo->Status == SentNetworkThing::STATUS_SUCCEEDED);
    REQUIRE(echo->Answer);
    CHECK(echo->Answer->GetType() == NETWORK_RESPONSE_TYPE::None);
}

TEST_CASE("A ping over loopback succeeds", "[networking]") {
    LoopbackPair pair;
    const auto connection = pair.Connect();

    std::optional<std::pair<int, int>> result;
    connection->CalculateNetworkPing(
        3, 0, [&](int ping, int lost) { result = std::make_pair(ping, lost); },
        [](PING_FAIL_REASON, int) { FAIL("the ping failed"); });
    PumpUntil(pair.Both(), [&] { return result.has_value(); });

    // The clock stood still, so every echo took 0 ms
    CHECK(result->first == 0);
    CHECK(result->second == 0);
}

TEST_CASE("Identification is answered within the requester's size budget", "[networking]") {
    AppDef definition(true);
    definition.SetApplicationIdentification("Display", "Game", "1.2");
    LoopbackPair pair;
    const auto connection = pair.Connect();

    const auto full = connection->SendPacketToConnection(std::make_shared<RequestIdentification>(),
                                                         RECEIVE_GUARANTEE::Critical);
    const auto capped = connection->SendPacketToConnection(
        std::make_shared<RequestIdentification>("abc"), RECEIVE_GUARANTEE::Critical);
    PumpUntil(pair.Both(), [&] {
        return full->Status != SentNetworkThing::STATUS_WAITING &&
               capped->Status != SentNetworkThing::STATUS_WAITING;
    });

    const auto& whole = dynamic_cast<const ResponseIdentification&>(*full->Answer);
    CHECK(whole.DisplayName == "Display");
    CHECK(whole.GameName == "Game");
    CHECK(whole.GameVersion == "1.2");
    CHECK(whole.EngineVersion == "0.8.0.0");
    const auto& cut = dynamic_cast<const ResponseIdentification&>(*capped->Answer);
    CHECK(cut.DisplayName.empty());
    CHECK(cut.GameName == "Game");
}

TEST_CASE("Seeded faults on the wire deliver each critical message once", "[networking]") {
    for (const uint32_t seed : {1u, 7u, 42u}) {
        CAPTURE(seed);
        FaultSettings faults;
        faults.Seed = seed;
        faults.DropRate = 0.2;
        faults.DuplicateRate = 0.2;
        faults.ReorderRate = 0.2;
        faults.DelayRate = 0.2;
        auto socket = std::make_unique<FaultySocket>(faults);
        const FaultySocket* faulty = socket.get();
        LoopbackPair pair(std::move(socket));

        auto connection = pair.Client.Handler.OpenConnectionTo(pair.Server.Address());
        REQUIRE(connection);
        const auto passtime = [&] { pair.Clock->Advance(300); };

        constexpr int COUNT = 20;
        bool sent = false;
        PumpUntil(
            pair.Both(),
            [&] {
                if (!sent && connection->IsAuthenticated()) {
                    for (int i = 0; i < COUNT; ++i) {
                        connection->SendPacketToConnection(
                            std::make_shared<RequestRequestCommandExecution>(std::to_string(i)),
                            RECEIVE_GUARANTEE::Critical);
                    }
                    sent = true;
                }
                if (pair.Server.Interface.Requests.size() < COUNT)
                    passtime();
                return pair.Server.Interface.Requests.size() >= COUNT;
            },
            2000);

        // Resends still on the way must not come through a second time
        for (int i = 0; i < 20; ++i) {
            passtime();
            for (NetworkHandler* handler : pair.Both())
                handler->UpdateAllConnections();
        }

        std::set<std::string> commands;
        for (const auto& request : pair.Server.Interface.Requests) {
            commands.insert(dynamic_cast<const RequestRequestCommandExecution&>(*request).Command);
        }
        CHECK(pair.Server.Interface.Requests.size() == COUNT);
        CHECK(commands.size() == COUNT);
        CHECK(faulty->Dropped > 0);
    }
}

TEST_CASE("Ten idle minutes keep a connection open", "[networking]") {
    LoopbackPair pair;
    const auto connection = pair.Connect();

    for (int step = 0; step < 20; ++step) {
        pair.Clock->Advance(30000);
        for (int pass = 0; pass < 3; ++pass) {
            for (NetworkHandler* handler : pair.Both())
                handler->UpdateAllConnections();
            pollfd descriptors[] = {{pair.Client.Handler.GetSocketHandle(), POLLIN, 0},
                                    {pair.Server.Handler.GetSocketHandle(), POLLIN, 0}};
            poll(descriptors, 2, 20);
        }
    }

    CHECK(connection->IsAuthenticated());
    CHECK(pair.Client.Handler.GetConnectionCount() == 1);
    CHECK(pair.Server.Handler.GetConnectionCount() == 1);
}

TEST_CASE("A client drops datagrams from senders it did not contact", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode client(NETWORKED_TYPE::Client, clock);
    RawPeer peer;
    const auto mark = TestLog().Mark();

    peer.SendRequest(RequestConnect(), 1, 1001, client.Handler.GetOurPort());
    DeliverTo(client.Handler);

    CHECK(client.Handler.GetConnectionCount() == 0);
    CHECK(TestLog().HasLineContaining("Received a new connection from " + peer.Address(), mark));
    CHECK(TestLog().HasLineContaining(
        "\t> Dropping connection due to not being a server (and not expecting anything)", mark));
    CHECK(peer.Drain().empty());
}

TEST_CASE("The handler keeps one connection per address and closes each once", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    RawPeer peer;

    CHECK_FALSE(server.Handler.OpenConnectionTo(""));
    const auto connection = server.Handler.OpenConnectionTo(peer.Address());
    REQUIRE(connection);
    CHECK(server.Handler.OpenConnectionTo(peer.Address()) == connection);
    CHECK(server.Handler.GetConnection(connection.get()) == connection);
    peer.Drain();

    // A datagram from the peer finds the same connection
    peer.SendRequest(RequestConnect(), 1, 1001, server.Handler.GetOurPort());
    DeliverTo(server.Handler);
    CHECK(server.Handler.GetConnectionCount() == 1);
    CHECK(connection->GetState() == HANDSHAKE_STATE::Connected);
    peer.Drain();

    server.Handler.CloseConnection(*connection);
    server.Handler.CloseConnection(*connection);
    CHECK(server.Handler.IsConnectionValid(*connection));
    const auto received = UpdateAndCollect(server.Handler, peer, 1);
    CHECK(server.Handler.GetConnectionCount() == 0);
    CHECK_FALSE(server.Handler.IsConnectionValid(*connection));

    int closes = 0;
    for (const auto& datagram : UpdateAndCollect(server.Handler, peer))
        closes += static_cast<int>(datagram.Responses.size());
    for (const auto& datagram : received) {
        for (const auto& response : datagram.Responses)
            closes += response->GetType() == NETWORK_RESPONSE_TYPE::CloseConnection ? 1 : 0;
    }
    CHECK(closes == 1);
}

TEST_CASE("A closed connection is invalid until the next update removes it", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    RawPeer peer;
    const auto connection = server.Handler.OpenConnectionTo(peer.Address());
    REQUIRE(connection);

    connection->SendCloseConnectionPacket();
    CHECK_FALSE(server.Handler.IsConnectionValid(*connection));
    CHECK(server.Handler.GetConnectionCount() == 1);
    server.Handler.UpdateAllConnections();
    CHECK(server.Handler.GetConnectionCount() == 0);
}

TEST_CASE("A master-role handler ticks no interface", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode master(NETWORKED_TYPE::Master, clock);
    master.Handler.UpdateAllConnections();
    CHECK(master.Interface.Ticks == 0);
}

TEST_CASE("Work posted from another thread runs in the next update", "[networking][threading]") {
    auto clock = std::make_shared<NetworkTestClock>();
    auto node = std::make_unique<TestNode>(NETWORKED_TYPE::Server, clock);
    int ran = 0;
    std::thread poster([&] { node->Handler.QueueForNetworkThread([&] { ++ran; }); });
    poster.join();
    CHECK(ran == 0);
    node->Handler.UpdateAllConnections();
    CHECK(ran == 1);

    node->Handler.Release();
    node->Handler.QueueForNetworkThread([&] { ++ran; });
    node->Handler.UpdateAllConnections();
    CHECK(ran == 1);
}

TEST_CASE("GetServerAddressPartOfAddress takes the first group, ignoring case", "[networking]") {
    CHECK(NetworkHandler::GetServerAddressPartOfAddress("HOST.example:2000", "(host\\.\\w+)") ==
          "HOST.example");
    CHECK(NetworkHandler::GetServerAddressPartOfAddress("abc", "(x)").empty());
    CHECK(NetworkHandler::GetServerAddressPartOfAddress("abc", "abc").empty());
    const auto mark = TestLog().Mark();
    CHECK(NetworkHandler::GetServerAddressPartOfAddress("abc", "(a").empty());
    CHECK(TestLog().HasLineContaining(
        "NetworkHandler: GetServerAddressPartOfAddress: invalid expression: (a", mark));
}

TEST_CASE("The engine starts, updates and releases its network handler", "[networking]") {
    RecordingInterface role(NETWORKED_TYPE::Client);
    RunningEngine running("NetworkHandlerEngine", {"--nocin"}, &role);
    Engine& engine = running.GetEngine();

    NetworkHandler* handler = engine.GetNetworkHandler();
    REQUIRE(handler);
    CHECK(handler->GetOurPort() != 0);
    CHECK(role.GetOwner() == handler);

    engine.Tick();
    CHECK(role.Ticks == 1);

    engine.PreRelease();
    CHECK(engine.GetNetworkHandler() == nullptr);
}

TEST_CASE("The game configuration gives the server's port and can keep the socket bound",
          "[networking]") {
    uint16_t port = 0;
    {
        // A port the system just had free
        auto probe = CreateUdpSocket();
        REQUIRE(probe->Bind(0, sf::IpAddress::LocalHost));
        port = probe->GetLocalPort();
        probe->Unbind();
    }

    GameConfiguration configuration;
    REQUIRE(configuration.Init({}));
    {
        Lock guard = configuration.GuardLock();
        NamedVars* values = configuration.AccessVariables(guard);
        values->AddVar("DefaultServerPort", new VariableBlock(new DataBlock<int>(port)));
        VariableBlock keepbound(new DataBlock<int>(1));
        REQUIRE(values->SetValue("DisableSocketUnbind", keepbound));
    }

    const auto mark = TestLog().Mark();
    const Connection noport("10.1.2.3");
    CHECK(noport.GetTargetPort() == port);
    CHECK(TestLog().HasLineContaining("Connection: no port defined, using default, hostname: "
                                      "10.1.2.3:" +
                                          std::to_string(port),
                                      mark));

    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    CHECK(server.Handler.GetOurPort() == port);
    server.Handler.Release();
    CHECK(TestLog().HasLineContaining("NetworkHandler: _ReleaseSocket: blocked unbind", mark));
    CHECK(server.Handler.GetSocketHandle() != -1);
}
