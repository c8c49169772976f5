// The server role over loopback: joins and their refusals, status answers, heartbeats and
// commands of players, players that leave and the close-down
#include "Networking/NetworkServerInterface.h"

#include "Networking/NetworkRoleKit.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! A plain client connection to the server that sends requests as they are
struct Asker {
    // Opens the connection and pumps both ends until it is authenticated, but does not join, so a
    // new Asker is a stranger to the server role. The server is kept by reference and must outlive
    // the Asker.
    Asker(const std::shared_ptr<NetworkTestClock>& clock, ServerNode& server)
        : Node(NETWORKED_TYPE::Client, clock), Server(server) {
        Link = Node.Handler.OpenConnectionTo(server.Address());
        REQUIRE(Link);
        PumpUntil(Both(), [&] { return Link->IsAuthenticated(); });
    }

    // Only this client and the server are pumped; other Askers of the same test stand still
    // meanwhile.
    std::vector<NetworkHandler*> Both() { return {&Node.Handler, &Server.Handler}; }

    // Sends the request and pumps until it has an outcome. A refusal is an answer too, so it
    // counts as succeeded here and the caller has to look at the type. A request that the server
    // leaves unanswered would not get past the wait or the check after it, so such requests are
    // sent over Link directly.
    std::shared_ptr<NetworkResponse> Ask(const std::shared_ptr<NetworkRequest>& request) {
        const auto sent = Link->SendPacketToConnection(request, RECEIVE_GUARANTEE::Critical);
        REQUIRE(sent);
        PumpUntil(Both(), [&] { return sent->Status != SentNetworkThing::STATUS_WAITING; });
        REQUIRE(sent->Status == SentNetworkThing::STATUS_SUCCEEDED);
        return sent->Answer;
    }
    std::shared_ptr<NetworkResponse> Join() { return Ask(std::make_shared<RequestJoinServer>(-1)); }

    TestNode Node;
    ServerNode& Server;
    std::shared_ptr<Connection> Link;
};

void CheckAllowed(const std::shared_ptr<NetworkResponse>& answer, int id) {
    // REQUIRE ends the test on another type, which keeps the static_cast below from treating a
    // refusal as a ServerAllow.
    REQUIRE(answer->GetType() == NETWORK_RESPONSE_TYPE::ServerAllow);
    const auto& allow = static_cast<const ResponseServerAllow&>(*answer);
    CHECK(allow.AcceptedType == SERVER_ACCEPTED_TYPE::JoinedServer);
    CHECK(allow.Message == "Allowed, ID: " + std::to_string(id));
}

void CheckRefused(const NetworkResponse& answer, NETWORK_RESPONSE_INVALIDREASON reason,
                  const std::string& message) {
    // As above, the type is settled before the cast. Reason and text are both compared because
    // different refusals can share one reason.
    REQUIRE(answer.GetType() == NETWORK_RESPONSE_TYPE::ServerDisallow);
    const auto& refusal = static_cast<const ResponseServerDisallow&>(answer);
    CHECK(refusal.Reason == reason);
    CHECK(refusal.Message == message);
}

} // namespace

TEST_CASE("Joins are accepted with ids from 1001 and refused in the checks' order",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    // Two places for three clients, so the last one meets a full server.
    ServerNode server(clock, nullptr, 2);
    Asker first(clock, server);
    Asker second(clock, server);
    Asker third(clock, server);

    // TestServer admits players from its constructor on, so the closed state has to be set
    // explicitly.
    server.Interface.SetServerAllowPlayers(false);
    CheckRefused(*first.Join(), NETWORK_RESPONSE_INVALIDREASON::ServerNotAcceptingPlayers,
                 "Server is not accepting any players at this time");

    server.Interface.SetServerAllowPlayers(true);
    CheckAllowed(first.Join(), 1001);
    CheckAllowed(second.Join(), 1002);
    CHECK(server.Interface.GetPlayers().size() == 2);
    CHECK(server.Interface.GetClientConnections().size() == 2);

    // The text gives the players present and the maximum, here 2/2.
    CheckRefused(*third.Join(), NETWORK_RESPONSE_INVALIDREASON::ServerFull,
                 "Server is at maximum capacity, 2/2");
    // A player asking again hears that first, full or not
    CheckRefused(*first.Join(), NETWORK_RESPONSE_INVALIDREASON::AlreadyConnected,
                 "You are already connected to this server, disconnect first");
    // Not accepting players comes before everything else
    server.Interface.SetServerAllowPlayers(false);
    // All three refusals apply to this client now: the server is closed, it is full, and the
    // client is already a player. The answer shows which check runs first.
    CheckRefused(*first.Join(), NETWORK_RESPONSE_INVALIDREASON::ServerNotAcceptingPlayers,
                 "Server is not accepting any players at this time");

    // Anyone may ask for the status; only accepted players count
    const auto status =
        third.Ask(std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Serverstatus));
    REQUIRE(status->GetType() == NETWORK_RESPONSE_TYPE::ServerStatus);
    const auto& answer = static_cast<const ResponseServerStatus&>(*status);
    CHECK(answer.ServerName == "Test server");
    // Follows from the false passed to SetServerAllowPlayers above; the full server is not needed
    // to explain it.
    CHECK_FALSE(answer.Joinable);
    CHECK(answer.JoinRestriction == SERVER_JOIN_RESTRICT::None);
    CHECK(answer.ServerStatus == SERVER_STATUS::Starting);
    // Three connections are open, but the third was refused and is not counted.
    CHECK(answer.Players == 2);
    CHECK(answer.MaxPlayers == 2);
    CHECK(answer.Bots == 0);
    CHECK(answer.AdditionalFlags == 0);
}

TEST_CASE("An address holds at most the players its setting allows, with room left on the server",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 8);
    NetworkHandlerSettings settings;
    // The clients all connect over loopback and differ only by port, so they count as one address.
    // With 8 places on the server, only this limit can refuse the third.
    settings.MaxPlayersPerAddress = 2;
    server.Handler.SetSettings(settings);
    server.Interface.SetServerAllowPlayers(true);
    Asker first(clock, server);
    Asker second(clock, server);
    Asker third(clock, server);

    CheckAllowed(first.Join(), 1001);
    CheckAllowed(second.Join(), 1002);
    // The reason is the same as for a full server; only the message tells the two apart.
    CheckRefused(*third.Join(), NETWORK_RESPONSE_INVALIDREASON::ServerFull,
                 "Server takes at most 2 players from one address");

    // A player that leaves makes room for another of its address
    first.Link->SendCloseConnectionPacket();
    // The leaving client's handler is not pumped here, so its close has to go out within the call
    // above.
    PumpUntil(third.Both(), [&] { return server.Interface.GetPlayers().size() == 1; });
    // Ids are not handed out again, and the refused join used none up, so the next one is 1003.
    CheckAllowed(third.Join(), 1003);
}

TEST_CASE("A vetoed join and a connection that has not logged in are refused", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 4);

    SECTION("the veto refuses with the hook's empty message") {
        // The hook returns false without touching its message argument, so the client receives an
        // empty text.
        server.Interface.Veto = true;
        Asker asker(clock, server);
        CheckRefused(*asker.Join(), NETWORK_RESPONSE_INVALIDREASON::VetoedByServer, "");
        CHECK(server.Interface.GetPlayers().empty());
    }

    SECTION("an unauthenticated connection") {
        // A bare socket that never completes the login, which keeps the server's connection to it
        // unauthenticated.
        RawPeer peer;
        const auto connection = server.Handler.OpenConnectionTo(peer.Address());
        REQUIRE(connection);
        // Throws away what opening the connection has already sent, so that only later datagrams
        // are collected.
        peer.Drain();

        // Called directly because the request is not sent over the wire: the role must do its own
        // check of the connection state.
        server.Interface._HandleServerJoinRequest(std::make_shared<RequestJoinServer>(-1),
                                                  *connection);
        // The refusal goes out with the handler's next update
        server.Handler.UpdateAllConnections();
        std::vector<std::shared_ptr<NetworkResponse>> received;
        // At most 50 waits of 100 ms, about 5 s. Datagrams without a response do not end the loop,
        // and poll returns as soon as something arrives.
        for (int pass = 0; pass < 50 && received.empty(); ++pass) {
            pollfd descriptor{peer.Handle(), POLLIN, 0};
            poll(&descriptor, 1, 100);
            for (auto& datagram : peer.Drain())
                received.insert(received.end(), datagram.Responses.begin(),
                                datagram.Responses.end());
        }
        REQUIRE(received.size() == 1);
        CheckRefused(*received[0], NETWORK_RESPONSE_INVALIDREASON::Unspecified,
                     "Connection state is invalid");
        CHECK(server.Interface.GetPlayers().empty());
    }
}

TEST_CASE("Players whose connections closed leave in one tick, in order", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 3);
    Asker first(clock, server);
    Asker second(clock, server);
    Asker third(clock, server);
    for (Asker* asker : {&first, &second, &third})
        REQUIRE(asker->Join()->GetType() == NETWORK_RESPONSE_TYPE::ServerAllow);

    // A copy of the list, so the players and their connections stay reachable after the server has
    // removed them.
    const auto players = server.Interface.GetPlayers();
    // The first and the last player go while the middle one stays, so a removal that skips or
    // mixes up entries as the list shrinks would show.
    players[0]->GetConnection()->SendCloseConnectionPacket();
    players[2]->GetConnection()->SendCloseConnectionPacket();
    // The lines that peers cause pass a few in a window of time: a new one starts
    clock->Advance(10000);
    const auto mark = TestLog().Mark();
    // A single update has to remove both players; there is no second pass to catch one that was
    // missed.
    server.Handler.UpdateAllConnections();

    CHECK(server.Interface.DisconnectedIds == std::vector<int>{1001, 1003});
    REQUIRE(server.Interface.GetPlayers().size() == 1);
    CHECK(server.Interface.GetPlayers()[0]->GetID() == 1002);
    REQUIRE(server.Interface.GetClientConnections().size() == 1);
    CHECK(server.Interface.GetClientConnections()[0] == players[1]->GetConnection());
    int lines = 0;
    // Whole lines are compared, so exactly one line per leaving player is expected. The quotes are
    // empty because these players have no name.
    for (const auto& line : TestLog().LinesSince(mark))
        lines += line == "[INFO] NetworkServerInterface: player \"\" disconnected" ? 1 : 0;
    CHECK(lines == 2);
}

TEST_CASE("Closing down kicks every player", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 3);
    Asker first(clock, server);
    Asker second(clock, server);
    Asker third(clock, server);
    for (Asker* asker : {&first, &second, &third})
        REQUIRE(asker->Join()->GetType() == NETWORK_RESPONSE_TYPE::ServerAllow);

    // The server's handler is not pumped after this, so the closes that the clients wait for below
    // must go out during the call.
    server.Interface.CloseDown();
    CHECK(server.Interface.GetPlayers().empty());
    // Nothing broadcast after the close-down reaches the kicked players
    CHECK(server.Interface.GetClientConnections().empty());
    CHECK(server.Interface.GetServerStatus() == SERVER_STATUS::ShuttingDown);
    // The command handler is gone after the close-down, so code that may run later has to test the
    // pointer for null.
    CHECK(server.Interface.GetCommandHandler() == nullptr);
    // Kicked players are dropped without the disconnect hook, unlike players whose connections
    // closed by themselves.
    CHECK(server.Interface.DisconnectedIds.empty());

    // Each client hears the close of its own connection
    PumpUntil({&first.Node.Handler, &second.Node.Handler, &third.Node.Handler}, [&] {
        return !first.Link->IsOpen() && !second.Link->IsOpen() && !third.Link->IsOpen();
    });
}

TEST_CASE("Heartbeats and commands count only from players", "[networking][threading]") {
    // Declared first and so destroyed last: the server is gone before the pool that runs its
    // commands is released.
    CommandPool pool;
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 3);
    // Made without names, it takes every command, so a stranger's command would be recorded if it
    // got through.
    const auto commands = std::make_shared<RecordingCommands>();
    REQUIRE(server.Interface.GetCommandHandler()->RegisterCustomCommandHandler(commands));
    Asker player(clock, server);
    Asker stranger(clock, server);
    REQUIRE(player.Join()->GetType() == NETWORK_RESPONSE_TYPE::ServerAllow);
    const auto& joined = server.Interface.GetPlayers().at(0);
    const auto mark = TestLog().Mark();

    // The acknowledgement answers the command request itself
    const auto ack = player.Ask(std::make_shared<RequestRequestCommandExecution>("/help me"));
    CHECK(ack->GetType() == NETWORK_RESPONSE_TYPE::None);
    // The acknowledgement can arrive before a pool thread has run the command, so the record is
    // read only after this wait.
    REQUIRE(commands->WaitForExecuted(1));
    CHECK(commands->GetExecuted()[0].first == "/help me");
    // The sender is the server's own player object, not a copy or the connection.
    CHECK(commands->GetExecuted()[0].second == joined.get());

    // A stranger's command gets no answer and runs nowhere
    const auto ignored = stranger.Link->SendPacketToConnection(
        std::make_shared<RequestRequestCommandExecution>("/help"), RECEIVE_GUARANTEE::NoResend);
    // The lines that peers cause pass a few in a window of time: a new one starts
    clock->Advance(10000);
    player.Link->SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::ServerHeartbeat));
    stranger.Link->SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::ServerHeartbeat));
    // TestServer counts a heartbeat before the base class judges its sender, so the stranger's is
    // included in the 2.
    PumpUntil({&player.Node.Handler, &stranger.Node.Handler, &server.Handler},
              [&] { return server.Interface.Heartbeats == 2; });
    // Lets everything queued finish, so that the count of one below is not merely a command that
    // has yet to run.
    pool.WaitForAll();

    // The clock moved on by 10000 after the join, so this time can only come from the heartbeat
    // just received.
    CHECK(joined->GetLastReceivedHeartbeat() == clock->Get());
    CHECK(TestLog().HasLineContaining(
        "NetworkServerInterface: received a heartbeat packet from a non-existing player", mark));
    // Still waiting means that neither an answer nor a refusal came back to the stranger.
    CHECK(ignored->Status == SentNetworkThing::STATUS_WAITING);
    CHECK(commands->GetExecuted().size() == 1);
}
