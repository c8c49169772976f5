// The game as a network client: its network handler, the status events, the received world and
// entities, and a join over loopback to a server owning a cell-stage world
#include "ZoviraGame.h"
#include "zovira_net_handler.h"

#include "generated/cell_stage_world.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/player_microbe_control.h"

#include "Support/GameFixture.h"
#include "Support/GameWorlds.h"

#include "Application/Engine.h"
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Events/Event.h"
#include "Networking/MessageSamples.h"
#include "Networking/NetworkRoleKit.h"
#include "Physics/PhysicsMaterialManager.h"

#include "Support/StandardWorldFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::GameWorld;
using Korvanesh::ObjectID;
using Korvanesh::Test::TestLog;

namespace {

// The two functions that the game calls as a client. Both report through RecordCall, so a test
// reads back the name, whether a world was handed over, and the entity. The setup of a world
// concerns no entity and records 0.
const std::string CLIENT_MODULE = R"(
void setupScriptsForWorld_Client(CellStageWorld@ world)
{
    RecordCall("setupScriptsForWorld_Client", world !is null, 0);
}

void setupClientSideReceivedCell(CellStageWorld@ world, ObjectID entity)
{
    RecordCall("setupClientSideReceivedCell", world !is null, entity);
}
)";

//! A world as a server's or a client's world
const Korvanesh::WorldNetworkSettings SERVER_WORLD{true, false, true};
// Differs from SERVER_WORLD in its first flag alone.
const Korvanesh::WorldNetworkSettings CLIENT_WORLD{false, false, true};

//! A status event as "show=..|server=..|message=..", its values in their order; "show" must
//! hold a bool and the others texts
std::string statusText(Korvanesh::GenericEvent& event) {
    // The reference points into the event, so the event must stay alive until the text is built.
    Korvanesh::NamedVars& values = *event.GetVariables();
    std::string text;
    for (const auto& value : *values.GetVec()) {
        const std::string& name = value->GetName();
        std::string shown;
        if (name == "show") {
            // The stored type is checked apart from the value, because a conversion that succeeds
            // does not tell which type the event carried.
            CHECK(values.GetVariableTypeOfAll(name) == Korvanesh::DATABLOCK_TYPE_BOOL);
            bool show = false;
            CHECK(values.GetValueAndConvertTo(name, show));
            shown = show ? "true" : "false";
        } else {
            CHECK(values.GetVariableTypeOfAll(name) == Korvanesh::DATABLOCK_TYPE_STRING);
            CHECK(values.GetValueAndConvertTo(name, shown));
        }
        // The separator goes in only once there is text before it. A bool "show" followed by a
        // text "message" gives "show=true|message=Opening connection", so a comparison also pins
        // the order of the values.
        text += (text.empty() ? "" : "|") + name + "=" + shown;
    }
    return text;
}

// Hands out the texts received since the last call and empties the recorder. Each check therefore
// covers just the events after the previous one, and calling it twice in a row gives an empty list
// the second time.
std::vector<std::string> statusTexts(GenericEventRecorder& recorder) {
    std::vector<std::string> texts;
    for (const auto& event : recorder.Received)
        texts.push_back(statusText(*event));
    recorder.Received.clear();
    return texts;
}

// Counts whole lines that are equal, level prefix included; a line that merely contains the text
// does not count.
size_t countLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// With 0 as the last position to try, rfind can match only at the start of the line, which makes
// it a prefix test.
bool hasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

//! The game on the fixture's engine with no world yet and the module given, its network client
//! on a handler of its own on 127.0.0.1, and the events it sends to the pages
class ClientFixture : public GameFixture {
public:
    // The members are initialised before this body runs, so the handler exists and the recorders
    // are in place while the game is prepared. A test that needs a failing setup passes a module
    // of its own.
    explicit ClientFixture(const std::string& module = CLIENT_MODULE) : GameFixture(false) {
        // No player yet: a server's cell stage in this process runs the player's systems too
        Game->setCellStage(nullptr);
        Game->playerData().setActiveCreature(Korvanesh::NULL_OBJECT);
        LoadModule(module);
        Handler.SetBindAddress(sf::IpAddress::LocalHost);
        REQUIRE(Handler.Init(Korvanesh::MasterServerInformation{}));
        // Drops what was recorded during the preparation, so that tests count their calls from
        // zero.
        TakeCalls();
    }
    // A destructor's body runs before the members and the base are destroyed, so the handler is
    // released while the interface, the clock and the game that it works with still exist.
    ~ClientFixture() { Handler.Release(); }

    //! A world that the server sent: on the engine's list, as the network client makes it
    std::shared_ptr<GameWorld> ReceivedWorld(int type) {
        return Services->CreateWorld(nullptr, type, ZoviraCommon::createPhysicsMaterials(),
                                     CLIENT_WORLD);
    }

    // The order of these members matters, as they are initialised from top to bottom: Client needs
    // the base's Game, and Handler needs both Client and Clock. The cast relies on the game making
    // a ZoviraNetHandler, which a test below checks with a dynamic_cast. The handler belongs to
    // the game; this is only a reference.
    ZoviraNetHandler& Client = static_cast<ZoviraNetHandler&>(*Game->_GetNetworkInterface());
    // Shared with the server role of LoopbackServer, so that both ends of a connection run on the
    // same time.
    std::shared_ptr<Korvanesh::Test::NetworkTestClock> Clock =
        std::make_shared<Korvanesh::Test::NetworkTestClock>();
    Korvanesh::NetworkHandler Handler{Korvanesh::NETWORKED_TYPE::Client, &Client, nullptr,
                                      Clock->AsClock()};
    // The recorders listen for one event name apiece and keep what arrives until it is cleared.
    // Statuses is emptied by statusTexts, while the counts of the other two run on from the start
    // of the test.
    GenericEventRecorder Statuses{"ConnectStatusMessage"};
    GenericEventRecorder Entered{"MicrobeStageEnteredClient"};
    GenericEventRecorder Exited{"ExitedToMenu"};
};

//! A server whose players all join its one world
class WorldServer : public Korvanesh::Test::TestServer {
public:
    WorldServer() : TestServer(8) {}

    // The join target is ignored: whichever a client asks for, it gets the one world, or null
    // while none is set.
    std::shared_ptr<GameWorld> _GetWorldForJoinTarget(const std::string&) override { return World; }
    // An entity message is matched by the world's id. An unset world and a foreign id both give
    // null, and the check of World comes first so that GetID is not called on an empty pointer.
    GameWorld* _GetWorldForEntityMessage(int32_t worldid) override {
        return World && World->GetID() == worldid ? World.get() : nullptr;
    }

    // Filled by LoopbackServer's constructor, before a client can join.
    std::shared_ptr<GameWorld> World;
};

//! A server role in this process for the fixture's game to join, owning a world of the type.
//! The worlds are made directly: the game's factory is the only one of the process.
struct LoopbackServer {
    // Picks the world's class by type, so that a test can offer the game a cell stage or something
    // it must turn down. The client is needed for its clock and, later, for pumping its handler.
    LoopbackServer(ClientFixture& client, int worldType) : Client(client) {
        switch (worldType) {
        case CellStageWorld::WORLD_TYPE:
            Server.Interface.World = std::make_shared<TestCellStageWorld>(SERVER_WORLD);
            break;
        case MicrobeEditorWorld::WORLD_TYPE:
            Server.Interface.World = std::make_shared<TestMicrobeEditorWorld>(SERVER_WORLD);
            break;
        default: {
            auto world = std::make_shared<Korvanesh::Test::TestStandardWorld>();
            // This world takes its settings through Init, while the two test worlds above take
            // them in their constructors.
            REQUIRE(world->Init(SERVER_WORLD, nullptr));
            Server.Interface.World = world;
        }
        }
        // Guards the default case: a number that is neither of the game's types must be the type
        // the standard world reports, as 1024 is. With another number the test stops here instead
        // of checking the wrong world.
        REQUIRE(Server.Interface.World->GetType() == worldType);
    }

    // Both roles live in this process, so both handlers have to be pumped for a packet to be sent,
    // received and answered. The condition is what ends the wait, so it should name the last
    // effect that the test needs.
    void PumpUntil(const std::function<bool()>& done) {
        Korvanesh::Test::PumpUntil({&Client.Handler, &Server.Handler}, done);
    }

    // A reference, so the fixture must be declared before the server in a test and outlive it. It
    // also stands before Server here, whose initialiser reads the clock through it.
    ClientFixture& Client;
    Korvanesh::Test::RoleNode<WorldServer> Server{Client.Clock, nullptr};
};

} // namespace

// Feeds sample packets to a handler that belongs to no game. A false return means that the handler
// did not take the packet, and the captured type names the one that failed.
TEST_CASE("The game's network handler takes no packets of its own and makes the game's "
          "materials for every received world",
          "[game][client]") {
    ZoviraNetHandler handler;
    Korvanesh::Connection connection(sf::IpAddress::LocalHost, 1);
    for (const auto& request : Korvanesh::Test::SampleRequests()) {
        CAPTURE(request->GetTypeStr());
        CHECK_FALSE(handler._CustomHandleRequestPacket(request, connection));
    }
    for (const auto& response : Korvanesh::Test::SampleResponses()) {
        CAPTURE(response->GetTypeStr());
        CHECK_FALSE(handler._CustomHandleResponseOnlyPacket(response, connection));
    }

    // Keeps the managers alive until the comparison at the end. Were they freed in between, a new
    // one could get the address of an old one and look like the same object.
    std::vector<std::shared_ptr<Korvanesh::PhysicsMaterialManager>> made;
    // 1 and 2 are the types that the game's factory makes; 1024 and -3 are not. The materials must
    // come for all four, since the type is judged later, when the world has been joined.
    for (const int type : {1, 2, 1024, -3}) {
        made.push_back(handler.GetPhysicsMaterialsForReceivedWorld(type, "options"));
        REQUIRE(made.back());
        for (const char* material : {"cell", "floatingOrganelle", "agentCollision",
                                     "engulfableMaterial", "chunkDamageMaterial"}) {
            CAPTURE(type, material);
            CHECK(made.back()->GetMaterial(material));
        }
        // The five names above are found, but the number 6 finds nothing.
        CHECK(made.back()->GetMaterial(6) == nullptr);
    }
    // Compares each manager with the one before it, which shows up a handler that keeps handing
    // out the same one. Starting at 1 keeps index - 1 in range.
    for (size_t index = 1; index < made.size(); ++index)
        CHECK(made[index] != made[index - 1]);
}

TEST_CASE("The game makes its network handler once and deletes it on release", "[game][client]") {
    Korvanesh::Engine engine(nullptr);
    Korvanesh::AppDef definition;
    TestGame game(&engine, definition);

    // Nothing to release yet
    game._ReleaseNetworkInterface();

    Korvanesh::NetworkInterface* first = game._GetNetworkInterface();
    REQUIRE(dynamic_cast<ZoviraNetHandler*>(first));
    CHECK(first->GetNetworkType() == Korvanesh::NETWORKED_TYPE::Client);
    // Asking again gives the same object, so a reference to it, such as ClientFixture's Client,
    // stays good until the release.
    CHECK(game._GetNetworkInterface() == first);

    // The second release finds nothing left and must not delete the handler again. From here on
    // "first" dangles and may not be used.
    game._ReleaseNetworkInterface();
    game._ReleaseNetworkInterface();
    // A later request makes a new one, which the game's destructor deletes
    CHECK(game._GetNetworkInterface());
}

TEST_CASE("Connecting reports its status to the pages, leaving the server it was on first",
          "[game][client]") {
    ClientFixture fixture;
    ZoviraGame& game = *fixture.Game;
    // The two peers supply local addresses to connect to. Nothing is pumped in this test, so no
    // reply is handled and the connection stays at its opening.
    Korvanesh::Test::RawPeer first;
    Korvanesh::Test::RawPeer second;

    auto& log = TestLog();
    size_t mark = log.Mark();
    game.connectToServer(first.Address());
    // Holds as soon as the attempt has begun, before the server has answered; it does not mean an
    // established connection.
    CHECK(fixture.Client.IsConnected());
    // Reading the statuses also empties the recorder, so the sections below compare only what
    // their own step sends. Catch2 runs the test from its start for each section.
    CHECK(statusTexts(fixture.Statuses) ==
          std::vector<std::string>{
              "show=true|message=Trying to connect to a server on " + first.Address(),
              "show=true|server=" + first.Address() + "|message=Opening connection"});
    CHECK(countLines(log.LinesSince(mark), "[INFO] Connecting to server at: " + first.Address()) ==
          1);

    SECTION("a second server: the first is left and the new status follows") {
        mark = log.Mark();
        game.connectToServer(second.Address());
        const std::string reason = "Disconnect by user, joining another server";
        // The order is the point: both messages about leaving the first server come before the two
        // about the second. Otherwise the page would end on "Disconnected" while a connection is
        // being opened.
        CHECK(statusTexts(fixture.Statuses) ==
              std::vector<std::string>{
                  "show=true|message=Disconnected from " + first.Address() + ", reason: " + reason,
                  "show=true|message=Disconnected: " + reason,
                  "show=true|message=Trying to connect to a server on " + second.Address(),
                  "show=true|server=" + second.Address() + "|message=Opening connection"});
        CHECK(fixture.Client.IsConnected());
        REQUIRE(fixture.Client.GetServerConnection());
        // IsConnected would hold for the first server too; the port shows which of the two the
        // client is on now.
        CHECK(fixture.Client.GetServerConnection()->GetTargetPort() == second.Port());
        CHECK(countLines(log.LinesSince(mark), "[INFO] Initiating disconnect from server") == 1);
    }

    SECTION("disconnecting shows the reason, or quietly hides the status") {
        // The test is run once for each value, each time with a new fixture and connection.
        const bool quiet = GENERATE(false, true);
        game.disconnectFromServer(quiet, "leaving");
        CHECK_FALSE(fixture.Client.IsConnected());
        const std::string own =
            "show=true|message=Disconnected from " + first.Address() + ", reason: leaving";
        // The message naming the server is sent in both cases. Only the one after it depends on
        // quiet: false shows "Disconnected: leaving", true sends "show=false" alone, so that the
        // page hides its status.
        CHECK(statusTexts(fixture.Statuses) ==
              std::vector<std::string>{own, quiet ? "show=false"
                                                  : "show=true|message=Disconnected: leaving"});
    }
}

TEST_CASE("An unusable address only tells the pages", "[game][client]") {
    ClientFixture fixture;
    const size_t mark = TestLog().Mark();
    fixture.Game->connectToServer("");
    CHECK_FALSE(fixture.Client.IsConnected());
    // One status and no "Trying to connect" before it: the empty address is turned down before an
    // attempt is announced.
    CHECK(statusTexts(fixture.Statuses) ==
          std::vector<std::string>{"show=true|message=Invalid address specified"});
    // Comparing the full list also shows that no error is logged. The line ends in a blank because
    // the address after it is empty.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[INFO] Connecting to server at: "});
}

TEST_CASE("Connecting without a network handler is refused", "[game][client]") {
    Korvanesh::Engine engine(nullptr);
    Korvanesh::AppDef definition;
    TestGame game(&engine, definition);
    CHECK_THROWS_AS(game.connectToServer("127.0.0.1:1"), Korvanesh::InvalidState);
    // Making the interface is not enough: no NetworkHandler is set up on it here, so connecting
    // must still throw.
    game._GetNetworkInterface();
    CHECK_THROWS_AS(game.connectToServer("127.0.0.1:1"), Korvanesh::InvalidState);
}

TEST_CASE("The world a server sends becomes the cell stage once", "[game][client]") {
    ClientFixture fixture;
    ZoviraGame& game = *fixture.Game;
    // Made directly with a client's settings and handed to the interface below, so the step after
    // a join is tested without a server or a connection.
    const auto world = std::make_shared<TestCellStageWorld>(CLIENT_WORLD);

    auto& log = TestLog();
    size_t mark = log.Mark();
    fixture.Client._OnWorldJoined(world);

    CHECK(game.getCellStage() == world.get());
    CHECK(fixture.Entered.Received.size() == 1);
    CHECK(statusTexts(fixture.Statuses) == std::vector<std::string>{"show=false"});
    PlayerMicrobeControl* cellKeys = game.getPlayerMicrobeControl();
    CHECK(cellKeys->enabled);
    // The stage camera looks down on the world
    REQUIRE(world->GetComponentIndex_Camera().size() == 1);
    // The component index is keyed by entity, so its first key is the camera's entity. The REQUIRE
    // above makes sure there is one before begin() is read.
    const ObjectID camera = world->GetComponentIndex_Camera().begin()->first;
    CHECK(world->GetComponent_Position(camera)._Position == Korvanesh::Float3(0, 15, 0));
    // Taking the calls empties the record, which lets the second half expect no calls at all.
    const auto calls = fixture.TakeCalls();
    REQUIRE(calls.size() == 1);
    CHECK(calls[0].Name == "setupScriptsForWorld_Client");
    CHECK(calls[0].HasWorld);
    auto lines = log.LinesSince(mark);
    CHECK(countLines(lines, "[INFO] ZoviraGame: client received world, moving to cell stage") == 1);
    CHECK(countLines(lines, "[INFO] Calling world setup script setupScriptsForWorld_Client") == 1);
    CHECK(countLines(lines, "[INFO] Finished calling setupScriptsForWorld") == 1);
    CHECK_FALSE(hasLineStarting(lines, "[ERROR]"));

    // A second world changes nothing
    const auto another = std::make_shared<TestCellStageWorld>(CLIENT_WORLD);
    mark = log.Mark();
    fixture.Client._OnWorldJoined(another);
    // The full list is compared: the second world yields this one error and not a single line of a
    // setup.
    CHECK(log.LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] double join happened, ignoring, TODO: FIX"});
    CHECK(game.getCellStage() == world.get());
    // Not even a camera was put into the refused world.
    CHECK(another->GetEntities().empty());
    CHECK(fixture.Entered.Received.size() == 1);
    CHECK(fixture.Statuses.Received.empty());
    CHECK(fixture.TakeCalls().empty());
    CHECK_FALSE(fixture.Game->CloseRequested());
}

TEST_CASE("A failing client world setup closes the game", "[game][client]") {
    // The module compiles but has no setupScriptsForWorld_Client, so the call of the setup
    // function fails.
    ClientFixture fixture("void unrelated() {}\n");
    const size_t mark = TestLog().Mark();
    fixture.Game->onServerWorldReceived(std::make_shared<TestCellStageWorld>(CLIENT_WORLD));
    CHECK(fixture.Game->CloseRequested());
    const auto lines = TestLog().LinesSince(mark);
    CHECK(countLines(lines, "[ERROR] Failed to run script setup function: "
                            "setupScriptsForWorld_Client") == 1);
    // The closing line of a setup that worked must be absent after a failure.
    CHECK(countLines(lines, "[INFO] Finished calling setupScriptsForWorld") == 0);
}

TEST_CASE("The player's cell is the first entity under our local control", "[game][client]") {
    ClientFixture fixture;
    const auto world = std::make_shared<TestCellStageWorld>(CLIENT_WORLD);
    fixture.Game->onServerWorldReceived(world);

    // the entities the server gave us, the cell picked, whether that warns
    const auto [controlled, expected, warns] =
        GENERATE(table<std::vector<ObjectID>, ObjectID, bool>(
            {{{}, Korvanesh::NULL_OBJECT, false}, {{7}, 7, false}, {{7, 9}, 7, true}}));
    for (const ObjectID id : controlled) {
        Korvanesh::ResponseEntityLocalControlStatus status(0, world->GetID(), id, true);
        // Gives the world the same status packet that a server's message would bring. The ids need
        // no entities in the world for this.
        world->HandleEntityPacket(status);
    }
    // The order must be kept as well, because the game takes the first one as the player's cell.
    REQUIRE(world->GetOurLocalControl() == controlled);

    const size_t mark = TestLog().Mark();
    fixture.Client._OnLocalControlChanged(world.get());
    CHECK(fixture.Game->playerData().activeCreature() == expected);
    const auto lines = TestLog().LinesSince(mark);
    CHECK(countLines(lines, "[WARNING] ZoviraGame: we have more than 1 locally controlled "
                            "entity, assuming first is our cell") == (warns ? 1 : 0));
    // The line is logged for the empty list too, then with the number of NULL_OBJECT.
    CHECK(countLines(lines,
                     "[INFO] ZoviraGame: active entity is now: " + std::to_string(expected)) == 1);
}

TEST_CASE("Only received entities with a membrane are set up as cells", "[game][client]") {
    ClientFixture fixture;
    const auto world = std::make_shared<TestCellStageWorld>(CLIENT_WORLD);
    fixture.Game->onServerWorldReceived(world);
    // Drops the call made by the world's setup, so that only those for entities are seen below.
    fixture.TakeCalls();

    const ObjectID cell = world->CreateEntity();
    // The membrane is the only difference between the two entities, so it alone decides which one
    // the script gets.
    world->Create_MembraneComponent(cell, MEMBRANE);
    const ObjectID other = world->CreateEntity();

    auto& log = TestLog();
    size_t mark = log.Mark();
    fixture.Client._OnEntityReceived(world.get(), other);
    CHECK(log.LinesSince(mark) ==
          std::vector<std::string>{
              "[INFO] ZoviraGame: doSpawnCellFromServerReceivedComponents for entity: " +
                  std::to_string(other),
              "[INFO] Skipping this one as this is probably not a cell"});
    // The skipped entity does not reach the script at all.
    CHECK(fixture.TakeCalls().empty());

    mark = log.Mark();
    fixture.Client._OnEntityReceived(world.get(), cell);
    const auto calls = fixture.TakeCalls();
    REQUIRE(calls.size() == 1);
    CHECK(calls[0].Name == "setupClientSideReceivedCell");
    CHECK(calls[0].HasWorld);
    CHECK(calls[0].Entity == cell);
    CHECK(countLines(log.LinesSince(mark), "[INFO] Successfully ran setupClientSideReceivedCell") ==
          1);
}

TEST_CASE("Local control and entities reported before a world was joined are ignored",
          "[game][client]") {
    ClientFixture fixture;
    const ObjectID before = 3;
    // A value set beforehand, so that a reset to NULL_OBJECT would be noticed as well as a change
    // to another entity.
    fixture.Game->playerData().setActiveCreature(before);

    const size_t mark = TestLog().Mark();
    fixture.Client._OnLocalControlChanged(nullptr);
    fixture.Client._OnEntityReceived(nullptr, 5);

    CHECK(fixture.Game->playerData().activeCreature() == before);
    CHECK(fixture.TakeCalls().empty());
    const auto lines = TestLog().LinesSince(mark);
    CHECK(countLines(lines, "[WARNING] ZoviraGame: local control changed before a world was "
                            "joined, ignoring") == 1);
    CHECK(countLines(lines, "[WARNING] ZoviraGame: entity received before a world was joined, "
                            "ignoring: 5") == 1);
}

TEST_CASE("A joined server's world of another type is destroyed and the server left",
          "[game][client]") {
    // The generator yields plain ints whatever type the constant has. One value is a world of the
    // game, but the wrong one; the other is no world of the game's at all.
    const int type = GENERATE(as<int>{}, MicrobeEditorWorld::WORLD_TYPE, 1024);
    CAPTURE(type);
    ClientFixture fixture;
    LoopbackServer server(fixture, type);
    ZoviraGame& game = *fixture.Game;

    const size_t mark = TestLog().Mark();
    game.connectToServer(server.Server.Address());
    // The interface's joined world is the thing to wait for here. The game's cell stage stays null
    // in this case, so waiting for that would not end.
    server.PumpUntil([&] { return fixture.Client.GetJoinedWorld() != nullptr; });

    // Only the client interface holds the world any more, released
    const std::shared_ptr<GameWorld> world = fixture.Client.GetJoinedWorld();
    CHECK(world->GetType() == type);
    CHECK(world->GetPhysicalWorld() == nullptr);
    // The two owners are the local pointer and the interface. A third would mean that the game or
    // the engine still holds the refused world.
    CHECK(world.use_count() == 2);
    CHECK(game.getCellStage() == nullptr);
    CHECK(fixture.Entered.Received.empty());
    CHECK(fixture.TakeCalls().empty());

    CHECK_FALSE(fixture.Client.IsConnected());
    const auto lines = TestLog().LinesSince(mark);
    CHECK(countLines(lines, "[ERROR] ZoviraGame: the server sent a world of type " +
                                std::to_string(type) +
                                " instead of a cell stage, leaving the server") == 1);
    const auto statuses = statusTexts(fixture.Statuses);
    // The subtraction below is unsigned and would wrap around with fewer than two entries. The
    // earlier statuses, about connecting, are not compared here.
    REQUIRE(statuses.size() >= 2);
    CHECK(statuses[statuses.size() - 2] == "show=true|message=Disconnected from " +
                                               server.Server.Address() +
                                               ", reason: unexpected world type");
    CHECK(statuses.back() == "show=true|message=Disconnected: unexpected world type");
    // A wrong world costs only the connection, unlike a failed setup script, which closes the
    // game.
    CHECK_FALSE(fixture.Game->CloseRequested());
}

TEST_CASE("The game joins a server's cell stage over loopback, plays its cells and leaves",
          "[game][client][networking]") {
    ClientFixture fixture;
    LoopbackServer server(fixture, CellStageWorld::WORLD_TYPE);
    // The cast holds because LoopbackServer makes a TestCellStageWorld for this type.
    auto& serverWorld = static_cast<TestCellStageWorld&>(*server.Server.Interface.World);
    ZoviraGame& game = *fixture.Game;

    game.connectToServer(server.Server.Address());
    server.PumpUntil([&] { return game.getCellStage() != nullptr; });

    CellStageWorld& world = *game.getCellStage();
    // Both ends must agree on the id, since _GetWorldForEntityMessage finds the server's world by
    // it.
    CHECK(world.GetID() == serverWorld.GetID());
    CHECK_FALSE(world.GetNetworkSettings().IsAuthoritative);
    CHECK(fixture.Entered.Received.size() == 1);
    auto calls = fixture.TakeCalls();
    REQUIRE(calls.size() == 1);
    CHECK(calls[0].Name == "setupScriptsForWorld_Client");
    CHECK(statusTexts(fixture.Statuses) ==
          std::vector<std::string>{
              "show=true|message=Trying to connect to a server on " + server.Server.Address(),
              "show=true|server=" + server.Server.Address() + "|message=Opening connection",
              "show=true|message=Established a connection with " + server.Server.Address(),
              "show=false"});

    // The server's cell and another entity arrive; only the cell is set up
    const auto addEntity = [&](bool cell) {
        // Both kinds of entity get a position and the Sendable component, so they differ only by
        // the membrane. The id returned is also the one looked up in the client's world.
        const ObjectID id = serverWorld.CreateEntity();
        serverWorld.Create_Position(id, Korvanesh::Float3(1, 0, 2),
                                    Korvanesh::Float4::IdentityQuaternion());
        if (cell)
            serverWorld.Create_MembraneComponent(id, MEMBRANE);
        serverWorld.Create_Sendable(id);
        return id;
    };
    const ObjectID cell = addEntity(true);
    const ObjectID other = addEntity(false);
    // The server's world was made directly and not through an engine, so the test steps it itself.
    serverWorld.Step();
    // Waits for both entities. Stopping at the cell alone could miss a wrong setup call for the
    // other one arriving later.
    server.PumpUntil([&] { return world.DoesEntityExist(cell) && world.DoesEntityExist(other); });
    calls = fixture.TakeCalls();
    REQUIRE(calls.size() == 1);
    CHECK(calls[0].Name == "setupClientSideReceivedCell");
    CHECK(calls[0].Entity == cell);

    // The server hands us our cell
    REQUIRE(server.Server.Interface.GetPlayers().size() == 1);
    // Control is given to one connection, that of the only player; the check above keeps the index
    // valid.
    serverWorld.SetLocalControl(cell, true,
                                server.Server.Interface.GetPlayers()[0]->GetConnection());
    server.PumpUntil([&] { return game.playerData().activeCreature() == cell; });

    // Back to the menu: the server is left quietly and the world destroyed on the way; the
    // pages are told once that the menu is shown
    game.exitToMenu();
    CHECK_FALSE(fixture.Client.IsConnected());
    CHECK(game.getCellStage() == nullptr);
    CHECK(fixture.Exited.Received.size() == 1);
    // Leaving for the menu is the quiet kind: the last status hides the message instead of showing
    // "Disconnected: ...".
    CHECK(statusTexts(fixture.Statuses) ==
          std::vector<std::string>{"show=true|message=Disconnected from " +
                                       server.Server.Address() + ", reason: Disconnect by user",
                                   "show=false"});
    // The interface keeps its pointer to the world after leaving, but the world has already been
    // released, as its null physical world shows.
    const std::shared_ptr<GameWorld> left = fixture.Client.GetJoinedWorld();
    CHECK(left->GetPhysicalWorld() == nullptr);
    // Neither the game nor the engine's list holds it
    CHECK(left.use_count() == 2);
    // The server learns of the departure through packets, so it has to be pumped until its player
    // is gone.
    server.PumpUntil([&] { return server.Server.Interface.GetPlayers().empty(); });
}
