// Synchronised values and resources over loopback: broadcasts to joined players, full
// synchronisations with their run pattern, under loss, with resources coming and going and with
// the handler going away, what a client applies and from whom, and hostile input
#include "Networking/SyncedVariables.h"

#include "Networking/MessageSamples.h"
#include "Networking/NetworkMasterServerInterface.h"
#include "Networking/SyncKit.h"
#include "Support/Mutator.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <map>
#include <random>
#include <thread>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Picks out the progress lines the client reported while synchronising, in their order. Tests use
// them to see how many items were counted and against which total.
std::vector<std::string> SyncStatusLines(const SyncClient& client) {
    std::vector<std::string> lines;
    for (const auto& line : client.StatusLines) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (line.rfind("Syncing variables", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

int HeldInt(SyncedValue& value) {
    return value.GetVariableAccess()->GetValueDirect()->ConvertToInt();
}

//! Sets the value's int under its owner's lock and sends it
void ChangeValue(SyncedVariables& owner, SyncedValue& value, int newvalue) {
    {
        // The lock ends with this block, so NotifyUpdated below runs with the owner unlocked, as
        // in TestResource::Change.
        Lock guard(owner.GuardLock());
        value.GetVariableAccess()->SetValue(VariableBlock(new DataBlock<int>(newvalue)));
    }
    value.NotifyUpdated();
}

// Builds resource data as name, number, text. The name picks the resource, and
// UpdateCustomDataFromPacket then extracts the other two in this order.
std::string ResourceBytes(const std::string& name, int32_t number, const std::string& text) {
    return Wire(name, number, text);
}

} // namespace

// Run r carries value r and resource r, and the longer list goes on alone once the shorter is used
// up. With values a, b, c and resource r0, run 0 sends a and r0, run 1 sends b, run 2 sends c, and
// the end follows.
TEST_CASE("A full synchronisation sends value and resource number r at run r, then its end",
          "[networking][threading]") {
    struct Case {
        std::vector<std::string> Values;
        std::vector<std::string> Resources;
        std::vector<std::string> Sequence;
    };
    const Case shape = GENERATE(
        Case{{"a", "b", "c"}, {"r0"}, {"value a", "resource r0", "value b", "value c", "end true"}},
        Case{{"a"},
             {"r0", "r1", "r2"},
             {"value a", "resource r0", "resource r1", "resource r2", "end true"}});

    // Declared before players, so the pool is destroyed after the handlers.
    CommandPool pool;
    Players players(1);
    SyncedVariables& server = players.ServerSync();
    // Values are added while nobody has joined, so no broadcast of them can slip into the sequence
    // compared below.
    for (const auto& name : shape.Values)
        CHECK(server.AddNewVariable(IntValue(name, 5)));
    std::vector<std::unique_ptr<TestResource>> served;
    std::vector<std::unique_ptr<TestResource>> received;
    for (const auto& name : shape.Resources) {
        // The served copy holds 9 and a text while the client's copy starts with 0 and an empty
        // text, so equal contents later prove that the data arrived.
        served.push_back(std::make_unique<TestResource>(name, 9, "nine " + name));
        served.back()->StartSync(server);
        received.push_back(std::make_unique<TestResource>(name));
        // The client needs its own resource of the same name beforehand: a received value is
        // created when its name is new, but resource data without a match is dropped.
        received.back()->StartSync(players.ClientSync(0));
    }
    players.Join(0);

    const auto request = players.RequestFullSync(0);
    // Both shapes add up to 4 (3 + 1 and 1 + 3), so they differ in the run pattern and not in the
    // total.
    const size_t total = shape.Values.size() + shape.Resources.size();
    CHECK(players.WaitForAnswer(0, request) == std::to_string(total));
    players.Pump([&] { return players.ClientSync(0).IsSyncDone(); });

    CHECK(players.Client(0).SyncSequence() == shape.Sequence);
    for (const auto& name : shape.Values)
        CHECK(players.ClientSync(0).IsVariableNameUsed(name));
    for (const auto& resource : received)
        CHECK(resource->Get() == std::make_pair(9, "nine " + resource->GetResourceName()));

    // Values the client did not have count for nothing; each resource counts once
    const auto lines = SyncStatusLines(players.Client(0));
    REQUIRE(lines.size() == shape.Resources.size());
    // The first shape ends at "1/4" and the second at "3/4". The count stays below the total, yet
    // the synchronisation is done, because the end message decides that.
    CHECK(lines.back() == "Syncing variables, " + std::to_string(shape.Resources.size()) + "/" +
                              std::to_string(total));
}

// With no values and no resources the announced count is 0 and the end message is the only one
// sent. The client still has to wait for that message.
TEST_CASE("A full synchronisation with nothing to send ends at once", "[networking]") {
    Players players(1);
    players.Join(0);

    CHECK(players.WaitForAnswer(0, players.RequestFullSync(0)) == "0");
    players.Pump([&] { return players.ClientSync(0).IsSyncDone(); });
    CHECK(players.Client(0).SyncSequence() == std::vector<std::string>{"end true"});
}

TEST_CASE("A connection that asks again before the end of its full synchronisation arrived gets "
          "nothing more",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 4);
    const uint16_t port = server.Handler.GetOurPort();
    RawPeer peer;
    LogIn(peer, server.Handler);
    // Clears what is left of the login, so that the counts below hold only answers to the
    // requests.
    peer.Acknowledge(peer.Drain(), port);
    // Waits up to a second for the first datagram, then takes whatever has arrived. The datagrams
    // are returned next to the counts so that the test can choose when to acknowledge them.
    const auto answers = [&] {
        pollfd descriptor{peer.Handle(), POLLIN, 0};
        poll(&descriptor, 1, 1000);
        std::map<NETWORK_RESPONSE_TYPE, size_t> counts;
        auto received = peer.Drain();
        for (const auto& datagram : received) {
            for (const auto& response : datagram.Responses)
                ++counts[response->GetType()];
        }
        return std::make_pair(counts, received);
    };

    // 255 requests in one datagram, again and again, taking nothing
    const std::vector<std::shared_ptr<NetworkRequest>> asks(
        255, std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::GetAllSyncValues));
    peer.SendNext(asks, port);
    DeliverTo(server.Handler);
    // The datagrams are kept but not acknowledged yet. To the server the end has therefore not
    // arrived, and the connection's synchronisation still counts as running.
    auto [counts, received] = answers();
    CHECK(counts[NETWORK_RESPONSE_TYPE::ServerAllow] == 1);
    CHECK(counts[NETWORK_RESPONSE_TYPE::SyncDataEnd] == 1);
    // Another 5 * 255 = 1275 requests, none of which may start a synchronisation.
    for (int round = 0; round < 5; ++round) {
        peer.SendNext(asks, port);
        DeliverTo(server.Handler);
    }
    auto ignored = answers().first;
    // operator[] adds a zero for a type that never came, so an empty map passes these checks too.
    CHECK(ignored[NETWORK_RESPONSE_TYPE::ServerAllow] == 0);
    CHECK(ignored[NETWORK_RESPONSE_TYPE::SyncDataEnd] == 0);

    // Once the end has arrived the connection may ask anew
    peer.Acknowledge(received, port);
    // The server has to read the acknowledgement before the next request, or it would ignore that
    // request like the ones above.
    DeliverTo(server.Handler);
    peer.SendNext(RequestNone(NETWORK_REQUEST_TYPE::GetAllSyncValues), port);
    DeliverTo(server.Handler);
    auto again = answers().first;
    CHECK(again[NETWORK_RESPONSE_TYPE::ServerAllow] == 1);
    CHECK(again[NETWORK_RESPONSE_TYPE::SyncDataEnd] == 1);
}

TEST_CASE("Values reach every joined player, and a client keeps one value per name",
          "[networking]") {
    Players players(2);
    players.Join(0);
    players.Join(1);
    SyncedVariables& server = players.ServerSync();

    // The mark limits later searches to lines logged after it, so earlier output cannot satisfy a
    // check.
    auto mark = TestLog().Mark();
    const auto speed = IntValue("speed", 1);
    CHECK(server.AddNewVariable(speed));
    CHECK(TestLog().HasLineContaining("SyncedVariables: added a new value, speed", mark));
    players.Pump([&] {
        return players.ClientSync(0).IsVariableNameUsed("speed") &&
               players.ClientSync(1).IsVariableNameUsed("speed");
    });
    CHECK(TestLog().HasLineContaining(
        "SyncedVariables: adding a new variable, because value for it was received, speed", mark));

    // An unchanged last packet id shows that nothing went out to this player. A second value named
    // "speed" must be refused without a broadcast.
    const auto sent = players.PlayerConnection(0)->GetLastPacketId();
    CHECK_FALSE(server.AddNewVariable(IntValue("speed", 2)));
    CHECK(players.PlayerConnection(0)->GetLastPacketId() == sent);

    // A client's own value goes nowhere
    const auto toServer = players.Client(0).GetServerConnection();
    const auto clientsent = toServer->GetLastPacketId();
    CHECK(players.ClientSync(0).AddNewVariable(IntValue("local", 1)));
    CHECK(toServer->GetLastPacketId() == clientsent);

    // Changed, then sent once more unchanged
    ChangeValue(server, *speed, 2);
    // The first SyncValData came from adding the value and the second comes from this change. The
    // unchanged notification below makes the third.
    players.Pump([&] { return players.Client(0).Count(NETWORK_RESPONSE_TYPE::SyncValData) == 2; });
    // A fresh mark, so that the "no need to update" line can only stem from the repeated,
    // unchanged value.
    mark = TestLog().Mark();
    speed->NotifyUpdated();
    players.Pump([&] { return players.Client(0).Count(NETWORK_RESPONSE_TYPE::SyncValData) == 3; });
    CHECK(TestLog().HasLineContaining("SyncedVariables: no need to update variable speed", mark));

    // A value that no SyncedVariables holds sends nothing
    mark = TestLog().Mark();
    IntValue("loose", 1)->NotifyUpdated();
    CHECK(TestLog().HasLineContaining("SyncedValue: NotifyUpdated on a value that no "
                                      "SyncedVariables holds: loose",
                                      mark));
}

// Drives the client's counting with plain broadcasts and no request. An item counts when its name
// is already held by the client and has not been counted since PrepareForFullSync. Here "a" gives
// 1/2, its second update nothing, "new" nothing because the client lacked it, "res" gives 2/2, and
// its second change nothing.
TEST_CASE("During a full synchronisation each name counts once", "[networking]") {
    Players players(1);
    players.Join(0);
    SyncedVariables& client = players.ClientSync(0);
    SyncedVariables& server = players.ServerSync();
    // The client holds its own "a" before the server has one, so the server's value arrives as an
    // update to a known name.
    const auto mine = IntValue("a", 0);
    CHECK(client.AddNewVariable(mine));
    TestResource served("res");
    served.StartSync(server);
    TestResource clientresource("res");
    clientresource.StartSync(client);

    // Preparing comes before setting the expected count, the same order as in RequestFullSync and
    // WaitForAnswer.
    client.PrepareForFullSync();
    client.SetExpectedNumberOfVariablesReceived(2);
    const auto theirs = IntValue("a", 1);
    CHECK(server.AddNewVariable(theirs));
    // Waiting on the client's own object also shows that the received value is written into it and
    // does not replace it by another.
    players.Pump([&] { return HeldInt(*mine) == 1; });
    ChangeValue(server, *theirs, 2);
    players.Pump([&] { return HeldInt(*mine) == 2; });
    CHECK(server.AddNewVariable(IntValue("new", 1)));
    players.Pump([&] { return client.IsVariableNameUsed("new"); });
    served.Change(1, "one");
    players.Pump([&] { return clientresource.Get().first == 1; });
    served.Change(2, "two");
    players.Pump([&] { return clientresource.Get().first == 2; });

    CHECK(SyncStatusLines(players.Client(0)) ==
          std::vector<std::string>{"Syncing variables, 1/2", "Syncing variables, 2/2"});
    // Reaching 2/2 does not finish the synchronisation, since no end message was sent.
    CHECK_FALSE(client.IsSyncDone());
}

// Sends the end message by itself, without a synchronisation before it, to show what the client
// makes of each outcome.
TEST_CASE("The host's end of a full synchronisation", "[networking]") {
    Players players(1);
    players.Join(0);
    const bool succeeded = GENERATE(true, false);

    const auto mark = TestLog().Mark();
    players.PlayerConnection(0)->SendPacketToConnection(
        std::make_shared<ResponseSyncDataEnd>(0, succeeded), RECEIVE_GUARANTEE::Critical);
    // A failed end also counts as done, so IsSyncDone alone does not tell success from failure.
    players.Pump([&] { return players.ClientSync(0).IsSyncDone(); });

    if (succeeded) {
        CHECK(TestLog().HasLineContaining(
            "SyncedVariables: variable sync reported as successful by the host", mark));
        // A few more passes give a wrongly triggered disconnect the time to show before the state
        // is checked.
        PumpPasses(players.All(), 3);
        CHECK(players.Client(0).GetConnectionState() == CLIENT_CONNECTION_STATE::JoinedServer);
    } else {
        CHECK(TestLog().HasLineContaining(
            "SyncedVariables: variable sync reported as FAILED by the host", mark));
        // After a reported failure the client gives up its server connection.
        players.Pump([&] { return !players.Client(0).Disconnects.empty(); });
        CHECK(players.Client(0).Disconnects.front().first == "Lost connection to server");
    }
}

TEST_CASE("Resources are matched by name and bad resource data is dropped", "[networking]") {
    Players players(1);
    players.Join(0);
    TestResource served("res", 7, "seven");
    served.StartSync(players.ServerSync());
    TestResource received("res");
    received.StartSync(players.ClientSync(0));
    const auto toClient = players.PlayerConnection(0);

    // The data equals what the server's resource already holds, and it is sent all the same. For
    // the client, which starts with 0 and an empty text, it is the first update.
    served.Change(7, "seven");
    players.Pump([&] { return received.Get() == std::make_pair(7, std::string("seven")); });
    CHECK(received.GetUpdates() == 1);

    struct Bad {
        std::string Bytes;
        std::string Line;
    };
    // Four ways to be dropped: a name nobody holds, a known name whose text is missing, two bytes
    // that are too short for the 32-bit length sf::Packet puts before a string, and an unknown
    // name with a line break. The last must be logged as \x0A, so that a name from the network
    // cannot start a new log line.
    const Bad bad = GENERATE(
        Bad{ResourceBytes("other", 1, "x"),
            "[WARNING] SyncedVariables: synced resource with the name \"other\" was not "
            "found/updated"},
        Bad{Wire(std::string("res"), int32_t{1}), "[EXCEPTION] TestResource: invalid data"},
        Bad{std::string("\0\0", 2),
            "[WARNING] SyncedVariables: dropping synced resource data: resource sync packet "
            "has invalid format"},
        Bad{ResourceBytes("re\ns", 1, "x"),
            "[WARNING] SyncedVariables: synced resource with the name \"re\\x0As\" was not "
            "found/updated"});

    const auto mark = TestLog().Mark();
    const auto record = toClient->SendPacketToConnection(
        std::make_shared<ResponseSyncResourceData>(0, bad.Bytes), RECEIVE_GUARANTEE::Critical);
    // Any final status will do, as the check is about what the client did with the data. The two
    // passes after it leave room for the handling to finish.
    players.Pump([&] { return record->Status != SentNetworkThing::STATUS_WAITING; });
    PumpPasses(players.All(), 2);
    CHECK(TestLog().HasLineContaining(bad.Line, mark));
    // TestResource reads into locals and assigns only after both reads succeeded, so data cut
    // short leaves number, text and update count as they were.
    CHECK(received.Get() == std::make_pair(7, std::string("seven")));
    CHECK(received.GetUpdates() == 1);

    // A player sends its host no data: only a server sends it
    CHECK_FALSE(players.Client(0).GetServerConnection()->SendPacketToConnection(
        std::make_shared<ResponseSyncResourceData>(0, ResourceBytes("res", 1, "x")),
        RECEIVE_GUARANTEE::Critical));
    CHECK(TestLog().HasLineContaining(
        "[ERROR] Connection: not sending ResponseSyncResourceData, which only a server sends",
        mark));
    // and the host's values take none when it is handed over all the same
    CHECK(players.ServerSync().HandleResponseOnlySync(
        std::make_shared<ResponseSyncResourceData>(0, ResourceBytes("res", 1, "x")), *toClient));
    CHECK(TestLog().HasLineContaining("SyncedVariables: HandleResponseOnlySync: we are a host and "
                                      "got update data, ignoring",
                                      mark));
    CHECK(served.Get() == std::make_pair(7, std::string("seven")));
}

// The change still takes effect locally and OnValueUpdated runs once. Comparing all lines since
// the mark shows that the warning is the only thing logged.
TEST_CASE("A resource that is not attached sends nothing", "[networking]") {
    TestResource lonely("lonely");
    const auto mark = TestLog().Mark();
    lonely.Change(1, "one");
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[WARNING] Updating SyncedResource that isn't attached to SyncedVariables"});
    CHECK(lonely.GetUpdates() == 1);
}

// The client stays joined to one server while a second one, connected and authenticated, sends it
// each kind of data. All of it must arrive and none may be applied.
TEST_CASE("A joined client takes synchronised and cached data only from its server",
          "[networking]") {
    Players players(1);
    players.Join(0);
    ServerNode other(players.Clock, nullptr, 2);
    TestResource received("res", 1, "one");
    received.StartSync(players.ClientSync(0));

    const auto toOther = players.ClientHandler(0).OpenConnectionTo(other.Address());
    REQUIRE(toOther);
    // PumpUntil is called directly because Players::All does not include the second server's
    // handler.
    PumpUntil({&players.ClientHandler(0), &players.Server.Handler, &other.Handler},
              [&] { return toOther->IsAuthenticated(); });
    // The second server's connection towards the client, over which the messages below are sent.
    const auto stranger = other.Handler.OpenConnectionTo(
        "127.0.0.1:" + std::to_string(players.ClientHandler(0).GetOurPort()));
    REQUIRE(stranger);

    // The failed end is the telling one: from the client's own server it would cost the
    // connection, as the test of the host's end shows.
    const std::vector<std::shared_ptr<NetworkResponse>> messages{
        std::make_shared<ResponseSyncValData>(
            0, NamedVariableList("x", VariableBlock(new DataBlock<int>(1)))),
        std::make_shared<ResponseSyncResourceData>(0, ResourceBytes("res", 2, "two")),
        std::make_shared<ResponseCacheUpdated>(
            0, NamedVariableList("x", VariableBlock(new DataBlock<int>(1)))),
        std::make_shared<ResponseSyncDataEnd>(0, false)};
    for (const auto& message : messages)
        stranger->SendPacketToConnection(message, RECEIVE_GUARANTEE::Critical);
    // SyncClient records a message before handling it, so Received shows arrival even for data
    // that is then refused.
    PumpUntil({&players.ClientHandler(0), &players.Server.Handler, &other.Handler},
              [&] { return players.Client(0).Received.size() >= messages.size(); });
    PumpPasses({&players.ClientHandler(0), &players.Server.Handler, &other.Handler}, 2);

    CHECK_FALSE(players.ClientSync(0).IsVariableNameUsed("x"));
    CHECK_FALSE(players.ClientCache(0).GetVariable("x"));
    CHECK_FALSE(players.ClientSync(0).IsSyncDone());
    CHECK(received.Get() == std::make_pair(1, std::string("one")));
    CHECK(players.Client(0).GetServerConnection()->IsOpen());
    CHECK(players.Client(0).GetConnectionState() == CLIENT_CONNECTION_STATE::JoinedServer);
}

// The message is handed straight to the values, so no traffic is needed. HandleResponseOnlySync
// returns true although the data is dropped.
TEST_CASE("A master server drops synchronised data", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    RoleNode<NetworkMasterServerInterface> master(clock, nullptr);
    Connection peer(sf::IpAddress::LocalHost, 9);
    SyncedVariables& variables = *master.Handler.GetSyncedVariables();

    const auto mark = TestLog().Mark();
    CHECK(variables.HandleResponseOnlySync(
        std::make_shared<ResponseSyncValData>(
            0, NamedVariableList("x", VariableBlock(new DataBlock<int>(1)))),
        peer));
    CHECK_FALSE(variables.IsVariableNameUsed("x"));
    CHECK(TestLog().HasLineContaining("dropping ResponseSyncValData", mark));
}

TEST_CASE("A full synchronisation under seeded loss ends in success", "[networking][threading]") {
    // Each seed runs the whole test once, and CAPTURE names the seed when a check fails.
    const uint32_t seed = GENERATE(3u, 11u);
    CAPTURE(seed);
    FaultSettings faults;
    faults.Seed = seed;
    faults.DropRate = 0.1;
    auto socket = std::make_unique<FaultySocket>(faults);
    // Ownership of the socket moves to the client's node, so this pointer is valid only while
    // players lives.
    const FaultySocket* faulty = socket.get();

    CommandPool pool;
    Players players(1, std::move(socket));
    SyncedVariables& server = players.ServerSync();
    for (int i = 0; i < 8; ++i)
        CHECK(server.AddNewVariable(IntValue("value" + std::to_string(i), i)));
    std::vector<std::unique_ptr<TestResource>> resources;
    // Fills the list in pairs: the server's resource at an even index and the client's resource of
    // the same name right after it. The comparison at the end steps by 2 for that reason.
    for (int i = 0; i < 3; ++i) {
        const std::string name = "resource" + std::to_string(i);
        resources.push_back(std::make_unique<TestResource>(name, i, name));
        resources.back()->StartSync(server);
        resources.push_back(std::make_unique<TestResource>(name));
        resources.back()->StartSync(players.ClientSync(0));
    }
    players.Join(0);

    // 8 values and 3 resources make 11.
    CHECK(players.WaitForAnswer(0, players.RequestFullSync(0)) == "11");
    // At 100 ms a pass, 2000 passes allow 200 seconds of clock time for resending, against 40 with
    // the default of 400.
    players.Pump([&] { return players.ClientSync(0).IsSyncDone(); }, 2000);

    CHECK(players.Client(0).SyncSequence().back() == "end true");
    for (int i = 0; i < 8; ++i)
        CHECK(players.ClientSync(0).IsVariableNameUsed("value" + std::to_string(i)));
    for (size_t i = 0; i < resources.size(); i += 2)
        CHECK(resources[i + 1]->Get() == resources[i]->Get());
    // Without at least one dropped datagram the run would prove nothing about loss.
    CHECK(faulty->Dropped > 0);
}

TEST_CASE("A handler released during a full synchronisation stops it", "[networking][threading]") {
    CommandPool pool;
    // Held by pointer so that the test can destroy the players before the pool and then wait for
    // the pool.
    auto players = std::make_unique<Players>(1);
    for (int i = 0; i < 40; ++i)
        CHECK(players->ServerSync().AddNewVariable(IntValue("value" + std::to_string(i), i)));
    TestResource served("res", 1, "one");
    served.StartSync(players->ServerSync());
    players->Join(0);

    CHECK(players->WaitForAnswer(0, players->RequestFullSync(0)) == "41");
    // Stops as soon as the first value arrives, so the release falls into the middle of the
    // synchronisation.
    players->Pump([&] { return players->Client(0).Count(NETWORK_RESPONSE_TYPE::SyncValData) > 0; });
    players->Server.Handler.Release();
    // Only the client is updated from here on, as the server's handler has been released.
    PumpPasses({&players->ClientHandler(0)}, 3);
    const auto sequence = players->Client(0).SyncSequence();
    // A complete run would give 42 entries: 40 values, 1 resource and the end.
    CHECK(sequence.size() < 41);
    CHECK(std::find(sequence.begin(), sequence.end(), "end true") == sequence.end());

    // Nothing of the synchronisation outlives the handler
    players.reset();
    // Any task still queued must be able to finish after its handler is gone. The served resource
    // is still alive here too, although the values it was attached to have been destroyed.
    pool.WaitForAll();
}

TEST_CASE("Resources that come and go during a full synchronisation", "[networking][threading]") {
    CommandPool pool;
    Players players(1);
    SyncedVariables& server = players.ServerSync();
    for (int i = 0; i < 10; ++i)
        CHECK(server.AddNewVariable(IntValue("value" + std::to_string(i), i)));
    std::vector<std::unique_ptr<TestResource>> stable;
    for (int i = 0; i < 3; ++i) {
        stable.push_back(std::make_unique<TestResource>("stable" + std::to_string(i), i));
        stable.back()->StartSync(server);
    }
    players.Join(0);

    // The destructor stops and joins the thread on every way out. A failed REQUIRE throws, and
    // destroying a std::thread that is still joinable would end the program. Being declared after
    // players, it is destroyed first, while the server the thread uses still exists.
    struct Churn {
        ~Churn() {
            Stop = true;
            Thread.join();
        }
        std::atomic<bool> Stop{false};
        std::thread Thread;
    } churn;
    // Started only once churn is complete, because the thread reads churn.Stop.
    churn.Thread = std::thread([&] {
        for (int i = 0; !churn.Stop; ++i) {
            // Each resource lives for one turn of the loop and detaches in its destructor, so the
            // server's set of resources changes while the synchronisation walks through it. The
            // names repeat after four turns.
            TestResource passing("passing" + std::to_string(i % 4), i);
            passing.StartSync(server);
            std::this_thread::yield();
        }
    });

    const auto request = players.RequestFullSync(0);
    // The returned count is not compared with a fixed number: it is 13 for the 10 values and 3
    // stable resources, or 14 if a passing one is attached at that moment.
    players.WaitForAnswer(0, request);
    // One synchronisation per connection at a time
    const auto mark = TestLog().Mark();
    players.Client(0).GetServerConnection()->SendPacketToConnection(
        std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::GetAllSyncValues),
        RECEIVE_GUARANTEE::Critical);
    players.Pump([&] { return players.ClientSync(0).IsSyncDone(); });

    CHECK(TestLog().HasLineContaining("runs already, ignoring the new request", mark));
    // Gives a second synchronisation, had one been started, the time to deliver another end before
    // the ends are counted.
    PumpPasses(players.All(), 3);
    const auto sequence = players.Client(0).SyncSequence();
    CHECK(std::count(sequence.begin(), sequence.end(), "end true") == 1);
    for (int i = 0; i < 10; ++i)
        CHECK(players.ClientSync(0).IsVariableNameUsed("value" + std::to_string(i)));
}

TEST_CASE("A hostile peer's mutated synchronisation and cache messages", "[networking]") {
    Players players(1);
    players.Join(0);
    TestResource received("res", 1, "one");
    received.StartSync(players.ClientSync(0));
    // Only a server sends these, so they go to the player; a server refuses them from its
    // players before they reach its values
    const auto toClient = players.PlayerConnection(0);

    // Writes only the part specific to the message. RawResponse later puts the mutated bytes back
    // under the same response type.
    const auto body = [](const NetworkResponse& message) {
        sf::Packet packet;
        message._SerializeCustom(packet);
        return PacketBytes(packet);
    };
    const std::vector<std::pair<NETWORK_RESPONSE_TYPE, std::string>> samples{
        {NETWORK_RESPONSE_TYPE::SyncValData, body(ResponseSyncValData(0, SampleList()))},
        {NETWORK_RESPONSE_TYPE::CacheUpdated, body(ResponseCacheUpdated(0, SampleList()))},
        {NETWORK_RESPONSE_TYPE::SyncResourceData,
         body(ResponseSyncResourceData(0, ResourceBytes("res", 5, "five")))},
        {NETWORK_RESPONSE_TYPE::CacheRemoved, body(ResponseCacheRemoved(0, "speed"))}};

    // A fixed seed gives the same sequence of random numbers on each run, so a failure can be
    // repeated.
    std::mt19937 random(32);
    const auto mark = TestLog().Mark();
    std::vector<std::shared_ptr<SentResponse>> sent;
    // A message that cannot be read is never acknowledged, so a critical one would be sent
    // again until the connection's time-out; these go twice at the most
    for (int round = 0; round < 30; ++round) {
        for (const auto& [type, bytes] : samples) {
            sent.push_back(toClient->SendPacketToConnection(
                std::make_shared<RawResponse>(type, Mutate(bytes, random, "\x01\xFF", 256)),
                RECEIVE_GUARANTEE::SingleResend));
        }
        // Well-formed messages around resource data the resource must read
        sent.push_back(toClient->SendPacketToConnection(
            std::make_shared<ResponseSyncResourceData>(
                0, Mutate(ResourceBytes("res", 5, "five"), random, "\x01\xFF", 128)),
            RECEIVE_GUARANTEE::SingleResend));
    }
    // A failed status is as good as an acknowledged one here, since unreadable messages are never
    // acknowledged. A null record means that sending was refused, and then the condition never
    // holds.
    players.Pump([&] {
        return std::all_of(sent.begin(), sent.end(), [](const auto& record) {
            return record && record->Status != SentNetworkThing::STATUS_WAITING;
        });
    });

    // Both stay joined, and a value still gets through
    CHECK(players.Client(0).GetConnectionState() == CLIENT_CONNECTION_STATE::JoinedServer);
    CHECK(players.ServerSync().AddNewVariable(IntValue("after", 1)));
    players.Pump([&] { return players.ClientSync(0).IsVariableNameUsed("after"); });
    // Bytes from the peer may reach the log only in escaped form, so no control character other
    // than a tab may appear.
    for (const auto& line : TestLog().LinesSince(mark)) {
        // The cast matters where char is signed: 0xFF would be -1 there and fail the comparison
        // with 0x20. The extra parentheses are needed because Catch cannot take apart an
        // expression with ||.
        for (const char character : line)
            CHECK((static_cast<unsigned char>(character) >= 0x20 || character == '\t'));
    }
}
