// Senders that forge their address: what a server sends back to the address they name, and what
// a peer must show before it gets a connection
#include "Networking/Connection.h"
#include "Networking/StatelessHandshake.h"

#include "Networking/NetworkRoleKit.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

using Requests = std::vector<std::shared_ptr<NetworkRequest>>;

//! One normal datagram carrying the requests, numbered from 1, in the packet
std::string Datagram(const Requests& requests, uint32_t packetid = Connection::FIRST_PACKET_ID) {
    const sf::Packet packet = RequestsDatagram(requests, 1, packetid);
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
         false},
        // Where answers' ids lie it may be an answer of another program
        {"the handshake in the first packet id of answers",
         Datagram(Handshake(), StatelessHandshake::FIRST_ANSWER_PACKET_ID), false}};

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
    // Where no connection's first packets lie, so that no handler takes it for a request
    CHECK(received.front().PacketId >= StatelessHandshake::FIRST_ANSWER_PACKET_ID);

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

namespace {

//! A handler of the role on 127.0.0.1 whose socket counts what it sends
struct CountedNode {
    CountedNode(NETWORKED_TYPE type, const std::shared_ptr<NetworkTestClock>& clock)
        : Node(type, clock, _MakeSocket()) {}

    //! Set before the node is made
    FaultySocket* Socket = nullptr;
    TestNode Node;

private:
    std::unique_ptr<DatagramSocket> _MakeSocket() {
        auto socket = std::make_unique<FaultySocket>(FaultSettings{});
        Socket = socket.get();
        return socket;
    }
};

//! Whether a datagram waits for one of the handlers within the time
bool AnyReadable(const std::vector<NetworkHandler*>& handlers, int milliseconds) {
    std::vector<pollfd> descriptors;
    descriptors.reserve(handlers.size());
    for (NetworkHandler* handler : handlers)
        descriptors.push_back(pollfd{handler->GetSocketHandle(), POLLIN, 0});
    return poll(descriptors.data(), descriptors.size(), milliseconds) > 0;
}

} // namespace

TEST_CASE("One connect request forged between two programs, or from a program to itself, is "
          "answered once at most, and nothing follows for 30 s",
          "[networking]") {
    // A client takes new peers only while it awaits a remote console session
    ConsoleEngine engine;
    REQUIRE(engine.Console.ExpectNewConnection(481516, "Awaited", false, std::chrono::hours(1)));

    struct Case {
        std::string Name;
        NETWORKED_TYPE From;
        NETWORKED_TYPE To;
        bool Itself;
        //! What the receiver sends back
        int Answers;
    };
    using enum NETWORKED_TYPE;
    const std::vector<Case> cases = {
        {"a server to a server", Server, Server, false, 1},
        {"a server to itself", Server, Server, true, 0},
        {"a server to a master server", Server, Master, false, 1},
        {"a master server to a server", Master, Server, false, 1},
        {"a master server to itself", Master, Master, true, 0},
        {"a server to a client awaiting a console session", Server, Client, false, 1},
        {"a client awaiting a console session to a server", Client, Server, false, 1},
        {"a client awaiting a console session to itself", Client, Client, true, 0}};

    for (const Case& exchange : cases) {
        CAPTURE(exchange.Name);
        const bool itself = exchange.Itself;
        auto clock = std::make_shared<NetworkTestClock>();
        CountedNode sender(exchange.From, clock);
        std::optional<CountedNode> other;
        if (!itself)
            other.emplace(exchange.To, clock);
        CountedNode& receiver = itself ? sender : *other;
        std::vector<NetworkHandler*> handlers = {&sender.Node.Handler};
        if (!itself)
            handlers.push_back(&receiver.Node.Handler);
        const auto sent = [&] { return sender.Socket->Sent + (itself ? 0 : other->Socket->Sent); };

        // Out of the sender's own socket: to the receiver it bears the sender's address and port
        SendFromHandler(sender.Node.Handler,
                        RequestsDatagram({std::make_shared<RequestConnect>()}, 1, 1001),
                        receiver.Node.Handler.GetOurPort());
        const int forged = sent();
        REQUIRE(AnyReadable({&receiver.Node.Handler}, 1000));

        int afterfirstsecond = 0;
        for (int pass = 0; pass < 300; ++pass) {
            const int before = sent();
            for (NetworkHandler* handler : handlers)
                handler->UpdateAllConnections();
            clock->Advance(100);
            // What went out this pass is read in the next
            if (sent() != before)
                AnyReadable(handlers, 1000);
            if (pass == 9)
                afterfirstsecond = sent();
        }
        CHECK(sent() - forged == exchange.Answers);
        CHECK(sent() == afterfirstsecond);
        for (NetworkHandler* handler : handlers)
            CHECK(handler->GetConnectionCount() == 0);
    }
}

TEST_CASE("Answers to connect requests are limited for each address, whatever ports it names",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    auto socket = std::make_unique<FaultySocket>(FaultSettings{});
    FaultySocket& injected = *socket;
    ServerNode server(clock, std::move(socket), 4);
    const auto limit = static_cast<int>(server.Handler.GetSettings().AnswersPerAddressPerSecond);
    const sf::Packet connect = RequestsDatagram({std::make_shared<RequestConnect>()}, 1, 1001);
    const sf::IpAddress forged(127, 0, 0, 3);

    // Three times the limit at once, from as many ports, then half as many half a second later
    const auto answered = [&](const sf::IpAddress& address, int count) {
        const int before = injected.Sent;
        for (int i = 0; i < count; ++i)
            injected.Inject(connect, address, static_cast<uint16_t>(20000 + i));
        server.Handler.UpdateAllConnections();
        return injected.Sent - before;
    };
    CHECK(answered(forged, 3 * limit) == limit);
    clock->Advance(500);
    const int refilled = answered(forged, 3 * limit);
    CHECK(refilled >= limit / 2 - 1);
    CHECK(refilled <= limit / 2 + 1);
    // Another address is answered meanwhile
    CHECK(answered(sf::IpAddress(127, 0, 0, 4), 1) == 1);
    CHECK(server.Handler.GetConnectionCount() == 0);
}
