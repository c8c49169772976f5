// Reliable delivery between two handlers on loopback through seeded faults and a slow path's
// delay: every critical message applied exactly once with a truthful record, idle connections
// that fall silent, and peers that take nothing
#include "Networking/Connection.h"

#include "Networking/NetworkTestKit.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <map>
#include <optional>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! Messages the tests send, told apart by their input id
std::shared_ptr<ResponseDisconnectInput> Numbered(int32_t index) {
    return std::make_shared<ResponseDisconnectInput>(0, index, 0);
}

//! How often each numbered message reached the server's role
std::map<int32_t, int> AppliedCounts(const RecordingInterface& role) {
    std::map<int32_t, int> counts;
    for (const auto& response : role.Responses) {
        if (response->GetType() == NETWORK_RESPONSE_TYPE::DisconnectInput)
            ++counts[static_cast<const ResponseDisconnectInput&>(*response).InputId];
    }
    return counts;
}

//! A client and a server whose sockets both inject the same kind of faults
struct FaultyPair {
    explicit FaultyPair(FaultSettings faults) {
        faults.Clock = Clock;
        auto serversocket = std::make_unique<FaultySocket>(faults);
        faults.Seed += 1000;
        auto clientsocket = std::make_unique<FaultySocket>(faults);
        ServerSocket = serversocket.get();
        ClientSocket = clientsocket.get();
        Pair.emplace(std::move(serversocket), std::move(clientsocket), Clock);
    }

    //! One pass over both handlers with the clock moved; loopback datagrams are readable as
    //! soon as they are sent, so no pass waits
    void Pass(int64_t milliseconds) {
        Pair->Clock->Advance(milliseconds);
        Pair->Client.Handler.UpdateAllConnections();
        Pair->Server.Handler.UpdateAllConnections();
    }

    //! The handshake, with time passing so that lost steps are resent. The server's end counts
    //! as in use, as a joined player's does.
    std::shared_ptr<Connection> Connect() {
        auto connection = Pair->Client.Handler.OpenConnectionTo(Pair->Server.Address());
        REQUIRE(connection);
        for (int pass = 0; pass < 1000 && !connection->IsAuthenticated(); ++pass)
            Pass(50);
        REQUIRE(connection->IsAuthenticated());
        ServerEnd()->MarkInUse();
        return connection;
    }

    //! Passes until neither end has a message on its way, and then a few more for datagrams
    //! held back
    void Settle(const Connection& clientend) {
        const auto serverend = ServerEnd();
        const auto busy = [&](const Connection& end) {
            return end.GetWaitingRequestCount() > 0 || end.GetUnconfirmedResponseCount() > 0;
        };
        for (int pass = 0; pass < 1000 && (busy(clientend) || busy(*serverend)); ++pass)
            Pass(50);
        for (int pass = 0; pass < 10; ++pass)
            Pass(50);
    }

    //! Passes until every record has finished, or the bound runs out
    void PassUntilFinished(const std::vector<std::shared_ptr<SentResponse>>& records, int passes,
                           int64_t milliseconds) {
        const auto finished = [&records] {
            return std::all_of(records.begin(), records.end(), [](const auto& record) {
                return record->Status != SentNetworkThing::STATUS_WAITING;
            });
        };
        for (int pass = 0; pass < passes && !finished(); ++pass)
            Pass(milliseconds);
    }

    //! The server's end of the connection
    std::shared_ptr<Connection> ServerEnd() { return Pair->ServerEnd(); }

    std::shared_ptr<NetworkTestClock> Clock = std::make_shared<NetworkTestClock>();
    FaultySocket* ServerSocket = nullptr;
    FaultySocket* ClientSocket = nullptr;
    std::optional<LoopbackPair> Pair;
};

//! 30 % of the datagrams lost, 10 % repeated and 10 % swapped with the next
FaultSettings HeavyLoss(uint32_t seed) {
    return FaultSettings{.Seed = seed, .DropRate = 0.3, .DuplicateRate = 0.1, .ReorderRate = 0.1};
}

//! Each numbered message reached the role once, and each record tells of its delivery
void CheckEachDeliveredOnce(const RecordingInterface& role,
                            const std::vector<std::shared_ptr<SentResponse>>& records) {
    const auto applied = AppliedCounts(role);
    CHECK(applied.size() == records.size());
    for (const auto& [index, count] : applied)
        CHECK(count == 1);
    for (const auto& record : records)
        CHECK(record->Status == SentNetworkThing::STATUS_SUCCEEDED);
}

} // namespace

TEST_CASE("Ten thousand critical messages through drops, repeats and reordering", "[networking]") {
    FaultSettings faults;
    faults.Seed = 66;
    faults.DropRate = 0.03;
    faults.DuplicateRate = 0.03;
    faults.ReorderRate = 0.05;
    faults.DelayRate = 0.03;
    FaultyPair faulty(faults);
    const auto connection = faulty.Connect();

    constexpr int32_t COUNT = 10000;
    constexpr size_t IN_FLIGHT = 512;
    std::vector<std::shared_ptr<SentResponse>> records;
    size_t finished = 0;
    for (int pass = 0; pass < 20000 && finished < COUNT; ++pass) {
        while (records.size() < COUNT && records.size() - finished < IN_FLIGHT)
            records.push_back(connection->SendPacketToConnection(
                Numbered(static_cast<int32_t>(records.size())), RECEIVE_GUARANTEE::Critical));
        faulty.Pass(10);
        while (finished < records.size() &&
               records[finished]->Status != SentNetworkThing::STATUS_WAITING)
            ++finished;
    }
    REQUIRE(finished == COUNT);
    // Resends and repeats still on the way must not come through a second time
    for (int pass = 0; pass < 300; ++pass)
        faulty.Pass(10);

    const auto applied = AppliedCounts(faulty.Pair->Server.Interface);
    int succeeded = 0;
    int misreported = 0;
    for (int32_t index = 0; index < COUNT; ++index) {
        const auto found = applied.find(index);
        const bool arrived = found != applied.end();
        if (arrived && found->second != 1)
            FAIL_CHECK("message " << index << " was applied " << found->second << " times");
        const bool success = records[index]->Status == SentNetworkThing::STATUS_SUCCEEDED;
        succeeded += success ? 1 : 0;
        misreported += success != arrived ? 1 : 0;
    }
    CHECK(applied.size() == COUNT);
    CHECK(succeeded == COUNT);
    CHECK(misreported == 0);
    CHECK(faulty.ServerSocket->Dropped > 0);
    CHECK(faulty.ClientSocket->Dropped > 0);
}

TEST_CASE("Over a path of 1.5 s round trip that loses 30 % of the datagrams, critical messages "
          "both ways arrive once each and the connection stays open",
          "[networking]") {
    FaultSettings faults = HeavyLoss(112);
    faults.DelayMs = 750;
    FaultyPair faulty(faults);
    // A login over such a path often takes longer than the handlers' usual wait for it
    NetworkHandlerSettings settings;
    settings.AuthenticationTimeoutMs = 60000;
    faulty.Pair->Server.Handler.SetSettings(settings);
    faulty.Pair->Client.Handler.SetSettings(settings);
    const auto connection = faulty.Connect();
    const auto serverend = faulty.ServerEnd();

    // Two minutes of a message each way every 200 ms
    std::vector<std::shared_ptr<SentResponse>> fromclient;
    std::vector<std::shared_ptr<SentResponse>> fromserver;
    for (int32_t pass = 0; pass < 2400; ++pass) {
        if (pass % 4 == 0) {
            fromclient.push_back(
                connection->SendPacketToConnection(Numbered(pass), RECEIVE_GUARANTEE::Critical));
            fromserver.push_back(
                serverend->SendPacketToConnection(Numbered(pass), RECEIVE_GUARANTEE::Critical));
        }
        faulty.Pass(50);
    }
    std::vector<std::shared_ptr<SentResponse>> all = fromclient;
    all.insert(all.end(), fromserver.begin(), fromserver.end());
    faulty.PassUntilFinished(all, 4000, 50);
    // Resends and repeats still on the way must not come through a second time
    for (int pass = 0; pass < 200; ++pass)
        faulty.Pass(50);

    CheckEachDeliveredOnce(faulty.Pair->Server.Interface, fromclient);
    CheckEachDeliveredOnce(faulty.Pair->Client.Interface, fromserver);
    CHECK(connection->IsOpen());
    CHECK(serverend->IsOpen());
    CHECK(faulty.ServerSocket->Dropped > 0);
    CHECK(faulty.ClientSocket->Dropped > 0);
}

TEST_CASE("A critical message that cannot be delivered is resent until the time-out closes the "
          "connection on both sides with its reason",
          "[networking]") {
    // When each sending of the message was dropped
    std::vector<int64_t> drops;
    std::shared_ptr<NetworkTestClock> clock;
    FaultSettings faults;
    faults.DropIf = [&drops, &clock](const DecodedDatagram& datagram) {
        for (const auto& response : datagram.Responses) {
            if (response->GetType() == NETWORK_RESPONSE_TYPE::DisconnectInput &&
                static_cast<const ResponseDisconnectInput&>(*response).InputId == 13) {
                drops.push_back(clock->Get());
                return true;
            }
        }
        return false;
    };
    FaultyPair faulty(faults);
    clock = faulty.Clock;
    const auto connection = faulty.Connect();
    const auto serverend = faulty.ServerEnd();

    const auto lost = connection->SendPacketToConnection(Numbered(13), RECEIVE_GUARANTEE::Critical);
    faulty.Pass(10);
    const auto mark = TestLog().Mark();
    // The client stays alive for the server: now and then a message that arrives, in a datagram
    // of its own
    std::vector<std::shared_ptr<SentResponse>> kept;
    for (int pass = 0; pass < 400 && connection->IsOpen(); ++pass) {
        if (pass % 10 == 0) {
            kept.push_back(connection->SendPacketToConnection(
                Numbered(100 + static_cast<int32_t>(kept.size())), RECEIVE_GUARANTEE::Critical));
            connection->FlushMessages();
        }
        faulty.Pass(Connection::LOST_AFTER_MS + 1);
        // Only the connection's end fails what waits
        if (connection->IsOpen())
            REQUIRE(lost->Status == SentNetworkThing::STATUS_WAITING);
    }

    REQUIRE_FALSE(connection->IsOpen());
    CHECK(connection->GetCloseReason().find("critical message ResponseDisconnectInput number: ") ==
          0);
    CHECK(connection->GetCloseReason().find(" not delivered within 180000 ms") !=
          std::string::npos);
    CHECK(TestLog().HasLineContaining("Connection: closing connection to 127.0.0.1:", mark));
    // Resent all along: between the server's acknowledgements of other messages, ten seconds
    // apart, the waits double from the round trip's, and start anew after them
    REQUIRE(drops.size() > 1);
    int64_t longest = 0;
    for (size_t i = 1; i < drops.size(); ++i)
        longest = std::max(longest, drops[i] - drops[i - 1]);
    INFO(drops.size() << " sendings, at most " << longest << " ms apart");
    CHECK(longest <= 20000);
    CHECK(drops.back() - drops.front() > Connection::TIMEOUT_MS - 20000);
    faulty.Pass(10);
    CHECK(lost->Status == SentNetworkThing::STATUS_FAILED);
    CHECK_FALSE(serverend->IsOpen());
    CHECK(serverend->GetCloseReason() == "closed by the peer");

    const auto applied = AppliedCounts(faulty.Pair->Server.Interface);
    CHECK(applied.count(13) == 0);
    // The last may have arrived unacknowledged when the connection ended
    size_t succeeded = 0;
    for (size_t index = 0; index < kept.size(); ++index) {
        const auto found = applied.find(100 + static_cast<int32_t>(index));
        const int count = found == applied.end() ? 0 : found->second;
        CHECK(count <= 1);
        if (kept[index]->Status == SentNetworkThing::STATUS_SUCCEEDED) {
            ++succeeded;
            CHECK(count == 1);
        }
    }
    CHECK(succeeded + 1 >= kept.size());
}

TEST_CASE("An idle connection falls silent until its keep-alive", "[networking]") {
    FaultyPair faulty(FaultSettings{});
    const auto connection = faulty.Connect();

    std::vector<std::shared_ptr<SentResponse>> records;
    for (int32_t index = 0; index < 600; ++index)
        records.push_back(
            connection->SendPacketToConnection(Numbered(index), RECEIVE_GUARANTEE::Critical));
    faulty.Pass(10);
    faulty.Pass(10);
    for (const auto& record : records)
        REQUIRE(record->Status == SentNetworkThing::STATUS_SUCCEEDED);
    const auto serverend = faulty.ServerEnd();
    REQUIRE(serverend);
    CHECK(serverend->GetUnsentAckCount() == 0);
    CHECK(serverend->GetUnconfirmedResponseCount() == 0);

    // Traffic has stopped: nothing more goes out, whichever way the clock moves
    const int clientsent = faulty.ClientSocket->Sent;
    const int serversent = faulty.ServerSocket->Sent;
    for (int64_t elapsed = 0; elapsed + 1000 < Connection::KEEPALIVE_MS; elapsed += 1000)
        faulty.Pass(1000);
    CHECK(faulty.ClientSocket->Sent == clientsent);
    CHECK(faulty.ServerSocket->Sent == serversent);

    // Then each side sends its keep-alive and acknowledges the other's in the next two updates
    // (unless its own keep-alive's header did), and falls silent again
    faulty.Pass(2000);
    faulty.Pass(10);
    faulty.Pass(10);
    const int afterclient = faulty.ClientSocket->Sent;
    const int afterserver = faulty.ServerSocket->Sent;
    CHECK(afterclient - clientsent >= 1);
    CHECK(afterclient - clientsent <= 1 + Connection::ACK_ONLY_COPIES);
    CHECK(afterserver - serversent >= 1);
    CHECK(afterserver - serversent <= 1 + Connection::ACK_ONLY_COPIES);
    for (int pass = 0; pass < 100; ++pass)
        faulty.Pass(1000);
    CHECK(faulty.ClientSocket->Sent == afterclient);
    CHECK(faulty.ServerSocket->Sent == afterserver);
    CHECK(connection->IsOpen());
}

namespace {

//! The datagrams a server sends while it sends its client 57 critical messages over three
//! seconds and the client reads every 100 ms; forged, when given, goes out of the client's own
//! socket to the server after the first message, bearing the client's address as a forger's
//! would
int ServerDatagramsFor57Messages(const std::optional<sf::Packet>& forged) {
    auto serversocket = std::make_unique<FaultySocket>(FaultSettings{});
    const FaultySocket& counted = *serversocket;
    LoopbackPair pair(std::move(serversocket));
    const auto connection = pair.Connect();
    const auto serverend = pair.Server.Handler.OpenConnectionTo(
        "127.0.0.1:" + std::to_string(pair.Client.Handler.GetOurPort()));
    REQUIRE(serverend);

    const int before = counted.Sent;
    std::vector<std::shared_ptr<SentResponse>> records;
    for (int step = 0; step < 320; ++step) {
        if (step % 5 == 0 && records.size() < 57) {
            records.push_back(serverend->SendPacketToConnection(
                Numbered(static_cast<int32_t>(records.size())), RECEIVE_GUARANTEE::Critical));
        }
        if (step == 6 && forged)
            SendFromHandler(pair.Client.Handler, *forged, pair.Server.Handler.GetOurPort());
        pair.Clock->Advance(10);
        pair.Server.Handler.UpdateAllConnections();
        if (step % 10 == 9)
            pair.Client.Handler.UpdateAllConnections();
    }

    CHECK(serverend->IsOpen());
    for (const auto& record : records)
        CHECK(record->Status == SentNetworkThing::STATUS_SUCCEEDED);
    const auto applied = AppliedCounts(pair.Client.Interface);
    CHECK(applied.size() == records.size());
    for (const auto& [index, count] : applied)
        CHECK(count == 1);
    return counted.Sent - before;
}

} // namespace

TEST_CASE("An acknowledgement of a packet never sent, forged in a player's name, adds no resends",
          "[networking]") {
    const int quiet = ServerDatagramsFor57Messages(std::nullopt);

    sf::Packet forged;
    const uint32_t unsent = 0xFFFFFFF0;
    if (GENERATE(true, false)) {
        WireData::FormatAckOnlyPacket({unsent}, forged);
    } else {
        const std::map<uint32_t, RECEIVED_STATE> ids{
            {unsent, RECEIVED_STATE::AwaitingConfirmation}};
        const NetworkAckField field(unsent, 32, ids);
        WireData::PrepareHeaderForPacket(90000, 0, &field, forged);
    }
    const int attacked = ServerDatagramsFor57Messages(forged);
    INFO("quiet run: " << quiet << " datagrams, after the forged acknowledgement: " << attacked);
    CHECK(attacked <= 2 * quiet);
}

TEST_CASE("Requests forged in a client's name that leap ahead do not cut the client off",
          "[networking]") {
    LoopbackPair pair;
    const auto connection = pair.Connect();
    const auto mark = TestLog().Mark();

    // Each leap lies within reach of the one before it
    uint32_t packetid = 90000;
    for (const uint32_t number : {30000U, 60000U, 90000U}) {
        sf::Packet forged;
        WireData::FormatRequestBytes(RequestRequestCommandExecution("forged"), number, packetid++,
                                     nullptr, forged);
        SendFromHandler(pair.Client.Handler, forged, pair.Server.Handler.GetOurPort());
        DeliverTo(pair.Server.Handler);
    }
    CHECK(TestLog().HasLineContaining(
        "Connection: received message too far ahead, ignoring it, message id: 60000", mark));
    CHECK(TestLog().HasLineContaining(
        "Connection: received message too far ahead, ignoring it, message id: 90000", mark));

    constexpr int COMMANDS = 20;
    const auto commands = [&] {
        std::map<std::string, int> counts;
        for (const auto& request : pair.Server.Interface.Requests) {
            if (request->GetType() == NETWORK_REQUEST_TYPE::RequestCommandExecution)
                ++counts[static_cast<const RequestRequestCommandExecution&>(*request).Command];
        }
        return counts;
    };
    for (int i = 0; i < COMMANDS; ++i) {
        connection->SendPacketToConnection(
            std::make_shared<RequestRequestCommandExecution>(std::to_string(i)),
            RECEIVE_GUARANTEE::Critical);
    }
    PumpUntil(pair.Both(), [&] { return commands().size() >= COMMANDS; });

    // Every real one once; of the forged, at most the first, which the wire cannot tell from the
    // client's own
    const auto counts = commands();
    for (int i = 0; i < COMMANDS; ++i)
        CHECK(counts.count(std::to_string(i)) == 1);
    CHECK(counts.size() <= COMMANDS + 1);
    CHECK((counts.count("forged") == 0 || counts.at("forged") == 1));
    CHECK(connection->IsOpen());
}

TEST_CASE("Messages without resends lost by the thousand leave the receive window moving, past "
          "its reach",
          "[networking]") {
    FaultyPair faulty(HeavyLoss(87));
    const auto connection = faulty.Connect();
    const auto serverend = faulty.ServerEnd();

    // More numbers than the window reaches go without resends, a critical message among each
    // hundred
    constexpr int PASSES = 450;
    std::vector<std::shared_ptr<SentResponse>> records;
    for (int pass = 0; pass < PASSES; ++pass) {
        for (int i = 0; i < 99; ++i)
            serverend->SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::None));
        records.push_back(
            serverend->SendPacketToConnection(Numbered(pass), RECEIVE_GUARANTEE::Critical));
        faulty.Pass(10);
    }
    faulty.ClientSocket->StopFaults();
    faulty.ServerSocket->StopFaults();
    faulty.PassUntilFinished(records, 600, 100);

    CHECK(connection->IsOpen());
    CHECK(connection->GetLowestMissingMessage() > Connection::MAX_MESSAGES_AHEAD + 1000);
    CHECK(records.size() == PASSES);
    CheckEachDeliveredOnce(faulty.Pair->Client.Interface, records);
    CHECK(faulty.ClientSocket->Dropped > 0);
}

TEST_CASE("A critical message resent to a peer that acknowledges nothing closes the connection "
          "within the shorter time-out, with its reason",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    const uint16_t port = server.Handler.GetOurPort();
    const int64_t limit = server.Handler.GetSettings().UnacknowledgedTimeoutMs;
    RawPeer peer;
    const auto connection = LogIn(peer, server.Handler);
    // As a joined player's, so that it stays past the limit for connections not in use
    connection->MarkInUse();
    peer.Drain();

    const auto waiting = connection->SendPacketToConnection(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat),
        RECEIVE_GUARANTEE::Critical);
    // The peer keeps talking, so that it does not time out, and takes nothing; each step the
    // message counts as lost
    constexpr int64_t STEP = Connection::LOST_AFTER_MS + 1;
    int64_t elapsed = 0;
    size_t sendings = 0;
    while (connection->IsOpen() && elapsed <= Connection::TIMEOUT_MS) {
        peer.SendNext(ResponseNone(NETWORK_RESPONSE_TYPE::Keepalive), port);
        DeliverTo(server.Handler);
        sendings += CountResponses(peer.Drain(), NETWORK_RESPONSE_TYPE::ServerHeartbeat);
        clock->Advance(STEP);
        elapsed += STEP;
    }
    CHECK_FALSE(connection->IsOpen());
    CHECK(elapsed > limit);
    CHECK(elapsed <= limit + 2 * STEP);
    CHECK(sendings <= static_cast<size_t>(limit / STEP) + 2);
    const std::string& reason = connection->GetCloseReason();
    CHECK(reason.rfind("critical message ", 0) == 0);
    CHECK(reason.find(" resent for " + std::to_string(limit) +
                      " ms to a peer that sends but acknowledged nothing") != std::string::npos);
    server.Handler.UpdateAllConnections();
    CHECK(waiting->Status == SentNetworkThing::STATUS_FAILED);
}

TEST_CASE("A peer's requests are refused unheard while its connection holds its limit of "
          "messages in flight, and heard when they come again",
          "[networking]") {
    ConsoleEngine engine;
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode server(NETWORKED_TYPE::Server, clock);
    NetworkHandlerSettings settings;
    settings.MaxMessagesInFlight = 64;
    server.Handler.SetSettings(settings);
    const uint16_t port = server.Handler.GetOurPort();
    RawPeer peer;
    const auto connection = LogIn(peer, server.Handler);
    peer.Acknowledge(peer.Drain(), port);
    DeliverTo(server.Handler);

    // Each close request is answered with a critical response, which the peer does not take
    constexpr uint32_t COUNT = 200;
    const uint32_t first = peer.NextNumber;
    const uint32_t firstpacket = peer.NextPacketId;
    const auto closes = [](size_t count) {
        return std::vector<std::shared_ptr<NetworkRequest>>(
            count, std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::CloseRemoteConsole));
    };
    peer.SendNext(closes(COUNT / 2), port);
    peer.SendNext(closes(COUNT / 2), port);
    DeliverTo(server.Handler);
    server.Handler.UpdateAllConnections();
    CHECK(connection->GetMessagesInFlight() <= settings.MaxMessagesInFlight);

    // Datagrams with a refused request stay unacknowledged, so that the peer sends them again
    std::map<uint32_t, int> answered;
    std::vector<uint32_t> acked;
    std::vector<DecodedDatagram> untaken;
    const auto take = [&](const std::vector<DecodedDatagram>& datagrams) {
        untaken.insert(untaken.end(), datagrams.begin(), datagrams.end());
        for (const auto& datagram : datagrams) {
            acked.insert(acked.end(), datagram.Acks.begin(), datagram.Acks.end());
            for (const auto& response : datagram.Responses) {
                if (response->GetType() == NETWORK_RESPONSE_TYPE::RemoteConsoleClosed)
                    ++answered[response->GetInResponseTo()];
            }
        }
    };
    take(peer.Drain());
    CHECK(answered.size() < COUNT / 2);
    CHECK(std::count(acked.begin(), acked.end(), firstpacket + 1) == 0);

    // Once the peer takes what waits, the requests that come again are heard, each once
    for (int round = 0; round < 10 && answered.size() < COUNT; ++round) {
        peer.Acknowledge(untaken, port);
        untaken.clear();
        DeliverTo(server.Handler);
        peer.Send(RequestsDatagram(closes(COUNT / 2), first, peer.NextPacketId++), port);
        peer.Send(RequestsDatagram(closes(COUNT / 2), first + COUNT / 2, peer.NextPacketId++),
                  port);
        DeliverTo(server.Handler);
        pollfd descriptor{peer.Handle(), POLLIN, 0};
        poll(&descriptor, 1, 1000);
        take(peer.Drain());
    }
    CHECK(answered.size() == COUNT);
    for (const auto& [number, count] : answered) {
        CHECK(number >= first);
        CHECK(number < first + COUNT);
        CHECK(count == 1);
    }
    CHECK(connection->IsOpen());
}

TEST_CASE("Messages whose numbers wrap past the last one arrive once each through loss and "
          "reordering",
          "[networking]") {
    FaultyPair faulty(HeavyLoss(95));
    const auto connection = faulty.Connect();
    // Nothing of the handshake is on its way any more when the numbers move
    faulty.Settle(*connection);
    const auto serverend = faulty.ServerEnd();

    constexpr uint32_t BEFORE_WRAP = 300;
    connection->_SetNumbersForTesting(connection->GetLastPacketId(), UINT32_MAX - BEFORE_WRAP,
                                      connection->GetLowestMissingMessage());
    serverend->_SetNumbersForTesting(serverend->GetLastPacketId(),
                                     serverend->GetLastMessageNumber(),
                                     UINT32_MAX - BEFORE_WRAP + 1);

    // Critical ones, and between them ones without resends whose lost numbers are filled
    constexpr int COUNT = 1000;
    std::vector<std::shared_ptr<SentResponse>> records;
    for (int index = 0; index < COUNT; ++index) {
        records.push_back(
            connection->SendPacketToConnection(Numbered(index), RECEIVE_GUARANTEE::Critical));
        connection->SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::None));
        if (index % 20 == 19)
            faulty.Pass(10);
    }
    faulty.PassUntilFinished(records, 2000, 50);
    // Resends and repeats still on the way must not come through a second time
    for (int pass = 0; pass < 100; ++pass)
        faulty.Pass(50);
    // Nor the fillers of lost numbers, whose resends wait longer after each loss
    faulty.Settle(*connection);

    CheckEachDeliveredOnce(faulty.Pair->Server.Interface, records);
    // Past the wrap, with no number left missing
    CHECK(connection->GetLastMessageNumber() < 2 * COUNT);
    CHECK(serverend->GetLowestMissingMessage() == connection->GetLastMessageNumber() + 1);
    CHECK(connection->IsOpen());
    CHECK(faulty.ServerSocket->Dropped > 0);
}
