// The master-server role and the master-server list: its fetch from a list server, the stored
// list file and the identification of every listed master server
#include "Networking/MasterServerList.h"
#include "Networking/NetworkMasterServerInterface.h"

#include "Common/DataStoring/NamedVars.h"
#include "Configuration/AppDefine.h"
#include "Configuration/GameConfiguration.h"
#include "Networking/MasterServerListStub.h"
#include "Networking/NetworkTestKit.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Support/ChildProcess.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <csignal>
#include <future>
#include <thread>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Upper bound for the waits on a query and on Release, so a query that never ends fails its test.
// PumpUntil is not given this value.
constexpr auto QueryDeadline = std::chrono::seconds(10);

using MasterNode = RoleNode<NetworkMasterServerInterface>;

//! A client that queries and a master server that answers, on loopback
struct MasterServerSetup {
    // The pointers refer into this setup, so the list must not outlive it. Tests pass both
    // handlers to PumpUntil because an exchange moves on only when client and master server are
    // both updated.
    std::vector<NetworkHandler*> Both() { return {&Client.Handler, &Master.Handler}; }

    std::string MasterAddress() const { return Master.Address(); }

    // Must stay above the two nodes: members are initialised in the order of their declaration,
    // and both nodes take this clock. They share it, so time is the same on both ends.
    std::shared_ptr<NetworkTestClock> Clock = std::make_shared<NetworkTestClock>();
    MasterNode Master{Clock, nullptr};
    TestNode Client{NETWORKED_TYPE::Client, Clock};
};

// Stores the strings unchecked, which lets a test plant an entry that is no address, such as
// "stored entry:1". The list name must match the one ReadStoredList looks up.
void WriteStoredList(const std::string& path, const std::vector<std::string>& addresses) {
    std::vector<VariableBlock*> values;
    for (const auto& address : addresses)
        values.push_back(new VariableBlock(new DataBlock<std::string>(address)));
    NamedVars variables;
    variables.Add(std::make_shared<NamedVariableList>("MasterServers", values));
    ObjectFile file(variables);
    REQUIRE(ObjectFileProcessor::WriteObjectFile(file, path, &TestLog()));
}

//! The addresses of the stored list; fails the test when the file holds no list
std::vector<std::string> ReadStoredList(const std::string& path) {
    const auto file =
        ObjectFileProcessor::ProcessObjectFile(path, &TestLog(), OBJECTFILE_READ_DATA_ONLY);
    REQUIRE(file);
    // The list is a plain pointer obtained through the file, so the addresses are copied out as
    // strings before the file goes out of scope.
    const NamedVariableList* list = file->GetVariables()->GetValueDirectRaw("MasterServers");
    REQUIRE(list);
    std::vector<std::string> addresses;
    for (const VariableBlock* value : list->GetValues())
        addresses.push_back(value->ConvertToString());
    return addresses;
}

// An empty file name means there is no stored list. The query then has nothing to try until the
// fetch is through.
MasterServerInformation ListInfo(const ListServerStub& stub, const std::string& file) {
    MasterServerInformation info;
    info.MasterListHost = stub.Host();
    info.MasterListPage = "/masters.txt";
    info.MasterListFile = file;
    return info;
}

// A wait of zero only polls. Blocking here would stop the pumping that brings the answer about.
// The future must not have been read with get() yet, because that leaves it without a state to
// wait on.
bool IsReady(const std::future<std::string>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

//! The index of the first line since the mark that contains the text, -1 when none does
int LineIndex(const std::string& text, size_t mark) {
    // Indexes count from the mark, so two results can be compared only when both calls used the
    // same mark.
    const auto lines = TestLog().LinesSince(mark);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

//! Game configuration for one test, made the current one: ports the system picks, and
//! optionally master-server hosts rewritten to 127.0.0.1
struct TestConfiguration {
    explicit TestConfiguration(bool forcelocalhost) {
        REQUIRE(Configuration.Init({}));
        // The guard is handed to AccessVariables and held to the end of the constructor, so all
        // overrides happen under one lock. They come after Init, which has to set up the variables
        // first.
        Lock guard = Configuration.GuardLock();
        NamedVars* values = Configuration.AccessVariables(guard);
        for (const char* port : {"DefaultServerPort", "MasterServerPort"})
            values->AddVar(port, new VariableBlock(new DataBlock<int>(0)));
        if (forcelocalhost)
            values->AddVar("MasterServerForceLocalhost",
                           new VariableBlock(new DataBlock<bool>(true)));
    }
    GameConfiguration Configuration;
};

// Declare it before the handlers of a test. Locals are destroyed in reverse order, so the
// configuration then outlives the handlers that work under it.
struct ForcedLocalhost : TestConfiguration {
    ForcedLocalhost() : TestConfiguration(true) {}
};

} // namespace

TEST_CASE("A master server answers echoes and logs what it cannot handle", "[networking][master]") {
    MasterServerSetup setup;
    const auto connection = setup.Client.Handler.OpenConnectionTo(setup.MasterAddress());
    REQUIRE(connection);
    // The packets below are meant for an open connection, so the handshake has to be complete
    // before the first one is sent.
    PumpUntil(setup.Both(), [&] { return connection->IsAuthenticated(); });

    // Taken after the handshake, so that the counts below cover only the four packets sent from
    // here on.
    const auto mark = TestLog().Mark();
    // The returned object is kept because its Status tells when the echo was answered. The packets
    // after it are judged by the log alone.
    const auto echo = connection->SendPacketToConnection(
        std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Echo), RECEIVE_GUARANTEE::Critical);
    connection->SendPacketToConnection(std::make_shared<RequestJoinServer>(3),
                                       RECEIVE_GUARANTEE::Critical);
    // The keep-alive goes before the heartbeat, so it was handled once the heartbeat's error is
    // there
    connection->SendPacketToConnection(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::Keepalive, 0),
        RECEIVE_GUARANTEE::Critical);
    connection->SendPacketToConnection(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat, 0),
        RECEIVE_GUARANTEE::Critical);

    // All three results are awaited together. Checking the log after only one of them could miss
    // an error line that is still on its way.
    PumpUntil(setup.Both(), [&] {
        return echo->Status == SentNetworkThing::STATUS_SUCCEEDED &&
               TestLog().HasLineContaining("failed to handle request of type", mark) &&
               TestLog().HasLineContaining("failed to handle response of type", mark);
    });

    // The expected log lines below spell these types as numbers. If the enumerations are
    // renumbered, the test stops here with a clear reason instead of reporting a missing line.
    REQUIRE(static_cast<int>(NETWORK_REQUEST_TYPE::JoinServer) == 9);
    REQUIRE(static_cast<int>(NETWORK_RESPONSE_TYPE::ServerHeartbeat) == 26);
    CHECK(TestLog().HasLineContaining(
        "[ERROR] NetworkMasterServerInterface: failed to handle request of type: 9", mark));
    CHECK(TestLog().HasLineContaining(
        "[ERROR] NetworkMasterServerInterface: failed to handle response of type: 26", mark));
    // Two is one line for the join request and one for the heartbeat. A third would mean that the
    // echo or the keep-alive was refused as well.
    CHECK(TestLog().CountLinesContaining("NetworkMasterServerInterface: failed to handle", mark) ==
          2);
    // A master ticks no interface and keeps no connections of its own
    CHECK(setup.Master.Handler.GetConnectionCount() == 1);
}

TEST_CASE("GetClientConnections on a master server ends the program", "[networking][master]") {
    // The call ends in an abort, which would take the whole test run with it. In a child process
    // the signal and the output can be examined afterwards.
    const auto child = RunInChildProcess([] {
        NetworkMasterServerInterface master;
        master.GetClientConnections();
    });
    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    CHECK(child.Output.find("GetClientConnections called on a master server, at: ") !=
          std::string::npos);
    // The path is given without an extension, so the check holds whether the message names the
    // header or the source file.
    CHECK(child.Output.find("Networking/NetworkMasterServerInterface") != std::string::npos);
}

TEST_CASE("Master-server addresses are a host, one colon and a port from 1 to 65535",
          "[networking][master]") {
    // The valid rows cover both ends of the port range and leading zeros: "00080" is port 80.
    // Among the invalid ones, "+80" shows that a sign is refused although common number parsers
    // take it, and "[::1]:80" fails the rule of one colon.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.1:8080", true},
        {"master-1.example.org:1", true},
        {"localhost:65535", true},
        {"host:00080", true},
        {"", false},
        {":80", false},
        {"host", false},
        {"host:", false},
        {"a:b:c", false},
        {"host:0", false},
        {"host:70000", false},
        {"host:123456", false},
        {"host:+80", false},
        {"ho st:80", false},
        {"\"host\":80", false},
        {"host:80\r", false},
        {"ho\x01st:80", false},
        {"h\xC3\xA9:80", false},
        {"[::1]:80", false},
    };
    for (const auto& [address, valid] : cases) {
        // Some rows hold control bytes or bytes outside ASCII, so the address goes through
        // PeerTextForLog before it becomes part of the test's output.
        INFO(PeerTextForLog(address));
        CHECK(IsValidMasterServerAddress(address) == valid);
    }
}

TEST_CASE("A fetched list keeps its valid lines in order and names the first dropped one in one "
          "line",
          "[networking][master]") {
    const auto mark = TestLog().Mark();
    const std::string body = "10.0.0.1:1\r\n"
                             "\n"
                             "bad line:2\n"
                             "\r\n"
                             "10.0.0.2:2\n"
                             "\"quoted\n10.0.0.9:9\"\n"
                             "10.0.0.3:3";
    CHECK(ReadMasterServerListText(body) ==
          std::vector<std::string>{"10.0.0.1:1", "10.0.0.2:2", "10.0.0.3:3"});
    // A line feed inside quotes does not split, so the quoted text is one dropped line
    CHECK(TestLog().HasLineContaining("master server list line 3 is not a host:port address, "
                                      "dropped: bad line:2 (2 entries dropped in all)",
                                      mark));
    // The quoted text is dropped too but gets no line of its own; it shows only in the total of
    // the first message.
    CHECK(TestLog().CountLinesContaining("is not a host:port address", mark) == 1);

    CHECK(ReadMasterServerListText("\n\n\n").empty());
    CHECK(ReadMasterServerListText("").empty());
}

TEST_CASE("A list is read up to its bounds, and what it drops or leaves is told in a line or two",
          "[networking][master]") {
    struct Case {
        std::string Body;
        std::vector<std::string> Kept;
        std::vector<std::string> Lines;
    };
    std::string addresses;
    std::vector<std::string> firstaddresses;
    // The list must be longer than MAX_MASTER_SERVERS, otherwise the bound on addresses is not
    // reached and the first case has no line to expect.
    for (int i = 1; i <= 200; ++i) {
        const std::string address = "10.0.0." + std::to_string(i) + ":1";
        addresses += address + "\n";
        if (firstaddresses.size() < MAX_MASTER_SERVERS)
            firstaddresses.push_back(address);
    }
    std::string noaddresses;
    // None of these lines is an address, so only the bound on entries can end the reading. Their
    // number must stay above MAX_MASTER_SERVER_LIST_ENTRIES.
    for (int i = 1; i <= 2000; ++i)
        noaddresses += "no address " + std::to_string(i) + "\n";
    // Whichever bound is met first ends the reading. The first case stops at the addresses and the
    // second at the entries, but the message names both limits each time.
    const std::string limits = std::to_string(MAX_MASTER_SERVERS) + " addresses or " +
                               std::to_string(MAX_MASTER_SERVER_LIST_ENTRIES) + " entries";

    const std::vector<Case> cases = {
        {addresses,
         firstaddresses,
         {"master server list holds more than " + limits + ", not used from line " +
          std::to_string(MAX_MASTER_SERVERS + 1) + " on"}},
        {noaddresses,
         {},
         {"master server list line 1 is not a host:port address, dropped: no address 1 (" +
              std::to_string(MAX_MASTER_SERVER_LIST_ENTRIES) + " entries dropped in all)",
          "master server list holds more than " + limits + ", not used from line " +
              std::to_string(MAX_MASTER_SERVER_LIST_ENTRIES + 1) + " on"}},
    };
    for (const auto& check : cases) {
        const auto mark = TestLog().Mark();
        CHECK(ReadMasterServerListText(check.Body) == check.Kept);
        // The exact number matters as much as the text: a list of thousands of bad lines must not
        // write thousands of lines to the log.
        CHECK(TestLog().LinesSince(mark).size() == check.Lines.size());
        for (const auto& line : check.Lines)
            CHECK(TestLog().HasLineContaining(line, mark));
    }

    // The stored list is bounded alike
    const std::vector<std::string> stored(20, "10.0.0.1:1");
    const auto mark = TestLog().Mark();
    CHECK(KeepValidMasterServerAddresses(stored, "List.txt").size() == MAX_MASTER_SERVERS);
    CHECK(TestLog().HasLineContaining(
        "not used from entry " + std::to_string(MAX_MASTER_SERVERS + 1) + " of List.txt on", mark));
}

TEST_CASE("A stored list is tried before the fetch ends, and the fetched list is saved",
          "[networking][master]") {
    TempFolder folder("MasterList");
    const std::string file = folder.File("MasterServers.txt");
    // Declared before the stub, so the stub is destroyed first. Its destructor releases the held
    // answer, and the client handler is then not left with a fetch that hangs on it.
    MasterServerSetup setup;
    WriteStoredList(file, {setup.MasterAddress()});

    const std::vector<std::string> fetched = {"127.0.0.2:1", "127.0.0.3:2", "127.0.0.4:3"};
    // None of the fetched addresses equals the stored one. The answer therefore shows which list
    // was tried, and the file shows which list was saved.
    ListServerStub stub({{200, "127.0.0.2:1\n127.0.0.3:2\n\n127.0.0.4:3\n", true}});

    const auto promise = setup.Client.Handler.QueryMasterServer(ListInfo(stub, file));
    auto answer = promise->get_future();

    // The list server holds its answer until the stored master server has answered
    PumpUntil(setup.Both(), [&] { return IsReady(answer); });
    CHECK(answer.get() == "ConnectedToMasterServer = " + setup.MasterAddress() + ";");
    // GetRequests()[0] below needs a recorded request, and the stored master server may have
    // answered before the list server received one.
    REQUIRE(stub.WaitForRequests(1));
    CHECK(stub.GetAnswered() == 0);
    // rfind with position 0 compares only the start of the request, which leaves the minor HTTP
    // version open.
    CHECK(stub.GetRequests()[0].rfind("GET /masters.txt HTTP/1.", 0) == 0);

    // The fetch gives up after about two seconds, so everything between the start of the query and
    // this call has to fit into that time.
    stub.Release();
    // The file is read only after the query has ended. Reading it earlier would race with the
    // saving of the fetched list.
    REQUIRE(setup.Client.Handler.WaitForMasterServerQuery(QueryDeadline));
    CHECK(ReadStoredList(file) == fetched);
    CHECK(ReadWholeFile(file).find("MasterServers") == 0);
}

TEST_CASE("Without a list file the query waits for the fetch, and forcing localhost rewrites hosts",
          "[networking][master]") {
    ForcedLocalhost configuration;
    MasterServerSetup setup;
    // The system picked the master server's port, so it is known only now that the handler exists.
    // Rewriting replaces the host and keeps this port.
    const std::string port = std::to_string(setup.Master.Handler.GetOurPort());
    ListServerStub stub({{200, "master.example.org:" + port + "\n"}});

    const auto mark = TestLog().Mark();
    auto answer = setup.Client.Handler.QueryMasterServer(ListInfo(stub, ""))->get_future();
    PumpUntil(setup.Both(), [&] { return IsReady(answer); });
    CHECK(answer.get() == "ConnectedToMasterServer = localhost:" + port + ";");
    REQUIRE(setup.Client.Handler.WaitForMasterServerQuery(QueryDeadline));

    // The three positions prove the order of events: the query first notes that it has to wait,
    // then the list arrives, and only then is a master server contacted.
    const int waiting = LineIndex(
        "NetworkHandler: no stored list of master servers, waiting for the update to finish", mark);
    const int fetched =
        LineIndex("NetworkHandler: Successfully fetched a master server list:", mark);
    const int completed =
        LineIndex("Master server check with \"localhost:" + port + "\" completed", mark);
    // Needed besides the comparisons: a missing line gives -1, and any line found would count as
    // later than that.
    CHECK(waiting >= 0);
    CHECK(fetched > waiting);
    CHECK(completed > fetched);
    // The list is logged with the host as it was fetched. The rewritten host appears only where
    // the contact is made.
    CHECK(TestLog().HasLineContaining("\t> master.example.org:" + port, mark));
}

TEST_CASE("A failed or empty fetch keeps the valid entries of the stored list",
          "[networking][master]") {
    struct Case {
        ListAnswer Answer;
        std::string Message;
    };
    // The 404 row carries a valid address in its body to show that the status decides and the body
    // is ignored. A list with only invalid lines is treated like an empty one.
    const std::vector<Case> cases = {
        {{200, "\n\n\n"},
         "[WARNING] NetworkHandler: retrieved an empty list of master servers, not updated"},
        {{404, "127.0.0.2:1\n"},
         "[ERROR] NetworkHandler: failed to update the master server list, using the old list"},
        {{200, "not an address\n"},
         "[WARNING] NetworkHandler: retrieved an empty list of master servers, not updated"},
    };
    for (const auto& check : cases) {
        INFO(check.Message);
        TempFolder folder("MasterList");
        const std::string file = folder.File("MasterServers.txt");
        MasterServerSetup setup;
        // The invalid entry stands first, so the message has to name entry 1, and the valid one
        // after it must still be tried.
        WriteStoredList(file, {"stored entry:1", setup.MasterAddress()});
        ListServerStub stub({check.Answer});

        const auto mark = TestLog().Mark();
        auto answer = setup.Client.Handler.QueryMasterServer(ListInfo(stub, file))->get_future();
        PumpUntil(setup.Both(), [&] { return IsReady(answer); });
        REQUIRE(setup.Client.Handler.WaitForMasterServerQuery(QueryDeadline));
        CHECK(TestLog().HasLineContaining(check.Message, mark));
        // A stored entry that is no address is dropped when the file is read
        CHECK(TestLog().HasLineContaining(
            "master server list entry 1 of " + file + " is not a host:port address", mark));
        // ReadStoredList does not filter, so the bad entry is really gone from the file: the
        // cleaned list is written back even though the fetch brought nothing.
        CHECK(ReadStoredList(file) == std::vector<std::string>{setup.MasterAddress()});
    }
}

TEST_CASE("Lines that are no host:port address reach neither a connection nor the list file",
          "[networking][master]") {
    TempFolder folder("MasterList");
    // No stored list yet: the query waits for the fetch and then tries what it kept
    const std::string file = folder.File("MasterServers.txt");
    MasterServerSetup setup;

    // The first seven lines are each invalid for another reason, which gives the 7 in the message
    // below. The seventh carries a terminal sequence that clears the screen and must not get into
    // the log. The last two lines are valid, the first of them with a carriage return.
    const std::string body = "with space:1\n"
                             "\"quoted\":1\n"
                             "a:b:c\n"
                             "127.0.0.1:0\n"
                             "127.0.0.1:70000\n"
                             "127.0.0.1:5\x01\n"
                             "127.0.0.1:6\x1b[2J\n"
                             "127.0.0.6:6\r\n" +
                             setup.MasterAddress() + "\n";
    ListServerStub stub({{200, body}});

    const auto mark = TestLog().Mark();
    auto answer = setup.Client.Handler.QueryMasterServer(ListInfo(stub, file))->get_future();
    PumpUntil(setup.Both(), [&] { return IsReady(answer); });
    REQUIRE(setup.Client.Handler.WaitForMasterServerQuery(QueryDeadline));
    // The contacts posted last run at the next update
    PumpPasses(setup.Both(), 2);

    CHECK(ReadStoredList(file) == std::vector<std::string>{"127.0.0.6:6", setup.MasterAddress()});
    CHECK(TestLog().HasLineContaining("list line 1 is not a host:port address, dropped: with "
                                      "space:1 (7 entries dropped in all)",
                                      mark));
    CHECK(TestLog().CountLinesContaining("is not a host:port address", mark) == 1);

    // The log serves as the record of contacts, since a connection that was opened and closed
    // again would not show in a count. The order matters too: servers are contacted in the order
    // of the list.
    std::vector<std::string> opened;
    for (const auto& line : TestLog().LinesSince(mark)) {
        const std::string prefix = "[INFO] Connection: opening connection to ";
        // The master server's own connection back to the client is not the client's
        if (line.rfind(prefix, 0) == 0 && line.substr(prefix.size()) != setup.Client.Address())
            opened.push_back(line.substr(prefix.size()));
    }
    CHECK(opened == std::vector<std::string>{"127.0.0.6:6", setup.MasterAddress()});
}

TEST_CASE("Release during the fetch waits for it and uses nothing it fetched",
          "[networking][master][threading]") {
    TempFolder folder("MasterList");
    const std::string file = folder.File("MasterServers.txt");
    MasterServerSetup setup;
    WriteStoredList(file, {setup.MasterAddress()});
    ListServerStub stub({{200, "127.0.0.7:7\n", true}});

    const auto mark = TestLog().Mark();
    auto answer = setup.Client.Handler.QueryMasterServer(ListInfo(stub, file))->get_future();
    PumpUntil(setup.Both(), [&] { return IsReady(answer); });
    // Makes sure the fetch is under way before Release is called. Without it, Release could stop
    // the query before there was anything to wait for.
    REQUIRE(stub.WaitForRequests(1));

    // Runs on its own thread because Release is expected to block until the stub answers. The
    // destructor of a future from std::async waits as well, so the thread cannot outlive the setup
    // it refers to, even when a check below throws.
    auto released = std::async(std::launch::async, [&] { setup.Client.Handler.Release(); });
    // Release empties the connections in the same step in which it stops the query
    const auto deadline = std::chrono::steady_clock::now() + QueryDeadline;
    // An empty connection list is the visible sign that Release has got as far as stopping the
    // query. Only from then on does the check for blocking mean anything.
    while (setup.Client.Handler.GetConnectionCount() != 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    REQUIRE(setup.Client.Handler.GetConnectionCount() == 0);
    // A time-out after a wait of zero means that Release is still running, held up by the fetch
    // alone.
    CHECK(released.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);

    stub.Release();
    REQUIRE(released.wait_for(QueryDeadline) == std::future_status::ready);
    // The stub counts an answer only after sending it, so Release may return a moment before the
    // count changes.
    CHECK(stub.WaitForAnswers(1));
    CHECK(stub.GetAnswered() == 1);
    CHECK_FALSE(TestLog().HasLineContaining("Successfully fetched", mark));
    CHECK_FALSE(TestLog().HasLineContaining("127.0.0.7", mark));
    CHECK(ReadStoredList(file) == std::vector<std::string>{setup.MasterAddress()});
    // Must be true even with a wait of zero: once Release has returned, no query is left running.
    CHECK(setup.Client.Handler.WaitForMasterServerQuery(std::chrono::milliseconds(0)));
}

TEST_CASE("A second query joins the first and gets a new promise", "[networking][master]") {
    MasterServerSetup setup;
    const std::string list = setup.MasterAddress() + "\n";
    // The stub stops after its last answer, so each of the two fetches needs one of its own.
    ListServerStub stub({{200, list}, {200, list}});
    const std::string expected = "ConnectedToMasterServer = " + setup.MasterAddress() + ";";

    const auto first = setup.Client.Handler.QueryMasterServer(ListInfo(stub, ""));
    auto firstanswer = first->get_future();
    PumpUntil(setup.Both(), [&] { return IsReady(firstanswer); });
    // The first fetch has to be over before the second query starts, so that the second one makes
    // a request of its own.
    REQUIRE(setup.Client.Handler.WaitForMasterServerQuery(QueryDeadline));

    const auto second = setup.Client.Handler.QueryMasterServer(ListInfo(stub, ""));
    // Both promises are still held here, so their addresses differ only if they really are two
    // objects.
    CHECK(second != first);
    auto secondanswer = second->get_future();
    PumpUntil(setup.Both(), [&] { return IsReady(secondanswer); });
    CHECK(firstanswer.get() == expected);
    CHECK(secondanswer.get() == expected);
    CHECK(stub.WaitForRequests(2));
    // The master server's connection was found again, not opened twice
    CHECK(setup.Client.Handler.GetConnectionCount() == 1);
}

TEST_CASE("Init starts the query for clients and servers, not for a master server",
          "[networking][master]") {
    // One answer more than the two queries need, for a query that should not have started
    ListServerStub stub({{404, ""}, {404, ""}, {404, ""}});
    const TestConfiguration configuration(false);
    auto clock = std::make_shared<NetworkTestClock>();
    for (const auto type :
         {NETWORKED_TYPE::Client, NETWORKED_TYPE::Server, NETWORKED_TYPE::Master}) {
        // The handler gets a pointer to the role, so the role is declared first and is destroyed
        // last.
        RecordingInterface role(type);
        NetworkHandler handler(type, &role, nullptr, clock->AsClock());
        handler.SetBindAddress(sf::IpAddress::LocalHost);
        MasterServerInformation info;
        info.MasterListHost = stub.Host();
        info.MasterListPage = "/masters.txt";
        REQUIRE(handler.Init(info));
        // Also holds for the master server, where no query was started and there is nothing to
        // wait for.
        REQUIRE(handler.WaitForMasterServerQuery(QueryDeadline));
        handler.Release();
    }
    // One request from the client and one from the server. The queries have ended by now and the
    // stub records a request before it answers, so the count is final.
    CHECK(stub.GetRequests().size() == 2);
}

TEST_CASE("A server logs in to a master server, and a later answer replaces the earlier "
          "connection after closing it",
          "[networking][master]") {
    const TestConfiguration configuration(false);
    auto clock = std::make_shared<NetworkTestClock>();
    MasterNode first{clock, nullptr};
    MasterNode second{clock, nullptr};
    TestNode server(NETWORKED_TYPE::Server, clock);
    // Both master servers have to be pumped along with the server, or one of the two contacts
    // could not complete.
    const std::vector<NetworkHandler*> all = {&server.Handler, &first.Handler, &second.Handler};
    ListServerStub stub({{200, first.Address() + "\n" + second.Address() + "\n"}});

    const auto mark = TestLog().Mark();
    auto answer = server.Handler.QueryMasterServer(ListInfo(stub, ""))->get_future();
    // Two completed contacts with one connection left is the state after the replacement. Waiting
    // for the promise alone would stop at the first answer.
    PumpUntil(all, [&] {
        return TestLog().CountLinesContaining("\" completed", mark) == 2 &&
               server.Handler.GetConnectionCount() == 1;
    });
    REQUIRE(IsReady(answer));
    // Which master server answers first is not fixed, so either address is accepted. A promise
    // takes one value only, so the later answer cannot change it.
    const std::string connected = answer.get();
    CHECK((connected == "ConnectedToMasterServer = " + first.Address() + ";" ||
           connected == "ConnectedToMasterServer = " + second.Address() + ";"));
    // Closing the earlier connection is deliberate and must not be reported as a master server
    // that failed to answer.
    CHECK_FALSE(
        TestLog().HasLineContaining("failed to receive a response from master server", mark));
    REQUIRE(server.Handler.WaitForMasterServerQuery(QueryDeadline));
}

TEST_CASE("A list server that never answers holds the query no longer than the fetch's time-out",
          "[networking][master]") {
    MasterServerSetup setup;
    ListServerStub stub({{200, "127.0.0.7:7\n", true}});

    const auto mark = TestLog().Mark();
    setup.Client.Handler.QueryMasterServer(ListInfo(stub, ""));
    REQUIRE(stub.WaitForRequests(1));
    // The stub holds its answer for ten seconds; the fetch gives up after two
    CHECK(setup.Client.Handler.WaitForMasterServerQuery(std::chrono::seconds(6)));
    CHECK(TestLog().HasLineContaining(
        "NetworkHandler: failed to update the master server list, using the old list", mark));
    CHECK(stub.GetAnswered() == 0);
}

TEST_CASE("A fetched list larger than its bound is not used, and of a long list few servers are "
          "contacted at once",
          "[networking][master]") {
    auto clock = std::make_shared<NetworkTestClock>();
    TestNode client(NETWORKED_TYPE::Client, clock);

    // Catch2 runs the test case anew for each section, so each one starts with its own clock and
    // client.
    SECTION("two megabytes of lines that are no address") {
        TempFolder folder("MasterList");
        const std::string file = folder.File("MasterServers.txt");
        WriteStoredList(file, {"10.0.0.1:1"});
        std::string body;
        // Each line has 11 bytes, so the loop stops after 190651 lines at 2097161 bytes, just past
        // two megabytes.
        while (body.size() < size_t{2} * 1024 * 1024)
            body += "no address\n";
        ListServerStub stub({{200, body}});

        const auto mark = TestLog().Mark();
        client.Handler.QueryMasterServer(ListInfo(stub, file));
        REQUIRE(client.Handler.WaitForMasterServerQuery(QueryDeadline));
        CHECK(TestLog().HasLineContaining("NetworkHandler: the master server list is larger than " +
                                              std::to_string(MAX_MASTER_SERVER_LIST_BYTES) +
                                              " bytes, using the old list",
                                          mark));
        // A few lines are allowed for the query itself. Reporting the bad lines one by one would
        // go far beyond that.
        CHECK(TestLog().LinesSince(mark).size() <= 5);
        CHECK(ReadStoredList(file) == std::vector<std::string>{"10.0.0.1:1"});
    }

    SECTION("two hundred addresses that never answer") {
        // Peers that read nothing
        std::vector<std::unique_ptr<RawPeer>> silent;
        std::string body;
        for (int i = 0; i < 200; ++i) {
            // Only the first MAX_MASTER_SERVERS addresses need a real socket. The rest are filler
            // beyond the bound and must not be contacted.
            if (silent.size() < MAX_MASTER_SERVERS) {
                silent.push_back(std::make_unique<RawPeer>());
                body += silent.back()->Address() + "\n";
            } else {
                body += "127.0.0.1:" + std::to_string(1000 + i) + "\n";
            }
        }
        ListServerStub stub({{200, body}});

        const auto mark = TestLog().Mark();
        client.Handler.QueryMasterServer(ListInfo(stub, ""));
        REQUIRE(client.Handler.WaitForMasterServerQuery(QueryDeadline));
        // Each address that was kept is logged on a line with this prefix, so the count shows that
        // the list was cut before any contact.
        CHECK(TestLog().CountLinesContaining("\t> ", mark) == MAX_MASTER_SERVERS);

        // Each contact ends once its connection gives up on the handshake, which lets the next
        // one start
        size_t most = 0;
        // Advancing the test clock makes the handshakes run out without real waiting. The limit of
        // 200 passes ends the loop if contacts stop completing, and the check after it then fails.
        for (int pass = 0; pass < 200 && TestLog().CountLinesContaining("\" completed", mark) <
                                             MAX_MASTER_SERVERS;
             ++pass) {
            clock->Advance(1000);
            client.Handler.UpdateAllConnections();
            most = std::max(most, client.Handler.GetConnectionCount());
        }
        CHECK(TestLog().CountLinesContaining("\" completed", mark) == MAX_MASTER_SERVERS);
        // One opening for each server: a contact that gave up is not started again.
        CHECK(TestLog().CountLinesContaining("Connection: opening connection to", mark) ==
              MAX_MASTER_SERVERS);
        // Equality checks both sides: the limit is never exceeded after an update, and it is
        // reached, so contacts do run side by side.
        CHECK(most == MAX_MASTER_SERVER_CONTACTS);
    }
}
