// Players on slow paths: each side's socket holds what it receives for half the round trip on
// the test clock, as a relay on a slow link would. A path slower than the shortest wait before a
// resend keeps its player, with each message sent about once.
#include "Networking/NetworkRoleKit.h"
#include "Networking/NetworkTestKit.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <memory>
#include <optional>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

constexpr int64_t STEP_MS = 50;

//! A server and a player between which each datagram takes half the round trip, both counting
//! the messages they send
struct SlowPath {
    explicit SlowPath(int64_t roundtrip) {
        FaultSettings path;
        path.DelayMs = roundtrip / 2;
        path.Clock = Clock;
        auto serversocket = std::make_unique<FaultySocket>(path);
        auto playersocket = std::make_unique<FaultySocket>(path);
        ServerSocket = serversocket.get();
        PlayerSocket = playersocket.get();
        ServerSocket->CountSentMessages = true;
        PlayerSocket->CountSentMessages = true;
        Server.emplace(Clock, std::move(serversocket), 4);
        Player.emplace(Clock, std::move(playersocket));
    }

    //! One update of both on a clock moved by a step; loopback datagrams are readable as soon as
    //! they are sent, and the sockets hold them for the path's delay
    void Pass() {
        Clock->Advance(STEP_MS);
        Player->Handler.UpdateAllConnections();
        Server->Handler.UpdateAllConnections();
    }

    //! Opens the player's connection and joins, within a minute of the clock
    void Join() {
        const auto connection = Player->Handler.OpenConnectionTo(Server->Address());
        REQUIRE(connection);
        REQUIRE(Player->Interface.JoinServer(connection));
        for (int64_t waited = 0; waited < 60000 && !IsJoined(); waited += STEP_MS)
            Pass();
        REQUIRE(IsJoined());
    }

    [[nodiscard]] bool IsJoined() const {
        return Player->Interface.GetConnectionState() == CLIENT_CONNECTION_STATE::JoinedServer;
    }

    std::shared_ptr<NetworkTestClock> Clock = std::make_shared<NetworkTestClock>();
    FaultySocket* ServerSocket = nullptr;
    FaultySocket* PlayerSocket = nullptr;
    std::optional<ServerNode> Server;
    std::optional<ClientNode> Player;
};

} // namespace

TEST_CASE("Players on paths of 1.5 and 3 s round trip keep their connection for ten minutes, "
          "each message sent about once",
          "[networking]") {
    const int64_t roundtrip = GENERATE(1500, 3000);
    CAPTURE(roundtrip);
    SlowPath path(roundtrip);
    path.Join();
    const auto mark = TestLog().Mark();
    const auto connection = path.Player->Interface.GetServerConnection();
    REQUIRE(connection);

    // A command every half second for ten minutes, each answered by a critical response
    constexpr int64_t PLAY_MS = int64_t{10} * 60 * 1000;
    constexpr int64_t COMMAND_EVERY_MS = 500;
    std::vector<std::shared_ptr<SentRequest>> commands;
    for (int64_t played = 0; played < PLAY_MS; played += STEP_MS) {
        if (played % COMMAND_EVERY_MS == 0) {
            commands.push_back(connection->SendPacketToConnection(
                std::make_shared<RequestRequestCommandExecution>("/where"),
                RECEIVE_GUARANTEE::Critical));
            REQUIRE(commands.back());
        }
        path.Pass();
    }
    // The last answers on their way
    for (int64_t waited = 0; waited < 2 * roundtrip; waited += STEP_MS)
        path.Pass();

    CHECK(connection->IsOpen());
    CHECK(path.IsJoined());
    CHECK(path.Server->Interface.GetPlayers().size() == 1);
    CHECK_FALSE(TestLog().HasLineContaining("Connection: closing connection to", mark));
    size_t answered = 0;
    for (const auto& command : commands)
        answered += command->Status == SentNetworkThing::STATUS_SUCCEEDED ? 1 : 0;
    CHECK(answered == commands.size());

    // Every message of both sides, the handshake's included, and how often each went
    const size_t messages =
        path.PlayerSocket->SentNumbers.size() + path.ServerSocket->SentNumbers.size();
    const uint64_t records = path.PlayerSocket->SentRecords + path.ServerSocket->SentRecords;
    const int withmessages =
        path.PlayerSocket->SentWithMessages + path.ServerSocket->SentWithMessages;
    const int datagrams = path.PlayerSocket->Sent + path.ServerSocket->Sent;
    const auto& roundtripestimate = connection->GetSendBooks().GetRoundTrip();
    INFO("messages " << messages << ", sendings " << records << ", datagrams carrying them "
                     << withmessages << ", datagrams in all " << datagrams
                     << "; the player's round trip " << roundtripestimate.GetSmoothedMs()
                     << " ms, its wait before a resend " << roundtripestimate.GetResendWait()
                     << " ms");
    CHECK(messages >= 2 * commands.size());
    CHECK(static_cast<double>(records) <= 1.5 * static_cast<double>(messages));
    CHECK(static_cast<double>(withmessages) <= 1.5 * static_cast<double>(messages));
    CHECK(roundtripestimate.GetSmoothedMs() ==
          Approx(static_cast<double>(roundtrip)).margin(2 * STEP_MS));
}
