// A connection against a scripted raw peer on loopback, on the manual clock: addresses, the
// handshake's edge cases, acknowledgements, resends, keep-alive, time-out and hostile input
#include "Networking/Connection.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Exceptions.h"
#include "Networking/NetworkServerInterface.h"
#include "Networking/NetworkTestKit.h"
#include "Networking/ResponseMessages.h"
#include "Support/Mutator.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <chrono>
#include <map>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! A server handler with one connection to a raw peer; the connect request is already drained
struct PeerFixture {
    // The handler opens the connection itself, so it starts the handshake with a connect request.
    // The constructor runs the update that sends it and keeps the datagram in Opening; without
    // that, the first collection in each test would find the connect request among the messages it
    // looks for.
    PeerFixture() {
        Connection = Node.Handler.OpenConnectionTo(Peer.Address());
        REQUIRE(Connection);
        Opening = UpdateAndCollect(Node.Handler, Peer, 1);
    }

    uint16_t Port() const { return Node.Handler.GetOurPort(); }

    // The order of the members matters: they are built from top to bottom, and Node takes Clock in
    // its initialiser. A Clock declared below Node would still be an empty pointer at that moment.
    std::shared_ptr<NetworkTestClock> Clock = std::make_shared<NetworkTestClock>();
    TestNode Node{NETWORKED_TYPE::Server, Clock};
    RawPeer Peer;
    // The member has the same name as its type, so the type must be written with its namespace;
    // inside this struct the bare name means the member.
    std::shared_ptr<Korvanesh::Connection> Connection;
    std::vector<DecodedDatagram> Opening;
};

} // namespace

// Covers the ways to give a target: text with a port, text without one, which falls back to port
// 80 and says so in the log, and an address object with a number, whose text comes out in the same
// host:port form.
TEST_CASE("Connection addresses", "[networking]") {
    const Connection withport("10.1.2.3:2500");
    CHECK(withport.GetAddressText() == "10.1.2.3:2500");
    CHECK(withport.GetTargetPort() == 2500);

    const auto mark = TestLog().Mark();
    const Connection noport("10.1.2.3");
    CHECK(noport.GetTargetPort() == 80);
    CHECK(TestLog().HasLineContaining(
        "Connection: no port defined, using default, hostname: 10.1.2.3:80", mark));

    const Connection known(sf::IpAddress(127, 0, 0, 1), 2000);
    CHECK(known.GetAddressText() == "127.0.0.1:2000");
    CHECK(known.IsTargetHostLocalhost());
}

// A message keeps its number for good while each sending gets a packet id of its own. The resend
// below therefore carries number 1 again, but in packet 1002: the receiver tells repeats by the
// number, and the sender tells from the acknowledged id which sending arrived.
TEST_CASE("The first message goes in packet 1001 and its resend in 1002", "[networking]") {
    PeerFixture fixture;
    REQUIRE(fixture.Opening.size() == 1);
    CHECK(fixture.Opening[0].PacketId == 1001);
    CHECK(fixture.Opening[0].Numbers == std::vector<uint32_t>{1});
    REQUIRE(fixture.Opening[0].Requests.size() == 1);
    CHECK(fixture.Opening[0].Requests[0]->GetType() == NETWORK_REQUEST_TYPE::Connect);

    // One millisecond past the limit, so that the packet counts as lost at the next update; the
    // peer has acknowledged nothing.
    fixture.Clock->Advance(Connection::LOST_AFTER_MS + 1);
    const auto resent = UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1);
    REQUIRE(resent.size() == 1);
    CHECK(resent[0].PacketId == 1002);
    CHECK(resent[0].Numbers == std::vector<uint32_t>{1});
}

// With 20 received ids, 5000 to 5019, the first datagram's field starts at the oldest and holds
// all of them. The second is laid out from the newest end and leaves out the four oldest, so it
// holds the 16 ids from 5004 to 5019.
TEST_CASE("Acknowledgement fields alternate between the oldest and the newest ids",
          "[networking]") {
    PeerFixture fixture;
    for (uint32_t id = 5000; id < 5020; ++id)
        fixture.Peer.SendResponse(ResponseConnect(0, CONNECT_CHECK_VALUE), id, id, fixture.Port());
    // The datagrams come through a real socket, so one pass need not find all 20. The loop ends as
    // soon as they are in, and its bound of 50 turns a loss into a failed REQUIRE rather than a
    // hang.
    for (int pass = 0; pass < 50 && fixture.Connection->GetReceivedPacketIdCount() < 20; ++pass)
        DeliverTo(fixture.Node.Handler);
    REQUIRE(fixture.Connection->GetReceivedPacketIdCount() == 20);
    // The acknowledgement-only packets of the update that received them
    fixture.Peer.Drain();

    // Two datagrams, each with the field the update's flush chooses
    std::vector<DecodedDatagram> sent;
    for (int datagram = 0; datagram < 2; ++datagram) {
        // One message and one update per turn: two messages queued before the same update would
        // share a datagram, and there would be just one field to look at.
        fixture.Connection->SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::None));
        for (auto& received : UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1))
            sent.push_back(std::move(received));
    }
    REQUIRE(sent.size() == 2);

    std::vector<uint32_t> first;
    for (uint32_t id = 5000; id < 5020; ++id)
        first.push_back(id);
    CHECK(sent[0].Acks == first);
    CHECK(sent[1].Acks == std::vector<uint32_t>(first.begin() + 4, first.end()));
}

// The messages go through the WorldConnection interface, which takes plain data structs and turns
// them into responses. The test checks first that the fields survive that step and the wire, then
// that a loss treats records and updates differently.
TEST_CASE("A world's records go out in their messages and are resent while its updates are not",
          "[networking][replication]") {
    PeerFixture fixture;
    WorldConnection& connection = *fixture.Connection;
    // Makes what was sent so far count as lost: the clock passes the limit with nothing
    // acknowledged, and the update that follows sends whatever is due again. The returned
    // datagrams are those resends.
    const auto loseonce = [&] {
        fixture.Clock->Advance(Connection::LOST_AFTER_MS + 1);
        return UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
    };

    sf::Packet records;
    records << int32_t{5};
    connection.SendWorldMessage(StartWorldReceiveData{3, 7, "options"});
    connection.SendWorldMessage(EntityCreationData{3, 12, 1, records});
    connection.SendWorldMessage(EntityLocalControlStatusData{3, 12, true});
    connection.SendWorldMessage(WorldFrozenData{3, true, 40});
    connection.SendWorldMessage(EntityDestructionData{3, 12});
    // The update hands back a delivery record although it is never resent; the record is how the
    // sender learns below that this state did not arrive.
    const std::shared_ptr<DeliveryRecord> update =
        connection.SendEntityUpdate(EntityUpdateData{3, 40, -1, 12, records});
    REQUIRE(update);

    std::vector<DecodedDatagram> first = UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
    std::vector<std::shared_ptr<NetworkResponse>> sent;
    // Responses are gathered across datagrams in the order they came, since the order of sending
    // is what the indices below rely on, not how the messages were packed together.
    for (const auto& datagram : first)
        sent.insert(sent.end(), datagram.Responses.begin(), datagram.Responses.end());
    REQUIRE(sent.size() == 6);

    const auto& start = dynamic_cast<const ResponseStartWorldReceive&>(*sent[0]);
    CHECK((start.WorldId == 3 && start.WorldType == 7 && start.ExtraOptions == "options"));
    const auto& creation = dynamic_cast<const ResponseEntityCreation&>(*sent[1]);
    CHECK((creation.WorldId == 3 && creation.EntityId == 12 && creation.ComponentCount == 1));
    // The component data is opaque to the connection, so the size is compared: the 4 bytes of the
    // one int32 written above.
    CHECK(creation.InitialComponentData.getDataSize() == records.getDataSize());
    const auto& control = dynamic_cast<const ResponseEntityLocalControlStatus&>(*sent[2]);
    CHECK((control.WorldId == 3 && control.EntityId == 12 && control.Enabled));
    const auto& frozen = dynamic_cast<const ResponseWorldFrozen&>(*sent[3]);
    CHECK((frozen.WorldId == 3 && frozen.Frozen && frozen.TickNumber == 40));
    const auto& destruction = dynamic_cast<const ResponseEntityDestruction&>(*sent[4]);
    CHECK((destruction.WorldId == 3 && destruction.EntityId == 12));
    const auto& state = dynamic_cast<const ResponseEntityUpdate&>(*sent[5]);
    CHECK((state.WorldId == 3 && state.TickNumber == 40 && state.ReferenceTick == -1 &&
           state.EntityId == 12));

    // Lost: the records are sent again, the update is not and its record fails
    const std::vector<DecodedDatagram> again = loseonce();
    // Two of the five records stand for the rest. The update's count of 0 and its failed status
    // belong together: what is given up is also reported as failed, not left waiting.
    CHECK(CountResponses(again, NETWORK_RESPONSE_TYPE::WorldFrozen) == 1);
    CHECK(CountResponses(again, NETWORK_RESPONSE_TYPE::EntityCreation) == 1);
    CHECK(CountResponses(again, NETWORK_RESPONSE_TYPE::EntityUpdate) == 0);
    CHECK(update->Status == DeliveryRecord::STATUS_FAILED);
}

// Each row names a role, the message it tries to send and the refusal expected, empty when sending
// is allowed. The rows go through three kinds of send call, because the check has to hold in each:
// untracked, tracked with a guarantee, and tracked without one.
TEST_CASE("A program sends no message that the lists give the other side alone", "[networking]") {
    using Send = std::function<bool(Connection&)>;
    struct Row {
        std::string Name;
        NETWORKED_TYPE Role;
        std::string Type;
        Send Sending;
        //! Empty when the message goes out
        std::string Refusal;
    };

    const auto allow = [] {
        return ResponseServerAllow(0, SERVER_ACCEPTED_TYPE::JoinedServer, "Allowed, ID: 1001");
    };
    const auto creation = [] { return ResponseEntityCreation(0, 1, 2, 0, sf::Packet()); };
    // GENERATE_COPY is needed because rows capture the local helpers allow and creation by value;
    // plain GENERATE builds its values in a lambda that captures nothing. The test case runs once
    // per row, with a new node and peer each time.
    const Row row = GENERATE_COPY(values<Row>({
        {"a client's untracked server answer", NETWORKED_TYPE::Client, "ResponseServerAllow",
         [=](Connection& connection) { return connection.SendPacketToConnection(allow()); },
         "which only a server sends"},
        {"a client's tracked entity creation", NETWORKED_TYPE::Client, "ResponseEntityCreation",
         [=](Connection& connection) {
             // The tracked calls return a record, or null when the message is refused, so
             // comparing with null brings them to the same yes or no as the untracked call's bool.
             return connection.SendPacketToConnection(
                        std::make_shared<ResponseEntityCreation>(creation()),
                        RECEIVE_GUARANTEE::Critical) != nullptr;
         },
         "which only a server sends"},
        {"a server's join request", NETWORKED_TYPE::Server, "RequestJoinServer",
         [](Connection& connection) {
             return connection.SendPacketToConnection(std::make_shared<RequestJoinServer>(-1),
                                                      RECEIVE_GUARANTEE::Critical) != nullptr;
         },
         "which only a client sends"},
        {"a master server's world join", NETWORKED_TYPE::Master, "RequestJoinGame",
         [](Connection& connection) {
             return connection.SendPacketToConnection(std::make_shared<RequestJoinGame>(),
                                                      RECEIVE_GUARANTEE::Critical) != nullptr;
         },
         "which only a client sends"},
        {"a client's entity update, which both sides send", NETWORKED_TYPE::Client,
         "ResponseEntityUpdate",
         [](Connection& connection) {
             return connection.SendPacketToConnectionWithTrackingWithoutGuarantee(
                        ResponseEntityUpdate(0, 1, 2, 3, 4, sf::Packet())) != nullptr;
         },
         ""},
        {"a server's answer", NETWORKED_TYPE::Server, "ResponseServerAllow",
         [=](Connection& connection) { return connection.SendPacketToConnection(allow()); }, ""},
    }));
    INFO(row.Name);

    const auto clock = std::make_shared<NetworkTestClock>();
    TestNode node(row.Role, clock);
    RawPeer peer;
    const auto connection = node.Handler.OpenConnectionTo(peer.Address());
    REQUIRE(connection);
    // Takes the opening connect request off the peer's socket, so that the collection further down
    // starts with what the row sent.
    UpdateAndCollect(node.Handler, peer, 1);

    const auto mark = TestLog().Mark();
    const bool refused = !row.Refusal.empty();
    // Refusal shows in two places that must agree: the return value tells the caller, and the
    // error line, with the message's type, the reason and the address, tells whoever reads the
    // log.
    CHECK(row.Sending(*connection) == !refused);
    CHECK(TestLog().HasLineContaining("[ERROR] Connection: not sending " + row.Type + ", " +
                                          row.Refusal + ", to " + peer.Address(),
                                      mark) == refused);

    // Matching the type name keeps other traffic out of the count. A refused message must not
    // reach the wire at all, so that case asks for no datagram and still drains what may have
    // come.
    size_t arrived = 0;
    for (const auto& datagram : UpdateAndCollect(node.Handler, peer, refused ? 0 : 1)) {
        for (const auto& request : datagram.Requests)
            arrived += request->GetTypeStr() == row.Type ? 1 : 0;
        for (const auto& response : datagram.Responses)
            arrived += response->GetTypeStr() == row.Type ? 1 : 0;
    }
    CHECK(arrived == (refused ? 0 : 1));
}

// The receiving side of the same rule. Each role gets a message that its own side alone may send:
// a client gets a client's request, a server gets a server's entity creation, and a master server
// counts as a server here, so a server's response is refused there too.
TEST_CASE("A peer's message that only the program's own side sends is refused", "[networking]") {
    struct Row {
        NETWORKED_TYPE Role;
        std::function<void(RawPeer&, uint16_t port)> Send;
        std::string Line;
    };
    // Plain GENERATE is enough in this table, as the lambdas capture nothing and get the peer and
    // the port as parameters.
    const Row row = GENERATE(values<Row>({
        {NETWORKED_TYPE::Client,
         [](RawPeer& peer, uint16_t port) {
             peer.SendRequest(RequestJoinServer(-1), 1, 1001, port);
         },
         "RequestJoinServer from {peer}, which only a client sends"},
        {NETWORKED_TYPE::Server,
         [](RawPeer& peer, uint16_t port) {
             peer.SendResponse(ResponseEntityCreation(0, 1, 2, 0, sf::Packet()), 1, 1001, port);
         },
         "ResponseEntityCreation from {peer}, which only a server sends"},
        {NETWORKED_TYPE::Master,
         [](RawPeer& peer, uint16_t port) {
             peer.SendResponse(ResponseCacheUpdated(0, NamedVariableList("empty")), 1, 1001, port);
         },
         "ResponseCacheUpdated from {peer}, which only a server sends"},
    }));

    const auto clock = std::make_shared<NetworkTestClock>();
    TestNode node(row.Role, clock);
    RawPeer peer;
    REQUIRE(node.Handler.OpenConnectionTo(peer.Address()));
    UpdateAndCollect(node.Handler, peer, 1);

    // The peer's address is known only after its socket is bound, when the table has long been
    // built, so the rows carry a placeholder that is filled in here.
    std::string line = "[WARNING] Connection: refusing " + row.Line;
    line.replace(line.find("{peer}"), 6, peer.Address());
    INFO(line);
    const auto mark = TestLog().Mark();
    row.Send(peer, node.Handler.GetOurPort());
    // Waits for the log line rather than for a state, because a refused message changes nothing on
    // the connection that could be polled.
    for (int pass = 0; pass < 50 && !TestLog().HasLineContaining(line, mark); ++pass)
        DeliverTo(node.Handler);
    CHECK(TestLog().HasLineContaining(line, mark));
    // Refused before the connection judges its own state, and not handed on
    CHECK_FALSE(TestLog().HasLineContaining("not yet properly open", mark));
    // Both lists must stay empty: the role gets neither the refused message nor anything else, as
    // no handshake took place.
    CHECK(node.Interface.Requests.empty());
    CHECK(node.Interface.Responses.empty());
}

// A record starts as waiting and finishes once, as succeeded or failed. For a response the
// acknowledgement of its packet decides, for a request its answer; the guarantee decides how often
// a loss leads to another sending before the record fails.
TEST_CASE("Sent messages finish by their guarantee", "[networking]") {
    PeerFixture fixture;
    auto& connection = *fixture.Connection;
    auto& clock = *fixture.Clock;
    // One round of loss: time passes the limit, then an update handles what counts as lost and
    // returns what went out in it.
    const auto loseonce = [&] {
        clock.Advance(Connection::LOST_AFTER_MS + 1);
        return UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
    };

    SECTION("a response acknowledged by an acknowledgement-only packet succeeds") {
        const auto response = connection.SendPacketToConnection(
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::Keepalive),
            RECEIVE_GUARANTEE::SingleResend);
        UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1);
        sf::Packet acks;
        // The record knows the id of the packet that carried it, which is what a peer
        // acknowledges; message numbers do not appear in acknowledgements.
        WireData::FormatAckOnlyPacket({response->PacketId}, acks);
        fixture.Peer.Send(acks, fixture.Port());
        DeliverTo(fixture.Node.Handler);
        CHECK(response->Status == SentNetworkThing::STATUS_SUCCEEDED);
    }

    // Finishing a record runs outside code while the connection is still working through the
    // records of the same acknowledgement. That code may add records or end the connection, so the
    // walk over them must survive both.
    SECTION("the callbacks of the records that one acknowledgement finishes may send or close "
            "the connection") {
        // Four records in one datagram; the second one's callback does what the case says
        const bool closes = GENERATE(false, true);
        std::vector<std::shared_ptr<SentResponse>> records;
        std::vector<int> calls(4, 0);
        std::shared_ptr<SentResponse> sentfromcallback;
        // All four are queued before one update, which packs them into one packet. The REQUIRE on
        // equal packet ids below makes sure of it, since one acknowledgement can finish all four
        // only then.
        for (size_t i = 0; i < calls.size(); ++i) {
            records.push_back(connection.SendPacketToConnection(
                std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat),
                RECEIVE_GUARANTEE::Critical));
        }
        // The step of 2 gives plain counting callbacks to records 0 and 2. Record 1 gets the one
        // that interferes, and record 3 stays without, so that a missing callback is covered as
        // well.
        for (size_t i = 0; i < calls.size(); i += 2) {
            records[i]->SetCallbackFunc([&calls, i](bool, SentNetworkThing&) { ++calls[i]; });
        }
        records[1]->SetCallbackFunc([&](bool, SentNetworkThing&) {
            ++calls[1];
            if (closes) {
                // Closes the connection in the middle of the walk, when records 0 and 1 have
                // already succeeded and 2 and 3 have not had their turn.
                connection.Release();
            } else {
                sentfromcallback = connection.SendPacketToConnection(
                    std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::Keepalive),
                    RECEIVE_GUARANTEE::Critical);
            }
        });
        UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1);
        REQUIRE(records.back()->PacketId == records.front()->PacketId);

        sf::Packet acks;
        WireData::FormatAckOnlyPacket({records.front()->PacketId}, acks);
        fixture.Peer.Send(acks, fixture.Port());
        DeliverTo(fixture.Node.Handler);

        // The callbackless fourth record finishes without one: only the other three count
        CHECK(calls == std::vector<int>{1, 1, 1, 0});
        CHECK(records[0]->Status == SentNetworkThing::STATUS_SUCCEEDED);
        CHECK(records[1]->Status == SentNetworkThing::STATUS_SUCCEEDED);
        // Released before their turn, the others failed with the connection
        const int32_t rest =
            closes ? SentNetworkThing::STATUS_FAILED : SentNetworkThing::STATUS_SUCCEEDED;
        // In both cases record 2's callback ran exactly once, as the counts show; closing changes
        // just the outcome it is told of, not whether it is told.
        CHECK(records[2]->Status == rest);
        CHECK(records[3]->Status == rest);
        if (!closes) {
            REQUIRE(sentfromcallback);
            // The message sent from the callback must not be swept up by the acknowledgement that
            // was being handled: it is new, still waits, and is the one response left unconfirmed.
            CHECK(sentfromcallback->Status == SentNetworkThing::STATUS_WAITING);
            CHECK(connection.GetUnconfirmedResponseCount() == 1);
        }
    }

    // For a request, arrival and answer are two things. The acknowledgement ends the resending,
    // but the record goes on waiting for the answer, and without one it fails after the time-out
    // while the connection itself stays open.
    SECTION("a delivered critical request is not sent again and fails when its answer is "
            "overdue") {
        // The peer answers the connect request and keeps talking, so that only the answer to
        // this request is missing
        NetworkHandlerSettings settings;
        // The handshake is never completed in this section, so the limit for logging in is raised
        // to twice the time-out; otherwise it could close the connection before the request's own
        // wait runs out.
        settings.AuthenticationTimeoutMs = Connection::TIMEOUT_MS * 2;
        fixture.Node.Handler.SetSettings(settings);
        fixture.Peer.SendResponse(ResponseConnect(1, CONNECT_CHECK_VALUE), 1, 4000, fixture.Port());
        DeliverTo(fixture.Node.Handler);
        const auto request = connection.SendPacketToConnection(
            std::make_shared<RequestIdentification>(), RECEIVE_GUARANTEE::Critical);
        UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
        sf::Packet acks;
        WireData::FormatAckOnlyPacket({request->PacketId}, acks);
        fixture.Peer.Send(acks, fixture.Port());
        DeliverTo(fixture.Node.Handler);
        // Acknowledged, yet still waiting: a response would have succeeded at this point.
        CHECK(request->Status == SentNetworkThing::STATUS_WAITING);

        size_t resent = 0;
        const auto mark = TestLog().Mark();
        // Steps of just over the loss limit, each long enough for a resend if one were due, until
        // more than the whole time-out has passed.
        for (int64_t waited = 0; waited <= Connection::TIMEOUT_MS;
             waited += Connection::LOST_AFTER_MS + 1) {
            const auto sent = loseonce();
            for (const auto& datagram : sent)
                resent += datagram.Requests.size();
            // It takes what else comes, such as keep-alives
            fixture.Peer.Acknowledge(sent, fixture.Port());
            // Each keep-alive needs a new message number and packet id, or it would be dropped as
            // a repeat. Both are derived from the time waited: 10 and 2000 in the first round,
            // then each higher by one step. They keep the silent-peer time-out from closing the
            // connection.
            fixture.Peer.SendResponse(ResponseNone(NETWORK_RESPONSE_TYPE::Keepalive, 0),
                                      static_cast<uint32_t>(10 + waited),
                                      static_cast<uint32_t>(2000 + waited), fixture.Port());
            DeliverTo(fixture.Node.Handler);
        }
        CHECK(resent == 0);
        CHECK(request->Status == SentNetworkThing::STATUS_FAILED);
        CHECK(connection.IsOpen());
        CHECK(TestLog().HasLineContaining(
            "Connection: no answer came to request RequestIdentification number: ", mark));
    }

    // Two ways to learn of a loss: time alone, and acknowledgements of later packets. The second
    // half does not move the clock, so there the failure can come just from the packet five ids
    // higher being acknowledged.
    SECTION("a NoResend request fails after 1001 ms or behind a higher acknowledgement") {
        const auto late = connection.SendPacketToConnection(
            std::make_shared<RequestIdentification>(), RECEIVE_GUARANTEE::NoResend);
        // Queued messages cannot be lost before the update that sends them
        loseonce();
        // The first round only sent the message: its wait starts with the update that puts it on
        // the wire, not with the call that queued it. The second round then finds it overdue.
        CHECK(late->Status == SentNetworkThing::STATUS_WAITING);
        loseonce();
        CHECK(late->Status == SentNetworkThing::STATUS_FAILED);

        const auto overtaken = connection.SendPacketToConnection(
            std::make_shared<RequestIdentification>(), RECEIVE_GUARANTEE::NoResend);
        UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
        // Five packets later, one of its own
        for (int i = 0; i < 5; ++i) {
            connection.SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::None));
            UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1);
        }
        // The acknowledgement below must name a packet that was really sent, since one for an
        // unsent packet is ignored. At least five ids have been used after the request's own by
        // now.
        REQUIRE(connection.GetLastPacketId() >= overtaken->PacketId + 5);
        sf::Packet acks;
        WireData::FormatAckOnlyPacket({overtaken->PacketId + 5}, acks);
        fixture.Peer.Send(acks, fixture.Port());
        DeliverTo(fixture.Node.Handler);
        CHECK(overtaken->Status == SentNetworkThing::STATUS_FAILED);
    }

    // Six losses tell the guarantees apart. SingleResend goes out once and once more, 2 sendings,
    // and then fails; Critical goes out once and again after each loss, 1 + 6 = 7 sendings, and
    // still waits.
    SECTION("a SingleResend response goes out twice, a Critical one until it arrives") {
        // Past the wait for a login, as the resends wait longer each time
        NetworkHandlerSettings settings;
        settings.AuthenticationTimeoutMs = Connection::TIMEOUT_MS;
        fixture.Node.Handler.SetSettings(settings);
        const auto single = connection.SendPacketToConnection(
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat),
            RECEIVE_GUARANTEE::SingleResend);
        const auto critical = connection.SendPacketToConnection(
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::StartHeartbeats),
            RECEIVE_GUARANTEE::Critical);
        const auto mark = TestLog().Mark();

        std::vector<DecodedDatagram> all = UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
        // The peer acknowledges nothing, so each wait is twice the one before
        for (int loss = 0; loss < 6; ++loss) {
            // The shift doubles the wait each time: 1, 2, 4, 8, 16 and 32 times the loss limit,
            // with one millisecond on top to pass it. A fixed step would be too short from the
            // second loss on, and fewer resends would be seen.
            clock.Advance((Connection::LOST_AFTER_MS << loss) + 1);
            for (auto& datagram : UpdateAndCollect(fixture.Node.Handler, fixture.Peer))
                all.push_back(std::move(datagram));
        }
        CHECK(CountResponses(all, NETWORK_RESPONSE_TYPE::ServerHeartbeat) == 2);
        CHECK(CountResponses(all, NETWORK_RESPONSE_TYPE::StartHeartbeats) == 7);
        CHECK(single->Status == SentNetworkThing::STATUS_FAILED);
        CHECK(critical->Status == SentNetworkThing::STATUS_WAITING);

        sf::Packet acks;
        // The record's packet id follows its newest sending, so this acknowledges the seventh one.
        WireData::FormatAckOnlyPacket({critical->PacketId}, acks);
        fixture.Peer.Send(acks, fixture.Port());
        DeliverTo(fixture.Node.Handler);
        CHECK(critical->Status == SentNetworkThing::STATUS_SUCCEEDED);
        CHECK(connection.IsOpen());
        CHECK_FALSE(TestLog().HasLineContaining("[ERROR]", mark));
    }

    // The sender keeps the earlier packet ids of a resent message. An acknowledgement that was
    // merely slow then still counts, instead of the message being sent until a later copy is
    // confirmed.
    SECTION("a resend keeps the first sending, whose late acknowledgement finishes the "
            "message") {
        const auto response = connection.SendPacketToConnection(
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat),
            RECEIVE_GUARANTEE::Critical);
        // Read before any update, as the packet gets its id when the message is queued; the resend
        // then replaces it in the record, which the REQUIRE below confirms.
        const uint32_t first = response->PacketId;
        UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
        loseonce();
        REQUIRE(response->PacketId != first);
        // The opening connect request's two sendings and this one's
        CHECK(connection.GetSendingCount() == 4);
        CHECK(connection.GetUnconfirmedResponseCount() == 1);
        sf::Packet acks;
        WireData::FormatAckOnlyPacket({first}, acks);
        fixture.Peer.Send(acks, fixture.Port());
        DeliverTo(fixture.Node.Handler);
        CHECK(response->Status == SentNetworkThing::STATUS_SUCCEEDED);
        CHECK(connection.GetUnconfirmedResponseCount() == 0);
        // Not sent again
        std::vector<DecodedDatagram> later = loseonce();
        // Two further rounds of loss, in case a resend had already been scheduled when the late
        // acknowledgement came; neither round may bring the message out again.
        for (auto& datagram : loseonce())
            later.push_back(std::move(datagram));
        CHECK(CountResponses(later, NETWORK_RESPONSE_TYPE::ServerHeartbeat) == 0);
    }

    // The counterpart of the section above: here the first sending stays unacknowledged, and the
    // id of the second, taken from the datagram that carried it, finishes the same record.
    SECTION("a resend's acknowledgement finishes the record") {
        const auto response = connection.SendPacketToConnection(
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat),
            RECEIVE_GUARANTEE::Critical);
        UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
        const auto resent = loseonce();
        REQUIRE(CountResponses(resent, NETWORK_RESPONSE_TYPE::ServerHeartbeat) == 1);
        sf::Packet acks;
        WireData::FormatAckOnlyPacket({resent.back().PacketId}, acks);
        fixture.Peer.Send(acks, fixture.Port());
        DeliverTo(fixture.Node.Handler);
        CHECK(response->Status == SentNetworkThing::STATUS_SUCCEEDED);
    }
}

namespace {

//! The numbers of the keep-alives among the datagrams
std::vector<uint32_t> KeepaliveNumbers(const std::vector<DecodedDatagram>& datagrams) {
    // Responses and ResponseNumbers run in parallel, one number for each response, so the index
    // ties a keep-alive to its number. The tests compare these numbers to see which gap a
    // keep-alive was sent to fill.
    std::vector<uint32_t> numbers;
    for (const auto& datagram : datagrams) {
        for (size_t i = 0; i < datagram.Responses.size(); ++i) {
            if (datagram.Responses[i]->GetType() == NETWORK_RESPONSE_TYPE::Keepalive)
                numbers.push_back(datagram.ResponseNumbers[i]);
        }
    }
    return numbers;
}

// Plays the peer: wraps the ids in an acknowledgement-only packet, sends it to the fixture's
// handler and lets the handler read it at once.
void SendAcks(PeerFixture& fixture, const std::vector<uint32_t>& ids) {
    sf::Packet acks;
    WireData::FormatAckOnlyPacket(ids, acks);
    fixture.Peer.Send(acks, fixture.Port());
    DeliverTo(fixture.Node.Handler);
}

} // namespace

// A bogus acknowledgement must not make a packet count as delivered, nor make earlier packets
// count as lost by seeming to be far ahead of them. Both would change when messages are resent.
TEST_CASE("An acknowledgement of a packet never sent changes nothing, and a peer that keeps "
          "sending them is closed with the reason",
          "[networking]") {
    PeerFixture fixture;
    auto& connection = *fixture.Connection;
    const auto waiting = connection.SendPacketToConnection(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat),
        RECEIVE_GUARANTEE::Critical);
    UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1);
    // Queued, so that its packet has an id but has not gone
    const auto queued = connection.SendPacketToConnection(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::StartHeartbeats),
        RECEIVE_GUARANTEE::Critical);
    // Four kinds of id that never went out: one far above those in use, one already assigned but
    // still queued, the one just below this connection's first packet, 1001, and zero.
    const std::vector<uint32_t> unsent = {0xFFFFFFF0, queued->PacketId, 1000, 0};

    SECTION("in an acknowledgement-only packet or in a header's field") {
        const auto mark = TestLog().Mark();
        // Runs the section once for each form in which ids travel, so that both ways of reading
        // them are held to the same check.
        if (GENERATE(true, false)) {
            SendAcks(fixture, unsent);
        } else {
            // All read in one update, before it sends the queued packet
            for (const uint32_t id : unsent) {
                const std::map<uint32_t, RECEIVED_STATE> ids{
                    {id, RECEIVED_STATE::AwaitingConfirmation}};
                const NetworkAckField field(id, 32, ids);
                fixture.Peer.SendResponse(ResponseNone(NETWORK_RESPONSE_TYPE::Keepalive), 1, 5000,
                                          fixture.Port(), &field);
            }
            DeliverTo(fixture.Node.Handler);
        }
        // 4294967280 is 0xFFFFFFF0, the first id in the list, as the log writes it in decimal.
        CHECK(TestLog().HasLineContaining(
            "Connection: ignoring acknowledgement of packet 4294967280, which was never sent, "
            "from: " +
                fixture.Peer.Address(),
            mark));

        // Nothing counts as lost or delivered before its time
        const auto sent = UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
        // The heartbeat was sent and is not yet overdue, so a copy here would mean that the high
        // id made it count as lost. The queued message goes out once, as it would have without the
        // acknowledgements.
        CHECK(CountResponses(sent, NETWORK_RESPONSE_TYPE::ServerHeartbeat) == 0);
        CHECK(CountResponses(sent, NETWORK_RESPONSE_TYPE::StartHeartbeats) == 1);
        CHECK(waiting->Status == SentNetworkThing::STATUS_WAITING);
        CHECK(queued->Status == SentNetworkThing::STATUS_WAITING);
        CHECK(connection.IsOpen());
    }

    SECTION("a peer that keeps sending them is closed, its lines limited") {
        const uint32_t limit = fixture.Node.Handler.GetSettings().MaxAcksOfUnsentPackets;
        const auto mark = TestLog().Mark();
        std::vector<uint32_t> many;
        // Running up to and including the limit gives limit + 1 ids, the smallest number that
        // closes the connection; the close reason below names the same count.
        for (uint32_t id = 0; id <= limit; ++id)
            many.push_back(0x80000000 + id);
        SendAcks(fixture, many);
        CHECK_FALSE(connection.IsOpen());
        CHECK(connection.GetCloseReason() ==
              "acknowledged " + std::to_string(limit + 1) + " packets that were never sent");
        CHECK(TestLog().HasLineContaining("Connection: closing connection to " +
                                              fixture.Peer.Address() + ": acknowledged ",
                                          mark));
        const auto lines = TestLog().LinesSince(mark);
        // The log has its own cap: at most 10 lines for limit + 1 bad ids, so a peer cannot fill
        // the log at the pace at which it sends.
        CHECK(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("ignoring acknowledgement of packet") != std::string::npos;
              }) <= 10);
        // The connection ends with a word to the peer, sent exactly once.
        CHECK(CountResponses(fixture.Peer.Drain(), NETWORK_RESPONSE_TYPE::CloseConnection) == 1);
    }
}

// A lost message that is not resent leaves a hole in the peer's sequence of numbers, and its
// receive window cannot move past a missing number. The sender closes the hole by sending a
// keep-alive under the old number, this time with resends.
TEST_CASE("A message sent without resends whose packet is lost has its number filled by a "
          "critical keep-alive once the peer acknowledges later packets",
          "[networking]") {
    PeerFixture fixture;
    auto& connection = *fixture.Connection;
    auto& clock = *fixture.Clock;
    // The connect request is answered, so that nothing else is resent
    fixture.Peer.SendResponse(ResponseConnect(1, CONNECT_CHECK_VALUE), 1, 4000, fixture.Port());
    DeliverTo(fixture.Node.Handler);

    // The message's last sending, as the peer saw it (and lost it)
    DecodedDatagram last;
    // Runs one update and keeps the single datagram with messages that it sent.
    // Acknowledgement-only packets are left out, as they carry no numbers and may come alongside.
    const auto sendlast = [&] {
        std::vector<DecodedDatagram> sent;
        for (auto& datagram : UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1)) {
            if (!datagram.AckOnly)
                sent.push_back(std::move(datagram));
        }
        REQUIRE(sent.size() == 1);
        last = sent[0];
    };
    const auto heartbeat = std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat);
    // The ways to send a message whose loss is not, or not again, followed by a resend. They take
    // different paths through the connection, and all of them must end in the number being filled.
    const std::string way = GENERATE("untracked", "tracked without guarantee",
                                     "request without resends", "resent once");
    CAPTURE(way);
    if (way == "untracked") {
        connection.SendPacketToConnection(*heartbeat);
        sendlast();
    } else if (way == "tracked without guarantee") {
        connection.SendPacketToConnectionWithTrackingWithoutGuarantee(*heartbeat);
        sendlast();
    } else if (way == "request without resends") {
        connection.SendPacketToConnection(std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Echo),
                                          RECEIVE_GUARANTEE::NoResend);
        sendlast();
    } else {
        connection.SendPacketToConnection(heartbeat, RECEIVE_GUARANTEE::SingleResend);
        sendlast();
        // The single resend is used up here, so the number's last chance is the packet that
        // sendlast now keeps; it carries the same number as the first sending.
        clock.Advance(Connection::LOST_AFTER_MS + 1);
        sendlast();
    }
    REQUIRE(last.Numbers.size() == 1);
    const uint32_t number = last.Numbers[0];

    // Five later packets arrive and are acknowledged; the lost one is not
    std::vector<uint32_t> later;
    // One message per update gives each a packet of its own, so that five separate higher ids can
    // be acknowledged. The clock stands still, which leaves these acknowledgements as the one sign
    // that the earlier packet was lost.
    for (int i = 0; i < 5; ++i) {
        connection.SendPacketToConnection(
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::StartHeartbeats),
            RECEIVE_GUARANTEE::Critical);
        sendlast();
        later.push_back(last.PacketId);
    }
    SendAcks(fixture, later);

    const auto filled = UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
    // Exactly one keep-alive, under the lost message's own number. A fresh number would leave the
    // hole where it was.
    CHECK(KeepaliveNumbers(filled) == std::vector<uint32_t>{number});
    // Critical: sent again until its packet is acknowledged
    clock.Advance(Connection::LOST_AFTER_MS + 1);
    const auto again = UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
    REQUIRE(KeepaliveNumbers(again) == std::vector<uint32_t>{number});
    // The peer now acknowledges what came, the filler among it, so the further wait below must
    // bring no more copies.
    for (const auto& datagram : again) {
        if (!datagram.AckOnly)
            SendAcks(fixture, {datagram.PacketId});
    }
    clock.Advance(Connection::LOST_AFTER_MS + 1);
    CHECK(KeepaliveNumbers(UpdateAndCollect(fixture.Node.Handler, fixture.Peer)).empty());
}

// The opposite case: filling needs evidence that the peer receives later packets. Without it a
// silent or made-up address would be sent ever more keep-alives.
TEST_CASE("A message sent without resends is not filled when its packet arrived, nor on time "
          "alone",
          "[networking]") {
    PeerFixture fixture;
    auto& connection = *fixture.Connection;
    connection.SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::ServerHeartbeat));
    const auto first = UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1);
    REQUIRE(first.size() == 1);

    // A peer that acknowledges nothing, a forged sender for one, hears no more of it
    std::vector<DecodedDatagram> sent;
    // Five rounds past the loss limit with no acknowledgement at all. Time alone makes the packet
    // count as lost, but no filler may follow from that.
    for (int loss = 0; loss < 5; ++loss) {
        fixture.Clock->Advance(Connection::LOST_AFTER_MS + 1);
        for (auto& datagram : UpdateAndCollect(fixture.Node.Handler, fixture.Peer))
            sent.push_back(std::move(datagram));
    }
    CHECK(KeepaliveNumbers(sent).empty());

    // Once the peer acknowledges its packet, later acknowledgements do not bring it back
    SendAcks(fixture, {first[0].PacketId});
    // Five higher ids are acknowledged one after another, the same pattern that triggers a filler
    // for a lost packet. The first packet was confirmed before, so there is no hole to fill.
    for (int i = 0; i < 5; ++i) {
        connection.SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::StartHeartbeats));
        for (const auto& datagram : UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1)) {
            if (!datagram.AckOnly)
                SendAcks(fixture, {datagram.PacketId});
        }
    }
    CHECK(KeepaliveNumbers(UpdateAndCollect(fixture.Node.Handler, fixture.Peer)).empty());
}

namespace {

//! A value kind that has no packet form: writing a message that holds it throws midway
class UnwritableBlock final : public DataBlockAll {
public:
    // This type value marks a block that cannot be converted to packet form, so that a message
    // holding one fails with InvalidType while it is being written.
    UnwritableBlock() { Type = DATABLOCK_TYPE_NONCONVERTIBLE; }
    [[nodiscard]] UnwritableBlock* Clone() const override { return new UnwritableBlock(*this); }
};

//! The names of the cache removals that the datagrams carried, datagram by datagram
std::vector<std::vector<std::string>> RemovedNames(const std::vector<DecodedDatagram>& datagrams) {
    // Each datagram that carries messages gets its own inner list, even one without removals, so
    // the result shows where one datagram ends and the next begins as well as the order within
    // each.
    std::vector<std::vector<std::string>> names;
    for (const auto& datagram : datagrams) {
        if (datagram.AckOnly)
            continue;
        names.emplace_back();
        for (const auto& response : datagram.Responses) {
            if (response->GetType() == NETWORK_RESPONSE_TYPE::CacheRemoved)
                names.back().push_back(static_cast<const ResponseCacheRemoved&>(*response).Name);
        }
    }
    return names;
}

} // namespace

// Messages are written into a shared buffer as they are queued. A datagram is closed when the next
// record would exceed the size limit, and a record is never split over two.
TEST_CASE("Queued messages go whole and in order in datagrams up to the size limit",
          "[networking]") {
    PeerFixture fixture;
    auto& connection = *fixture.Connection;
    // Records of 320 bytes: four fit in one datagram's 1400, a fifth starts the next
    const auto removal = [](char letter) {
        // A name of 305 letters makes a record of the size given above: 4 × 320 = 1280 bytes still
        // fit, and a fifth would make 1600. A different letter for each record lets the test tell
        // them apart.
        return std::make_shared<ResponseCacheRemoved>(0, std::string(305, letter));
    };
    const auto names = [](const std::string& letters) {
        std::vector<std::string> result;
        for (const char letter : letters)
            result.emplace_back(305, letter);
        return result;
    };

    SECTION("a record that does not fit goes in the next datagram") {
        for (const char letter : std::string("abcdefghij"))
            REQUIRE(
                connection.SendPacketToConnection(removal(letter), RECEIVE_GUARANTEE::Critical));
        const auto datagrams = UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 3);
        // Ten records at four to a datagram make 4 + 4 + 2, with the order of queueing kept across
        // the cuts.
        CHECK(RemovedNames(datagrams) == std::vector{names("abcd"), names("efgh"), names("ij")});
    }

    SECTION("a message that cannot be written leaves the ones queued before and after it whole") {
        for (const char letter : std::string("abc"))
            REQUIRE(
                connection.SendPacketToConnection(removal(letter), RECEIVE_GUARANTEE::Critical));
        // This message is well formed up to the value that cannot be written, so the exception
        // comes after some of its bytes may already be in the buffer. Those must be taken out
        // again, or the records queued after them could not be read.
        const auto unwritable = std::make_shared<ResponseCacheUpdated>(
            0, NamedVariableList("bad", new VariableBlock(new UnwritableBlock())));
        CHECK_THROWS_AS(connection.SendPacketToConnection(unwritable, RECEIVE_GUARANTEE::Critical),
                        InvalidType);
        for (const char letter : std::string("de"))
            REQUIRE(
                connection.SendPacketToConnection(removal(letter), RECEIVE_GUARANTEE::Critical));

        const auto datagrams = UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 2);
        // The record d still fits beside a, b and c, which shows that the failed message left no
        // bytes behind that take up room in the datagram.
        CHECK(RemovedNames(datagrams) == std::vector{names("abcd"), names("e")});
        // The one that could not be written took no number: the peer's receive window has no
        // gap that nothing would fill
        std::vector<uint32_t> numbers;
        for (const auto& datagram : datagrams)
            numbers.insert(numbers.end(), datagram.Numbers.begin(), datagram.Numbers.end());
        // Five numbers for the five messages that went out, each one above the last. The exception
        // reached the caller before a number was used up.
        REQUIRE(numbers.size() == 5);
        for (size_t i = 1; i < numbers.size(); ++i)
            CHECK(numbers[i] == numbers[i - 1] + 1);
    }
}

// When the list is full, a newer id pushes out the oldest one, and an id older than all the kept
// ones is not taken in. What counts is the value of the id, not the order of arrival.
TEST_CASE("A full list of received packet ids keeps the newest ones", "[networking]") {
    PeerFixture fixture;
    NetworkHandlerSettings settings = fixture.Node.Handler.GetSettings();
    settings.MaxReceivedPacketIds = 4;
    fixture.Node.Handler.SetSettings(settings);

    // Out of order, then an id older than every kept one and a repeat of a kept one
    uint32_t number = 1;
    // Traced with room for four: 5002, 5001, 5003 and 5005 fill the list, 5004 pushes out 5001,
    // and 5006 pushes out 5002. Then 5000 is older than the rest and 5004 is already there, which
    // leaves 5003 to 5006. The message numbers keep rising, so just the packet ids repeat.
    for (const uint32_t packetid : {5002U, 5001U, 5003U, 5005U, 5004U, 5006U, 5000U, 5004U})
        fixture.Peer.SendRequest(RequestConnect(), number++, packetid, fixture.Port());
    const auto datagrams = UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1);
    CHECK(fixture.Connection->GetReceivedPacketIdCount() == 4);

    // The answers' header acknowledges what the list kept
    const auto answers = std::find_if(datagrams.begin(), datagrams.end(),
                                      [](const auto& datagram) { return !datagram.AckOnly; });
    REQUIRE(answers != datagrams.end());
    CHECK(answers->Acks == std::vector<uint32_t>{5003, 5004, 5005, 5006});

    // Long after the first ones have gone, a repeat of a kept id is still known as one
    for (uint32_t packetid = 5007; packetid < 5100; ++packetid)
        fixture.Peer.SendRequest(RequestConnect(), number++, packetid, fixture.Port());
    // Two ids that must not change the list: 5098 is among the newest four and is known, 5001 left
    // it long ago and is too old to come back. The last four, 5096 to 5099, stay.
    fixture.Peer.SendRequest(RequestConnect(), number++, 5098, fixture.Port());
    fixture.Peer.SendRequest(RequestConnect(), number++, 5001, fixture.Port());
    const auto later = UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1);
    CHECK(fixture.Connection->GetReceivedPacketIdCount() == 4);
    const auto lastanswers = std::find_if(later.rbegin(), later.rend(),
                                          [](const auto& datagram) { return !datagram.AckOnly; });
    REQUIRE(lastanswers != later.rend());
    CHECK(lastanswers->Acks == std::vector<uint32_t>{5096, 5097, 5098, 5099});
}

// CheckDuplicateMessage returns false for a new number, which it records, and true for one to be
// ignored: a repeat, one too far ahead or one too old. The connection needs no handler or socket
// for this, so the window can be tested by itself.
TEST_CASE("The receive window reaches from the oldest missing number, so leaps never add up",
          "[networking]") {
    constexpr uint32_t AHEAD = Connection::MAX_MESSAGES_AHEAD;
    Connection connection("127.0.0.1:1");

    // Numbers 1 to 10 came; 11 is the oldest missing one
    for (uint32_t number = 1; number <= 10; ++number)
        REQUIRE_FALSE(connection.CheckDuplicateMessage(number));
    REQUIRE(connection.GetLowestMissingMessage() == 11);

    // Each leap stays within reach of the one before, but not of the oldest missing number:
    // only the first moves anything
    const auto mark = TestLog().Mark();
    // With 11 as the edge the window takes 11 up to 11 + AHEAD - 1, which is this number; the next
    // one is the first outside.
    CHECK_FALSE(connection.CheckDuplicateMessage(11 + AHEAD - 1));
    CHECK(connection.CheckDuplicateMessage(11 + AHEAD));
    // This and the next number each lie AHEAD - 1 above the one before. A window measured from the
    // highest number seen would follow them, and the peer's real numbers would soon fall out
    // behind it.
    CHECK(connection.CheckDuplicateMessage(11 + 2 * AHEAD - 2));
    CHECK(connection.CheckDuplicateMessage(11 + 3 * AHEAD - 3));
    CHECK(TestLog().HasLineContaining("Connection: received message too far ahead, ignoring it, "
                                      "message id: " +
                                          std::to_string(11 + AHEAD),
                                      mark));
    CHECK(connection.GetLowestMissingMessage() == 11);

    // The peer's own numbers all come through, whatever their order, and move the edge
    for (uint32_t number = 2000; number > 11; --number)
        REQUIRE_FALSE(connection.CheckDuplicateMessage(number));
    CHECK(connection.GetLowestMissingMessage() == 11);
    CHECK_FALSE(connection.CheckDuplicateMessage(11));
    CHECK(connection.GetLowestMissingMessage() == 2001);

    // Repeats are never new, below the edge or above it
    for (const uint32_t number : {1U, 11U, 1999U, 11 + AHEAD - 1})
        CHECK(connection.CheckDuplicateMessage(number));
    // The edge's reach moved with it
    CHECK_FALSE(connection.CheckDuplicateMessage(2001 + AHEAD - 1));
    CHECK(connection.CheckDuplicateMessage(2001 + AHEAD));
}

// A repeat can be recognised as far back as the connection remembers numbers. Further back it
// cannot tell a repeat from a late first arrival, so it ignores the message and says so in the
// log.
TEST_CASE("A number below the remembered span is very old, every later one a repeat",
          "[networking]") {
    constexpr uint32_t SPAN = Connection::REMEMBERED_MESSAGE_NUMBERS;
    Connection connection("127.0.0.1:1");
    const uint32_t highest = SPAN + 5000;
    for (uint32_t number = 1; number <= highest; ++number)
        REQUIRE_FALSE(connection.CheckDuplicateMessage(number));

    const auto mark = TestLog().Mark();
    // The highest number is SPAN + 5000, so this is 5000, the first one outside the span. One
    // higher, 5001, is the oldest still remembered and is a plain repeat, for which no line is
    // logged; the unchanged line count checks that.
    CHECK(connection.CheckDuplicateMessage(highest - SPAN));
    CHECK(TestLog().HasLineContaining("Connection: received very old message, ignoring it, "
                                      "message id: " +
                                          std::to_string(highest - SPAN),
                                      mark));
    const size_t lines = TestLog().LinesSince(mark).size();
    CHECK(connection.CheckDuplicateMessage(highest - SPAN + 1));
    CHECK(connection.CheckDuplicateMessage(highest));
    CHECK(TestLog().LinesSince(mark).size() == lines);
}

// Numbers are 32 bits wide and start over, so after the wrap a small number is newer than a huge
// one. Comparing them by plain size would take 1 for very old when it follows 0xFFFFFFFE.
TEST_CASE("The receive window moves on across the wrap of message numbers", "[networking]") {
    constexpr uint32_t START = 0xFFFFFFF0;
    // After 0xFFFFFFFE comes 1: no message goes under 0xFFFFFFFF, which no response can answer,
    // nor under 0, which stands for none
    std::vector<uint32_t> numbers;
    // Gives 0xFFFFFFF0 to 0xFFFFFFFE, which are 15 numbers, and then 1 to 19; the loop stops
    // before 20, which is thus the edge expected at the end.
    for (uint32_t number = START; number != 20; number = number == UINT32_MAX - 1 ? 1 : number + 1)
        numbers.push_back(number);
    Connection connection("127.0.0.1:1");
    // The third argument is the oldest missing number. It puts the edge right before the wrap,
    // which would otherwise take billions of messages to reach.
    connection._SetNumbersForTesting(Connection::FIRST_PACKET_ID - 1, 0, START);

    SECTION("in order") {
        for (const uint32_t number : numbers)
            REQUIRE_FALSE(connection.CheckDuplicateMessage(number));
        CHECK(connection.GetLowestMissingMessage() == 20);
    }

    SECTION("backwards, the edge waiting for the one missing number") {
        // This is 0xFFFFFFFD, a number shortly before the wrap. The others arrive from 19
        // downwards, so the small numbers come first and must count as ahead of the edge.
        constexpr uint32_t MISSING = UINT32_MAX - 2;
        for (auto number = numbers.rbegin(); number != numbers.rend(); ++number) {
            if (*number != MISSING)
                REQUIRE_FALSE(connection.CheckDuplicateMessage(*number));
        }
        CHECK(connection.GetLowestMissingMessage() == MISSING);
        CHECK_FALSE(connection.CheckDuplicateMessage(MISSING));
        // Filling the gap moves the edge past 0xFFFFFFFE, over the two unused numbers and on to
        // 20. If it waited for either of those two, it would stand still for good.
        CHECK(connection.GetLowestMissingMessage() == 20);
    }

    // Every one a repeat afterwards, the two unused numbers among them
    for (const uint32_t number : numbers)
        CHECK(connection.CheckDuplicateMessage(number));
    // The unused numbers are treated as already seen, so a peer that sends under one of them is
    // ignored.
    CHECK(connection.CheckDuplicateMessage(UINT32_MAX));
    CHECK(connection.CheckDuplicateMessage(0));

    // The reach and the remembered span count across the wrap as well
    const auto mark = TestLog().Mark();
    // The refused number comes first on purpose: it is measured from edge 20, and accepting its
    // neighbour afterwards makes that one the highest number, from which the remembered span is
    // counted.
    CHECK(connection.CheckDuplicateMessage(20 + Connection::MAX_MESSAGES_AHEAD));
    CHECK_FALSE(connection.CheckDuplicateMessage(20 + Connection::MAX_MESSAGES_AHEAD - 1));
    // Exactly one span below the highest number, so the first one outside it. The subtraction is
    // unsigned, so a result below zero comes out as a high number from before the wrap, just as
    // the connection counts.
    const uint32_t veryold =
        20 + Connection::MAX_MESSAGES_AHEAD - 1 - Connection::REMEMBERED_MESSAGE_NUMBERS;
    CHECK(connection.CheckDuplicateMessage(veryold));
    CHECK(TestLog().HasLineContaining("Connection: received very old message, ignoring it, "
                                      "message id: " +
                                          std::to_string(veryold),
                                      mark));
    CHECK(connection.GetLowestMissingMessage() == 20);
}

namespace {

//! Authenticates the fixture's connection through the raw peer's handshake, messages 1 to 3 in
//! packets 1001 to 1003
void AuthenticatePeer(PeerFixture& fixture) {
    // The steps must come in this order, as each is accepted only in the state that the one before
    // it leads to. Callers rely on the numbers used: the peer's next free message number is 4 and
    // its next packet id 1004.
    fixture.Peer.SendRequest(RequestConnect(), 1, 1001, fixture.Port());
    fixture.Peer.SendRequest(RequestSecurity(CONNECTION_ENCRYPTION::None, "", ""), 2, 1002,
                             fixture.Port());
    fixture.Peer.SendRequest(RequestAuthenticate("player", 0, ""), 3, 1003, fixture.Port());
    for (int pass = 0; pass < 50 && !fixture.Connection->IsAuthenticated(); ++pass)
        DeliverTo(fixture.Node.Handler);
    REQUIRE(fixture.Connection->IsAuthenticated());
}

} // namespace

// Tries each possible length of a cut datagram. The records that are complete in the part may be
// applied from it; the whole one, under the same packet id and numbers, must then add just the
// missing ones.
TEST_CASE("A datagram cut anywhere and then sent whole applies each of its commands once",
          "[networking]") {
    PeerFixture fixture;
    AuthenticatePeer(fixture);
    auto& connection = *fixture.Connection;

    constexpr uint32_t COMMANDS = 6;
    uint32_t number = 4;
    uint32_t packetid = 1004;
    std::vector<std::string> sent;
    // The cut grows by one byte a round and the loop ends when it would leave the datagram whole.
    // The size is checked anew each time, as the commands contain the cut and grow with its
    // digits.
    for (size_t cut = 1;; ++cut) {
        sf::Packet records;
        for (uint32_t i = 0; i < COMMANDS; ++i) {
            WireData::AppendRequestRecord(
                RequestRequestCommandExecution(std::to_string(cut) + ":" + std::to_string(i)),
                number + i, records);
        }
        sf::Packet whole;
        WireData::FormatPacket(packetid, nullptr, COMMANDS, records.getData(),
                               records.getDataSize(), whole);
        if (cut >= whole.getDataSize())
            break;

        sf::Packet part;
        part.append(whole.getData(), cut);
        // Handed to the connection directly, without the socket, so that part and whole are read
        // in exactly this order. If the part alone marked the packet as received, the whole one
        // would be dropped and the commands behind the cut would be lost.
        connection.HandlePacket(part, fixture.Clock->Get());
        connection.HandlePacket(whole, fixture.Clock->Get());
        for (uint32_t i = 0; i < COMMANDS; ++i)
            sent.push_back(std::to_string(cut) + ":" + std::to_string(i));
        // The next round needs numbers and a packet id that were not used before, or its commands
        // would be ignored as repeats of this round's.
        number += COMMANDS;
        ++packetid;
    }

    // The text of a command, such as 12:3 for record 3 of cut 12, is unique, so counting texts
    // shows how often each record was applied.
    std::map<std::string, int> applied;
    for (const auto& request : fixture.Node.Interface.Requests) {
        if (request->GetType() == NETWORK_REQUEST_TYPE::RequestCommandExecution)
            ++applied[static_cast<const RequestRequestCommandExecution&>(*request).Command];
    }
    // Failures are collected and checked once at the end, so that one run names all the commands
    // concerned without thousands of single checks.
    std::vector<std::string> notonce;
    for (const auto& command : sent) {
        if (applied[command] != 1)
            notonce.push_back(command + " applied " + std::to_string(applied[command]) + " times");
    }
    CHECK(notonce.empty());
    // A command read from cut bytes would show up here under a text that was never sent.
    CHECK(applied.size() == sent.size());
    // The edge stands right behind the last number used: no cut left a number marked as missing.
    CHECK(connection.GetLowestMissingMessage() == number);
}

// Unlike message numbers, packet ids do not wrap. A connection that comes to the limit ends in
// good order, with its reason, before an id could overflow.
TEST_CASE("A connection whose packet ids near their end closes with its reason", "[networking]") {
    LoopbackPair pair;
    const auto connection = pair.Connect();
    // The handshake's messages have to be finished first: after the jump in packet ids,
    // acknowledgements for the old ones would refer to a range that the connection has left.
    PumpUntil(pair.Both(), [&] {
        return connection->GetWaitingRequestCount() == 0 &&
               connection->GetUnconfirmedResponseCount() == 0;
    });
    // The server's end, asked for by the client's address and port, so that its close reason can
    // be checked too.
    const auto serverend = pair.Server.Handler.OpenConnectionTo(
        "127.0.0.1:" + std::to_string(pair.Client.Handler.GetOurPort()));
    // Moves only the last packet id; both message numbers are passed back unchanged, so that the
    // peer's window still fits.
    connection->_SetNumbersForTesting(Connection::PACKET_ID_LIMIT - 1,
                                      connection->GetLastMessageNumber(),
                                      connection->GetLowestMissingMessage());

    // The last id below the limit is still used
    const auto last = connection->SendPacketToConnection(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat),
        RECEIVE_GUARANTEE::Critical);
    PumpUntil(pair.Both(), [&] { return last->Status != SentNetworkThing::STATUS_WAITING; });
    CHECK(last->Status == SentNetworkThing::STATUS_SUCCEEDED);
    CHECK(connection->IsOpen());

    connection->SendPacketToConnection(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat),
        RECEIVE_GUARANTEE::Critical);
    // Waits for both ends, as the close has to travel to the server. Each side then gives its own
    // reason: the client that its ids ran out, the server that its peer closed.
    PumpUntil(pair.Both(), [&] { return !connection->IsOpen() && !serverend->IsOpen(); });
    CHECK(connection->GetCloseReason() == "its packet ids are used up");
    CHECK(serverend->GetCloseReason() == "closed by the peer");
    CHECK(connection->GetLastPacketId() < UINT32_MAX);
}

// An acknowledgement tells the sender that a message was taken. A very old one was not, as the
// connection can no longer tell whether it had been applied, so its packet stays unacknowledged.
TEST_CASE("A very old message is dropped unacknowledged", "[networking]") {
    PeerFixture fixture;
    auto& connection = *fixture.Connection;
    // The handshake, so that responses reach the role
    AuthenticatePeer(fixture);
    // Marks numbers as received without sending them, 4 being the first free one after the
    // handshake. The highest is then 199 + REMEMBERED_MESSAGE_NUMBERS, which puts number 50
    // outside the span by far.
    for (uint32_t number = 4; number < 200 + Connection::REMEMBERED_MESSAGE_NUMBERS; ++number)
        REQUIRE_FALSE(connection.CheckDuplicateMessage(number));
    fixture.Peer.Drain();

    const auto mark = TestLog().Mark();
    fixture.Peer.SendResponse(ResponseDisconnectInput(0, 1, 2), 50, 2000, fixture.Port());
    // The next new number, sent after the old one. Once its response has reached the role, the old
    // datagram has been dealt with too, so the loop below can end on it.
    fixture.Peer.SendResponse(ResponseDisconnectInput(0, 3, 4),
                              200 + Connection::REMEMBERED_MESSAGE_NUMBERS, 2001, fixture.Port());
    for (int pass = 0; pass < 50 && fixture.Node.Interface.Responses.empty(); ++pass)
        DeliverTo(fixture.Node.Handler);
    CHECK(TestLog().HasLineContaining(
        "Connection: received very old message, ignoring it, message id: 50", mark));
    REQUIRE(fixture.Node.Interface.Responses.size() == 1);
    // The second constructor argument is the InputId: 3 belongs to the new message, 1 would be the
    // old one.
    CHECK(
        static_cast<const ResponseDisconnectInput&>(*fixture.Node.Interface.Responses[0]).InputId ==
        3);

    std::vector<uint32_t> acked;
    for (const auto& datagram : fixture.Peer.Drain())
        acked.insert(acked.end(), datagram.Acks.begin(), datagram.Acks.end());
    // The two packets were sent one after the other, so the acknowledgement of 2001 shows that
    // 2000 was left out and not merely still to come.
    CHECK(std::count(acked.begin(), acked.end(), 2001u) > 0);
    CHECK(std::count(acked.begin(), acked.end(), 2000u) == 0);
}

TEST_CASE("An idle connection acknowledges, keeps alive and times out", "[networking]") {
    PeerFixture fixture;
    auto& clock = *fixture.Clock;

    // Each received id is owed a fixed number of copies, one per update, so that a single lost
    // acknowledgement does no harm. After that the connection is silent about it, or two idle ends
    // would answer each other without end.
    SECTION("received ids are acknowledged in the next two updates, and then no more") {
        // More than one acknowledgement-only packet holds
        constexpr uint32_t COUNT = 300;
        for (uint32_t id = 4000; id < 4000 + COUNT; ++id)
            fixture.Peer.SendResponse(ResponseConnect(0, CONNECT_CHECK_VALUE), id, id,
                                      fixture.Port());
        for (int pass = 0; pass < 50 && fixture.Connection->GetReceivedPacketIdCount() < COUNT;
             ++pass)
            DeliverTo(fixture.Node.Handler);
        REQUIRE(fixture.Connection->GetReceivedPacketIdCount() == COUNT);
        // The first copies leave in the same update that read the datagrams, so none is unsent
        // here. The second copies follow with the next update.
        REQUIRE(fixture.Connection->GetUnsentAckCount() == 0);

        // Each id in the datagrams of two updates, one datagram per 254 ids an update
        auto sent = fixture.Peer.Drain();
        const size_t first = sent.size();
        CHECK(first >= 2);
        for (auto& datagram : UpdateAndCollect(fixture.Node.Handler, fixture.Peer))
            sent.push_back(std::move(datagram));
        // 300 ids at up to 254 a packet need two packets for the second copies. The first ones may
        // have taken more, if the datagrams were read over several updates.
        CHECK(sent.size() - first == 2);
        std::map<uint32_t, int> copies;
        for (const auto& datagram : sent) {
            CHECK(datagram.AckOnly);
            CHECK(datagram.Acks.size() <= WireData::MAX_ACK_ONLY_IDS);
            CHECK(std::is_sorted(datagram.Acks.begin(), datagram.Acks.end()));
            for (const uint32_t id : datagram.Acks)
                ++copies[id];
        }
        CHECK(copies.size() == COUNT);
        for (const auto& [id, count] : copies) {
            INFO(id);
            CHECK(count == Connection::ACK_ONLY_COPIES);
        }

        clock.Advance(1000);
        CHECK(UpdateAndCollect(fixture.Node.Handler, fixture.Peer).empty());
    }

    // The copies are counted whichever way they travel: one in an acknowledgement-only packet and
    // one in the header of a datagram with a message make up the two, so the update after that
    // sends nothing.
    SECTION("an id that a header carried is owed no second acknowledgement-only packet") {
        fixture.Peer.SendResponse(ResponseConnect(0, CONNECT_CHECK_VALUE), 1, 4000, fixture.Port());
        DeliverTo(fixture.Node.Handler);
        const auto first = fixture.Peer.Drain();
        REQUIRE(first.size() == 1);
        CHECK(first[0].AckOnly);
        CHECK(first[0].Acks == std::vector<uint32_t>{4000});

        fixture.Connection->SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::None));
        const auto next = UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 1);
        REQUIRE(next.size() == 1);
        CHECK_FALSE(next[0].AckOnly);
        CHECK(next[0].Acks == std::vector<uint32_t>{4000});
        CHECK(UpdateAndCollect(fixture.Node.Handler, fixture.Peer).empty());
    }

    // The answer to the connect request is queued while the request is read, so a datagram is
    // leaving anyway and its header can carry the acknowledgement. One datagram does the work of
    // two.
    SECTION("an answer's header acknowledges the request, with no acknowledgement-only packet") {
        fixture.Peer.SendRequest(RequestConnect(), 1, 1001, fixture.Port());
        DeliverTo(fixture.Node.Handler);
        const auto sent = UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
        REQUIRE(sent.size() == 1);
        CHECK_FALSE(sent[0].AckOnly);
        CHECK(CountResponses(sent, NETWORK_RESPONSE_TYPE::Connect) == 1);
        CHECK(sent[0].Acks == std::vector<uint32_t>{1001});
    }

    SECTION("after 120000 ms without sending, a critical keep-alive") {
        // The peer keeps talking, so only the keep-alive timer runs out
        NetworkHandlerSettings settings;
        // The clock is about to pass the keep-alive time at once, and the connection is not logged
        // in; the usual limit for that could close it first.
        settings.AuthenticationTimeoutMs = Connection::TIMEOUT_MS;
        fixture.Node.Handler.SetSettings(settings);
        // and, as it answered the connect request, nothing waits for a resend
        fixture.Peer.SendResponse(ResponseConnect(1, CONNECT_CHECK_VALUE), 1, 4000, fixture.Port());
        clock.Advance(Connection::KEEPALIVE_MS + 1);
        // The clock moves before the peer's datagram is read, so the peer counts as heard just now
        // and only this side's own silence is overdue.
        DeliverTo(fixture.Node.Handler);
        const auto sent = UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
        CHECK(CountResponses(sent, NETWORK_RESPONSE_TYPE::Keepalive) >= 1);
        // The keep-alive is tracked like other critical messages, so it is the one response that
        // waits for an acknowledgement.
        CHECK(fixture.Connection->GetUnconfirmedResponseCount() == 1);
    }

    SECTION("a silent peer times out after 180000 ms") {
        // Authentication would close it sooner
        NetworkHandlerSettings settings;
        settings.AuthenticationTimeoutMs = Connection::TIMEOUT_MS * 2;
        fixture.Node.Handler.SetSettings(settings);
        const auto mark = TestLog().Mark();

        // Exactly the time-out is still allowed; the one millisecond added afterwards closes the
        // connection. The peer is told of it, in case it can still hear.
        clock.Advance(Connection::TIMEOUT_MS);
        UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
        CHECK(fixture.Connection->IsOpen());
        clock.Advance(1);
        const auto sent = UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
        CHECK_FALSE(fixture.Connection->IsOpen());
        CHECK(CountResponses(sent, NETWORK_RESPONSE_TYPE::CloseConnection) == 1);
        CHECK(TestLog().HasLineContaining(
            "Connection: timing out connection to " + fixture.Peer.Address(), mark));
    }

    // The clock moves far less than for a silent peer's time-out would be needed only if the
    // handler's limit is the shorter one, so what is checked here is the state: past the limit
    // without a login, the connection is closed.
    SECTION("an unauthenticated connection closes after the handler's limit") {
        clock.Advance(fixture.Node.Handler.GetSettings().AuthenticationTimeoutMs + 1);
        UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
        CHECK_FALSE(fixture.Connection->IsOpen());
    }
}

// The ping sends three echoes and allows one loss. One is answered, so two are lost, one more than
// allowed, but this is known only when the unanswered echoes finish, and they are resent until the
// connection ends.
TEST_CASE("A ping with more losses than allowed fails with the lost count once the unanswered "
          "echoes end with the connection",
          "[networking]") {
    PeerFixture fixture;
    std::optional<int> failedwith;
    // Exactly one of the two callbacks should run. Success fails the test on the spot, and failure
    // leaves the lost count in an optional, whose emptiness means that no result has come yet.
    fixture.Connection->CalculateNetworkPing(
        3, 1, [](int, int) { FAIL("the ping succeeded"); },
        [&](PING_FAIL_REASON, int lost) { failedwith = lost; });

    // Only the first echo is answered
    std::vector<uint32_t> echoes;
    for (const auto& datagram : UpdateAndCollect(fixture.Node.Handler, fixture.Peer)) {
        for (const auto& request : datagram.Requests) {
            if (request->GetType() == NETWORK_REQUEST_TYPE::Echo)
                echoes.push_back(request->GetMessageNumber());
        }
    }
    REQUIRE(echoes.size() == 3);
    // An echo needs no response type of its own: what makes this its answer is that it names the
    // echo's message number.
    fixture.Peer.SendResponse(ResponseNone(NETWORK_RESPONSE_TYPE::None, echoes[0]), 1, 3000,
                              fixture.Port());
    DeliverTo(fixture.Node.Handler);

    NetworkHandlerSettings settings;
    settings.AuthenticationTimeoutMs = Connection::TIMEOUT_MS;
    fixture.Node.Handler.SetSettings(settings);
    // The echoes go again until the connection ends, which fails them
    for (int loss = 0; loss < 400 && !failedwith; ++loss) {
        fixture.Clock->Advance(Connection::LOST_AFTER_MS + 1);
        UpdateAndCollect(fixture.Node.Handler, fixture.Peer);
    }
    // An empty optional does not equal 2, so this also checks that the failure callback ran at
    // all.
    CHECK(failedwith == 2);
}

TEST_CASE("Handshake edge cases against a raw peer", "[networking]") {
    PeerFixture fixture;
    auto& connection = *fixture.Connection;
    const uint16_t port = fixture.Port();
    const auto mark = TestLog().Mark();

    // The second request has a new number and packet id, so it is not dropped as a repeat and
    // reaches the handshake itself. A peer whose answer was lost would otherwise never get one.
    SECTION("a second connect request is answered again and changes nothing else") {
        fixture.Peer.SendRequest(RequestConnect(), 1, 1001, port);
        DeliverTo(fixture.Node.Handler);
        CHECK(connection.GetState() == HANDSHAKE_STATE::Connected);
        fixture.Peer.SendRequest(RequestConnect(), 2, 1002, port);
        DeliverTo(fixture.Node.Handler);
        CHECK(connection.GetState() == HANDSHAKE_STATE::Connected);
        const auto sent = UpdateAndCollect(fixture.Node.Handler, fixture.Peer, 2);
        CHECK(CountResponses(sent, NETWORK_RESPONSE_TYPE::Connect) == 2);
    }

    SECTION("an application request before authentication is dropped with a warning") {
        fixture.Peer.SendRequest(RequestConnect(), 1, 1001, port);
        fixture.Peer.SendRequest(RequestSecurity(CONNECTION_ENCRYPTION::None, "", ""), 2, 1002,
                                 port);
        fixture.Peer.SendRequest(RequestJoinServer(9), 3, 1003, port);
        // The line names the message type and the sender. The loop below waits for it, as the
        // state stays Secured and gives no sign that the third datagram was read.
        const std::string warning =
            "Connection: not yet properly open, ignoring packet (request type: RequestJoinServer) "
            "from: " +
            fixture.Peer.Address();
        for (int pass = 0; pass < 50 && !TestLog().HasLineContaining(warning, mark); ++pass)
            DeliverTo(fixture.Node.Handler);
        CHECK(connection.GetState() == HANDSHAKE_STATE::Secured);
        CHECK(TestLog().HasLineContaining(warning, mark));
        CHECK(fixture.Node.Interface.Requests.empty());
        // Left unacknowledged, so that the peer sends it again once the connection is open
        std::vector<uint32_t> acked;
        for (const auto& datagram : fixture.Peer.Drain())
            acked.insert(acked.end(), datagram.Acks.begin(), datagram.Acks.end());
        CHECK(std::count(acked.begin(), acked.end(), 1001u) > 0);
        CHECK(std::count(acked.begin(), acked.end(), 1003u) == 0);
    }

    SECTION("a wrong login closes the connection, the right one authenticates") {
        fixture.Peer.SendRequest(RequestConnect(), 1, 1001, port);
        fixture.Peer.SendRequest(RequestSecurity(CONNECTION_ENCRYPTION::None, "", ""), 2, 1002,
                                 port);
        // The login is sent only after the state is Secured, so that its result depends on the
        // name alone and not on when the earlier datagrams were read.
        for (int pass = 0; pass < 50 && connection.GetState() != HANDSHAKE_STATE::Secured; ++pass)
            DeliverTo(fixture.Node.Handler);
        const bool right = GENERATE(true, false);
        fixture.Peer.SendRequest(RequestAuthenticate(right ? "player" : "admin", 0, ""), 3, 1003,
                                 port);
        DeliverTo(fixture.Node.Handler);
        CHECK(connection.GetState() ==
              (right ? HANDSHAKE_STATE::Authenticated : HANDSHAKE_STATE::Closed));
    }

    // This side opened the connection, so the peer answers instead of asking: the reply to connect
    // request 1 leads to Connected. The security reply then names an encryption other than the one
    // asked for, and the connection ends rather than go on under it.
    SECTION("a security answer with another encryption closes the connection") {
        fixture.Peer.SendResponse(ResponseConnect(1, CONNECT_CHECK_VALUE), 1, 1001, port);
        DeliverTo(fixture.Node.Handler);
        CHECK(connection.GetState() == HANDSHAKE_STATE::Connected);
        fixture.Peer.SendResponse(ResponseSecurity(0, CONNECTION_ENCRYPTION::Standard, "", ""), 2,
                                  1002, port);
        DeliverTo(fixture.Node.Handler);
        CHECK(connection.GetState() == HANDSHAKE_STATE::Closed);
        CHECK(TestLog().HasLineContaining("Connection: mismatch security, disconnecting", mark));
    }

    // An end that was closed by its peer does not send a close back, or the two would exchange
    // closes. The handler also lets go of the connection in the next update.
    SECTION("a close response closes in any state, and only one close goes out") {
        fixture.Peer.SendResponse(ResponseNone(NETWORK_RESPONSE_TYPE::CloseConnection), 1, 1001,
                                  port);
        DeliverTo(fixture.Node.Handler);
        CHECK(connection.GetState() == HANDSHAKE_STATE::Closed);
        CHECK(CountResponses(UpdateAndCollect(fixture.Node.Handler, fixture.Peer),
                             NETWORK_RESPONSE_TYPE::CloseConnection) == 0);
        CHECK(fixture.Node.Handler.GetConnectionCount() == 0);
    }

    SECTION("an unknown record kind ends the datagram after the earlier records") {
        sf::Packet packet;
        WireData::FormatRequestBytes(RequestConnect(), 1, 1001, nullptr, packet);
        std::string bytes(static_cast<const char*>(packet.getData()), packet.getDataSize());
        // Two records: the connect request, then one of kind 7
        bytes[6 + 4] = 2;
        // The length is given because the bytes contain zeros, and a string built from the bare
        // literal would stop at the first one.
        bytes += std::string("\x07\x00\x00\x00\x02", 5);
        fixture.Peer.SendBytes(bytes, port);
        DeliverTo(fixture.Node.Handler);
        // The connect request in front of the unknown record has taken effect. What follows an
        // unknown kind cannot be read, as its length is not known, so the rest of the datagram is
        // given up.
        CHECK(connection.GetState() == HANDSHAKE_STATE::Connected);
        CHECK(TestLog().HasLineContaining(
            "Connection: received packet has unknown message type (\\x07(some may have been "
            "processed already)",
            mark));
    }
}

// Limits apply to all connections and to each address, with lower ones for those not logged in. A
// newcomer beyond a limit takes the place of the connection that was silent longest among those
// that the limit concerns.
TEST_CASE("Where a new sender finds no place, the idlest connection not in use gives way to it",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    NetworkHandlerSettings settings;
    settings.MaxConnections = 6;
    settings.MaxUnauthenticated = 4;
    settings.MaxConnectionsPerAddress = 3;
    settings.MaxUnauthenticatedPerAddress = 2;
    // Which gives way among places that are no longer kept for their join
    settings.PlaceKeptForJoinMs = 0;
    server.Handler.SetSettings(settings);
    const sf::IpAddress first(127, 0, 0, 2);
    const sf::IpAddress second(127, 0, 0, 3);
    std::vector<std::unique_ptr<RawPeer>> peers;
    // The 10 ms before each arrival give the peers different ages; without them it would be open
    // which of two is the idlest. The index in peers is the order of arrival, which the expected
    // lists use.
    const auto arrive = [&](const sf::IpAddress& host) {
        clock->Advance(10);
        peers.push_back(NewSender(server.Handler, host));
    };

    // Peer 0 has the other address, peers 1 to 4 share one that may hold two connections before
    // login. Peer 3 pushes out 1, and peer 4 pushes out 2.
    SECTION("an address at its limit churns only its own places") {
        arrive(second);
        for (int i = 0; i < 4; ++i)
            arrive(first);
        // The address's two idlest gave way, the other address's connection stayed
        CHECK(ConnectedPeers(server.Handler, peers) == std::vector<size_t>{0, 3, 4});
    }

    // Four addresses with one connection each fill the four places for connections without a
    // login, while no address is at its own limit. The fifth newcomer therefore competes with all
    // of them.
    SECTION("with every place of the unauthenticated taken, the idlest of all gives way") {
        arrive(first);
        arrive(second);
        arrive(sf::IpAddress(127, 0, 0, 4));
        arrive(sf::IpAddress(127, 0, 0, 5));
        // The idlest one speaks again, so the next idlest gives way
        peers[0]->SendRequest(RequestConnect(), 2, 1002, server.Handler.GetOurPort());
        clock->Advance(10);
        DeliverTo(server.Handler);
        arrive(sf::IpAddress(127, 0, 0, 6));
        // Peer 0 was the oldest but has just spoken, which makes peer 1 the idlest, and its place
        // goes to peer 5's predecessor in the list, index 4.
        CHECK(ConnectedPeers(server.Handler, peers) == std::vector<size_t>{0, 2, 3, 4});
    }

    // Like arrive, but with a full login, and it hands back the connection so that a section can
    // mark it as in use.
    const auto login = [&](const sf::IpAddress& host) {
        clock->Advance(10);
        peers.push_back(std::make_unique<RawPeer>(host));
        return LogIn(*peers.back(), server.Handler);
    };

    // Three logins reach the address's total limit of 3. The fourth sender is not logged in, and
    // it still takes the place of the idlest, peer 0: a login alone does not protect a connection.
    SECTION("an authenticated connection that is not in use gives way as well") {
        for (int i = 0; i < 3; ++i)
            login(first);
        arrive(first);
        CHECK(ConnectedPeers(server.Handler, peers) == std::vector<size_t>{1, 2, 3});
    }

    // When nothing may give way, the newcomer is the one turned down: it gets no answer at all,
    // and the count stays at 3.
    SECTION("connections in use, or that this side opened, never give way") {
        // Two connections of the first address in use, one that this side opened
        for (int i = 0; i < 2; ++i)
            login(first)->MarkInUse();
        RawPeer contacted(first);
        REQUIRE(server.Handler.OpenConnectionTo(contacted.Address()));
        // The address holds three connections, none of which may give way
        arrive(first);
        CHECK(UpdateAndCollect(server.Handler, *peers.back()).empty());
        CHECK(server.Handler.GetConnectionCount() == 3);
        CHECK(ConnectedPeers(server.Handler, peers) == std::vector<size_t>{0, 1});
    }
}

// Sends damaged copies of each message of a session, each batch followed by the intact message, so
// that the next batch meets the connection one stage further on. Throughout, the limits on
// connections, players and kept lists must hold.
TEST_CASE("A hostile peer's mutated datagrams at every handshake stage", "[networking]") {
    // Remote console requests reach a console that awaits a token nobody sends
    ConsoleEngine engine;
    constexpr int32_t awaited = 602938471;
    // The console waits for this one token during the whole test, so the mutated console requests
    // reach code that is really listening, and none of them may open a console.
    engine.Console.ExpectNewConnection(awaited, "Awaited", false, std::chrono::hours(1));

    auto clock = std::make_shared<NetworkTestClock>();
    RoleNode<NetworkServerInterface> server(clock, nullptr, 4, "Target");
    server.Interface.SetServerAllowPlayers(true);
    // The stages acknowledge the answer to their connect request, which opens their connection
    server.Handler.SetFirstPacketIds([](const auto&...) { return Connection::FIRST_PACKET_ID; });
    const uint16_t port = server.Handler.GetOurPort();
    RawPeer peer;
    // The fixed seed gives the same mutations on each run, so a failure can be repeated.
    std::mt19937 random(28);

    std::map<uint32_t, RECEIVED_STATE> received{{1001, RECEIVED_STATE::AwaitingConfirmation}};
    const NetworkAckField field(1001, 32, received);
    // Turns a request into raw bytes that can be mutated. Number n goes in packet 1000 + n, so
    // each stage has its own, and all carry the acknowledgement of the server's first packet.
    const auto requestbytes = [&](const NetworkRequest& message, uint32_t number) {
        sf::Packet packet;
        WireData::FormatRequestBytes(message, number, 1000 + number, &field, packet);
        return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
    };
    std::uniform_int_distribution<int32_t> tokens;
    sf::Packet keepalive;
    WireData::FormatResponseBytes(ResponseNone(NETWORK_RESPONSE_TYPE::Keepalive, 0), 5, 1005,
                                  &field, keepalive);
    const std::vector<std::string> stages = {
        requestbytes(RequestConnect(), 1),
        requestbytes(RequestSecurity(CONNECTION_ENCRYPTION::None, "", ""), 2),
        requestbytes(RequestAuthenticate("player", 0, ""), 3),
        requestbytes(RequestJoinServer(1), 4),
        std::string(static_cast<const char*>(keepalive.getData()), keepalive.getDataSize()),
        requestbytes(RequestNone(NETWORK_REQUEST_TYPE::Serverstatus), 6),
        requestbytes(RequestRequestCommandExecution("/help \"me\" now"), 7),
        requestbytes(RequestRemoteConsoleOpen(tokens(random)), 8),
        requestbytes(RequestRemoteConsoleAccess(tokens(random)), 9),
        requestbytes(RequestDoRemoteConsoleOpen(tokens(random)), 10),
        requestbytes(RequestNone(NETWORK_REQUEST_TYPE::CloseRemoteConsole), 11)};

    const auto mark = TestLog().Mark();
    for (const auto& stage : stages) {
        for (int i = 0; i < 150; ++i)
            peer.SendBytes(Mutate(stage, random, "\x00\x01\x12\x28\xFF", 512), port);
        // The intact message comes last in the batch. A mutated copy may have used up its number
        // or closed the connection before, so the checks below are upper bounds and not exact
        // states.
        peer.SendBytes(stage, port);
        DeliverTo(server.Handler);
        DeliverTo(server.Handler);
        // All datagrams come from one address and port, so whatever they contain they can stand
        // for one connection and one player at most.
        CHECK(server.Handler.GetConnectionCount() <= 1);
        CHECK(server.Interface.GetPlayers().size() <= 1);
        CHECK(engine.Console.GetActiveConnectionCount() == 0);
    }
    CHECK(engine.Console.IsAwaitingConnections());

    for (int pass = 0; pass < 3; ++pass)
        server.Handler.UpdateAllConnections();
    const auto connection = server.Handler.OpenConnectionTo(peer.Address());
    REQUIRE(connection);
    // Mutated packets carry arbitrary ids and acknowledgement fields; the two lists that such
    // input makes grow must stay within their configured sizes.
    CHECK(connection->GetReceivedPacketIdCount() <=
          server.Handler.GetSettings().MaxReceivedPacketIds);
    CHECK(connection->GetUnconfirmedAckFieldCount() <=
          server.Handler.GetSettings().MaxUnconfirmedAckFields);
    for (const auto& line : TestLog().LinesSince(mark)) {
        // Text from the peer may end up in log lines, so control characters other than a tab must
        // not get through. The cast matters where char is signed: bytes from 0x80 up would be
        // negative there and fail the comparison.
        for (const char character : line)
            CHECK((static_cast<unsigned char>(character) >= 0x20 || character == '\t'));
    }
}
