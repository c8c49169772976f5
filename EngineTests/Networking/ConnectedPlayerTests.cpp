// A joined player: its connection, and the server's view of its heartbeats on the network clock
#include "Networking/ConnectedPlayer.h"

#include "Networking/NetworkRoleKit.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

// Each section runs with its own fresh clock, server and player, because Catch2 enters the test
// case anew for each. The player has no connection here: the heartbeat calls need just the server
// interface, whose clock is the test's, so time moves only through Advance.
TEST_CASE("A player's heartbeats are tracked on the server's clock", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 4);
    const auto player = std::make_shared<ConnectedPlayer>(nullptr, &server.Interface, 1001);

    SECTION("nothing changes until heartbeats start") {
        for (int i = 0; i < 5; ++i) {
            clock->Advance(1000);
            player->UpdateHeartbeats();
        }
        CHECK_FALSE(player->IsUsingHeartbeats());
        CHECK_FALSE(player->GetIsControlLost());
        CHECK(player->GetSecondsWithoutHeartbeat() == 0);
        CHECK(player->GetLastSentHeartbeat() == 0);
        CHECK(player->GetLastReceivedHeartbeat() == 0);
    }

    SECTION("control is lost after two seconds without one and back with the next") {
        player->StartHeartbeats();
        CHECK(player->GetLastReceivedHeartbeat() == clock->Get());

        clock->Advance(1900);
        player->UpdateHeartbeats();
        CHECK_FALSE(player->GetIsControlLost());
        CHECK(player->GetSecondsWithoutHeartbeat() == Approx(1.9f));

        // 1900 + 100 gives exactly 2000 ms since the start, and control is already lost there, so
        // the limit itself counts as too long.
        clock->Advance(100);
        player->UpdateHeartbeats();
        CHECK(player->GetIsControlLost());

        player->HeartbeatReceived();
        CHECK_FALSE(player->GetIsControlLost());
        CHECK(player->GetLastReceivedHeartbeat() == clock->Get());
        // HeartbeatReceived stamps the time and gives control back, but the seconds keep the value
        // of the last UpdateHeartbeats, 2.0, until the next update computes them anew as 0.
        CHECK(player->GetSecondsWithoutHeartbeat() == Approx(2.0f));
        player->UpdateHeartbeats();
        CHECK(player->GetSecondsWithoutHeartbeat() == 0);
    }

    SECTION("the server's timer renews every 180 ms") {
        player->StartHeartbeats();
        const int64_t started = clock->Get();
        // 100 ms is short of the interval, so the stamp stays at the start; the 80 ms further on
        // make exactly 180, which is enough to renew it.
        clock->Advance(100);
        player->UpdateHeartbeats();
        CHECK(player->GetLastSentHeartbeat() == started);
        clock->Advance(80);
        player->UpdateHeartbeats();
        CHECK(player->GetLastSentHeartbeat() == clock->Get());
    }
}

TEST_CASE("A player's connection, kick and answers", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 4);
    RawPeer peer;
    const auto connection = server.Handler.OpenConnectionTo(peer.Address());
    REQUIRE(connection);

    ConnectedPlayer player(connection, &server.Interface, 1001);
    CHECK(player.GetID() == 1001);
    CHECK(player.GetPermissionMode() == COMMANDSENDER_PERMISSIONMODE::Normal);
    CHECK(player.GetPositionInWorld(nullptr) == NULL_OBJECT);
    CHECK(player.IsConnectionYours(connection.get()));
    CHECK_FALSE(player.IsConnectionYours(nullptr));
    CHECK_FALSE(player.IsConnectionClosed());

    player.OnKicked("Server closing");
    CHECK(connection->GetState() == HANDSHAKE_STATE::Closed);
    CHECK(player.IsConnectionClosed());

    // A player with a null connection counts as closed from the start, and kicking it must do
    // nothing rather than reach through the null pointer.
    ConnectedPlayer unconnected(nullptr, &server.Interface, 1002);
    CHECK(unconnected.IsConnectionClosed());
    unconnected.OnKicked("Server closing");

    const auto mark = TestLog().Mark();
    unconnected.SendPrivateMessage("hello");
    // Comparing the whole list, not searching it, also proves that no third line was logged since
    // the mark.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"Probably should implement a ChatManager",
                                   "[MESSAGE] => : hello"});
}
