// The remote console on its own, with connections to scripted peers and a manual steady clock,
// and over loopback between a client that awaits a token and a server that presents it
#include "Networking/RemoteConsole.h"

#include "Application/Engine.h"
#include "Networking/NetworkTestKit.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace std::chrono_literals;

namespace {

//! A steady clock that moves only when the test says so
class SteadyTestClock {
public:
    // Hands out a callable that shares the time point instead of copying its value, so a later
    // Advance shows in a console built earlier, and the callable stays valid even if it outlives
    // this object.
    RemoteConsole::SteadyClock AsClock() {
        return [now = Now] { return *now; };
    }
    void Advance(std::chrono::milliseconds by) { *Now += by; }

private:
    // Starts 1000 hours past the clock's epoch, so a time point left at its default of zero lies
    // far in the past.
    std::shared_ptr<PreciseTimePoint> Now = std::make_shared<PreciseTimePoint>(1000h);
};

//! What the peer received, waiting up to a second for the first datagram
std::vector<DecodedDatagram> Receive(RawPeer& peer) {
    // This wait runs in real time and is independent of the two manual clocks. The result of poll
    // is not looked at: after a second of silence the drain runs all the same, and the caller's
    // checks decide.
    pollfd descriptor{peer.Handle(), POLLIN, 0};
    poll(&descriptor, 1, 1000);
    return peer.Drain();
}

//! A console with a handler whose connections lead to scripted peers on loopback
struct ConsoleFixture {
    //! What the peer received once the handler's update sent what its connections queued
    std::vector<DecodedDatagram> Delivered(RawPeer& peer) {
        // The update has to come first, because a message given to a connection is only queued
        // until then and the peer would wait for nothing.
        Node.Handler.UpdateAllConnections();
        return Receive(peer);
    }

    //! A new connection to a peer of its own
    std::shared_ptr<Connection> Connect() {
        // The peer is made first because its address is the target. Peers grows in step with the
        // connections, so back() belongs to the latest Connect and front() to the first one, which
        // the tests rely on.
        Peers.push_back(std::make_unique<RawPeer>());
        auto connection = Node.Handler.OpenConnectionTo(Peers.back()->Address());
        REQUIRE(connection);
        return connection;
    }

    // Hands an opening request straight to the console, with no datagram involved, and tells
    // whether it opened a session. The peer need not send or even answer anything.
    bool Claim(const std::shared_ptr<Connection>& connection, int32_t token) {
        return Console.CanOpenNewConnection(connection,
                                            std::make_shared<RequestRemoteConsoleOpen>(token));
    }

    // The order of the members matters: Console takes its clock from Clock, and Node takes
    // NetworkClock, so both clocks come first. Console time-outs follow Clock alone, while the
    // handler runs on NetworkClock.
    SteadyTestClock Clock;
    RemoteConsole Console{Clock.AsClock()};
    std::shared_ptr<NetworkTestClock> NetworkClock = std::make_shared<NetworkTestClock>();
    TestNode Node{NETWORKED_TYPE::Server, NetworkClock};
    std::vector<std::unique_ptr<RawPeer>> Peers;
};

// Flattens the responses in the order of their datagrams, so a test can count answers without
// caring how they were packed.
std::vector<std::shared_ptr<NetworkResponse>>
ResponsesIn(const std::vector<DecodedDatagram>& datagrams) {
    std::vector<std::shared_ptr<NetworkResponse>> responses;
    for (const auto& datagram : datagrams)
        responses.insert(responses.end(), datagram.Responses.begin(), datagram.Responses.end());
    return responses;
}

// Looks for the token's decimal digits anywhere in the lines since the mark. That says something
// only for a long token, as a short one such as 77 could turn up inside a port or a count.
bool LogNamesToken(size_t mark, int32_t token) {
    return TestLog().HasLineContaining(std::to_string(token), mark);
}

} // namespace

TEST_CASE("An awaited connection goes at the first update after its time-out, named by its "
          "session",
          "[networking][remoteconsole]") {
    ConsoleFixture fixture;
    const auto mark = TestLog().Mark();

    // With a wait of 0 ms the time-out is already reached at the present moment, so the first
    // update drops this entry although the clock has not moved.
    fixture.Console.ExpectNewConnection(583920174, "Quick", false, 0ms);
    fixture.Console.ExpectNewConnection(583920175, "Patient", false, 1000ms);
    CHECK(fixture.Console.IsAwaitingConnections());

    fixture.Console.UpdateStatus();
    CHECK(TestLog().HasLineContaining(
        "[WARNING] RemoteConsole: Remote console wait connection timed out, session Quick", mark));
    CHECK_FALSE(TestLog().HasLineContaining("session Patient", mark));
    CHECK(fixture.Console.IsAwaitingConnections());

    // One millisecond short of the 1000 ms, so Patient must survive this update.
    fixture.Clock.Advance(999ms);
    fixture.Console.UpdateStatus();
    CHECK(fixture.Console.IsAwaitingConnections());
    // Quick's token opens nothing once its entry has timed out, even though the console is still
    // awaiting somebody else.
    CHECK_FALSE(fixture.Claim(fixture.Connect(), 583920174));

    // Now exactly 1000 ms have passed, which shows that the bound is inclusive: an entry goes when
    // its wait has elapsed, not one tick later.
    fixture.Clock.Advance(1ms);
    fixture.Console.UpdateStatus();
    CHECK(TestLog().HasLineContaining("timed out, session Patient", mark));
    CHECK_FALSE(fixture.Console.IsAwaitingConnections());

    // The time-out lines have to name the session and leave the token out, since whoever reads the
    // log could otherwise present it.
    CHECK_FALSE(LogNamesToken(mark, 583920174));
    CHECK_FALSE(LogNamesToken(mark, 583920175));
}

TEST_CASE("A token is claimed in registration order, and only by a connection the entry allows",
          "[networking][remoteconsole]") {
    ConsoleFixture fixture;
    // Both entries wait for token 77, but the first takes connections from the local host only.
    // Catch runs this setup anew for each section, so each one starts with the two entries
    // unclaimed.
    REQUIRE(fixture.Console.ExpectNewConnection(77, "First", true, 10s));
    REQUIRE(fixture.Console.ExpectNewConnection(77, "Second", false, 10s));

    SECTION("the first entry is claimed, and the token opens no second session") {
        const auto first = fixture.Connect();
        const auto second = fixture.Connect();
        // A wrong token neither uses up an entry nor bars the connection here, as the same
        // connection succeeds with 77 right after.
        CHECK_FALSE(fixture.Claim(first, 78));

        REQUIRE(fixture.Claim(first, 77));
        CHECK(fixture.Console.GetConnectionForRemoteConsoleSession("First") == first.get());
        // Claiming First also took Second out of the waiting list: a token is spent as a whole,
        // with all entries that wait for it.
        CHECK_FALSE(fixture.Console.IsAwaitingConnections());

        CHECK_FALSE(fixture.Claim(second, 77));
        CHECK(fixture.Console.GetActiveConnectionCount() == 1);
        const auto mark = TestLog().Mark();
        // A spent token cannot be registered again, under another name either. The call returns
        // false and adds no entry, so the console goes on awaiting nobody.
        CHECK_FALSE(fixture.Console.ExpectNewConnection(77, "Again", false, 10s));
        CHECK(TestLog().HasLineContaining(
            "[ERROR] RemoteConsole: refusing to await session Again: its token was claimed or "
            "expired before",
            mark));
        CHECK_FALSE(fixture.Console.IsAwaitingConnections());
    }

    SECTION("a connection from another host passes over the local-only entry") {
        // Another loopback address, which is not the local host the entry means
        RawPeer unused;
        // The peer merely lends its port number. The claim goes directly to the console, so
        // nothing has to arrive at that address.
        const auto remote =
            fixture.Node.Handler.OpenConnectionTo("127.0.0.2:" + std::to_string(unused.Port()));
        REQUIRE(remote);
        REQUIRE_FALSE(remote->IsTargetHostLocalhost());

        // The search does not stop at the first entry with a matching token: First is passed over
        // because the host is not local, and Second is taken.
        REQUIRE(fixture.Claim(remote, 77));
        CHECK(fixture.Console.GetConnectionForRemoteConsoleSession("Second") == remote.get());
        CHECK(fixture.Console.GetConnectionForRemoteConsoleSession("First") == nullptr);
        // First was never claimed, yet it is gone as well, because its token was spent by Second.
        CHECK_FALSE(fixture.Console.IsAwaitingConnections());
    }

    SECTION("an offer is claimed only on the connection it was made to") {
        const auto offered = fixture.Connect();
        const auto other = fixture.Connect();
        // An offer ties the token to one connection. The attempt from the other connection fails
        // without using the offer up, so the right one can still claim it.
        REQUIRE(fixture.Console.OfferConnectionTo(offered, "Offered", 91));
        CHECK_FALSE(fixture.Claim(other, 91));
        REQUIRE(fixture.Claim(offered, 91));
        CHECK(fixture.Console.GetConnectionForRemoteConsoleSession("Offered") == offered.get());
    }

    SECTION("an expired token is never accepted again") {
        // The 0 ms wait ends at the next update, which retires token 55. After that the three ways
        // back in are tried: registering it, offering it and claiming it.
        REQUIRE(fixture.Console.ExpectNewConnection(55, "Brief", false, 0ms));
        fixture.Console.UpdateStatus();
        CHECK_FALSE(fixture.Console.ExpectNewConnection(55, "Later", false, 10s));
        CHECK_FALSE(fixture.Console.OfferConnectionTo(fixture.Connect(), "Offer", 55));
        CHECK_FALSE(fixture.Claim(fixture.Connect(), 55));
    }

    SECTION("other requests open nothing") {
        const auto connection = fixture.Connect();
        // Both requests carry the awaited token 77, so it is their type alone that keeps them from
        // opening a session.
        CHECK_FALSE(fixture.Console.CanOpenNewConnection(
            connection, std::make_shared<RequestDoRemoteConsoleOpen>(77)));
        CHECK_FALSE(fixture.Console.CanOpenNewConnection(
            connection, std::make_shared<RequestRemoteConsoleAccess>(77)));
        CHECK(fixture.Console.GetActiveConnectionCount() == 0);
    }
}

TEST_CASE("The opening request is answered with RemoteConsoleOpened",
          "[networking][remoteconsole]") {
    ConsoleFixture fixture;
    const auto connection = fixture.Connect();
    // Takes the connect request and anything else queued so far off the peer, so that the later
    // count of responses sees the answer alone.
    fixture.Delivered(*fixture.Peers.back());

    fixture.Console.ExpectNewConnection(5, "Answered", false, 10s);
    const auto request = std::make_shared<RequestRemoteConsoleOpen>(5);
    // As read from the wire, with the peer's number
    sf::Packet body;
    // Only the body is written, and the request is then rebuilt from it with number 31, as a
    // receiver would do. The answer must refer to that 31, or the sender could not match it to its
    // request.
    request->_SerializeCustom(body);
    const auto received = std::make_shared<RequestRemoteConsoleOpen>(31, body);
    REQUIRE(fixture.Console.CanOpenNewConnection(connection, received));

    const auto responses = ResponsesIn(fixture.Delivered(*fixture.Peers.back()));
    REQUIRE(responses.size() == 1);
    CHECK(responses[0]->GetType() == NETWORK_RESPONSE_TYPE::RemoteConsoleOpened);
    CHECK(responses[0]->GetInResponseTo() == 31);
}

TEST_CASE("The close rule closes the program only once allowed, at every idle update",
          "[networking][remoteconsole]") {
    TestApplication app;
    ConsoleFixture fixture;
    const std::string line = "[INFO] RemoteConsole: closing the program because "
                             "CloseIfNoRemoteConsole, and no active connections";
    const auto count = [&](size_t mark) {
        // Compares whole lines instead of searching for a part, so a line with other wording or
        // another level does not count.
        const auto lines = TestLog().LinesSince(mark);
        return std::count(lines.begin(), lines.end(), line);
    };

    // The setting on its own does nothing. Until SetAllowClose is called, an idle console neither
    // asks for the close nor logs it, so a program that is still starting is not ended.
    fixture.Console.SetCloseIfNoRemoteConsole(true);
    auto mark = TestLog().Mark();
    fixture.Console.UpdateStatus();
    fixture.Console.UpdateStatus();
    CHECK_FALSE(app.CloseRequested());
    CHECK(count(mark) == 0);

    fixture.Console.SetAllowClose();
    // The entry has to be registered before the next update: with closing allowed and nobody
    // awaited, that update would request the close and the checks below would fail.
    fixture.Console.ExpectNewConnection(9, "Awaited", false, 10s);
    fixture.Console.UpdateStatus();
    CHECK_FALSE(app.CloseRequested());

    // The entry turns into an active session, so the console passes from awaiting to connected
    // without an idle moment in between.
    REQUIRE(fixture.Claim(fixture.Connect(), 9));
    fixture.Console.UpdateStatus();
    CHECK_FALSE(app.CloseRequested());

    SECTION("without the setting an idle console keeps the program") {
        // A console of its own with the setting left at its default. Permission to close is not
        // enough without it.
        RemoteConsole idle;
        idle.SetAllowClose();
        idle.UpdateStatus();
        CHECK_FALSE(app.CloseRequested());
    }

    SECTION("an idle console closes the program at every update") {
        RemoteConsole idle(fixture.Clock.AsClock());
        idle.SetCloseIfNoRemoteConsole(true);
        idle.SetAllowClose();
        // The mark is taken again, so the count covers the two updates of this section alone.
        mark = TestLog().Mark();
        idle.UpdateStatus();
        CHECK(app.CloseRequested());
        idle.UpdateStatus();
        // Two idle updates give two lines: the console does not remember that it already asked,
        // and repeats the request until the program ends.
        CHECK(count(mark) == 2);
    }
}

TEST_CASE("Sessions: the earlier of two with one name is found, and a killed one stays until "
          "its connection closes",
          "[networking][remoteconsole]") {
    ConsoleFixture fixture;
    const auto first = fixture.Connect();
    const auto second = fixture.Connect();
    // Names need not be unique; just the tokens differ. The lookup by name then gives the session
    // that was opened first.
    fixture.Console.ExpectNewConnection(1, "Shared", false, 10s);
    fixture.Console.ExpectNewConnection(2, "Shared", false, 10s);
    REQUIRE(fixture.Claim(first, 1));
    REQUIRE(fixture.Claim(second, 2));
    CHECK(fixture.Console.GetConnectionForRemoteConsoleSession("Shared") == first.get());
    CHECK(fixture.Console.GetConnectionForRemoteConsoleSession("Other") == nullptr);

    RawPeer& peer = *fixture.Peers.front();
    // Empties the peer of the answer to the opening request, so that the single response expected
    // below can only be the one to the close request.
    fixture.Delivered(peer);
    const auto mark = TestLog().Mark();
    fixture.Console.HandleRemoteConsoleRequestPacket(
        std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::CloseRemoteConsole, 12), first);
    CHECK(TestLog().HasLineContaining(
        "[INFO] RemoteConsole: closing connection due to close request", mark));
    const auto responses = ResponsesIn(fixture.Delivered(peer));
    REQUIRE(responses.size() == 1);
    CHECK(responses[0]->GetType() == NETWORK_RESPONSE_TYPE::RemoteConsoleClosed);
    CHECK(responses[0]->GetInResponseTo() == 12);

    // The request only marks the session. It stays in the count of active ones while its
    // connection is open, even across an update.
    fixture.Console.UpdateStatus();
    CHECK(fixture.Console.GetActiveConnectionCount() == 2);

    // Closing the connection is what releases the marked session, at the update that follows. The
    // lookup for the shared name then falls through to the second session.
    first->SendCloseConnectionPacket();
    fixture.Console.UpdateStatus();
    CHECK(fixture.Console.GetActiveConnectionCount() == 1);
    CHECK(fixture.Console.GetConnectionForRemoteConsoleSession("Shared") == second.get());
    CHECK(TestLog().HasLineContaining(
        "[INFO] RemoteConsole: removing kill-queued session, name: Shared", mark));

    SECTION("a close request on a connection without a session is still answered") {
        // This connection never claimed a token. The peer still gets its RemoteConsoleClosed, and
        // the count stays at the one session left from before.
        const auto third = fixture.Connect();
        fixture.Delivered(*fixture.Peers.back());
        fixture.Console.HandleRemoteConsoleRequestPacket(
            std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::CloseRemoteConsole, 4), third);
        const auto answer = ResponsesIn(fixture.Delivered(*fixture.Peers.back()));
        REQUIRE(answer.size() == 1);
        CHECK(answer[0]->GetType() == NETWORK_RESPONSE_TYPE::RemoteConsoleClosed);
        CHECK(fixture.Console.GetActiveConnectionCount() == 1);
    }
}

namespace {

//! A server role that records every request, also those the default handling takes
class RecordingServer : public RecordingInterface {
public:
    RecordingServer() : RecordingInterface(NETWORKED_TYPE::Server) {}

    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                             Connection& connection) override {
        // Noted before the base class sees the request, since that may handle it without recording
        // it. The console's own requests show up in this list, not necessarily in the base
        // class's.
        AllRequests.push_back(request->GetType());
        RecordingInterface::HandleRequestPacket(request, connection);
    }

    std::vector<NETWORK_REQUEST_TYPE> AllRequests;
};

// Nine digits, so a search of the log does not hit it by chance. Tests derive wrong or further
// tokens by adding up to 1002, which stays far below the int32_t limit of 2147483647.
constexpr int32_t LoopbackToken = 918273645;

//! A client program awaiting LoopbackToken, and a server that connected to it and finished the
//! handshake
struct ConsoleLoopback {
    ConsoleLoopback() {
        // The token must be awaited before the server's first packet arrives, as it is for the
        // console's sake that the client accepts this connection.
        Engine.Console.ExpectNewConnection(LoopbackToken, "Tester", true, 60s);
        ServerSide = Server.Handler.OpenConnectionTo(Client.Address());
        REQUIRE(ServerSide);
        // OpenConnectionTo serves on the client to fetch the connection the server has made. The
        // count is therefore tested first: asked too early, the client would start a connection of
        // its own.
        PumpUntil(Both(), [&] {
            return ServerSide->IsAuthenticated() && Client.Handler.GetConnectionCount() == 1 &&
                   Client.Handler.OpenConnectionTo(Server.Address())->IsAuthenticated();
        });
        ClientSide = Client.Handler.OpenConnectionTo(Server.Address());
    }

    std::vector<NetworkHandler*> Both() { return {&Client.Handler, &Server.Handler}; }

    //! Sends the request from the server and waits for its answer
    std::shared_ptr<SentRequest> Ask(std::shared_ptr<NetworkRequest> request) {
        auto sent = ServerSide->SendPacketToConnection(request, RECEIVE_GUARANTEE::Critical);
        REQUIRE(sent);
        // Waits for any end of the request, failure included, so callers check Status or Answer
        // themselves.
        PumpUntil(Both(), [&] { return sent->Status != SentNetworkThing::STATUS_WAITING; });
        return sent;
    }

    // Mark comes first, so the lines written while the engine and the nodes are built and
    // connected are covered too. Members are destroyed in reverse, so the connections and nodes go
    // while the console in Engine still exists.
    const size_t Mark = TestLog().Mark();
    SteadyTestClock Steady;
    ConsoleEngine Engine{Steady.AsClock()};
    std::shared_ptr<NetworkTestClock> Clock = std::make_shared<NetworkTestClock>();
    RoleNode<RecordingServer> Server{Clock, nullptr};
    TestNode Client{NETWORKED_TYPE::Client, Clock};
    std::shared_ptr<Connection> ServerSide;
    std::shared_ptr<Connection> ClientSide;
};

} // namespace

TEST_CASE("Over loopback a server presents the awaited token and opens a session",
          "[networking][remoteconsole]") {
    ConsoleLoopback loop;
    RemoteConsole& console = loop.Engine.Console;
    CHECK(TestLog().HasLineContaining("\t> Connection accepted for remote console receive",
                                      loop.Mark));
    REQUIRE(loop.ClientSide);
    // Before a token is accepted the connection carries console traffic only. The sections show
    // the two ways out: the right token lifts the restriction, and anything unexpected closes the
    // connection.
    CHECK(loop.ClientSide->GetRestriction() == CONNECTION_RESTRICTION::RemoteConsoleOnly);

    SECTION("the token opens the session and the reply answers the request") {
        const auto open = loop.Ask(std::make_shared<RequestRemoteConsoleOpen>(LoopbackToken));
        CHECK(open->Status == SentNetworkThing::STATUS_SUCCEEDED);
        REQUIRE(open->Answer);
        CHECK(open->Answer->GetType() == NETWORK_RESPONSE_TYPE::RemoteConsoleOpened);
        CHECK(console.GetActiveConnectionCount() == 1);
        CHECK(console.GetConnectionForRemoteConsoleSession("Tester") == loop.ClientSide.get());
        CHECK(loop.ClientSide->GetRestriction() == CONNECTION_RESTRICTION::Unrestricted);
        CHECK_FALSE(console.IsAwaitingConnections());

        SECTION("a close request marks the session, which goes once the connection closed") {
            const auto close =
                loop.Ask(std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::CloseRemoteConsole));
            REQUIRE(close->Answer);
            CHECK(close->Answer->GetType() == NETWORK_RESPONSE_TYPE::RemoteConsoleClosed);
            CHECK(TestLog().HasLineContaining(
                "[INFO] RemoteConsole: closing connection due to close request", loop.Mark));
            // The close was answered, but both ends are still connected, so the session is marked
            // and not yet removed.
            CHECK(console.GetActiveConnectionCount() == 1);

            loop.Server.Handler.CloseConnection(*loop.ServerSide);
            // The test makes no call to UpdateStatus here: pumping the two handlers must be enough
            // for the client to notice the close and drop the session.
            PumpUntil(loop.Both(), [&] { return console.GetActiveConnectionCount() == 0; });
            CHECK(TestLog().HasLineContaining(
                "[INFO] RemoteConsole: removing kill-queued session, name: Tester", loop.Mark));
        }

        SECTION("destroying the console ends the session at the peer") {
            // Releasing the engine destroys the console, which must tell the peer of its open
            // session. The handlers are pumped afterwards because the message still has to travel,
            // and exactly one close request may arrive.
            loop.Engine.PreRelease();
            CHECK(RemoteConsole::Get() == nullptr);
            const auto& received = loop.Server.Interface.AllRequests;
            PumpUntil(loop.Both(), [&] {
                return std::count(received.begin(), received.end(),
                                  NETWORK_REQUEST_TYPE::CloseRemoteConsole) == 1;
            });
        }
    }

    SECTION("a wrong token, another request or any response closes the connection") {
        // The seed is fixed, so each run tries the same token, and the loop rules out the one
        // value that would be right.
        std::mt19937 random(31);
        std::uniform_int_distribution<int32_t> tokens;
        int32_t wrong = tokens(random);
        while (wrong == LoopbackToken)
            wrong = tokens(random);

        // The rest of the section runs once for each kind, each time with a new client, server and
        // awaited token, since the connection does not survive a single case.
        const int kind = GENERATE(0, 1, 2, 3);
        int type = 0;
        if (kind < 3) {
            std::shared_ptr<NetworkRequest> request;
            if (kind == 0)
                request = std::make_shared<RequestRemoteConsoleOpen>(wrong);
            // This one carries the right token in the wrong type of request, which shows that the
            // restriction looks at the type before any token counts.
            if (kind == 1)
                request = std::make_shared<RequestRemoteConsoleAccess>(LoopbackToken);
            if (kind == 2)
                request = std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::CloseRemoteConsole);
            type = static_cast<int>(request->GetType());
            loop.ServerSide->SendPacketToConnection(request, RECEIVE_GUARANTEE::Critical);
        } else {
            // Even the response type that belongs to an opened session is refused, because the
            // awaiting side has asked for nothing.
            const auto response =
                std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::RemoteConsoleOpened, 0);
            type = static_cast<int>(response->GetType());
            loop.ServerSide->SendPacketToConnection(response, RECEIVE_GUARANTEE::Critical);
        }

        PumpUntil(loop.Both(), [&] { return loop.Client.Handler.GetConnectionCount() == 0; });
        CHECK(TestLog().HasLineContaining("Connection: received a non-valid packet in restrict "
                                          "mode(1) type: " +
                                              std::to_string(type) + " from: ",
                                          loop.Mark));
        CHECK(console.GetActiveConnectionCount() == 0);
        // A failed attempt does not use up the entry: the token is still awaited after the
        // connection is gone.
        CHECK(console.IsAwaitingConnections());
        CHECK_FALSE(LogNamesToken(loop.Mark, wrong));
    }

    // Runs after whichever section was entered, so the right token has to stay out of the log on
    // the successful paths as well as on the refused ones.
    CHECK_FALSE(LogNamesToken(loop.Mark, LoopbackToken));
}

namespace {

// Counts lines, not occurrences: a line that holds the text twice counts once.
size_t CountLinesContaining(size_t mark, const std::string& text) {
    const auto lines = TestLog().LinesSince(mark);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
        return line.find(text) != std::string::npos;
    }));
}

} // namespace

TEST_CASE("A burst of guessed tokens closes the connection at its limit, the address waits "
          "longer with each wrong token, and the log stays short",
          "[networking][remoteconsole]") {
    SteadyTestClock steady;
    ConsoleEngine engine(steady.AsClock());
    RemoteConsole& console = engine.Console;
    // The steady clock moves only by the advances below, so the entry does not time out however
    // long the burst takes in real time.
    REQUIRE(console.ExpectNewConnection(LoopbackToken, "Guarded", false, 1h));
    LoopbackPair pair;
    const uint32_t address = sf::IpAddress::LocalHost.toInteger();
    const auto mark = TestLog().Mark();

    // As fast as one connection carries them, none of them the token
    const auto guesser = pair.Connect();
    constexpr int32_t BURST = 5000;
    // The guesses run from 1 to 5000 and so never reach the token. NoResend keeps lost guesses
    // from being sent again, which would blur the burst.
    for (int32_t guess = 1; guess <= BURST; ++guess) {
        guesser->SendPacketToConnection(std::make_shared<RequestRemoteConsoleOpen>(guess),
                                        RECEIVE_GUARANTEE::NoResend);
    }
    PumpUntil(pair.Both(), [&] { return !guesser->IsOpen(); });
    CHECK(guesser->GetCloseReason() == "closed by the peer");
    // An exact count: the connection is closed at the limit, and the guesses still on their way
    // are not judged or logged one by one.
    CHECK(CountLinesContaining(mark, "RemoteConsole: wrong session token from 127.0.0.1:") ==
          RemoteConsole::MAX_WRONG_TOKENS_PER_CONNECTION);
    CHECK(TestLog().LinesSince(mark).size() < 60);
    CHECK(pair.Server.Interface.Requests.empty());
    CHECK(console.GetActiveConnectionCount() == 0);
    CHECK(console.IsAddressWaiting(address));

    // While the address waits even the token is refused unheard
    const auto reconnect = [&] {
        // Both handlers must have let go of the old connection first, so that Connect starts a new
        // one instead of meeting remains of the closed one.
        PumpUntil(pair.Both(), [&] {
            return pair.Client.Handler.GetConnectionCount() == 0 &&
                   pair.Server.Handler.GetConnectionCount() == 0;
        });
        return pair.Connect();
    };
    const auto waiting = reconnect();
    // The right token is presented during the wait. It is refused and its connection closed, but
    // the entry is not spent, as the same token succeeds at the end.
    waiting->SendPacketToConnection(std::make_shared<RequestRemoteConsoleOpen>(LoopbackToken),
                                    RECEIVE_GUARANTEE::Critical);
    PumpUntil(pair.Both(), [&] { return !waiting->IsOpen(); });
    CHECK(console.GetActiveConnectionCount() == 0);
    CHECK(TestLog().HasLineContaining("RemoteConsole: refusing a session request from 127.0.0.1:",
                                      mark));

    // One more wrong token doubles the wait
    steady.Advance(RemoteConsole::FIRST_ADDRESS_DELAY);
    CHECK_FALSE(console.IsAddressWaiting(address));
    const auto patient = reconnect();
    const auto wrong = patient->SendPacketToConnection(
        std::make_shared<RequestRemoteConsoleOpen>(LoopbackToken + 1), RECEIVE_GUARANTEE::Critical);
    PumpUntil(pair.Both(), [&] { return console.IsAddressWaiting(address); });
    // A single wrong token is below the limit of this new connection, so it stays open and only
    // the address has to wait.
    CHECK(patient->IsOpen());
    // With D as FIRST_ADDRESS_DELAY, the second wait is 2 D: after one D the address still waits,
    // and after the second it is free. A wait that had not doubled would fail the check in
    // between.
    steady.Advance(RemoteConsole::FIRST_ADDRESS_DELAY);
    CHECK(console.IsAddressWaiting(address));
    steady.Advance(RemoteConsole::FIRST_ADDRESS_DELAY);
    CHECK_FALSE(console.IsAddressWaiting(address));

    // Then the token opens its session, once
    const auto open = patient->SendPacketToConnection(
        std::make_shared<RequestRemoteConsoleOpen>(LoopbackToken), RECEIVE_GUARANTEE::Critical);
    PumpUntil(pair.Both(), [&] { return open->Status != SentNetworkThing::STATUS_WAITING; });
    REQUIRE(open->Answer);
    CHECK(open->Answer->GetType() == NETWORK_RESPONSE_TYPE::RemoteConsoleOpened);
    CHECK(console.GetActiveConnectionCount() == 1);
    CHECK_FALSE(console.IsAwaitingConnections());
    CHECK_FALSE(LogNamesToken(mark, LoopbackToken));
}

namespace {

//! Peers that forge the addresses they send from, which may count on the server's first packet
//! id; each logs in and presents three wrong tokens in two datagrams
class ForgedGuessers {
public:
    explicit ForgedGuessers(std::shared_ptr<NetworkTestClock> clock) : Clock(std::move(clock)) {
        auto socket = std::make_unique<FaultySocket>(FaultSettings{});
        // The raw pointer is taken before the socket moves into the node. It stays valid as long
        // as Server holds the node, which owns the socket from then on.
        Forged = socket.get();
        Server.emplace(NETWORKED_TYPE::Server, Clock, std::move(socket));
        // A forged sender never sees the server's packets, so it cannot learn the number it has to
        // acknowledge. Fixing the first id makes that acknowledgement predictable.
        Server->Handler.SetFirstPacketIds(
            [](const auto&...) { return Connection::FIRST_PACKET_ID; });
    }

    //! At most the handler's unauthenticated connections at once
    void Guess(const std::vector<sf::IpAddress>& addresses, int32_t token) {
        // First a connect request from each address, then an update in which the server answers
        // them. Only after that is there a packet for the second datagrams to acknowledge.
        for (const auto& address : addresses) {
            Forged->Inject(RequestsDatagram({std::make_shared<RequestConnect>()}, 1, 1001), address,
                           PORT);
        }
        Server->Handler.UpdateAllConnections();

        const std::map<uint32_t, RECEIVED_STATE> first{
            {Connection::FIRST_PACKET_ID, RECEIVED_STATE::AwaitingConfirmation}};
        // Marks the server's first packet as received. This is what proves the forged address to
        // the server and lets the requests in the same datagram count.
        const NetworkAckField acks(Connection::FIRST_PACKET_ID, 32, first);
        for (const auto& address : addresses) {
            // The numbers go on from the connect datagram, 1 to 2 and 1001 to 1002. The tokens are
            // token, token + 1 and token + 2 in that order, so a caller that passes a right token
            // has it heard first.
            Forged->Inject(RequestsDatagram({std::make_shared<RequestSecurity>(
                                                 CONNECTION_ENCRYPTION::None, "", ""),
                                             std::make_shared<RequestAuthenticate>("player", 0, ""),
                                             std::make_shared<RequestRemoteConsoleOpen>(token),
                                             std::make_shared<RequestRemoteConsoleOpen>(token + 1),
                                             std::make_shared<RequestRemoteConsoleOpen>(token + 2)},
                                            2, 1002, &acks),
                           address, PORT);
        }
        Server->Handler.UpdateAllConnections();
        Server->Handler.UpdateAllConnections();
    }

    static constexpr uint16_t PORT = 40000;
    std::shared_ptr<NetworkTestClock> Clock;
    FaultySocket* Forged = nullptr;
    // Optional because the node can only be built in the constructor's body, once the socket
    // exists and its pointer is kept.
    std::optional<TestNode> Server;
};

} // namespace

TEST_CASE("An address that must wait stays waiting while 1,100 other addresses guess, and a "
          "newcomer with the right token is heard",
          "[networking][remoteconsole]") {
    SteadyTestClock steady;
    ConsoleEngine engine(steady.AsClock());
    RemoteConsole& console = engine.Console;
    REQUIRE(console.ExpectNewConnection(LoopbackToken, "Guarded", false, 1h));
    constexpr int32_t honest = LoopbackToken + 1000;
    REQUIRE(console.ExpectNewConnection(honest, "Honest", false, 1h));
    ForgedGuessers guessers(std::make_shared<NetworkTestClock>());

    const sf::IpAddress waiting(127, 0, 0, 2);
    guessers.Guess({waiting}, LoopbackToken + 1);
    REQUIRE(console.IsAddressWaiting(waiting.toInteger()));

    // Guess takes no more addresses at once than the handler has places for unauthenticated
    // connections, so the 1,100 go in batches of that size.
    const size_t batch = guessers.Server->Handler.GetSettings().MaxUnauthenticated;
    std::vector<sf::IpAddress> others;
    for (uint32_t i = 0; i < 1100; ++i) {
        others.push_back(sf::IpAddress(127, 1, static_cast<uint8_t>(i / 250),
                                       static_cast<uint8_t>(1 + i % 250)));
        // The second condition sends the last batch even when it is not full.
        if (others.size() == batch || i == 1099) {
            guessers.Guess(others, LoopbackToken + 1);
            others.clear();
        }
    }
    // The crowd must not push out what is remembered about an earlier address, or a guesser could
    // shorten its wait by sending from many others.
    CHECK(console.IsAddressWaiting(waiting.toInteger()));
    // Those that found no room wait together; a newcomer that has given no wrong token is heard
    const sf::IpAddress sharing(127, 1, 4, 99);
    const sf::IpAddress newcomer(127, 2, 0, 1);
    CHECK(console.IsAddressWaiting(sharing.toInteger()));
    CHECK_FALSE(console.IsAddressWaiting(newcomer.toInteger()));
    // The first of the three tokens is the right one and opens the session named Honest, before
    // the two wrong ones after it are looked at.
    guessers.Guess({newcomer}, honest);
    CHECK(console.GetActiveConnectionCount() == 1);
    // A newcomer's wrong tokens make it share the wait too
    const sf::IpAddress guesser(127, 2, 0, 2);
    // That token was claimed a moment ago, so none of the three opens anything for this address.
    guessers.Guess({guesser}, honest);
    CHECK(console.IsAddressWaiting(guesser.toInteger()));

    // Even the token is refused unheard
    guessers.Guess({waiting}, LoopbackToken);
    guessers.Guess({sharing}, LoopbackToken);
    // Still just the newcomer's session: neither waiting address was heard, and the guarded token
    // remains unclaimed.
    CHECK(console.GetActiveConnectionCount() == 1);
    CHECK(console.IsAwaitingConnections());

    // Once the waits are over the token opens its session
    steady.Advance(RemoteConsole::FIRST_ADDRESS_DELAY * 4);
    CHECK_FALSE(console.IsAddressWaiting(waiting.toInteger()));
    guessers.Guess({waiting}, LoopbackToken);
    CHECK(console.GetActiveConnectionCount() == 2);
}

TEST_CASE("A client awaiting a token stops accepting an address that guessed wrong too often",
          "[networking][remoteconsole]") {
    ConsoleLoopback loop;
    // Presents one wrong token and waits until both sides have dropped the connection, so that the
    // next round has to connect afresh and its guess counts for the address, not for an old
    // connection.
    const auto guessonce = [&](const std::shared_ptr<Connection>& connection) {
        connection->SendPacketToConnection(
            std::make_shared<RequestRemoteConsoleOpen>(LoopbackToken - 1),
            RECEIVE_GUARANTEE::Critical);
        PumpUntil(loop.Both(), [&] {
            return !connection->IsOpen() && loop.Client.Handler.GetConnectionCount() == 0 &&
                   loop.Server.Handler.GetConnectionCount() == 0;
        });
    };

    // Each wrong token ends its connection at once; the address then waits
    guessonce(loop.ServerSide);
    // Starts at 1 because the first guess was made on the fixture's own connection. With a limit
    // of 3, for example, two more rounds follow.
    for (uint32_t round = 1; round < RemoteConsole::WRONG_TOKENS_BEFORE_DELAY; ++round) {
        const auto again = loop.Server.Handler.OpenConnectionTo(loop.Client.Address());
        REQUIRE(again);
        PumpUntil(loop.Both(), [&] { return again->IsAuthenticated(); });
        guessonce(again);
    }
    REQUIRE(loop.Engine.Console.IsAddressWaiting(sf::IpAddress::LocalHost.toInteger()));

    const auto mark = TestLog().Mark();
    // The server can always start connecting; whether the client accepts shows only in the passes
    // that follow.
    const auto refused = loop.Server.Handler.OpenConnectionTo(loop.Client.Address());
    REQUIRE(refused);
    PumpPasses(loop.Both(), 20);
    // The client does not even create a connection for the waiting address, instead of accepting
    // it and closing it later.
    CHECK(loop.Client.Handler.GetConnectionCount() == 0);
    CHECK_FALSE(refused->IsAuthenticated());
    CHECK(TestLog().LinesSince(mark).size() < 30);

    // Once the wait is over the address is heard again, and the token still opens its session
    loop.Steady.Advance(RemoteConsole::FIRST_ADDRESS_DELAY);
    PumpUntil(loop.Both(), [&] {
        // Time for the connect request that the client dropped to be sent again
        loop.Clock->Advance(Connection::LOST_AFTER_MS + 1);
        return refused->IsAuthenticated();
    });
    // Uses the same connection object that was refused above: it was never closed, only left
    // unanswered, and has now finished its handshake.
    const auto open = refused->SendPacketToConnection(
        std::make_shared<RequestRemoteConsoleOpen>(LoopbackToken), RECEIVE_GUARANTEE::Critical);
    PumpUntil(loop.Both(), [&] { return open->Status != SentNetworkThing::STATUS_WAITING; });
    CHECK(loop.Engine.Console.GetActiveConnectionCount() == 1);
}

TEST_CASE("The command line offers a remote console to an address and can close the program "
          "when no session is left",
          "[networking][remoteconsole][engine]") {
    // Declared before the engines of the sections, which get a pointer to it, so it outlives them.
    RecordingInterface role(NETWORKED_TYPE::Client);
    const auto mark = TestLog().Mark();

    SECTION("OpenTo") {
        constexpr int32_t token = 736251904;
        RawPeer peer;
        // The peer's address contains a colon before its port. The quotes keep it apart from the
        // colons that separate the parts of the option.
        RunningEngine running(
            "RemoteConsoleOpenTo",
            {"--nocin", "--RemoteConsole:OpenTo:'" + peer.Address() + "':" + std::to_string(token)},
            &role);
        RemoteConsole* console = running.GetEngine().GetRemoteConsole();
        REQUIRE(console);
        CHECK(console == RemoteConsole::Get());
        CHECK(console->IsAwaitingConnections());
        // The engine consumed the option itself and did not pass it on as a command for later.
        CHECK(running.GetEngine().GetPassedCommands().empty());

        std::vector<std::shared_ptr<NetworkRequest>> requests;
        // Ends as soon as both requests have come. The bound of ten passes, each waiting up to a
        // second, lets a missing request fail the check below instead of hanging the test.
        for (int pass = 0; pass < 10 && requests.size() < 2; ++pass) {
            // Queued messages go out with the engine's network update
            running.GetEngine().Tick();
            for (const auto& datagram : Receive(peer))
                requests.insert(requests.end(), datagram.Requests.begin(), datagram.Requests.end());
        }
        REQUIRE(requests.size() == 2);
        // The connect request has to come before the offer, which the peer could not place without
        // a connection.
        CHECK(requests[0]->GetType() == NETWORK_REQUEST_TYPE::Connect);
        REQUIRE(requests[1]->GetType() == NETWORK_REQUEST_TYPE::DoRemoteConsoleOpen);
        CHECK(static_cast<const RequestDoRemoteConsoleOpen&>(*requests[1]).SessionToken == token);
        CHECK_FALSE(LogNamesToken(mark, token));
    }

    SECTION("CloseIfNone") {
        // The option's name is in lower case here and has capitals in the other section; both
        // spellings must work.
        RunningEngine running("RemoteConsoleCloseIfNone",
                              {"--nocin", "--remoteconsole:CloseIfNone"}, &role);
        CHECK(TestLog().HasLineContaining(
            "[INFO] Engine will close when no active/waiting remote console sessions", mark));
        // Reading the option does not close anything yet. The first tick updates the console,
        // finds it idle and asks for the close.
        CHECK_FALSE(running.App.CloseRequested());
        running.GetEngine().Tick();
        CHECK(running.App.CloseRequested());

        running.GetEngine().PreRelease();
        CHECK(running.GetEngine().GetRemoteConsole() == nullptr);
    }
}

TEST_CASE("Requests and responses that the console does not expect are reported",
          "[networking][remoteconsole]") {
    ConsoleFixture fixture;
    const auto connection = fixture.Connect();
    const auto mark = TestLog().Mark();

    fixture.Console.HandleRemoteConsoleRequestPacket(
        std::make_shared<RequestRemoteConsoleAccess>(3), connection);
    CHECK(TestLog().HasLineContaining("[ERROR] RemoteConsole unhandled request type", mark));

    // A known console answer that nobody waited for and a type foreign to the console get
    // different warnings, so the log tells the two cases apart.
    fixture.Console.HandleRemoteConsoleResponse(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::RemoteConsoleClosed, 0), *connection);
    CHECK(TestLog().HasLineContaining("[WARNING] RemoteConsole: HandleRemoteConsoleResponse: got "
                                      "a packet of type remote opened/remote closed",
                                      mark));
    fixture.Console.HandleRemoteConsoleResponse(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::Keepalive, 0), *connection);
    CHECK(TestLog().HasLineContaining("[WARNING] RemoteConsole: HandleRemoteConsoleResponse: got "
                                      "a packet of unknown type",
                                      mark));
    // Reporting is all that happens: none of the three messages may leave a session behind.
    CHECK(fixture.Console.GetActiveConnectionCount() == 0);
}
