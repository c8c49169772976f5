// Senders that show their address and then do nothing with it: a joining client keeps the place
// it proved long enough to join, datagrams that name ids cost it no join, and the lines about
// players are still written
#include "Networking/NetworkRoleKit.h"
#include "Networking/NetworkTestKit.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! Peers that prove their address, each from a port of its own, taking the hosts in turn, and
//! then fall silent: a connect request, then the acknowledgement of the answer once it came
class Provers {
public:
    Provers(std::vector<sf::IpAddress> hosts, uint16_t port)
        : Hosts(std::move(hosts)), Port(port) {}

    //! Before each update of the server: acknowledges the answers that came, then sends count
    //! new connect requests
    void Pass(size_t count) {
        for (const auto& peer : Waiting) {
            const auto received = peer->Drain();
            if (received.empty())
                continue;
            peer->Acknowledge(received, Port);
            ++Proofs;
        }
        Waiting.clear();
        for (size_t i = 0; i < count; ++i) {
            Waiting.push_back(std::make_unique<RawPeer>(Hosts[Next++ % Hosts.size()]));
            Waiting.back()->SendNext(RequestConnect(), Port);
        }
    }

    //! Acknowledgements of answers sent so far
    size_t Proofs = 0;

private:
    const std::vector<sf::IpAddress> Hosts;
    const uint16_t Port;
    std::vector<std::unique_ptr<RawPeer>> Waiting;
    size_t Next = 0;
};

std::vector<sf::IpAddress> Hosts(int count) {
    std::vector<sf::IpAddress> hosts;
    hosts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        hosts.emplace_back(127, 0, 2, static_cast<uint8_t>(1 + i));
    return hosts;
}

//! Three clients join the server one after another over a 100 ms path, each within 5 s, while
//! the flood goes on before every update
void CheckThreeJoinInTurn(RoleNode<NetworkServerInterface>& server,
                          const std::shared_ptr<NetworkTestClock>& clock,
                          const std::function<void()>& flood) {
    std::vector<std::unique_ptr<TestNode>> clients;
    for (int join = 0; join < 3; ++join) {
        CAPTURE(join);
        clients.push_back(std::make_unique<TestNode>(NETWORKED_TYPE::Client, clock));
        CHECK(JoinOverSlowPath(*clients.back(), server.Handler, *clock, flood) <= 5000);
    }
    CHECK(server.Interface.GetPlayers().size() == 3);
}

} // namespace

TEST_CASE("A client on a 100 ms path joins within 5 s every time while a few addresses prove "
          "hundreds of times a second",
          "[networking]") {
    const int persecond = GENERATE(200, 1000);
    const int addresses = GENERATE(2, 8);
    CAPTURE(persecond, addresses);
    auto clock = std::make_shared<NetworkTestClock>();
    RoleNode<NetworkServerInterface> server(clock, nullptr, 8, "Target");
    server.Interface.SetServerAllowPlayers(true);
    const NetworkHandlerSettings& settings = server.Handler.GetSettings();
    Provers provers(Hosts(addresses), server.Handler.GetOurPort());
    const auto flood = [&] { provers.Pass(static_cast<size_t>(persecond / 100)); };

    // Half a second of proofs takes every place of the unauthenticated
    for (int pass = 0; pass < 50; ++pass) {
        flood();
        server.Handler.UpdateAllConnections();
        clock->Advance(10);
    }
    CHECK(server.Handler.GetConnectionCount() == settings.MaxUnauthenticated);

    const int64_t start = clock->Get();
    CheckThreeJoinInTurn(server, clock, flood);
    // The proofs went on meanwhile, up to the answers that each address gets
    const auto answered = std::min<int64_t>(
        persecond, int64_t{addresses} * server.Handler.GetSettings().AnswersPerAddressPerSecond);
    CHECK(static_cast<int64_t>(provers.Proofs) >=
          answered * (clock->Get() - start) / 1000 * 9 / 10);
}

TEST_CASE("A connection that proved its address keeps its place for its join, unless its "
          "address holds more places than the newcomer's",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    NetworkHandlerSettings settings;
    settings.MaxUnauthenticated = 4;
    server.Handler.SetSettings(settings);
    std::vector<std::unique_ptr<RawPeer>> peers;
    // Whether the server opened a connection for the new sender: it then sends its side of the
    // handshake at once
    const auto prove = [&](const sf::IpAddress& host) {
        clock->Advance(10);
        peers.push_back(NewSender(server.Handler, host));
        pollfd descriptor{peers.back()->Handle(), POLLIN, 0};
        poll(&descriptor, 1, 200);
        return !peers.back()->Drain().empty();
    };

    SECTION("four addresses of one place each: a fifth waits until the oldest is old enough") {
        for (uint8_t host = 2; host <= 5; ++host)
            REQUIRE(prove(sf::IpAddress(127, 0, 0, host)));
        CHECK_FALSE(prove(sf::IpAddress(127, 0, 0, 6)));
        CHECK(server.Handler.GetConnectionCount() == 4);

        clock->Advance(settings.PlaceKeptForJoinMs - 50);
        CHECK(prove(sf::IpAddress(127, 0, 0, 6)));
        CHECK(ConnectedPeers(server.Handler, peers) == std::vector<size_t>{1, 2, 3, 5});
    }

    SECTION("an address that holds more places gives up its idlest at once, and no more") {
        const sf::IpAddress crowded(127, 0, 0, 2);
        REQUIRE(prove(sf::IpAddress(127, 0, 0, 3)));
        for (int i = 0; i < 3; ++i)
            REQUIRE(prove(crowded));
        CHECK(prove(sf::IpAddress(127, 0, 0, 4)));
        // It holds two places now, and the newcomers one each, all of them young
        CHECK_FALSE(prove(crowded));
        CHECK(ConnectedPeers(server.Handler, peers) == std::vector<size_t>{0, 2, 3, 4});
    }
}

TEST_CASE("A flood of datagrams naming four ids leaves a client on a 100 ms path its join within "
          "5 s",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    FloodedServer node(clock);
    auto& server = node.Server;
    std::mt19937 random(109);
    std::uniform_int_distribution<uint32_t> ids(Connection::FIRST_PACKET_ID,
                                                Connection::HIGHEST_FIRST_PACKET_ID);
    std::uniform_int_distribution<uint32_t> hosts(1, 0xFFFFFF);
    // 500 each 10 ms, from forged senders on 127.0.0.0/8
    const auto flood = [&] {
        for (int i = 0; i < 500; ++i) {
            sf::Packet naming;
            WireData::FormatAckOnlyPacket({ids(random), ids(random), ids(random), ids(random)},
                                          naming);
            node.Injected->Inject(naming, sf::IpAddress((127U << 24) | hosts(random)), 40000);
        }
    };

    TestNode client(NETWORKED_TYPE::Client, clock);
    CHECK(JoinOverSlowPath(client, server.Handler, *clock, flood) <= 5000);
    CHECK(server.Interface.GetPlayers().size() == 1);
    CHECK(server.Handler.GetConnectionCount() == 1);
}

TEST_CASE("A player's join and leave lines are written while two peers a second prove their "
          "address without logging in and another player fills its own lines",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    RoleNode<NetworkServerInterface> server(clock, nullptr, 8, "Target");
    server.Interface.SetServerAllowPlayers(true);
    const uint16_t port = server.Handler.GetOurPort();
    Provers provers(Hosts(2), port);

    // A joined player whose every datagram answers a request it never got
    RawPeer noisy(sf::IpAddress(127, 0, 3, 1));
    LogIn(noisy, server.Handler);
    noisy.SendNext(RequestJoinServer(1), port);
    DeliverTo(server.Handler);
    REQUIRE(server.Interface.GetPlayers().size() == 1);

    const auto mark = TestLog().Mark();
    int passes = 0;
    // Each 50 ms pass: two lines of the noisy player, and a proof each 500 ms
    const auto flood = [&] {
        provers.Pass(passes++ % 10 == 0 ? 1 : 0);
        for (int i = 0; i < 2; ++i)
            noisy.SendNext(ResponseNone(NETWORK_RESPONSE_TYPE::None, 999999), port);
        noisy.Acknowledge(noisy.Drain(), port);
    };
    for (int pass = 0; pass < 40; ++pass) {
        flood();
        server.Handler.UpdateAllConnections();
        clock->Advance(50);
    }

    const std::string address = JoinAndLeave(server.Handler, clock, flood);
    REQUIRE(server.Interface.GetPlayers().size() == 1);
    CHECK(provers.Proofs >= 4);
    for (const std::string& line : PlayerLines(address, 1002)) {
        CAPTURE(line);
        CHECK(TestLog().HasLineContaining(line, mark));
    }
    // The noisy player's lines stayed within its own budget, and the proofs' lines in that of new
    // senders
    CHECK(TestLog().CountLinesContaining("but no request was found", mark) <= 10);
    CHECK(TestLog().CountLinesContaining("Received a new connection from 127.0.2.", mark) <= 10);
}

// The sender's addresses are the first in 127.0.0.0/8 whose unkeyed Fibonacci hash puts them in
// the bucket of the client's, 127.0.0.1: before the buckets were keyed, their requests spent its
// answers. Under the program's secret each shares the client's bucket by chance alone (one in
// 4096, see the bucket tests); the test takes the first four that do not, of six.
TEST_CASE("A client joins within 5 s every time while a sender of other addresses asks for "
          "thousands of answers a second",
          "[networking]") {
    const int persecond = GENERATE(1000, 4000);
    CAPTURE(persecond);
    auto clock = std::make_shared<NetworkTestClock>();
    RoleNode<NetworkServerInterface> server(clock, nullptr, 8, "Target");
    server.Interface.SetServerAllowPlayers(true);
    const uint16_t port = server.Handler.GetOurPort();

    const AddressRateLimit& limit = server.Handler.GetAnswerLimit();
    std::vector<std::unique_ptr<RawPeer>> senders;
    for (const uint32_t host :
         {0x7F001056U, 0x7F001A6EU, 0x7F002AC3U, 0x7F003B18U, 0x7F004530U, 0x7F005585U}) {
        if (senders.size() < 4 &&
            limit.BucketOf(sf::IpAddress(host)) != limit.BucketOf(sf::IpAddress::LocalHost))
            senders.push_back(std::make_unique<RawPeer>(sf::IpAddress(host)));
    }
    REQUIRE(senders.size() == 4);
    size_t next = 0;
    const auto flood = [&] {
        for (int i = 0; i < persecond / 100; ++i) {
            RawPeer& sender = *senders[next++ % senders.size()];
            sender.SendRequest(RequestConnect(), 1, 1001, port);
            sender.Drain();
        }
    };

    CheckThreeJoinInTurn(server, clock, flood);
}
