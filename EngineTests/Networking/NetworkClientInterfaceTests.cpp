// The client role over loopback: joining a server and the status lines on the way, refused and
// malformed answers, leaving, commands and heartbeats
#include "Networking/NetworkClientInterface.h"

#include "Common/Exceptions.h"
#include "Networking/NetworkRoleKit.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// A client and a server on one test clock. Members are built in the order of their declaration, so
// Clock has to stay above Server and Client, whose constructors use it.
struct ClientAndServer {
    explicit ClientAndServer(int maxplayers = 4) : Server(Clock, nullptr, maxplayers) {}

    // The handlers to pump together; a test that pumps only one of them leaves the other side
    // silent.
    std::vector<NetworkHandler*> Both() { return {&Client.Handler, &Server.Handler}; }
    TestClient& Role() { return Client.Interface; }

    std::shared_ptr<NetworkTestClock> Clock = std::make_shared<NetworkTestClock>();
    ServerNode Server;
    ClientNode Client{Clock, nullptr};
};

} // namespace

// Catch2 runs the case from the top for each section, so both sections start from a freshly joined
// client.
TEST_CASE("A client joins a server, is accepted and leaves", "[networking]") {
    ClientAndServer nodes;
    TestClient& client = nodes.Role();
    CHECK(client.GetConnectionState() == CLIENT_CONNECTION_STATE::None);
    CHECK_FALSE(client.IsConnected());
    CHECK(client.GetOurID() == -1);

    const auto connection = nodes.Client.Handler.OpenConnectionTo(nodes.Server.Address());
    REQUIRE(connection);
    const std::string address = connection->GenerateFormatedAddressString();
    REQUIRE(client.JoinServer(connection));
    CHECK(client.GetConnectionState() == CLIENT_CONNECTION_STATE::Connecting);
    // IsConnected is already true while the state is Connecting, so it does not show that the
    // server accepted the client; JoinedServer does.
    CHECK(client.IsConnected());

    PumpUntil(nodes.Both(),
              [&] { return client.GetConnectionState() == CLIENT_CONNECTION_STATE::JoinedServer; });
    // The id goes from -1 to the one the server gave; the first player of a fresh server gets
    // 1001.
    CHECK(client.GetOurID() == 1001);
    CHECK(client.ProperlyConnected == 1);
    CHECK(client.GetServerConnection() == connection);
    // The first line comes from JoinServer and the second from the finished join; the whole list
    // is compared, so an extra line fails too.
    CHECK(client.StatusLines ==
          std::vector<std::string>{"Trying to connect to a server on " + address,
                                   "Established a connection with " + address});

    SECTION("joining another server leaves this one") {
        RawPeer other;
        const auto next = nodes.Client.Handler.OpenConnectionTo(other.Address());
        // A mark is a position in the log, so that the search below ignores lines logged earlier,
        // also by other tests.
        const auto mark = TestLog().Mark();
        // A join while connected only leaves the old server. It returns false and does not go on
        // to the new one, so the caller has to ask again.
        CHECK_FALSE(client.JoinServer(next));
        CHECK(TestLog().HasLineContaining("NetworkClientInterface: JoinServer: trying to join a "
                                          "server while connected to another",
                                          mark));
        CHECK(client.StatusLines.back() ==
              "Disconnected from " + address + ", reason: Trying to connect to another server");
        CHECK(client.Disconnects.back() ==
              std::make_pair(std::string("Trying to connect to another server"), true));
        CHECK(client.GetConnectionState() == CLIENT_CONNECTION_STATE::Disconnected);
        CHECK_FALSE(client.IsConnected());
        CHECK_FALSE(client.GetServerConnection());
        CHECK(client.GetOurID() == -1);

        // The connection that was not taken is closed, and a new one can be opened at once
        CHECK_FALSE(next->IsOpen());
        // Opening the same address again gives a new connection object, because the earlier one is
        // closed and is not reused.
        const auto again = nodes.Client.Handler.OpenConnectionTo(other.Address());
        REQUIRE(again);
        CHECK(again != next);
        CHECK(again->IsOpen());

        // Disconnected lasts until the next update, which sets the state back to None.
        nodes.Client.Handler.UpdateAllConnections();
        CHECK(client.GetConnectionState() == CLIENT_CONNECTION_STATE::None);
        // The server loses the player only once the close message has reached it, so both sides
        // are pumped until then.
        PumpUntil(nodes.Both(), [&] { return nodes.Server.Interface.GetPlayers().empty(); });
        // Only the connection opened last is left; the one to the server and the refused one are
        // gone.
        CHECK(nodes.Client.Handler.GetConnectionCount() == 1);
    }

    SECTION("closing down leaves with its own reason") {
        client.CloseDown();
        CHECK(client.Disconnects.back() == std::make_pair(std::string("Game closing"), true));
        CHECK_FALSE(connection->IsOpen());

        const auto mark = TestLog().Mark();
        // A second disconnect only logs a warning line: the reason "again" is not recorded, and
        // the list keeps its single entry.
        client.DisconnectFromServer("again", false);
        CHECK(TestLog().HasLineContaining(
            "NetworkClientInterface: DisconnectFromServer: not connected to any servers", mark));
        CHECK(client.Disconnects.size() == 1);
    }
}

// Only the client's handler is updated here, so the server never answers and the handshake cannot
// finish.
TEST_CASE("A client that can't reach the server gives up", "[networking]") {
    ClientAndServer nodes;
    TestClient& client = nodes.Role();
    const auto connection = nodes.Client.Handler.OpenConnectionTo(nodes.Server.Address());
    REQUIRE(client.JoinServer(connection));

    // Closing the connection stands in for a server that gives no access. The client notices it in
    // the next update and records the reason itself.
    connection->SendCloseConnectionPacket();
    nodes.Client.Handler.UpdateAllConnections();
    CHECK(client.Disconnects.back() ==
          std::make_pair(std::string("Server Refused Connection"), false));
    CHECK(client.GetConnectionState() == CLIENT_CONNECTION_STATE::Disconnected);
}

// The server is a plain test node that records requests and leaves the join unanswered, so each
// section can write the answer itself.
TEST_CASE("Refused and malformed join answers disconnect the client", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    ClientNode clientnode(clock, nullptr);
    TestClient& client = clientnode.Interface;
    const std::vector<NetworkHandler*> both{&clientnode.Handler, &server.Handler};

    REQUIRE(client.JoinServer(clientnode.Handler.OpenConnectionTo(server.Address())));
    PumpUntil(both, [&] { return !server.Interface.Requests.empty(); });
    // Kept because the answers below need this request's message number to be matched to it.
    const auto& request = server.Interface.Requests.at(0);
    REQUIRE(request->GetType() == NETWORK_REQUEST_TYPE::JoinServer);
    CHECK(static_cast<const RequestJoinServer&>(*request).JoinId == -1);
    // The server already has a connection to the client's address, and opening it again returns
    // that one.
    const auto link = server.Handler.OpenConnectionTo(clientnode.Address());
    REQUIRE(link);
    const auto mark = TestLog().Mark();

    // The generated texts have no id, a negative id, an id above 2147483647, the largest 32-bit
    // int, and broken bytes before and after a valid digit. The literal is split after \xff since
    // the 7 would otherwise be read as part of the hex escape.
    SECTION("an allow answer without a usable id") {
        // The last two are not UTF-8
        const std::string message =
            GENERATE(as<std::string>{}, "Allowed", "Allowed, ID: -5", "ID: 99999999999",
                     "ID: \xff"
                     "7",
                     "ID: 7\xc3");
        CAPTURE(message);
        // The answer is an allow with the right message number, so the text alone makes the client
        // leave.
        link->SendPacketToConnection(ResponseServerAllow(
            request->GetMessageNumber(), SERVER_ACCEPTED_TYPE::JoinedServer, message));
        PumpUntil(both, [&] { return !client.Disconnects.empty(); });
        CHECK(
            client.Disconnects.back() ==
            std::make_pair(std::string("Server sent an invalid response to join request"), false));
        CHECK(TestLog().HasLineContaining(
            "NetworkClientInterface: server join response has invalid format, disconnecting",
            mark));
        CHECK(client.ProperlyConnected == 0);
        CHECK(client.GetOurID() == -1);
    }

    SECTION("a refusal") {
        link->SendPacketToConnection(ResponseServerDisallow(
            request->GetMessageNumber(), "go\naway", NETWORK_RESPONSE_INVALIDREASON::ServerFull));
        PumpUntil(both, [&] { return !client.Disconnects.empty(); });
        CHECK(client.Disconnects.back() ==
              std::make_pair(std::string("A critical request to the server failed."), true));
        // The line break in the server's text appears as \x0A, so text from the other side cannot
        // begin a log line of its own.
        CHECK(TestLog().HasLineContaining("NetworkClientInterface: Server didn't allow our "
                                          "request , code: 2 message: go\\x0Aaway",
                                          mark));
    }
}

// Checks the same calls in three states: not connected, join asked for, and accepted.
TEST_CASE("Commands and the world join need an accepted client", "[networking][threading]") {
    CommandPool pool;
    ClientAndServer nodes;
    TestClient& client = nodes.Role();
    // Records each command that the server runs, so a command run twice shows as two entries.
    const auto commands = std::make_shared<RecordingCommands>();
    nodes.Server.Interface.GetCommandHandler()->RegisterCustomCommandHandler(commands);

    const auto mark = TestLog().Mark();
    // Without a server this call returns false and logs, whereas sending a command throws
    // InvalidState; callers have to handle both ways.
    CHECK_FALSE(client.DoJoinDefaultWorld());
    CHECK(TestLog().HasLineContaining(
        "NetworkClientInterface: DoJoinDefaultWorld: not connected to a server", mark));
    CHECK_THROWS_AS(client.SendCommandStringToServer("/help"), InvalidState);
    REQUIRE(client.JoinServer(nodes.Client.Handler.OpenConnectionTo(nodes.Server.Address())));
    // Asking to join is not enough: until the server has accepted the client, sending a command
    // still throws.
    CHECK_THROWS_AS(client.SendCommandStringToServer("/help"), InvalidState);

    PumpUntil(nodes.Both(),
              [&] { return client.GetConnectionState() == CLIENT_CONNECTION_STATE::JoinedServer; });
    CHECK(client.DoJoinDefaultWorld());

    // The limit lies between these two lengths: 550 characters throw and 549 are sent.
    CHECK_THROWS_AS(client.SendCommandStringToServer(std::string(550, 'x')), InvalidArgument);
    const std::string longest(549, 'y');
    client.SendCommandStringToServer(longest);

    // Resends would come within these seconds; the answered command runs once and the client
    // stays joined
    for (int second = 0; second < 30; ++second) {
        nodes.Clock->Advance(1000);
        PumpPasses(nodes.Both(), 2);
    }
    // The command may run on a pool thread, so the test waits for the first run and then for the
    // whole pool. Only then does a count of 1 rule out a second run.
    REQUIRE(commands->WaitForExecuted(1));
    pool.WaitForAll();
    CHECK(commands->GetExecuted().size() == 1);
    CHECK(commands->GetExecuted()[0].first == longest);
    CHECK(client.GetConnectionState() == CLIENT_CONNECTION_STATE::JoinedServer);
    CHECK(client.Disconnects.empty());
}

TEST_CASE("Heartbeats start when the server asks, at most one per tick", "[networking]") {
    ClientAndServer nodes;
    TestClient& client = nodes.Role();
    REQUIRE(client.JoinServer(nodes.Client.Handler.OpenConnectionTo(nodes.Server.Address())));
    PumpUntil(nodes.Both(),
              [&] { return client.GetConnectionState() == CLIENT_CONNECTION_STATE::JoinedServer; });
    // A reference to the server's counter, so each check reads its current value.
    const int& heartbeats = nodes.Server.Interface.Heartbeats;

    // A second passes without a heartbeat, because joining alone does not start them.
    nodes.Clock->Advance(1000);
    PumpPasses(nodes.Both(), 3);
    CHECK(heartbeats == 0);

    const auto& player = nodes.Server.Interface.GetPlayers().at(0);
    // The test sends the start message through the player's connection in place of the server's
    // own logic.
    player->GetConnection()->SendPacketToConnection(
        ResponseNone(NETWORK_RESPONSE_TYPE::StartHeartbeats));
    PumpUntil(nodes.Both(), [&] { return client.IsUsingHeartbeats(); });
    // The clock has not moved since the start, so more passes send nothing: the first heartbeat
    // waits for a full interval.
    PumpPasses(nodes.Both(), 3);
    CHECK(heartbeats == 0);

    // Tests the edge of the interval: nothing after 179 ms, and one heartbeat when the next
    // millisecond makes it 180.
    nodes.Clock->Advance(179);
    PumpPasses(nodes.Both(), 3);
    CHECK(heartbeats == 0);

    nodes.Clock->Advance(1);
    PumpUntil(nodes.Both(), [&] { return heartbeats == 1; });

    // Five intervals passed, yet one tick sends one
    nodes.Clock->Advance(5 * NetworkClientInterface::HEARTBEAT_INTERVAL_MS);
    PumpUntil(nodes.Both(), [&] { return heartbeats == 2; });
    // With the clock still, further passes add nothing, so skipped intervals are not made up
    // later.
    PumpPasses(nodes.Both(), 3);
    CHECK(heartbeats == 2);
    CHECK(player->GetLastReceivedHeartbeat() == nodes.Clock->Get());
}

TEST_CASE("Messages only the server may send are dropped from other connections", "[networking]") {
    ClientAndServer nodes;
    TestClient& client = nodes.Role();
    // The client has not joined anything, so this connection cannot be its server.
    Connection stranger(sf::IpAddress::LocalHost, 9);

    const auto type =
        GENERATE(NETWORK_RESPONSE_TYPE::SyncDataEnd, NETWORK_RESPONSE_TYPE::StartWorldReceive,
                 NETWORK_RESPONSE_TYPE::EntityUpdate, NETWORK_RESPONSE_TYPE::CacheRemoved,
                 NETWORK_RESPONSE_TYPE::WorldFrozen);
    // RequestNone's counterpart can carry any of these types without their bodies, which is enough
    // because the sender decides the outcome.
    const auto message = std::make_shared<ResponseNone>(type);
    const auto mark = TestLog().Mark();
    client.HandleResponseOnlyPacket(message, stranger);
    // The whole list is compared, so the drop must log this one line and nothing else.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[WARNING] NetworkClientInterface: dropping " + message->GetTypeStr() + " from " +
              stranger.GenerateFormatedAddressString() + ", which is not our server"});
}
