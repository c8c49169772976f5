// Handlers talking over loopback UDP: the handshake, requests passing after it, pings,
// identification, faults on the wire and the handler's own bookkeeping
#include "Networking/NetworkHandler.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Configuration/AppDefine.h"
#include "Configuration/GameConfiguration.h"
#include "Networking/NetworkRoleKit.h"
#include "Networking/NetworkServerInterface.h"
#include "Networking/NetworkTestKit.h"
#include "Support/HeapBytes.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>
#include <utility>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! A handler that lets the test register connections itself
class RegisteringHandler : public NetworkHandler {
public:
    // Takes the network type from the interface, so the two cannot disagree. The using line below
    // makes the registration callable from the tests.
    explicit RegisteringHandler(NetworkInterface& interface)
        : NetworkHandler(interface.GetNetworkType(), &interface) {}

    using NetworkHandler::_RegisterConnection;
};

} // namespace

TEST_CASE("A client and a server finish the handshake and pass requests", "[networking]") {
    LoopbackPair pair;
    const auto connection = pair.Connect();

    // The server hands requests to its role only once it authenticated the client too
    connection->SendPacketToConnection(std::make_shared<RequestJoinServer>(3),
                                       RECEIVE_GUARANTEE::Critical);
    // The request was sent once and must arrive once; nothing else the handshake sends may show up
    // among the role's requests.
    PumpUntil(pair.Both(), [&] { return pair.Server.Interface.Requests.size() == 1; });
    CHECK(pair.Server.Interface.Requests[0]->GetType() == NETWORK_REQUEST_TYPE::JoinServer);
    CHECK(pair.Server.Handler.GetConnectionCount() == 1);
    CHECK(pair.Client.Interface.Ticks > 0);
    CHECK(pair.Server.Interface.Ticks > 0);
}

// The loop covers the two roles that need a fixed port, and the client after it is the contrast:
// it needs none.
TEST_CASE("A server or master server without its port setting fails Init naming the key",
          "[networking]") {
    GameConfiguration configuration;
    REQUIRE(configuration.Init({}));
    auto clock = std::make_shared<NetworkTestClock>();

    for (const auto& [type, key] : {std::make_pair(NETWORKED_TYPE::Server, "DefaultServerPort"),
                                    std::make_pair(NETWORKED_TYPE::Master, "MasterServerPort")}) {
        // Names the key in the failure output, since both runs of the loop share the same checks.
        CAPTURE(key);
        RecordingInterface role(type);
        NetworkHandler handler(type, &role, nullptr, clock->AsClock());
        // Init opens and binds the socket, so the address has to be set before it.
        handler.SetBindAddress(sf::IpAddress::LocalHost);
        const auto mark = TestLog().Mark();
        CHECK_FALSE(handler.Init(MasterServerInformation{}));
        CHECK(TestLog().HasLineContaining(std::string("NetworkHandler: Init: no port configured, "
                                                      "config missing '") +
                                              key + "' of type int",
                                          mark));
        // The handle is still -1, so Init gave up before it left a socket open. Release is called
        // all the same, which has to work after a failed Init.
        CHECK(handler.GetSocketHandle() == -1);
        handler.Release();
    }

    // A client takes a port the system picks
    RecordingInterface role(NETWORKED_TYPE::Client);
    NetworkHandler client(NETWORKED_TYPE::Client, &role, nullptr, clock->AsClock());
    client.SetBindAddress(sf::IpAddress::LocalHost);
    CHECK(client.Init(MasterServerInformation{}));
    CHECK(client.GetOurPort() != 0);
    client.Release();
}

TEST_CASE("A critical request sent right after Init is answered after the handshake",
          "[networking]") {
    LoopbackPair pair;

    auto connection = pair.Client.Handler.OpenConnectionTo(pair.Server.Address());
    REQUIRE(connection);
    // The returned object follows the request: Status tells whether it is waiting, succeeded or
    // failed, and Answer is set once a response has come.
    const auto echo = connection->SendPacketToConnection(
        std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Echo), RECEIVE_GUARANTEE::Critical);

    // It went in the first datagram, which the server answers without keeping anything: it was
    // dropped unheard and unacknowledged
    PumpUntil(pair.Both(), [&] { return connection->IsAuthenticated(); });
    CHECK(echo->Status == SentNetworkThing::STATUS_WAITING);

    // One millisecond beyond the limit makes the unacknowledged request count as lost, which
    // brings the resend that the server can now answer.
    pair.Clock->Advance(Connection::LOST_AFTER_MS + 1);
    PumpUntil(pair.Both(), [&] { return echo->Status != SentNetworkThing::STATUS_WAITING; });
    CHECK(echo->Status == SentNetworkThing::STATUS_SUCCEEDED);
    REQUIRE(echo->Answer);
    // An echo has no response type of its own; its answer is an empty response of type None.
    CHECK(echo->Answer->GetType() == NETWORK_RESPONSE_TYPE::None);
}

TEST_CASE("A ping over loopback succeeds", "[networking]") {
    LoopbackPair pair;
    const auto connection = pair.Connect();

    // The optional separates "no result yet" from a result of 0 ms with 0 lost, which is what this
    // test expects.
    std::optional<std::pair<int, int>> result;
    // The callbacks run inside PumpUntil below, while result is still in scope. A failed ping ends
    // the test at once instead of letting the wait run out.
    connection->CalculateNetworkPing(
        3, 0, [&](int ping, int lost) { result = std::make_pair(ping, lost); },
        [](PING_FAIL_REASON, int) { FAIL("the ping failed"); });
    PumpUntil(pair.Both(), [&] { return result.has_value(); });

    // The clock stood still, so every echo took 0 ms
    CHECK(result->first == 0);
    CHECK(result->second == 0);
}

TEST_CASE("Identification is answered within the requester's size budget", "[networking]") {
    // Supplies the names and version that the server's answer is expected to carry.
    AppDef definition(true);
    definition.SetApplicationIdentification("Display", "Game", "1.2");
    LoopbackPair pair;
    const auto connection = pair.Connect();

    const auto full = connection->SendPacketToConnection(std::make_shared<RequestIdentification>(),
                                                         RECEIVE_GUARANTEE::Critical);
    const auto capped = connection->SendPacketToConnection(
        std::make_shared<RequestIdentification>("abc"), RECEIVE_GUARANTEE::Critical);
    // Both requests are on their way together, so the wait lasts until neither is still waiting.
    PumpUntil(pair.Both(), [&] {
        return full->Status != SentNetworkThing::STATUS_WAITING &&
               capped->Status != SentNetworkThing::STATUS_WAITING;
    });

    // The cast to a reference throws when the answer is of another class, so a wrong answer fails
    // here and not in the field checks.
    const auto& whole = dynamic_cast<const ResponseIdentification&>(*full->Answer);
    CHECK(whole.DisplayName == "Display");
    CHECK(whole.GameName == "Game");
    CHECK(whole.GameVersion == "1.2");
    CHECK(whole.EngineVersion == "0.8.0.0");
    // With the budget the display name is left out entirely while the game name stays whole:
    // fields are dropped, not shortened.
    const auto& cut = dynamic_cast<const ResponseIdentification&>(*capped->Answer);
    CHECK(cut.DisplayName.empty());
    CHECK(cut.GameName == "Game");
}

TEST_CASE("Seeded faults on the wire deliver each critical message once", "[networking]") {
    // Fixed seeds, so that a failing run can be repeated with the same faults; the captured seed
    // tells which one it was.
    for (const uint32_t seed : {1u, 7u, 42u}) {
        CAPTURE(seed);
        FaultSettings faults;
        faults.Seed = seed;
        faults.DropRate = 0.2;
        faults.DuplicateRate = 0.2;
        faults.ReorderRate = 0.2;
        faults.DelayRate = 0.2;
        auto socket = std::make_unique<FaultySocket>(faults);
        // Taken before the socket is moved into the pair. The pointer stays usable as long as the
        // pair lives, which is until the end of this round.
        const FaultySocket* faulty = socket.get();
        LoopbackPair pair(std::move(socket));

        auto connection = pair.Client.Handler.OpenConnectionTo(pair.Server.Address());
        REQUIRE(connection);
        // 300 ms a pass, so that messages the faults swallowed become old enough to be sent again.
        const auto passtime = [&] { pair.Clock->Advance(300); };

        constexpr int COUNT = 20;
        int sent = 0;
        PumpUntil(
            pair.Both(),
            [&] {
                // One a pass, so that each goes in a datagram of its own
                if (sent < COUNT && connection->IsAuthenticated()) {
                    // The text is the message's index, 0 to 19, so each message can be told from
                    // the others on arrival.
                    connection->SendPacketToConnection(
                        std::make_shared<RequestRequestCommandExecution>(std::to_string(sent)),
                        RECEIVE_GUARANTEE::Critical);
                    ++sent;
                }
                // Time moves only while something has yet to arrive, so the clock stops with the
                // last message.
                if (pair.Server.Interface.Requests.size() < COUNT)
                    passtime();
                return pair.Server.Interface.Requests.size() >= COUNT;
            },
            2000);

        // Resends still on the way must not come through a second time
        for (int i = 0; i < 20; ++i) {
            // Twenty more passes of 300 ms add 6 s, in which resends and delayed copies can still
            // reach the server.
            passtime();
            for (NetworkHandler* handler : pair.Both())
                handler->UpdateAllConnections();
        }

        // The set folds equal commands together. With 20 requests received and 20 different texts
        // among them, each message came exactly once; a lost one and a doubled one could not
        // cancel out.
        std::set<std::string> commands;
        for (const auto& request : pair.Server.Interface.Requests) {
            commands.insert(dynamic_cast<const RequestRequestCommandExecution&>(*request).Command);
        }
        CHECK(pair.Server.Interface.Requests.size() == COUNT);
        CHECK(commands.size() == COUNT);
        // Without a dropped datagram the round would prove nothing about resending.
        CHECK(faulty->Dropped > 0);
    }
}

TEST_CASE("Ten idle minutes keep a connection in use open", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 4);
    ClientNode client(clock, nullptr);
    JoinClient(client, server);
    const auto connection = client.Interface.GetServerConnection();

    for (int step = 0; step < 20; ++step) {
        // 20 steps of 30 s make the ten minutes.
        clock->Advance(30000);
        // Several passes a step, so that a message and its answer can both cross before time jumps
        // again.
        for (int pass = 0; pass < 3; ++pass) {
            client.Handler.UpdateAllConnections();
            server.Handler.UpdateAllConnections();
            pollfd descriptors[] = {{client.Handler.GetSocketHandle(), POLLIN, 0},
                                    {server.Handler.GetSocketHandle(), POLLIN, 0}};
            // Waits in real time, at most 20 ms, until a datagram reaches either socket. The test
            // clock does not move meanwhile.
            poll(descriptors, 2, 20);
        }
    }

    CHECK(connection->IsAuthenticated());
    CHECK(client.Handler.GetConnectionCount() == 1);
    CHECK(server.Handler.GetConnectionCount() == 1);
    CHECK(server.Interface.GetPlayers().size() == 1);
}

TEST_CASE("A client drops datagrams from senders it did not contact", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode client(NETWORKED_TYPE::Client, clock);
    RawPeer peer;
    const auto mark = TestLog().Mark();

    // A connect request, correctly formed, from a peer whose address the client never opened.
    peer.SendRequest(RequestConnect(), 1, 1001, client.Handler.GetOurPort());
    DeliverTo(client.Handler);

    CHECK(client.Handler.GetConnectionCount() == 0);
    CHECK(TestLog().HasLineContaining("Received a new connection from " + peer.Address(), mark));
    CHECK(TestLog().HasLineContaining(
        "\t> Dropping connection due to not being a server (and not expecting anything)", mark));
    // The client sends nothing back, so the sender cannot learn from an answer that someone is
    // listening.
    CHECK(peer.Drain().empty());
}

TEST_CASE("The handler keeps one connection per address and closes each once", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    RawPeer peer;

    // An empty address gives no connection.
    CHECK_FALSE(server.Handler.OpenConnectionTo(""));
    const auto connection = server.Handler.OpenConnectionTo(peer.Address());
    REQUIRE(connection);
    // Opening an address twice gives the same object, and a raw pointer finds its shared owner
    // again.
    CHECK(server.Handler.OpenConnectionTo(peer.Address()) == connection);
    CHECK(server.Handler.GetConnection(connection.get()) == connection);
    // Throws away what opening the connection sent, so that it is not mistaken for a later answer.
    peer.Drain();

    // A datagram from the peer finds the same connection
    peer.SendRequest(RequestConnect(), 1, 1001, server.Handler.GetOurPort());
    DeliverTo(server.Handler);
    CHECK(server.Handler.GetConnectionCount() == 1);
    CHECK(connection->GetState() == HANDSHAKE_STATE::Connected);
    peer.Drain();

    server.Handler.CloseConnection(*connection);
    // The second call must not queue a second close. Both calls leave the connection valid, and
    // the next update sends the message and removes it.
    server.Handler.CloseConnection(*connection);
    CHECK(server.Handler.IsConnectionValid(*connection));
    const auto received = UpdateAndCollect(server.Handler, peer, 1);
    CHECK(server.Handler.GetConnectionCount() == 0);
    CHECK_FALSE(server.Handler.IsConnectionValid(*connection));

    int closes = 0;
    // After the removal any response at all counts as one too many, so this loop adds them without
    // looking at the type; the next loop counts only the close messages of the first update.
    for (const auto& datagram : UpdateAndCollect(server.Handler, peer))
        closes += static_cast<int>(datagram.Responses.size());
    for (const auto& datagram : received) {
        for (const auto& response : datagram.Responses)
            closes += response->GetType() == NETWORK_RESPONSE_TYPE::CloseConnection ? 1 : 0;
    }
    CHECK(closes == 1);
}

TEST_CASE("A registered connection is added once", "[networking]") {
    RecordingInterface interface(NETWORKED_TYPE::Client);
    RegisteringHandler handler(interface);
    const auto first = std::make_shared<Connection>(sf::IpAddress::LocalHost, 1);
    const auto second = std::make_shared<Connection>(sf::IpAddress::LocalHost, 2);

    handler._RegisterConnection(first);
    handler._RegisterConnection(second);
    // Registering the first connection again, after another one, leaves the count at 2, so the
    // check looks beyond the latest entry.
    handler._RegisterConnection(first);
    CHECK(handler.GetConnectionCount() == 2);
    CHECK(handler.GetConnection(first.get()) == first);
    CHECK(handler.GetConnection(second.get()) == second);
    // A null connection throws and leaves the list as it was.
    CHECK_THROWS_AS(handler._RegisterConnection(nullptr), InvalidArgument);
    CHECK(handler.GetConnectionCount() == 2);
}

TEST_CASE("A closed connection is invalid until the next update removes it", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    RawPeer peer;
    const auto connection = server.Handler.OpenConnectionTo(peer.Address());
    REQUIRE(connection);

    // Closing through the connection itself makes it invalid at once, unlike CloseConnection of
    // the handler, yet it is counted until the next update. Code that walks the connections in
    // between has to check validity.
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
    // The update runs, but the role's tick count stays at 0, whereas client and server roles are
    // ticked.
    CHECK(master.Interface.Ticks == 0);
}

TEST_CASE("Work posted from another thread runs in the next update", "[networking][threading]") {
    auto clock = std::make_shared<NetworkTestClock>();
    auto node = std::make_unique<TestNode>(NETWORKED_TYPE::Server, clock);
    int ran = 0;
    std::thread poster([&] { node->Handler.QueueForNetworkThread([&] { ++ran; }); });
    // Joining the thread makes sure that the work has been posted. It still has not run, since
    // only an update runs it, on the thread that makes the update.
    poster.join();
    CHECK(ran == 0);
    node->Handler.UpdateAllConnections();
    CHECK(ran == 1);

    node->Handler.Release();
    // After Release the posted work is dropped: neither the call nor a later update runs it.
    node->Handler.QueueForNetworkThread([&] { ++ran; });
    node->Handler.UpdateAllConnections();
    CHECK(ran == 1);
}

TEST_CASE("GetServerAddressPartOfAddress takes the first group, ignoring case", "[networking]") {
    // The pattern is in small letters and matches HOST, and the result keeps the case of the
    // input. The match ends at the colon, which \w does not cover.
    CHECK(NetworkHandler::GetServerAddressPartOfAddress("HOST.example:2000", "(host\\.\\w+)") ==
          "HOST.example");
    CHECK(NetworkHandler::GetServerAddressPartOfAddress("abc", "(x)").empty());
    // The expression matches but has no group, so the result is empty, the same as for no match.
    CHECK(NetworkHandler::GetServerAddressPartOfAddress("abc", "abc").empty());
    const auto mark = TestLog().Mark();
    // The unclosed group makes the expression invalid; the function logs that and returns an empty
    // string instead of throwing.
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
    // The engine's handler has made itself the owner of the role that the test passed in.
    CHECK(role.GetOwner() == handler);

    engine.Tick();
    // One engine tick gives the role exactly one tick.
    CHECK(role.Ticks == 1);

    engine.PreRelease();
    // The handler is gone after PreRelease, so the pointer taken above must not be used any more.
    CHECK(engine.GetNetworkHandler() == nullptr);
}

TEST_CASE("The game configuration gives the server's port and can keep the socket bound",
          "[networking]") {
    uint16_t port = 0;
    {
        // A port the system just had free
        auto probe = CreateUdpSocket();
        // Binding to port 0 lets the system choose a free port. It is read and then unbound, so
        // that the server below can take the same number.
        REQUIRE(probe->Bind(0, sf::IpAddress::LocalHost));
        port = probe->GetLocalPort();
        probe->Unbind();
    }

    GameConfiguration configuration;
    REQUIRE(configuration.Init({}));
    {
        // AccessVariables asks for the held lock. The block ends the lock before the connection
        // and the server below read the configuration.
        Lock guard = configuration.GuardLock();
        NamedVars* values = configuration.AccessVariables(guard);
        values->AddVar("DefaultServerPort", new VariableBlock(new DataBlock<int>(port)));
        VariableBlock keepbound(new DataBlock<int>(1));
        // A changed setting rather than an added one, and SetValue has to report success or the
        // unbind check below would mean nothing.
        REQUIRE(values->SetValue("DisableSocketUnbind", keepbound));
    }

    const auto mark = TestLog().Mark();
    // An address without a port takes DefaultServerPort and logs that it did.
    const Connection noport("10.1.2.3");
    CHECK(noport.GetTargetPort() == port);
    CHECK(TestLog().HasLineContaining("Connection: no port defined, using default, hostname: "
                                      "10.1.2.3:" +
                                          std::to_string(port),
                                      mark));

    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    // The node gets no port from the test, so the number can only have come from the
    // configuration.
    CHECK(server.Handler.GetOurPort() == port);
    server.Handler.Release();
    CHECK(TestLog().HasLineContaining("NetworkHandler: _ReleaseSocket: blocked unbind", mark));
    // Release normally gives up the socket; with the setting on, the handle stays open and the log
    // says why.
    CHECK(server.Handler.GetSocketHandle() != -1);
}

namespace {

//! A loopback socket that counts the datagrams each update of its handler read
class CountingSocket final : public DatagramSocket {
public:
    bool Bind(uint16_t port, const sf::IpAddress& address) override {
        return Inner->Bind(port, address);
    }
    void Unbind() override { Inner->Unbind(); }
    uint16_t GetLocalPort() const override { return Inner->GetLocalPort(); }
    void Send(sf::Packet& packet, const sf::IpAddress& target, uint16_t port) override {
        Inner->Send(packet, target, port);
    }
    int GetNativeHandle() const override { return Inner->GetNativeHandle(); }
    // Counts only reads that delivered a datagram. The last read of an update, which finds nothing
    // waiting, does not add to the number.
    DATAGRAM_STATUS Receive(sf::Packet& packet, sf::IpAddress& sender, uint16_t& port) override {
        const DATAGRAM_STATUS status = Inner->Receive(packet, sender, port);
        if (status == DATAGRAM_STATUS::Done)
            ++Read;
        return status;
    }

    //! Datagrams read since the last call
    size_t TakeRead() { return std::exchange(Read, 0); }

private:
    // The real socket that does the work; this class only passes calls on and counts.
    std::unique_ptr<DatagramSocket> Inner = CreateUdpSocket();
    size_t Read = 0;
};

} // namespace

TEST_CASE("A flood of malformed datagrams is read in bounded passes with its log lines limited",
          "[networking]") {
    // 120 datagrams at 25 an update need five updates, so the flood cannot be read in one go.
    constexpr size_t perUpdate = 25;
    constexpr size_t flood = 120;

    auto clock = std::make_shared<NetworkTestClock>();
    auto socket = std::make_unique<CountingSocket>();
    // Taken before the socket moves into the handler, which owns it from then on. The reference is
    // good as long as the server exists.
    CountingSocket& counted = *socket;
    RecordingInterface serverRole(NETWORKED_TYPE::Server);
    NetworkHandler server(NETWORKED_TYPE::Server, &serverRole, std::move(socket), clock->AsClock());
    NetworkHandlerSettings settings;
    settings.MaxDatagramsPerUpdate = perUpdate;
    server.SetSettings(settings);
    server.SetBindAddress(sf::IpAddress::LocalHost);
    // The typed zero selects the Init that takes a port, and port 0 lets the system pick one;
    // senders ask GetOurPort for it.
    REQUIRE(server.Init(uint16_t{0}));
    TestNode client(NETWORKED_TYPE::Client, clock);

    const auto mark = TestLog().Mark();
    RawPeer flooder;
    // The length 9 is given because the text begins with a zero byte. The first two bytes, 00 07,
    // are what the log reports as type 7.
    for (size_t i = 0; i < flood; ++i)
        flooder.SendBytes(std::string("\x00\x07garbage", 9), server.GetOurPort());
    const auto connection =
        client.Handler.OpenConnectionTo("127.0.0.1:" + std::to_string(server.GetOurPort()));
    REQUIRE(connection);

    // Every update reads at most its share, and the well-behaved client is served meanwhile
    size_t total = 0;
    size_t updates = 0;
    PumpUntil({&server, &client.Handler}, [&] {
        // Taking the count resets it, so each pass sees only the reads of the update before it.
        const size_t read = counted.TakeRead();
        CHECK(read <= perUpdate);
        total += read;
        ++updates;
        // More than 120 reads means that the flood is through and some of the client's datagrams
        // as well.
        return total > flood && connection->IsAuthenticated();
    });
    // The integer division gives 120 / 25 = 4, so at least five updates were needed.
    CHECK(updates > flood / perUpdate);
    // The flooder holds no place: nothing it sent opened a connection
    CHECK(server.GetConnectionCount() == 1);

    // Its lines passed one window's share of the log of senders, and the count of the rest once
    // the window had ended and it sent again
    const std::string complaint = "Received packet has an unknown type: 7";
    CHECK(TestLog().CountLinesContaining(complaint, mark) <= 10);
    // Ends the window in which lines were limited. The next malformed datagram opens a new one,
    // which brings the count of the lines held back.
    clock->Advance(settings.AuthenticationTimeoutMs + 1);
    flooder.SendBytes(std::string("\x00\x07garbage", 9), server.GetOurPort());
    // Its arrival is the sign that the server has read on and still serves the client.
    connection->SendPacketToConnection(std::make_shared<RequestJoinServer>(3),
                                       RECEIVE_GUARANTEE::Critical);
    PumpUntil({&server, &client.Handler}, [&] { return serverRole.Requests.size() == 1; });
    // One line more than before, from the single datagram sent in the new window.
    CHECK(TestLog().CountLinesContaining(complaint, mark) <= 11);
    CHECK(TestLog().HasLineContaining("NetworkHandler: new senders: suppressed ", mark));
    server.Release();
}

TEST_CASE("A player joins within 5 s while 140 silent authenticated peers of its own address hold "
          "what they may",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    RoleNode<NetworkServerInterface> server(clock, nullptr, 8, "Target");
    // The server has to let players in before anyone can join; the other tests with this role do
    // the same.
    server.Interface.SetServerAllowPlayers(true);
    const NetworkHandlerSettings& settings = server.Handler.GetSettings();
    const auto mark = TestLog().Mark();

    // Each logs in from the player's machine, showing that it receives there, and falls silent
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 140; ++i) {
        // Keeping the peers alive keeps their sockets open, so each has a port of its own and
        // counts as a separate connection.
        silent.push_back(std::make_unique<RawPeer>());
        LogIn(*silent.back(), server.Handler);
    }
    PumpPasses({&server.Handler}, 3);
    // Of the 140 logged-in peers only the allowed number for one address stays, however many
    // tried.
    CHECK(server.Handler.GetConnectionCount() == settings.MaxUnusedPerAddress);

    TestNode client(NETWORKED_TYPE::Client, clock);
    // The result is a time in milliseconds on the test clock, held against the 5 s of the title.
    CHECK(JoinServer(client, server.Handler, *clock) <= 5000);
    CHECK(server.Interface.GetPlayers().size() == 1);

    // Unused, the silent ones close; the player stays
    clock->Advance(settings.UnusedConnectionTimeoutMs);
    // Needs both handlers: the player must go on talking while the unused connections run out.
    PumpPasses({&client.Handler, &server.Handler}, 3);
    CHECK(server.Handler.GetConnectionCount() == 1);
    CHECK(server.Interface.GetPlayers().size() == 1);
    CHECK(TestLog().HasLineContaining(": not in use within " +
                                          std::to_string(settings.UnusedConnectionTimeoutMs) +
                                          " ms of authentication",
                                      mark));
    // Many connections close at the same moment, but the log takes only a share of their lines.
    CHECK(TestLog().CountLinesContaining("Connection: closing connection to 127.0.0.1:", mark) <=
          10);
}

TEST_CASE("A server stays open to players through a flood of connect requests from many ports "
          "of one address",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    FloodedServer node(clock);
    // Datagrams injected here reach the server as if they came from the network, with any sender
    // address and no real socket behind them.
    FaultySocket& injected = *node.Injected;
    auto& server = node.Server;
    const NetworkHandlerSettings& settings = server.Handler.GetSettings();
    const auto mark = TestLog().Mark();
    const int64_t start = clock->Get();

    // 40,000 datagrams from 4,000 ports, 640 a second, through the server's own socket: connect
    // requests, and among them some that cannot be read
    sf::Packet connect;
    // Formatted once and injected many times: each sender's first datagram looks the same.
    WireData::FormatRequestBytes(RequestConnect(), 1, 1001, nullptr, connect);
    sf::Packet garbage;
    garbage.append("\x00\x07garbage", 9);
    const sf::IpAddress flooder(127, 0, 0, 2);
    int flooded = 0;
    // Called once each 50 ms, so 32 datagrams a call make 640 a second. Every fourth is
    // unreadable. As 4,000 divides by 4, a port keeps to one kind: 20003 sends only garbage, 20000
    // only connect requests.
    const auto flood = [&] {
        for (int i = 0; i < 32 && flooded < 40000; ++i, ++flooded) {
            injected.Inject(flooded % 4 == 3 ? garbage : connect, flooder,
                            static_cast<uint16_t>(20000 + flooded % 4000));
        }
    };
    // 20 passes of 50 ms: the flood has lasted a second before the player arrives.
    for (int pass = 0; pass < 20; ++pass) {
        flood();
        clock->Advance(50);
        server.Handler.UpdateAllConnections();
    }

    TestNode client(NETWORKED_TYPE::Client, clock);
    // The flood goes on during the join, since the function is handed in to be called along the
    // way.
    CHECK(JoinServer(client, server.Handler, *clock, flood) <= 5000);
    CHECK(server.Interface.GetPlayers().size() == 1);

    while (flooded < 40000) {
        flood();
        clock->Advance(50);
        server.Handler.UpdateAllConnections();
        // The one extra place is the player's. This is checked after each update, so a short
        // overshoot fails too.
        CHECK(server.Handler.GetConnectionCount() <= settings.MaxUnauthenticatedPerAddress + 1);
    }
    CHECK(server.Interface.GetPlayers().size() == 1);
    // Lines limited: a window's share each 10 s, with the count of the rest
    CHECK(TestLog().LinesSince(mark).size() < 200);
    // Counts a window that has only begun as a whole one: 62,500 ms give 6 + 1 = 7 windows, so at
    // most 70 lines.
    const auto windows = static_cast<size_t>((clock->Get() - start) / 10000 + 1);
    CHECK(TestLog().CountLinesContaining("Received packet has an unknown type: 7", mark) <=
          10 * windows);
}

namespace {

//! A peer that opens its connection with one datagram, the handshake and an echo, secures and
//! logs in again once the server's answer lets it show that it receives at its address, and then
//! keeps the connection with acknowledgements, never joining
class Squatter {
public:
    //! joins: the peer asks to join the server once it has logged in
    explicit Squatter(const sf::IpAddress& host, bool joins = false) : Peer(host), Joins(joins) {}

    // Everything goes in one datagram, before the server has any proof that the sender receives at
    // its address.
    void Open(uint16_t port) {
        Peer.SendNext({std::make_shared<RequestConnect>(),
                       std::make_shared<RequestSecurity>(CONNECTION_ENCRYPTION::None, "", ""),
                       std::make_shared<RequestAuthenticate>("player", 0, ""),
                       std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Echo)},
                      port);
    }

    //! Acknowledges what came; the first time, sends the login and the echo again
    void Keep(uint16_t port) {
        const auto received = Peer.Drain();
        // Acknowledging comes before the early return, so it happens on each call and not only the
        // first time something arrives.
        Peer.Acknowledge(received, port);
        if (received.empty() || LoggedIn)
            return;
        // Set before sending, so the login goes out once even if more answers come.
        LoggedIn = true;
        // The same messages as in Open without the connect request, because the server keeps
        // nothing of a datagram from an unproven sender.
        std::vector<std::shared_ptr<NetworkRequest>> again = {
            std::make_shared<RequestSecurity>(CONNECTION_ENCRYPTION::None, "", ""),
            std::make_shared<RequestAuthenticate>("player", 0, ""),
            std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Echo)};
        // Added after the login in the same datagram, so that the server meets the join only when
        // the peer has logged in.
        if (Joins)
            again.push_back(std::make_shared<RequestJoinServer>(1));
        // Takes the next packet id and moves it on, so that later datagrams of this peer do not
        // reuse it.
        Peer.Send(RequestsDatagram(again, 2, Peer.NextPacketId++), port);
    }

    RawPeer Peer;

private:
    const bool Joins;
    bool LoggedIn = false;
};

//! 4 x 32 squatters of four addresses, two of each address opened each 50 ms, then an
//! acknowledgement a second for each
class SquatterCrowd {
public:
    //! Opens them over 800 ms, then lets 2 s pass
    SquatterCrowd(NetworkHandler& server, NetworkTestClock& clock, bool join)
        : Port(server.GetOurPort()) {
        // 16 waves of two squatters for each of four addresses make 16 x 2 x 4 = 128, or 32 an
        // address; 16 x 50 ms are the 800 ms.
        for (int wave = 0; wave < 16; ++wave) {
            for (uint8_t host = 2; host <= 5; ++host) {
                for (int i = 0; i < 2; ++i) {
                    Squatters.push_back(
                        std::make_unique<Squatter>(sf::IpAddress(127, 0, 0, host), join));
                    Squatters.back()->Open(Port);
                }
            }
            // The server answers first, so that the squatters have something to acknowledge and
            // can log in during the same wave.
            server.UpdateAllConnections();
            for (const auto& squatter : Squatters)
                squatter->Keep(Port);
            clock.Advance(50);
        }
        // 40 passes of 50 ms make the 2 s.
        for (int pass = 0; pass < 40; ++pass) {
            server.UpdateAllConnections();
            Keep();
            clock.Advance(50);
        }
    }

    //! Once each 50 ms pass
    void Keep() {
        // Acts on the first call and then on each twentieth, once a second at 50 ms a pass.
        // Calling it at another pace changes that rate.
        if (Passes++ % 20 != 0)
            return;
        for (const auto& squatter : Squatters)
            squatter->Keep(Port);
    }

private:
    const uint16_t Port;
    std::vector<std::unique_ptr<Squatter>> Squatters;
    int Passes = 0;
};

} // namespace

TEST_CASE("Four addresses of connections that never join cannot keep a player out",
          "[networking]") {
    // The case runs once with a place for each of the 128 squatters and once with a quarter of
    // that.
    const size_t places = GENERATE(128, 32);
    CAPTURE(places);
    auto clock = std::make_shared<NetworkTestClock>();
    RoleNode<NetworkServerInterface> server(clock, nullptr, 8, "Target");
    server.Interface.SetServerAllowPlayers(true);
    NetworkHandlerSettings settings;
    settings.MaxConnections = places;
    server.Handler.SetSettings(settings);

    // 4 x 32 connections that log in and echo
    SquatterCrowd crowd(server.Handler, *clock, false);
    // Hands the crowd to the join, so the squatters keep acknowledging while the player tries to
    // get in.
    const auto keep = [&crowd] { crowd.Keep(); };
    // Those that kept their place logged in; an address keeps only so many that are not in use
    CHECK(server.Handler.GetConnectionCount() == 4 * settings.MaxUnusedPerAddress);

    TestNode client(NETWORKED_TYPE::Client, clock);
    CHECK(JoinServer(client, server.Handler, *clock, keep) <= 5000);
    CHECK(server.Interface.GetPlayers().size() == 1);
    // The player's place comes out of the same total, so the limit holds after the join as well.
    CHECK(server.Handler.GetConnectionCount() <= places);
}

TEST_CASE("Four addresses of 32 peers that join hold a few places each and cannot keep a player "
          "out",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    // Room for 128 players, as many as there are peers, so that the limit for one address is what
    // stops them and not a full server.
    RoleNode<NetworkServerInterface> server(clock, nullptr, 128, "Target");
    server.Interface.SetServerAllowPlayers(true);
    const NetworkHandlerSettings& settings = server.Handler.GetSettings();

    // 4 x 32 connections that log in, echo and ask to join
    SquatterCrowd crowd(server.Handler, *clock, true);
    const auto keep = [&crowd] { crowd.Keep(); };
    // Each of the four addresses gets its allowed number of players, although 32 peers of each
    // asked.
    CHECK(server.Interface.GetPlayers().size() == 4 * settings.MaxPlayersPerAddress);

    TestNode client(NETWORKED_TYPE::Client, clock);
    CHECK(JoinServer(client, server.Handler, *clock, keep) <= 5000);
    // The player is added without pushing out any of the peers that had already joined.
    CHECK(server.Interface.GetPlayers().size() == 4 * settings.MaxPlayersPerAddress + 1);
}

namespace {

//! The address of forged sender n of 10,000
sf::IpAddress ForgedAddress(int n) {
    // Wraps round after 10,000 and spreads the number over two bytes: 50 values of the third times
    // 200 of the fourth. Sender 10,205 becomes 205 and gets 127.1.1.6. Both bytes stay within
    // range, the last one from 1 to 200.
    n %= 10000;
    return {127, 1, static_cast<uint8_t>(n / 200), static_cast<uint8_t>(1 + n % 200)};
}

} // namespace

TEST_CASE("A client on a 100 ms path joins within 5 s while forged senders from 10,000 addresses "
          "send connect requests",
          "[networking]") {
    // The two rates give 3 and 30 forged datagrams in each 10 ms step.
    const int persecond = GENERATE(300, 3000);
    CAPTURE(persecond);
    auto clock = std::make_shared<NetworkTestClock>();
    FloodedServer node(clock);
    FaultySocket& injected = *node.Injected;
    auto& server = node.Server;

    sf::Packet connect;
    WireData::FormatRequestBytes(RequestConnect(), 1, 1001, nullptr, connect);
    int forged = 0;
    // The counter lives outside the lambda, so each call goes on with new addresses until all
    // 10,000 have been used.
    const auto flood = [&] {
        // Each 10 ms
        for (int i = 0; i < persecond / 100; ++i, ++forged)
            injected.Inject(connect, ForgedAddress(forged), 40000);
    };
    // 200 steps of 10 ms: the server has had 2 s of forged requests, 6,000 at the higher rate,
    // before the client starts.
    for (int step = 0; step < 200; ++step) {
        flood();
        server.Handler.UpdateAllConnections();
        clock->Advance(10);
    }

    TestNode client(NETWORKED_TYPE::Client, clock);
    // The flood function is passed along here too, so the forged requests do not pause while the
    // slow handshake runs.
    CHECK(JoinOverSlowPath(client, server.Handler, *clock, flood) <= 5000);
    CHECK(server.Interface.GetPlayers().size() == 1);
    // The forged senders hold no place
    CHECK(server.Handler.GetConnectionCount() == 1);
}

TEST_CASE("A client's join and leave lines are written while 200 new senders a second fill "
          "theirs",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    FloodedServer node(clock);
    FaultySocket& injected = *node.Injected;
    auto& server = node.Server;
    const auto mark = TestLog().Mark();

    // One-byte datagrams and connect requests, each from a sender never seen before
    sf::Packet onebyte;
    // A single byte is too short even for the two-byte type at the start of a datagram.
    onebyte.append("\x4C", 1);
    sf::Packet connect;
    WireData::FormatRequestBytes(RequestConnect(), 1, 1001, nullptr, connect);
    int senders = 0;
    // Ten new senders each 50 ms make 200 a second, taking turns: even numbers send the single
    // byte, odd ones the connect request.
    const auto flood = [&] {
        // Each 50 ms
        for (int i = 0; i < 10; ++i, ++senders)
            injected.Inject(senders % 2 == 0 ? onebyte : connect, ForgedAddress(senders), 40000);
    };
    // One second of flood first, so that the new senders have used up their share of the log
    // before the client comes.
    for (int pass = 0; pass < 20; ++pass) {
        flood();
        server.Handler.UpdateAllConnections();
        clock->Advance(50);
    }

    // Returns the client's address, from which the expected lines are made.
    const std::string address = JoinAndLeave(server.Handler, clock, flood);
    // The client has to be gone already, or its leave lines could not be in the log yet.
    REQUIRE(server.Interface.GetPlayers().empty());

    // From its login on: before it, the lines of its proof share the budget of new senders
    for (const std::string& line : PlayerLines(address, 1001)) {
        // Shows which of the expected lines was not found.
        CAPTURE(line);
        CHECK(TestLog().HasLineContaining(line, mark));
    }
    // The senders' own lines stay limited
    CHECK(TestLog().CountLinesContaining("NetworkHandler: answering the connect request of ",
                                         mark) <= 20);
}

namespace {

//! The bytes of the lines logged since the mark, each with its line end
size_t LogBytesSince(size_t mark) {
    // Adds one byte a line for the line end, so the sum follows the size of a log file and not
    // just its text.
    size_t bytes = 0;
    for (const auto& line : TestLog().LinesSince(mark))
        bytes += line.size() + 1;
    return bytes;
}

} // namespace

TEST_CASE("Twenty seconds of what one peer does add at most 50 KB of log", "[networking]") {
    ConsoleEngine engine;
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 4);
    // Read once: both sections send to the server through raw peers, which need the port.
    const uint16_t port = server.Handler.GetOurPort();

    SECTION("unknown commands and console closes, 50 datagrams a second, each answer taken") {
        RawPeer peer;
        LogIn(peer, server.Handler);
        peer.SendNext(RequestJoinServer(1), port);
        DeliverTo(server.Handler);
        // The peer has to be a player first, so that its commands are handled as a player's.
        REQUIRE(server.Interface.GetPlayers().size() == 1);

        std::vector<std::shared_ptr<NetworkRequest>> requests;
        // 20 rounds put 40 requests into each datagram, with 20 different command names, so the
        // lines are not simply repeats of one text.
        for (int i = 0; i < 20; ++i) {
            requests.push_back(
                std::make_shared<RequestRequestCommandExecution>("/nothing" + std::to_string(i)));
            requests.push_back(
                std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::CloseRemoteConsole));
        }
        const auto mark = TestLog().Mark();
        // 1,000 passes of 20 ms are the 20 s, and carry 40,000 requests in all.
        for (int pass = 0; pass < 1000; ++pass) {
            peer.SendNext(requests, port);
            DeliverTo(server.Handler);
            // Taking and acknowledging the answers keeps the connection in good standing, so the
            // whole 20 s are measured and not just the time until it closes.
            peer.Acknowledge(peer.Drain(), port);
            clock->Advance(20);
        }

        CHECK(server.Interface.GetPlayers().size() == 1);
        CHECK(LogBytesSince(mark) <= size_t{50} * 1024);
        // The limit must not silence everything: the first unknown command is still named, and a
        // line gives the number held back.
        CHECK(TestLog().HasLineContaining("Unknown command \"nothing0\"", mark));
        CHECK(TestLog().HasLineContaining(": suppressed ", mark));
    }

    SECTION("five joins and leaves a second from new ports") {
        const auto mark = TestLog().Mark();
        // 100 rounds of 200 ms are again 20 s.
        for (int round = 0; round < 100; ++round) {
            // A new peer each round has a new socket, so each join comes from a sender that the
            // server has not met.
            RawPeer peer;
            LogIn(peer, server.Handler);
            peer.SendNext(RequestJoinServer(1), port);
            DeliverTo(server.Handler);
            // The peer leaves by sending the close itself, so the server removes the player
            // without waiting for a timeout.
            peer.SendNext(ResponseNone(NETWORK_RESPONSE_TYPE::CloseConnection), port);
            DeliverTo(server.Handler);
            clock->Advance(200);
        }
        // One more update for the last round's close, before the player list is checked.
        server.Handler.UpdateAllConnections();
        CHECK(server.Interface.GetPlayers().empty());
        CHECK(LogBytesSince(mark) <= size_t{50} * 1024);
        CHECK(TestLog().HasLineContaining("NetworkServerInterface: accepted a new player, ID: 1001",
                                          mark));
    }
}

TEST_CASE("A connection that asks for full synchronisations a hundred times a second, "
          "acknowledging nothing, holds the server's memory and its player's commands to little",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 4);
    const uint16_t port = server.Handler.GetOurPort();
    ClientNode player(clock, nullptr);
    JoinClient(player, server);
    // The round trip in passes with nothing else going on, as the measure for the later ones.
    const int quiet = CommandRoundTrip(player, server, *clock, [] {});

    // Uses another loopback address, so that limits kept by address do not also fall on the
    // player.
    RawPeer attacker(sf::IpAddress(127, 0, 0, 2));
    // Returns the server's side of the connection, whose messages in flight are watched below.
    const auto attacking = LogIn(attacker, server.Handler);
    // The 255 entries are pointers to one shared request object; sending writes it out 255 times.
    const std::vector<std::shared_ptr<NetworkRequest>> requests(
        255, std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::GetAllSyncValues));
    size_t mostinflight = 0;
    // One datagram of 255 requests each 10 ms pass
    const auto attack = [&] {
        attacker.SendNext(requests, port);
        // Reads and discards the answers without acknowledging them, so the server must treat them
        // as not received.
        attacker.Drain();
        // Sampled on each pass, since the peak could be over by the end.
        mostinflight = std::max(mostinflight, attacking->GetMessagesInFlight());
    };

    const size_t before = HeapBytesInUse();
    int slowest = 0;
    // 40 s, a command of the player each second
    for (int second = 0; second < 40; ++second) {
        const int passes = CommandRoundTrip(player, server, *clock, attack);
        slowest = std::max(slowest, passes);
        // Fills the second up to 100 passes of 10 ms: after a round trip of 7 passes, 93 remain.
        // The load is therefore the same each second, however fast the command was.
        for (int pass = passes; pass < 100; ++pass) {
            attack();
            server.Handler.UpdateAllConnections();
            player.Handler.UpdateAllConnections();
            clock->Advance(10);
        }
    }
    const size_t after = HeapBytesInUse();
    // Catch2 prints this only when a check below fails.
    INFO("heap before: " << before << " bytes, after: " << after << " bytes; round trip quiet: "
                         << quiet << " passes, slowest attacked: " << slowest);
    // The allowance is 20 MiB. It is added to the first figure, because subtracting unsigned sizes
    // would wrap round if the heap had shrunk.
    CHECK(after < before + size_t{20} * 1024 * 1024);
    // Compared with the quiet round trip and not with a fixed number, so the limit follows the
    // pace of the handshake and command path itself.
    CHECK(slowest <= 2 * quiet);
    // The server's connect request, which the peer never answers, the login's answer and the one
    // full synchronisation's two messages, each held with its last sending alone, however often
    // it was resent until the connection gave the peer up
    CHECK(mostinflight <= 4);
    // The player is still in after 40 s, and the other peer, which never asked to join, is not
    // counted.
    CHECK(server.Interface.GetPlayers().size() == 1);
}
