// A server under floods from peers that joined: what waits for silent players stays within the
// in-flight limit however long they stay silent, acknowledgements cost what they finish, and one
// peer's datagrams take no more than its share of an update
#include "Networking/NetworkRoleKit.h"
#include "Networking/NetworkTestKit.h"
#include "Support/AcknowledgementLoad.h"
#include "Support/HeapBytes.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! The peer's next datagram: an echo whose header acknowledges what the field marks
sf::Packet EchoWithAcks(RawPeer& peer, const NetworkAckField* acks) {
    const RequestNone echo(NETWORK_REQUEST_TYPE::Echo);
    sf::Packet packet;
    WireData::FormatRequestBytes(echo, peer.NextNumber++, peer.NextPacketId++, acks, packet);
    return packet;
}

//! Each peer sends datagrams of 255 commands, every command answered by a critical response, in
//! batches that the server reads in turn; returns the wire bytes of what the peers got back
uint64_t BurstCommands(std::vector<std::unique_ptr<RawPeer>>& peers, NetworkHandler& handler,
                       std::initializer_list<int> batches) {
    const std::vector<std::shared_ptr<NetworkRequest>> commands(
        255, std::make_shared<RequestRequestCommandExecution>("/nothing"));
    for (auto& peer : peers) {
        for (const int datagrams : batches) {
            for (int i = 0; i < datagrams; ++i)
                peer->SendNext(commands, handler.GetOurPort());
            DeliverTo(handler);
        }
    }
    uint64_t answers = 0;
    for (auto& peer : peers) {
        peer->Drain();
        answers += peer->WireBytes;
        peer->WireBytes = 0;
    }
    return answers;
}

} // namespace

TEST_CASE("Joined players that burst commands and fall silent for a minute hold the server to "
          "its in-flight limit, its memory and its resends bounded, and slow no other player",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    constexpr int PLAYERS = 62;
    ServerNode server(clock, nullptr, PLAYERS + 1);
    const uint16_t port = server.Handler.GetOurPort();
    const size_t limit = server.Handler.GetSettings().MaxMessagesInFlight;
    ClientNode player(clock, nullptr);
    JoinClient(player, server);
    const int quiet = CommandRoundTrip(player, server, *clock, [] {});

    // Each on an address of its own, as many machines would be
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<std::shared_ptr<Connection>> joined;
    for (int i = 0; i < PLAYERS; ++i) {
        auto& peer = *peers.emplace_back(
            std::make_unique<RawPeer>(sf::IpAddress(127, 0, 1, static_cast<uint8_t>(i + 1))));
        joined.push_back(LogIn(peer, server.Handler));
        peer.SendNext(RequestJoinServer(1), port);
        DeliverTo(server.Handler);
        peer.Acknowledge(peer.Drain(), port);
    }
    DeliverTo(server.Handler);
    REQUIRE(server.Interface.GetPlayers().size() == PLAYERS + 1);
    const size_t heapbefore = HeapBytesInUse();
    clock->Advance(10);

    // 17 datagrams of 255 commands each: more than the limit, whose excess is refused. None of it
    // is acknowledged.
    const uint64_t firstanswers = BurstCommands(peers, server.Handler, {9, 8});

    // A minute of silence, while the other player's commands go on
    size_t mostsendings = 0;
    size_t mostinflight = 0;
    int slowest = 0;
    for (int second = 0; second < 60; ++second) {
        slowest = std::max(slowest, CommandRoundTrip(player, server, *clock, [] {}));
        while (clock->Get() % 1000 != 0) {
            server.Handler.UpdateAllConnections();
            player.Handler.UpdateAllConnections();
            clock->Advance(10);
        }
        for (size_t i = 0; i < peers.size(); ++i) {
            peers[i]->Drain();
            mostsendings = std::max(mostsendings, joined[i]->GetSendingCount());
            mostinflight = std::max(mostinflight, joined[i]->GetMessagesInFlight());
        }
    }
    const size_t heapafter = HeapBytesInUse();
    uint64_t resent = 0;
    for (const auto& peer : peers)
        resent += peer->WireBytes;

    INFO("heap before the bursts: " << heapbefore << " bytes, after the minute: " << heapafter
                                    << " bytes; first answers " << firstanswers << " bytes, resent "
                                    << resent << " bytes; round trip quiet " << quiet
                                    << " passes, slowest " << slowest);
    for (const auto& connection : joined) {
        CHECK(connection->IsOpen());
        CHECK(connection->GetMessagesInFlight() >= limit - 1);
    }
    // The books keep each waiting message's latest sendings, a few of them
    CHECK(mostsendings <= SendBooks::KEPT_SENDINGS * limit);
    CHECK(mostinflight <= limit);
    CHECK(heapafter < heapbefore + size_t{64} * 1024 * 1024);
    // Resent after 1, 3, 7, 15 and 31 s (the waits double while nothing is acknowledged), and
    // not again within the minute
    CHECK(resent <= 5 * firstanswers + firstanswers / 10);
    CHECK(slowest <= 2 * quiet);
}

TEST_CASE("Acknowledgements of 2040 packets acknowledged before cost a datagram no more "
          "searches, nor readings of the clock, than an empty field",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    const uint16_t port = server.Handler.GetOurPort();
    RawPeer peer;
    const auto connection = LogIn(peer, server.Handler);
    connection->MarkInUse();
    peer.Acknowledge(peer.Drain(), port);
    DeliverTo(server.Handler);

    // The server's books: 2040 packets the peer acknowledges, then 300 with critical responses
    // and acknowledgement fields (of the peer's keep-alive) that it never does
    const NetworkAckField old =
        FullAckField(SendPacketsToAcknowledge(*connection, 300, clock->Get(), [&] {
            peer.SendNext(ResponseNone(NETWORK_RESPONSE_TYPE::Keepalive), port);
            DeliverTo(server.Handler);
        }));
    peer.Send(EchoWithAcks(peer, &old), port);
    DeliverTo(server.Handler);
    REQUIRE(connection->GetUnconfirmedAckFieldCount() ==
            server.Handler.GetSettings().MaxUnconfirmedAckFields);
    REQUIRE(connection->GetUnconfirmedResponseCount() == 300);
    peer.Drain();

    // What one datagram costs, handled in an update of its own
    struct Cost {
        uint64_t Searches;
        uint64_t ClockReads;
    };
    const auto cost = [&](const NetworkAckField* acks) {
        peer.Send(EchoWithAcks(peer, acks), port);
        pollfd descriptor{server.Handler.GetSocketHandle(), POLLIN, 0};
        poll(&descriptor, 1, 1000);
        const uint64_t searches = connection->GetAckSearches();
        const uint64_t reads = clock->GetReads();
        server.Handler.UpdateAllConnections();
        return Cost{connection->GetAckSearches() - searches, clock->GetReads() - reads};
    };
    const Cost empty = cost(nullptr);
    for (int datagram = 0; datagram < 100; ++datagram) {
        const Cost again = cost(&old);
        CHECK(again.ClockReads == empty.ClockReads);
        // A few searches in each of the four lists, whatever they hold, and none for each id
        CHECK(again.Searches <= 16);
    }
    CHECK(connection->IsOpen());
    CHECK(connection->GetUnconfirmedResponseCount() == 300);
    // Each echo was answered
    CHECK(CountResponses(peer.Drain(), NETWORK_RESPONSE_TYPE::None) >= 100);
}

TEST_CASE("A peer's flood of datagrams is handled up to its share of each update, and the other "
          "player's commands are answered as quickly as without it",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    auto socket = std::make_unique<FaultySocket>(FaultSettings{});
    FaultySocket& injecting = *socket;
    ServerNode server(clock, std::move(socket), 4);
    const uint16_t port = server.Handler.GetOurPort();
    ClientNode player(clock, nullptr);
    JoinClient(player, server);
    RawPeer flooder(sf::IpAddress(127, 0, 0, 2));
    LogIn(flooder, server.Handler);
    flooder.SendNext(RequestJoinServer(1), port);
    DeliverTo(server.Handler);
    flooder.Acknowledge(flooder.Drain(), port);
    DeliverTo(server.Handler);
    REQUIRE(server.Interface.GetPlayers().size() == 2);

    const size_t share = server.Handler.GetSettings().MaxDatagramsPerUpdate / 2;
    // The message numbers of each update's flood, from First up to End: each echo that the
    // server handled is answered under its number, which tells the updates' floods apart
    struct Flood {
        uint32_t First;
        uint32_t End;
    };
    std::vector<Flood> floods;
    // Read before what comes through the socket, as if it had come first
    const auto flood = [&] {
        const uint32_t first = flooder.NextNumber;
        for (size_t i = 0; i < share + 400; ++i)
            injecting.Inject(EchoWithAcks(flooder, nullptr), flooder.GetHost(), flooder.Port());
        floods.push_back({first, flooder.NextNumber});
    };

    const int quiet = CommandRoundTrip(player, server, *clock, [] {});
    std::vector<DecodedDatagram> answers;
    const int flooded = CommandRoundTrip(player, server, *clock, [&] {
        for (auto& datagram : flooder.Drain())
            answers.push_back(std::move(datagram));
        flood();
    });
    for (auto& datagram : UpdateAndCollect(server.Handler, flooder))
        answers.push_back(std::move(datagram));

    size_t mosthandled = 0;
    for (const auto& [first, end] : floods) {
        size_t handled = 0;
        for (const auto& datagram : answers) {
            for (const auto& response : datagram.Responses) {
                const uint32_t echo = response->GetInResponseTo();
                if (response->GetType() == NETWORK_RESPONSE_TYPE::None && echo >= first &&
                    echo < end)
                    ++handled;
            }
        }
        mosthandled = std::max(mosthandled, handled);
    }
    INFO("round trip quiet: " << quiet << " passes, flooded: " << flooded);
    CHECK(flooded <= quiet);
    CHECK(mosthandled <= share);
    CHECK(mosthandled > 0);
}

TEST_CASE("Players that burst commands and then acknowledge one old packet a second get no more "
          "than the back-off allows",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    constexpr int PLAYERS = 32;
    ServerNode server(clock, nullptr, PLAYERS);
    const uint16_t port = server.Handler.GetOurPort();

    // Each on an address of its own; each keeps the id of a packet of the server's that it
    // acknowledged while it joined
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<std::shared_ptr<Connection>> joined;
    std::vector<uint32_t> old;
    for (int i = 0; i < PLAYERS; ++i) {
        auto& peer = *peers.emplace_back(
            std::make_unique<RawPeer>(sf::IpAddress(127, 0, 2, static_cast<uint8_t>(i + 1))));
        joined.push_back(LogIn(peer, server.Handler));
        peer.SendNext(RequestJoinServer(1), port);
        DeliverTo(server.Handler);
        const auto received = peer.Drain();
        peer.Acknowledge(received, port);
        uint32_t acknowledged = 0;
        for (const auto& datagram : received) {
            if (!datagram.AckOnly)
                acknowledged = std::max(acknowledged, datagram.PacketId);
        }
        REQUIRE(acknowledged != 0);
        old.push_back(acknowledged);
    }
    DeliverTo(server.Handler);
    REQUIRE(server.Interface.GetPlayers().size() == PLAYERS);
    for (auto& peer : peers) {
        peer->Drain();
        peer->WireBytes = 0;
        peer->SentWireBytes = 0;
    }
    clock->Advance(10);

    // 16 datagrams of 255 commands each; then a minute in which each acknowledges its old packet
    // once a second and nothing else
    const uint64_t firstanswers = BurstCommands(peers, server.Handler, {8, 8});
    constexpr int64_t STEP = 100;
    for (int64_t elapsed = 0; elapsed < 60000; elapsed += STEP) {
        if (elapsed % 1000 == 0) {
            for (size_t i = 0; i < peers.size(); ++i) {
                sf::Packet acks;
                WireData::FormatAckOnlyPacket({old[i]}, acks);
                peers[i]->Send(acks, port);
            }
        }
        server.Handler.UpdateAllConnections();
        for (auto& peer : peers)
            peer->Drain();
        clock->Advance(STEP);
    }

    uint64_t sent = 0;
    uint64_t resent = 0;
    for (const auto& peer : peers) {
        sent += peer->SentWireBytes;
        resent += peer->WireBytes;
    }
    INFO("the players sent " << sent << " bytes; the server answered with " << firstanswers
                             << " bytes and resent " << resent << " bytes in the minute after, "
                             << static_cast<double>(resent) / static_cast<double>(sent)
                             << " times what the players sent, "
                             << static_cast<double>(firstanswers + resent) /
                                    static_cast<double>(sent)
                             << " times with the first answers");
    // Resent after 1, 3, 7, 15 and 31 s, as to a silent peer: the old acknowledgements do not
    // keep the waits short
    CHECK(resent <= 5 * firstanswers + firstanswers / 10);
    CHECK(resent <= 3 * sent);
    for (const auto& connection : joined)
        CHECK(connection->IsOpen());
}
