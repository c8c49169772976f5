// Senders that forge their address: what a server sends back to the address they name, and what
// a peer must show before it gets a connection
#include "Networking/Connection.h"
#include "Networking/StatelessHandshake.h"

#include "Networking/NetworkRoleKit.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

using Requests = std::vector<std::shared_ptr<NetworkRequest>>;

//! One normal datagram carrying the requests, numbered from 1, in packet 1001
std::string Datagram(const Requests& requests) {
    const sf::Packet packet = RequestsDatagram(requests, 1, Connection::FIRST_PACKET_ID);
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

//! The whole handshake of a client, which needs nothing from the server's answers
Requests Handshake() {
    return {std::make_shared<RequestConnect>(),
            std::make_shared<RequestSecurity>(CONNECTION_ENCRYPTION::None, "", ""),
            std::make_shared<RequestAuthenticate>("player", 0, "")};
}

//! The handshake, then count requests that make
Requests HandshakeAnd(size_t count, const std::function<std::shared_ptr<NetworkRequest>()>& make,
                      const Requests& between = {}) {
    Requests requests = Handshake();
    requests.insert(requests.end(), between.begin(), between.end());
    for (size_t i = 0; i < count; ++i)
        requests.push_back(make());
    return requests;
}

} // namespace

TEST_CASE("One forged datagram gets at most three times its bytes back on the wire over 60 s",
          "[networking]") {
    struct Case {
        std::string Name;
        std::string Bytes;
        //! It opens with a connect request, which is answered
        bool Answered;
    };
    const auto none = [](NETWORK_REQUEST_TYPE type) {
        return [type] { return std::make_shared<RequestNone>(type); };
    };
    const std::vector<Case> cases = {
        {"an empty datagram", "", false},
        {"the handshake alone", Datagram(Handshake()), true},
        {"the handshake and 252 full synchronisation requests",
         Datagram(HandshakeAnd(252, none(NETWORK_REQUEST_TYPE::GetAllSyncValues))), true},
        {"the handshake, a join and 240 commands",
         Datagram(HandshakeAnd(
             240, [] { return std::make_shared<RequestRequestCommandExecution>("/unknown"); },
             {std::make_shared<RequestJoinServer>(1)})),
         true},
        {"the handshake and 250 remote console closes",
         Datagram(HandshakeAnd(250, none(NETWORK_REQUEST_TYPE::CloseRemoteConsole))), true},
        {"a login alone", Datagram({std::make_shared<RequestAuthenticate>("player", 0, "")}),
         false}};

    for (const auto& [name, bytes, answered] : cases) {
        CAPTURE(name, bytes.size());
        ConsoleEngine engine;
        auto clock = std::make_shared<NetworkTestClock>();
        auto socket = std::make_unique<FaultySocket>(FaultSettings{});
        FaultySocket& forged = *socket;
        ServerNode server(clock, std::move(socket), 4);

        // The address named, where nobody answers; it only counts what reaches it
        RawPeer victim(sf::IpAddress(127, 0, 0, 3));
        sf::Packet datagram;
        datagram.append(bytes.data(), bytes.size());
        forged.Inject(datagram, sf::IpAddress(127, 0, 0, 3), victim.Port());

        for (int pass = 0; pass < 600; ++pass) {
            server.Handler.UpdateAllConnections();
            victim.Drain();
            clock->Advance(100);
            // Nothing is held for a sender that has not shown its address
            CHECK(server.Handler.GetConnectionCount() == 0);
        }
        CHECK((victim.WireBytes > 0) == answered);
        CHECK(victim.WireBytes <= 3 * (bytes.size() + StatelessHandshake::DATAGRAM_OVERHEAD_BYTES));
        CHECK(server.Interface.GetPlayers().empty());
        CHECK(engine.Console.GetActiveConnectionCount() == 0);
    }
}

TEST_CASE("A peer gets a connection once it acknowledged the answer to its connect request, "
          "whose id it cannot count on",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 4);
    const uint16_t port = server.Handler.GetOurPort();
    RawPeer peer;

    // The whole handshake at once: the connect request is answered, nothing else is heard or
    // kept
    for (const auto& request : Handshake())
        peer.SendNext(*request, port);
    DeliverTo(server.Handler);
    CHECK(server.Handler.GetConnectionCount() == 0);

    pollfd descriptor{peer.Handle(), POLLIN, 0};
    poll(&descriptor, 1, 1000);
    const auto received = peer.Drain();
    REQUIRE(received.size() == 1);
    CHECK(received.front().Acks.empty());
    CHECK(CountResponses(received, NETWORK_RESPONSE_TYPE::Connect) == 1);
    // Not where a connection this side opens starts
    CHECK(received.front().PacketId != Connection::FIRST_PACKET_ID);

    SECTION("acknowledgements of the ids a forger would count on prove nothing") {
        std::vector<uint32_t> guessed;
        for (uint32_t id = Connection::FIRST_PACKET_ID; id < Connection::FIRST_PACKET_ID + 16; ++id)
            guessed.push_back(id);
        REQUIRE(std::count(guessed.begin(), guessed.end(), received.front().PacketId) == 0);
        sf::Packet acks;
        WireData::FormatAckOnlyPacket(guessed, acks);
        peer.Send(acks, port);
        peer.SendRequest(RequestAuthenticate("player", 0, ""), 3, 1003, port);
        DeliverTo(server.Handler);
        CHECK(server.Handler.GetConnectionCount() == 0);
    }

    SECTION("the acknowledgement of the answer opens the connection, within its slot and the "
            "next, and the handshake that comes again is heard") {
        const bool late = GENERATE(false, true);
        if (late)
            clock->Advance(StatelessHandshake::SLOT_MS);
        peer.Acknowledge(received, port);
        peer.SendRequest(RequestSecurity(CONNECTION_ENCRYPTION::None, "", ""), 2, 1002, port);
        peer.SendRequest(RequestAuthenticate("player", 0, ""), 3, 1003, port);
        DeliverTo(server.Handler);
        const auto connection = server.Handler.OpenConnectionTo(peer.Address());
        REQUIRE(connection->IsOpenedByPeer());
        CHECK(connection->IsAuthenticated());
        // The peer's connect request counts as come
        CHECK(connection->GetLowestMissingMessage() == 4);

        // Elsewhere for each connection
        RawPeer other;
        const auto second = LogIn(other, server.Handler);
        const auto apart = static_cast<int64_t>(second->GetLastPacketId()) -
                           static_cast<int64_t>(connection->GetLastPacketId());
        CHECK(std::abs(apart) > 100);
    }

    SECTION("an answer acknowledged after the slot that follows its own proves nothing") {
        clock->Advance(2 * StatelessHandshake::SLOT_MS);
        peer.Acknowledge(received, port);
        DeliverTo(server.Handler);
        CHECK(server.Handler.GetConnectionCount() == 0);
    }
}

TEST_CASE("Before the peer proves its address the server holds nothing for it and sends no more",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 4);
    const uint16_t port = server.Handler.GetOurPort();
    RawPeer peer;

    // One answer, to the connect request that opens the datagram
    const std::string datagram = Datagram(Requests(250, std::make_shared<RequestConnect>()));
    peer.SendBytes(datagram, port);
    DeliverTo(server.Handler);
    CHECK(server.Handler.GetConnectionCount() == 0);

    for (int pass = 0; pass < 20; ++pass) {
        clock->Advance(Connection::LOST_AFTER_MS + 1);
        server.Handler.UpdateAllConnections();
        peer.Drain();
    }
    CHECK(peer.WireBytes > 0);
    CHECK(peer.WireBytes <= StatelessHandshake::AMPLIFICATION_LIMIT *
                                (datagram.size() + StatelessHandshake::DATAGRAM_OVERHEAD_BYTES));
    CHECK(server.Handler.GetConnectionCount() == 0);
}
