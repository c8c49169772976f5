// Replication of a server's standard world to joining clients over loopback: the world join,
// creations, full and delta updates, local control, players that leave, refused joins and
// messages, and replication through lost, reordered and duplicated datagrams
#include "Entities/GameWorld.h"

#include "Application/Engine.h"
#include "Common/SFMLPackets.h"
#include "Networking/NetworkRoleKit.h"
#include "Support/Mutator.h"
#include "Support/StandardWorldFixture.h"
#include "Support/TestLog.h"

#include <SFML/Network/Packet.hpp>
#include <catch2/catch.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! A server whose one world is the target of every join and entity update
class WorldServer : public TestServer {
public:
    WorldServer() : TestServer(8) {}

    std::shared_ptr<GameWorld> _GetWorldForJoinTarget(const std::string&) override { return World; }
    // A message for another world id, or one that comes while there is no world, finds no target.
    GameWorld* _GetWorldForEntityMessage(int32_t worldid) override {
        return World && World->GetID() == worldid ? World.get() : nullptr;
    }
    void _OnPlayerJoinedWorld(const std::shared_ptr<ConnectedPlayer>&,
                              const std::shared_ptr<GameWorld>&) override {
        ++PlayersJoinedWorld;
    }
    bool _CustomHandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                         Connection&) override {
        // Returns true only for the numbered inputs, so other responses are not claimed as handled
        // here.
        return CountInput(*response, AppliedInputs);
    }

    //! How often each numbered input message was applied
    static bool CountInput(const NetworkResponse& response, std::map<int32_t, int>& counts) {
        if (response.GetType() != NETWORK_RESPONSE_TYPE::DisconnectInput)
            return false;
        // The type was checked above, which makes the cast valid. A number not seen before starts
        // at 0 and becomes 1; a count of 2 means that a message was applied twice.
        ++counts[static_cast<const ResponseDisconnectInput&>(response).InputId];
        return true;
    }

    std::shared_ptr<TestStandardWorld> World;
    int PlayersJoinedWorld = 0;
    std::map<int32_t, int> AppliedInputs;
};

//! A client that asks for the default world once the server accepted it, and records its world
//! hooks
class WorldClient : public TestClient {
public:
    using NetworkClientInterface::_HandleWorldJoinResponse;

    void _OnProperlyConnected() override {
        // The base class finishes its own handling first, and only then is the world asked for
        // over the connection.
        TestClient::_OnProperlyConnected();
        if (JoinWorldOnConnect)
            JoinRequest = DoJoinDefaultWorld();
    }
    void _OnWorldJoined(std::shared_ptr<GameWorld>) override { ++WorldsJoined; }
    void _OnLocalControlChanged(GameWorld*) override { ++LocalControlChanges; }
    void _OnEntityReceived(GameWorld*, ObjectID id) override { ReceivedEntities.push_back(id); }
    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                  Connection& connection) override {
        // Noted before the base class handles the response, so an update is listed here even if
        // the world later ignores it.
        if (response->GetType() == NETWORK_RESPONSE_TYPE::EntityUpdate) {
            const auto& update = static_cast<const ResponseEntityUpdate&>(*response);
            Updates.emplace_back(update.TickNumber, update.ReferenceTick);
        }
        TestClient::HandleResponseOnlyPacket(response, connection);
    }
    bool _CustomHandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                         Connection&) override {
        return WorldServer::CountInput(*response, AppliedInputs);
    }

    StandardWorld& World() {
        // Ends the test when no world is joined. The cast relies on the test server offering only
        // standard worlds.
        REQUIRE(GetJoinedWorld());
        return static_cast<StandardWorld&>(*GetJoinedWorld());
    }

    bool JoinWorldOnConnect = true;
    std::shared_ptr<SentRequest> JoinRequest;
    int WorldsJoined = 0;
    int LocalControlChanges = 0;
    std::vector<ObjectID> ReceivedEntities;
    //! (tick, reference tick) of every entity update received
    std::vector<std::pair<int, int>> Updates;
    std::map<int32_t, int> AppliedInputs;
};

//! A role that keeps the connection of the first request it gets
class StrangerInterface : public RecordingInterface {
public:
    using RecordingInterface::RecordingInterface;

    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                             Connection& connection) override {
        // Keeps the first connection only, without owning it, so a later request cannot change
        // whom the tests speak to.
        if (!Link)
            Link = &connection;
        RecordingInterface::HandleRequestPacket(request, connection);
    }

    Connection* Link = nullptr;
};

using WorldServerNode = RoleNode<WorldServer>;
using WorldClientNode = RoleNode<WorldClient>;

// Despite the name this is the identity rotation, used wherever these tests need some orientation.
const Float4 Turned = Float4::IdentityQuaternion();

//! The newest state the world holds of the entity's Position; null for none
const PositionState* NewestState(StandardWorld& world, ObjectID id) {
    const auto* history = world.GetStatesFor_Position().FindHistory(id);
    return history ? history->GetNewest() : nullptr;
}

//! The engine that makes, lists and in the end releases the worlds that clients join
class WorldsEngine : public Engine {
public:
    // Graphics are switched off, so the worlds made for joining clients need no renderer.
    WorldsEngine() : Engine(nullptr) { SetNoGui(true); }
};

//! A server with an authoritative standard world, and clients that join it
struct Replication {
    // Takes the client's socket first, although Server is the member built first. Either may be
    // left null, and a test that needs faults passes its own.
    explicit Replication(std::unique_ptr<DatagramSocket> clientSocket = nullptr,
                         std::unique_ptr<DatagramSocket> serverSocket = nullptr)
        : Server(Clock, std::move(serverSocket)), Client(Clock, std::move(clientSocket)) {
        Server.Interface.World = std::make_shared<TestStandardWorld>();
        // Runs in the constructor body, when Ids, Host and both nodes exist already.
        REQUIRE(Server.Interface.World->Init(WorldNetworkSettings{true, false, true}, nullptr));
    }

    TestStandardWorld& World() { return *Server.Interface.World; }

    std::vector<NetworkHandler*> Both() { return {&Client.Handler, &Server.Handler}; }

    //! Joins the client to the server and, when it asks, to the world
    void Join(WorldClientNode& client) {
        const auto connection = client.Handler.OpenConnectionTo(Server.Address());
        REQUIRE(connection);
        REQUIRE(client.Interface.JoinServer(connection));
        // Both handlers are pumped because each side has to answer the other. The wait ends once
        // the server has accepted the client and, if the client asks for a world, that world has
        // arrived too.
        PumpUntil({&client.Handler, &Server.Handler}, [&] {
            return client.Interface.GetConnectionState() == CLIENT_CONNECTION_STATE::JoinedServer &&
                   (!client.Interface.JoinWorldOnConnect || client.Interface.GetJoinedWorld());
        });
    }
    void Join() { Join(Client); }

    ObjectID AddEntity(const Float3& at) {
        const ObjectID id = World().CreateEntity();
        World().Create_Position(id, at, Turned);
        // The Sendable is what makes the world send this entity to its players; without it the
        // entity would stay on the server.
        World().Create_Sendable(id);
        return id;
    }

    //! Moves the entity's Position and marks it, so that the next tick sends it
    void Move(ObjectID id, const Float3& to) {
        Position& position = World().GetComponent_Position(id);
        position._Position = to;
        position.Marked = true;
    }

    std::shared_ptr<ConnectedPlayer> PlayerOf(WorldClientNode& client) {
        for (const auto& player : Server.Interface.GetPlayers()) {
            // Players are matched by the id that the server gave to the client, which is known
            // only after the join.
            if (player->GetID() == client.Interface.GetOurID())
                return player;
        }
        FAIL("the client is no player of the server");
        return nullptr;
    }

    // Declared first and so destroyed last: the ids and the engine outlive the nodes and the
    // worlds they hold. Clock likewise has to precede Server and Client, whose constructors take
    // it.
    IDFactory Ids;
    WorldsEngine Host;
    std::shared_ptr<NetworkTestClock> Clock = std::make_shared<NetworkTestClock>();
    WorldServerNode Server;
    WorldClientNode Client;
};

//! A client world of its own, for the messages that a client's world takes
struct ClientWorld {
    ClientWorld() { REQUIRE(World.Init(WorldNetworkSettings{false, true, true}, nullptr)); }

    //! A creation of the entity with a Position record and the announced record count
    static ResponseEntityCreation Creation(ObjectID id, uint32_t count, const Float3& at) {
        sf::Packet records;
        // A record is the component's type number followed by its fields, here position and then
        // orientation. The count is announced separately, so a test can make it disagree with the
        // records present.
        records << static_cast<uint16_t>(Position::TYPE) << at << Turned;
        return ResponseEntityCreation(0, 1, id, count, std::move(records));
    }
    static ResponseEntityUpdate Update(ObjectID id, int32_t tick, const Float3& at) {
        sf::Packet records;
        records << static_cast<uint16_t>(Position::TYPE) << at << Turned;
        // The -1 is the reference tick and means a full state, not a delta. The 1 before the tick
        // is the world id and matches World below.
        return ResponseEntityUpdate(0, 1, tick, -1, id, std::move(records));
    }

    IDFactory Ids;
    TestStandardWorld World{1};
    // Only handed over as the sender of updates; the tests that use it open no connection with it.
    Connection Server{sf::IpAddress::LocalHost, 1};
};

} // namespace

TEST_CASE("A joining client gets the world with the server's id, then each entity when it is "
          "next sent",
          "[replication][networking]") {
    Replication setup;
    const ObjectID id = setup.AddEntity(Float3(1, 2, 3));
    // Uses up the mark of the new entity before any player is there, so the join below finds
    // nothing waiting to be sent.
    setup.World().Step();

    setup.Join();
    WorldClient& client = setup.Client.Interface;
    CHECK(client.WorldsJoined == 1);
    StandardWorld& received = client.World();
    CHECK(received.GetID() == setup.World().GetID());
    CHECK(received.GetType() == StandardWorld::WORLD_TYPE);
    CHECK_FALSE(received.GetNetworkSettings().IsAuthoritative);
    CHECK(received.GetServerForLocalControl() == client.GetServerConnection());
    CHECK(setup.World().GetReceivingPlayers().size() == 1);
    CHECK(setup.Server.Interface.PlayersJoinedWorld == 1);
    // The world and the answer to the request are separate messages, so the request can still be
    // waiting when the world is already joined.
    PumpUntil(setup.Both(),
              [&] { return client.JoinRequest->Status != SentNetworkThing::STATUS_WAITING; });
    REQUIRE(client.JoinRequest->Answer);
    REQUIRE(client.JoinRequest->Answer->GetType() == NETWORK_RESPONSE_TYPE::ServerAllow);
    CHECK(static_cast<ResponseServerAllow&>(*client.JoinRequest->Answer).AcceptedType ==
          SERVER_ACCEPTED_TYPE::JoinedWorld);

    // Nothing goes before the entity's Sendable is marked again
    setup.World().Step();
    // An entity that must not arrive cannot be waited for, so a fixed number of passes gives a
    // wrong send the chance to show.
    PumpPasses(setup.Both(), 3);
    CHECK_FALSE(received.DoesEntityExist(id));

    // Moving marks the entity, and as the client has never seen it, the next step makes it there
    // complete with its Received component.
    setup.Move(id, Float3(4, 5, 6));
    setup.World().Step();
    PumpUntil(setup.Both(), [&] { return NewestState(received, id) != nullptr; });
    CHECK(client.ReceivedEntities == std::vector<ObjectID>{id});
    REQUIRE(received.GetComponentPtr_Position(id));
    CHECK(received.GetComponentPtr_Position(id)->_Position == Float3(4, 5, 6));
    CHECK(received.GetComponentPtr_Received(id));
    CHECK(NewestState(received, id)->_Position == Float3(4, 5, 6));
    CHECK(NewestState(received, id)->TickNumber == setup.World().GetTickNumber());

    setup.Move(id, Float3(7, 8, 9));
    setup.World().Step();
    // Waits for the tick number, since a state from the first update is there already and its mere
    // existence would prove nothing.
    PumpUntil(setup.Both(), [&] {
        return NewestState(received, id)->TickNumber == setup.World().GetTickNumber();
    });
    CHECK(NewestState(received, id)->_Position == Float3(7, 8, 9));

    // The destruction reaches the client too
    setup.World().DestroyEntity(id);
    PumpUntil(setup.Both(), [&] { return !received.DoesEntityExist(id); });
}

TEST_CASE("A world sends any response with its guarantee to each player that receives it",
          "[replication][networking]") {
    Replication setup;
    setup.Join();
    // The number 7 identifies the message, so the client's count can show that it was applied
    // exactly once.
    setup.World().SendToAllPlayers(std::make_shared<ResponseDisconnectInput>(0, 7, 0),
                                   RECEIVE_GUARANTEE::Critical);
    PumpUntil(setup.Both(), [&] { return setup.Client.Interface.AppliedInputs.count(7) == 1; });
    CHECK(setup.Client.Interface.AppliedInputs.at(7) == 1);
}

TEST_CASE("Clearing a server's world destroys each of its entities on the clients",
          "[replication][networking]") {
    Replication setup;
    const ObjectID first = setup.AddEntity(Float3(1, 2, 3));
    const ObjectID second = setup.AddEntity(Float3(4, 5, 6));
    setup.World().Step();
    setup.Join();
    StandardWorld& received = setup.Client.Interface.World();

    setup.Move(first, Float3(1, 1, 1));
    setup.Move(second, Float3(2, 2, 2));
    setup.World().Step();
    // Both entities have to exist on the client first, or their absence at the end would prove
    // nothing.
    PumpUntil(setup.Both(),
              [&] { return received.DoesEntityExist(first) && received.DoesEntityExist(second); });

    setup.World().ClearEntities();
    // On the server the entities are gone at once; on the client only after the destruction
    // messages have arrived.
    CHECK_FALSE(setup.World().DoesEntityExist(first));
    PumpUntil(setup.Both(), [&] {
        return !received.DoesEntityExist(first) && !received.DoesEntityExist(second);
    });
}

TEST_CASE("Updates are deltas against a state confirmed less than five ticks before",
          "[replication][networking]") {
    Replication setup;
    setup.Join();
    // Made after the join, so the client gets its first state with tick 10.
    const ObjectID id = setup.AddEntity(Float3(0, 0, 0));

    // The handlers are not updated while the world ticks, so that the records finish only as
    // the test says
    Sendable& sendable = setup.World().GetComponent_Sendable(id);
    // Calls the world's tick directly with a chosen number and then requires that the one player
    // has a receiver record, whose sent packets confirm() searches.
    const auto sendAt = [&](int tick) {
        setup.Move(id, Float3(static_cast<float>(tick), 0, 0));
        setup.World().Tick(tick);
        REQUIRE(sendable.UpdateReceivers.size() == 1);
    };
    const auto confirm = [&](int tick, bool succeeded = true) {
        for (auto& sent : sendable.UpdateReceivers[0].SentPackets) {
            // Sets the outcome on the record itself, as if the network had reported it. The world
            // does not notice until it next sends, which is why each check of the confirmed tick
            // follows a sendAt.
            if (sent.Tick == tick)
                sent.Sent->SetWaitStatus(succeeded);
        }
    };

    sendAt(10);
    sendAt(11);
    sendAt(12);
    // Nothing is confirmed during these three ticks, so each sends the full state, written as
    // reference tick -1.
    std::vector<std::pair<int, int>> expected = {{10, -1}, {11, -1}, {12, -1}};

    // Ticks 13, 14 and 15 lie 2, 3 and 4 after tick 11 and may refer to it. Tick 16 lies 5 after,
    // which is no longer less than five, so the confirmed state is dropped and the full state goes
    // out. The failure reported for tick 10 changes nothing.
    SECTION("tick 11 confirmed: deltas against it until tick 16, which sends the full state") {
        confirm(11);
        confirm(10, false);
        sendAt(13);
        const auto& receiver = sendable.UpdateReceivers[0];
        CHECK(receiver.LastConfirmedTickNumber == 11);
        sendAt(14);
        sendAt(15);
        sendAt(16);
        CHECK(receiver.LastConfirmedTickNumber == -1);
        CHECK_FALSE(receiver.LastConfirmedData);
        expected.insert(expected.end(), {{13, 11}, {14, 11}, {15, 11}, {16, -1}});
    }
    // Catch2 runs the case again from the top for this section, so it starts with a new server and
    // ticks 10 to 12 once more.
    SECTION("a late confirmation of tick 11 does not move the confirmed state back from 12") {
        confirm(12);
        sendAt(13);
        confirm(11);
        sendAt(14);
        CHECK(sendable.UpdateReceivers[0].LastConfirmedTickNumber == 12);
        expected.insert(expected.end(), {{13, 12}, {14, 12}});
    }

    auto& updates = setup.Client.Interface.Updates;
    // Only now are the handlers pumped, so all updates arrive together. Comparing the whole list
    // afterwards also catches a wrong order or a wrong reference tick.
    PumpUntil(setup.Both(), [&] { return updates.size() >= expected.size(); });
    CHECK(updates == expected);
}

TEST_CASE("Received creations: the record limit, ids taken or 0, and records that fail",
          "[replication]") {
    ClientWorld setup;
    StandardWorld& world = setup.World;
    const auto mark = TestLog().Mark();

    // One more than the limit of 1000 is refused because of the announced count alone; the single
    // record present would have been valid.
    auto tooMany = ClientWorld::Creation(5, 1001, Float3(1, 1, 1));
    CHECK(world.HandleEntityPacket(tooMany) == NULL_OBJECT);
    CHECK_FALSE(world.DoesEntityExist(5));
    CHECK(TestLog().HasLineContaining("entity has more than 1000 components. Packet is likely "
                                      "corrupted / forged, ignoring",
                                      mark));

    // A thousand announced, one present: built as far as the records go
    auto limit = ClientWorld::Creation(5, 1000, Float3(1, 1, 1));
    CHECK(world.HandleEntityPacket(limit) == 5);
    REQUIRE(world.GetComponentPtr_Position(5));
    CHECK(world.GetComponentPtr_Received(5));

    // Id 5 is taken by the creation above and id 0 is NULL_OBJECT. Neither may replace or add
    // anything, so the entity keeps its position (1, 1, 1) and not (9, 9, 9).
    auto again = ClientWorld::Creation(5, 1, Float3(9, 9, 9));
    CHECK(world.HandleEntityPacket(again) == NULL_OBJECT);
    auto zero = ClientWorld::Creation(NULL_OBJECT, 1, Float3(9, 9, 9));
    CHECK(world.HandleEntityPacket(zero) == NULL_OBJECT);
    CHECK(world.GetEntities() == std::vector<ObjectID>{5});
    CHECK(world.GetComponentPtr_Position(5)->_Position == Float3(1, 1, 1));

    // Records that fail to decode, with the engine's own error or the pool's base exception
    sf::Packet physicsFirst;
    // Only the type number, without the fields that should follow, so decoding runs out of data.
    physicsFirst << static_cast<uint16_t>(Physics::TYPE);
    sf::Packet twoPositions;
    // Both records are well formed, but an entity can have one Position, so the second is refused
    // after the first was created.
    twoPositions << static_cast<uint16_t>(Position::TYPE) << Float3(1, 1, 1) << Turned
                 << static_cast<uint16_t>(Position::TYPE) << Float3(2, 2, 2) << Turned;
    struct Failing {
        ObjectID Id;
        sf::Packet Records;
        uint32_t Count;
    };
    for (auto& failing : {Failing{6, physicsFirst, 1}, Failing{7, twoPositions, 2}}) {
        // Gets a copy of the packet, because the list's elements cannot be moved from.
        ResponseEntityCreation creation(0, 1, failing.Id, failing.Count,
                                        sf::Packet(failing.Records));
        CHECK(world.HandleEntityPacket(creation) == NULL_OBJECT);
        CHECK_FALSE(world.DoesEntityExist(failing.Id));
        // The first of the two positions had been built by the time of the failure, so this shows
        // that a failed creation is undone completely.
        CHECK_FALSE(world.GetComponentPtr_Position(failing.Id));
        CHECK_FALSE(world.GetComponentPtr_Received(failing.Id));
        CHECK(TestLog().HasLineContaining(
            "GameWorld: destroying invalid received entity: " + std::to_string(failing.Id), mark));
    }

    // Only a world that is not authoritative builds received entities
    TestStandardWorld server(2);
    REQUIRE(server.Init(WorldNetworkSettings{true, false, true}, nullptr));
    auto toServer = ClientWorld::Creation(8, 1, Float3(1, 1, 1));
    // An authoritative world makes its own entities, so even a well-formed creation has no effect
    // on it.
    CHECK(server.HandleEntityPacket(toServer) == NULL_OBJECT);
    CHECK(server.GetEntityCount() == 0);
}

TEST_CASE("A client world's local control: its own entities ignore updates, a second enable "
          "makes nothing",
          "[replication]") {
    ClientWorld setup;
    StandardWorld& world = setup.World;
    // Entity 5 will be put under local control, and 6 stays as the comparison that shows what an
    // ordinary entity does.
    for (const ObjectID id : {5, 6}) {
        auto creation = ClientWorld::Creation(id, 1, Float3(0, 0, 0));
        REQUIRE(world.HandleEntityPacket(creation) == id);
    }

    const auto mark = TestLog().Mark();
    for (int time = 0; time < 2; ++time) {
        ResponseEntityLocalControlStatus enable(0, 1, 5, true);
        world.HandleEntityPacket(enable);
    }
    // The second enable leaves one list entry, one Sendable and one log message, so repeating the
    // message has no effect.
    CHECK(world.GetOurLocalControl() == std::vector<ObjectID>{5});
    CHECK(world.GetComponentCount_Sendable() == 1);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[INFO] GameWorld: created Sendable for locally controlled entity: 5"});

    for (const ObjectID id : {5, 6}) {
        auto update = ClientWorld::Update(id, 3, Float3(9, 9, 9));
        world.HandleEntityPacket(update, setup.Server);
    }
    // The same update goes to both. The client is the source for entity 5, so a server state must
    // not be stored over its own, while entity 6 takes it.
    CHECK_FALSE(NewestState(world, 5));
    REQUIRE(NewestState(world, 6));
    CHECK(NewestState(world, 6)->_Position == Float3(9, 9, 9));

    ResponseEntityLocalControlStatus disable(0, 1, 5, false);
    world.HandleEntityPacket(disable);
    CHECK(world.GetOurLocalControl().empty());
    // A disable for an entity no longer controlled is reported in the log and changes nothing
    // else.
    ResponseEntityLocalControlStatus disableAgain(0, 1, 5, false);
    world.HandleEntityPacket(disableAgain);
    CHECK(TestLog().HasLineContaining(
        "GameWorld: received disable local control message for entity that wasn't controlled by us",
        mark));

    // Controlled again, the entity keeps the Sendable it has
    ResponseEntityLocalControlStatus enableAgain(0, 1, 5, true);
    // The disable left the Sendable in place, so enabling must reuse it; the count would be 2 if
    // another were made.
    world.HandleEntityPacket(enableAgain);
    CHECK(world.IsUnderOurLocalControl(5));
    CHECK(world.GetComponentCount_Sendable() == 1);
}

TEST_CASE("Local control over loopback: the controller's updates move the server's entity, "
          "another player's are dropped",
          "[replication][networking]") {
    Replication setup;
    WorldClientNode other(setup.Clock, nullptr);
    // All three handlers have to be pumped together here, since a node left out would neither read
    // nor answer.
    const auto all = [&] {
        return std::vector<NetworkHandler*>{&setup.Client.Handler, &other.Handler,
                                            &setup.Server.Handler};
    };
    const ObjectID id = setup.AddEntity(Float3(0, 0, 0));
    const ObjectID free = setup.AddEntity(Float3(0, 0, 0));
    setup.Join();
    setup.Join(other);
    setup.World().Step();
    // Both clients must hold the entity before control is given, or the message would name an
    // entity they do not know.
    PumpUntil(all(), [&] {
        return NewestState(setup.Client.Interface.World(), id) &&
               NewestState(other.Interface.World(), id);
    });

    WorldClient& controller = setup.Client.Interface;
    // Control belongs to a connection, so the server can later compare the sender of an update
    // with it.
    setup.World().SetLocalControl(id, true, setup.PlayerOf(setup.Client)->GetConnection());
    PumpUntil(all(), [&] { return controller.LocalControlChanges == 1; });
    StandardWorld& ours = controller.World();
    CHECK(ours.IsUnderOurLocalControl(id));
    REQUIRE(ours.GetComponentPtr_Sendable(id));

    // The controlling client's tick sends the moved entity to the server
    Position& moved = ours.GetComponent_Position(id);
    moved._Position = Float3(5, 0, 0);
    moved.Marked = true;
    // Enabling control gave the entity a Sendable on the client, and through it this tick sends
    // the marked position to the server.
    ours.Tick(1);
    Position& onServer = setup.World().GetComponent_Position(id);
    PumpUntil(all(), [&] { return onServer._Position == Float3(5, 0, 0); });

    // The same update from another player changes nothing
    const auto mark = TestLog().Mark();
    sf::Packet records;
    records << static_cast<uint16_t>(Position::TYPE) << Float3(9, 9, 9) << Turned;
    // Names the same entity with a newer tick, 2 after 1, so the sender is the only reason left to
    // drop it.
    other.Interface.GetServerConnection()->SendPacketToConnection(
        std::make_shared<ResponseEntityUpdate>(0, setup.World().GetID(), 2, -1, id,
                                               std::move(records)),
        RECEIVE_GUARANTEE::Critical);
    // Waiting for the message in the log proves that the update arrived and was turned down, which
    // an unchanged position alone could not.
    PumpUntil(all(), [&] {
        return TestLog().HasLineContaining(
            "GameWorld: wrong player sent local control message, entity: " + std::to_string(id),
            mark);
    });
    CHECK(onServer._Position == Float3(5, 0, 0));

    // Disabling control that was never given is an error, and the player still hears of it
    setup.World().SetLocalControl(free, false, setup.PlayerOf(other)->GetConnection());
    CHECK(TestLog().HasLineContaining(
        "GameWorld: SetLocalControl: disable called on entity that wasn't being controlled", mark));
    // The other client's hook runs although it never had control, since the server sends the
    // disable in any case.
    PumpUntil(all(), [&] { return other.Interface.LocalControlChanges == 1; });
    CHECK(TestLog().HasLineContaining("GameWorld: received disable local control message for "
                                      "entity that wasn't controlled by us",
                                      mark));
}

TEST_CASE("A player added twice is sent the world once, a closed player leaves at the next tick "
          "and its records at the next send",
          "[replication][networking]") {
    Replication setup;
    const ObjectID id = setup.AddEntity(Float3(1, 1, 1));
    setup.Join();
    // A shared pointer of the test's own, so the player can still be asked about its connection
    // after the server lets it go.
    const auto player = setup.PlayerOf(setup.Client);
    // The join added this player already; adding it again must neither list it twice nor send the
    // world twice.
    setup.World().SetPlayerReceiveWorld(player);
    CHECK(setup.World().GetReceivingPlayers().size() == 1);
    CHECK(setup.World().IsConnectionInWorld(*player->GetConnection()));

    setup.World().Step();
    PumpUntil(setup.Both(), [&] { return NewestState(setup.Client.Interface.World(), id); });
    CHECK(setup.Client.Interface.WorldsJoined == 1);

    setup.Client.Interface.DisconnectFromServer("Leaving", false);
    // Waits until the server's side is closed as well, because the world looks at that when it
    // ticks.
    PumpUntil(setup.Both(), [&] { return player->IsConnectionClosed(); });

    const auto mark = TestLog().Mark();
    setup.World().Step();
    CHECK(setup.World().GetReceivingPlayers().empty());
    CHECK(TestLog().HasLineContaining(
        "GameWorld: a player has diconnected, removing. TODO: release Sendable memory", mark));
    Sendable& sendable = setup.World().GetComponent_Sendable(id);
    // The world forgets the player in its tick, but the entity was not marked, so its Sendable was
    // not visited and still has the receiver.
    CHECK(sendable.UpdateReceivers.size() == 1);

    // Marking the entity causes a send, and that is when receivers with closed connections are
    // removed.
    setup.Move(id, Float3(2, 2, 2));
    setup.World().Step();
    CHECK(sendable.UpdateReceivers.empty());
}

TEST_CASE("Join-game refusals: not a player, no world, already in the world",
          "[replication][networking]") {
    Replication setup;
    // A bare node connects and authenticates but does not ask to join the server, so it is not a
    // player yet.
    TestNode asker(NETWORKED_TYPE::Client, setup.Clock);
    const auto link = asker.Handler.OpenConnectionTo(setup.Server.Address());
    REQUIRE(link);
    const std::vector<NetworkHandler*> both{&asker.Handler, &setup.Server.Handler};
    PumpUntil(both, [&] { return link->IsAuthenticated(); });

    // Sends one request and pumps until its status leaves waiting. The answer is required, so a
    // request that merely failed ends the test here.
    const auto ask = [&](const std::shared_ptr<NetworkRequest>& request) {
        const auto sent = link->SendPacketToConnection(request, RECEIVE_GUARANTEE::Critical);
        REQUIRE(sent);
        PumpUntil(both, [&] { return sent->Status != SentNetworkThing::STATUS_WAITING; });
        REQUIRE(sent->Answer);
        return sent->Answer;
    };
    const auto checkRefused = [&](NETWORK_RESPONSE_INVALIDREASON reason,
                                  const std::string& message) {
        const auto answer = ask(std::make_shared<RequestJoinGame>(""));
        REQUIRE(answer->GetType() == NETWORK_RESPONSE_TYPE::ServerDisallow);
        const auto& refusal = static_cast<const ResponseServerDisallow&>(*answer);
        CHECK(refusal.Reason == reason);
        CHECK(refusal.Message == message);
    };

    // Asked before joining the server. The refusal has neither a particular reason nor a text.
    checkRefused(NETWORK_RESPONSE_INVALIDREASON::Unspecified, "");
    CHECK(setup.World().GetReceivingPlayers().empty());

    REQUIRE(ask(std::make_shared<RequestJoinServer>(-1))->GetType() ==
            NETWORK_RESPONSE_TYPE::ServerAllow);
    const auto joined = ask(std::make_shared<RequestJoinGame>(""));
    REQUIRE(joined->GetType() == NETWORK_RESPONSE_TYPE::ServerAllow);
    CHECK(static_cast<const ResponseServerAllow&>(*joined).AcceptedType ==
          SERVER_ACCEPTED_TYPE::JoinedWorld);
    CHECK(setup.World().GetReceivingPlayers().size() == 1);

    // The reason is the same as for having no world, so the message is what tells the two refusals
    // apart.
    checkRefused(NETWORK_RESPONSE_INVALIDREASON::NoWorldToJoin, "Already connected to this world");
    CHECK(setup.World().GetReceivingPlayers().size() == 1);

    // Has to come last, because World() dereferences this pointer.
    setup.Server.Interface.World.reset();
    checkRefused(NETWORK_RESPONSE_INVALIDREASON::NoWorldToJoin, "No valid world to join found");
}

TEST_CASE("A client drops world and entity messages from a peer that is not its server",
          "[replication][networking]") {
    Replication setup;
    setup.Join();
    WorldClient& client = setup.Client.Interface;
    const int worldId = client.World().GetID();

    // A client takes no connections, so it opens one to the stranger, which then speaks
    RoleNode<StrangerInterface> stranger(setup.Clock, nullptr, NETWORKED_TYPE::Server);
    const auto toStranger = setup.Client.Handler.OpenConnectionTo(stranger.Address());
    REQUIRE(toStranger);
    const std::vector<NetworkHandler*> both{&stranger.Handler, &setup.Client.Handler};
    PumpUntil(both, [&] { return toStranger->IsAuthenticated(); });
    // Any request will do: the stranger learns the connection from the first one it gets, and it
    // needs that to answer back.
    toStranger->SendPacketToConnection(
        std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Serverstatus),
        RECEIVE_GUARANTEE::Critical);
    PumpUntil(both, [&] { return stranger.Interface.Link != nullptr; });
    Connection* link = stranger.Interface.Link;

    const auto mark = TestLog().Mark();
    sf::Packet records;
    records << static_cast<uint16_t>(Position::TYPE) << Float3(1, 1, 1) << Turned;
    // One message of each kind, of which the last three use the real world id and entity 99, so
    // only their sender can be the reason to drop them.
    const std::vector<std::shared_ptr<NetworkResponse>> messages = {
        std::make_shared<ResponseStartWorldReceive>(0, 77, StandardWorld::WORLD_TYPE, ""),
        std::make_shared<ResponseEntityCreation>(0, worldId, 99, 1, std::move(records)),
        std::make_shared<ResponseEntityDestruction>(0, worldId, 99),
        std::make_shared<ResponseEntityLocalControlStatus>(0, worldId, 99, true)};
    for (const auto& message : messages)
        link->SendPacketToConnection(message, RECEIVE_GUARANTEE::Critical);

    // Each dropped message logs its own entry. Waiting for as many entries as messages shows that
    // all four arrived before the state is checked.
    PumpUntil(both, [&] {
        size_t dropped = 0;
        for (const auto& line : TestLog().LinesSince(mark))
            dropped += line.find("which is not our server") != std::string::npos ? 1 : 0;
        return dropped == messages.size();
    });
    CHECK(client.WorldsJoined == 1);
    CHECK(client.World().GetID() == worldId);
    CHECK(client.World().GetEntityCount() == 0);
    CHECK(client.World().GetOurLocalControl().empty());
}

TEST_CASE("A client leaves a server whose world type nothing makes", "[replication][networking]") {
    Replication setup;
    WorldClient& client = setup.Client.Interface;
    // Joins the server only, so that the world response below is the first one this client
    // handles.
    client.JoinWorldOnConnect = false;
    setup.Join();

    // No game factory is registered for a type below 1024; the engine makes only 1024
    const int type = GENERATE(1, 2000);
    const auto mark = TestLog().Mark();
    // Called directly and not sent by the server, so the unknown type reaches the handler without
    // a world that would have to exist for it.
    client._HandleWorldJoinResponse(setup.World().GetID(), type, "");
    CHECK(TestLog().HasLineContaining(
        "NetworkClientInterface: _HandleWorldJoinResponse: failed to create world", mark));
    REQUIRE(client.Disconnects.size() == 1);
    CHECK(client.Disconnects[0].first == "Cannot create requested world type");
    CHECK(client.GetConnectionState() == CLIENT_CONNECTION_STATE::Disconnected);
    CHECK_FALSE(client.GetJoinedWorld());
}

TEST_CASE("A server that sends a world again leaves the client in the world it joined, which a "
          "new join forgets",
          "[replication][networking]") {
    Replication setup;
    setup.Join();
    WorldClient& client = setup.Client.Interface;
    const std::shared_ptr<GameWorld> joined = client.GetJoinedWorld();
    const int worldId = joined->GetID();

    const auto mark = TestLog().Mark();
    // GENERATE runs the case twice, with the id of the joined world and with the next one. Both
    // must be ignored, as the client is in a world already.
    setup.PlayerOf(setup.Client)
        ->GetConnection()
        ->SendPacketToConnection(std::make_shared<ResponseStartWorldReceive>(
                                     0, worldId + GENERATE(0, 1), StandardWorld::WORLD_TYPE, ""),
                                 RECEIVE_GUARANTEE::Critical);
    PumpUntil(setup.Both(),
              [&] { return TestLog().HasLineContaining("is joined, ignoring it", mark); });
    CHECK(client.WorldsJoined == 1);
    // Compares the pointers, so a new world with the same id would be noticed.
    CHECK(client.GetJoinedWorld() == joined);
    // The world's entities still reach the joined world
    const ObjectID id = setup.AddEntity(Float3(1, 2, 3));
    setup.World().Step();
    PumpUntil(setup.Both(), [&] { return joined->DoesEntityExist(id); });

    // A new join forgets the world of the server left
    client.DisconnectFromServer("Leaving", false);
    RawPeer other;
    // No handler is pumped after this call, so the old world is forgotten as the new join begins
    // and not when it is answered.
    REQUIRE(client.JoinServer(setup.Client.Handler.OpenConnectionTo(other.Address())));
    CHECK_FALSE(client.GetJoinedWorld());
}

namespace {

std::string Bytes(const sf::Packet& packet) {
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

// The reverse of Bytes. append() adds the raw bytes, whereas the stream operator would put a
// length in front of the string.
sf::Packet FromBytes(const std::string& bytes) {
    sf::Packet packet;
    packet.append(bytes.data(), bytes.size());
    return packet;
}

//! Steps the clock by a tick's length and updates the handlers once, until done() holds
void PumpTicksUntil(Replication& setup, const std::function<bool()>& done, int ticks = 200) {
    // Each round advances the clock by 50 ms, pumps once and then asks, so the default of 200
    // rounds covers 10 seconds of clock time. FAIL ends the test when the bound is reached.
    for (int tick = 0; tick < ticks; ++tick) {
        setup.Clock->Advance(50);
        PumpPasses(setup.Both(), 1);
        if (done())
            return;
    }
    FAIL("not there within the tick bound");
}

} // namespace

TEST_CASE("Through lost, reordered and duplicated datagrams the client's positions come to equal "
          "the server's once the losses stop",
          "[replication][networking]") {
    // Declared before setup, as the socket's drop function refers to both locals and must not
    // outlive them.
    bool losing = false;
    std::mt19937 losses(7);
    FaultSettings faults;
    faults.Seed = 11;
    faults.DuplicateRate = 0.1;
    faults.ReorderRate = 0.2;
    // Drops a quarter of the datagrams, and only while losing is set. The generator is not
    // advanced otherwise, so the join does not use up its numbers.
    faults.DropIf = [&](const DecodedDatagram&) { return losing && losses() % 4 == 0; };
    Replication setup(std::make_unique<FaultySocket>(faults));

    std::vector<ObjectID> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(setup.AddEntity(Float3(static_cast<float>(i), 0, 0)));
    setup.Join();
    StandardWorld& received = setup.Client.Interface.World();

    // Continues from the world's own number, so that tick numbers keep rising.
    int tick = setup.World().GetTickNumber();
    // The y coordinate is the tick number, so every tick gives positions of its own and an
    // outdated state on the client cannot pass for the current one.
    const auto moveAll = [&] {
        ++tick;
        for (size_t i = 0; i < ids.size(); ++i)
            setup.Move(ids[i], Float3(static_cast<float>(i), static_cast<float>(tick), 0));
        setup.World().Tick(tick);
    };
    const auto matches = [&] {
        for (const ObjectID id : ids) {
            const PositionState* state = NewestState(received, id);
            // An entity that never reached the client counts as a difference, just like one with
            // an old position.
            if (!state || state->_Position != setup.World().GetComponent_Position(id)._Position)
                return false;
        }
        return true;
    };

    losing = true;
    // 40 ticks of 50 ms are two seconds of losses, in which creations and updates alike can go
    // missing.
    for (int step = 0; step < 40; ++step) {
        moveAll();
        setup.Clock->Advance(50);
        PumpPasses(setup.Both(), 1);
    }
    losing = false;

    // The entities keep moving; every creation lost meanwhile is resent
    int after = 0;
    // The match is checked before each further move, when the last positions sent have had two
    // passes to arrive. The entities go on moving because an entity that is not marked is not
    // sent.
    for (; after < 60 && !matches(); ++after) {
        moveAll();
        setup.Clock->Advance(50);
        PumpPasses(setup.Both(), 2);
    }
    CHECK(matches());
    CHECK(after < 60);
    // Creations that were resent or duplicated must not leave additional entities behind.
    CHECK(received.GetEntityCount() == ids.size());
}

TEST_CASE("A hostile peer's entity messages with mutated records", "[replication][networking]") {
    Replication setup;
    const ObjectID id = setup.AddEntity(Float3(1, 2, 3));
    // Adds component types besides Position, so that the mutated records cover several kinds of
    // data.
    setup.World().Create_BoxGeometry(id, Float3(1, 1, 1), "stone");
    setup.World().Create_Camera(id, 90, true);
    setup.Join();
    setup.World().Step();
    WorldClient& client = setup.Client.Interface;
    PumpUntil(setup.Both(), [&] { return NewestState(client.World(), id); });
    // With control given, the server decodes this client's updates of the entity. Without it they
    // would be dropped because of their sender and their records never read.
    setup.World().SetLocalControl(id, true, setup.PlayerOf(setup.Client)->GetConnection());
    PumpUntil(setup.Both(), [&] { return client.LocalControlChanges == 1; });

    sf::Packet creation;
    // Takes a valid creation and a valid state from the live entity as the base for the changes,
    // together with the matching component count.
    const uint32_t count = setup.World().CaptureEntityStaticState(id, creation);
    EntityState state;
    setup.World().CaptureEntityState(id, state);
    sf::Packet update;
    state.AddDataToPacket(update);

    const int32_t worldId = setup.World().GetID();
    const auto toClient = setup.PlayerOf(setup.Client)->GetConnection();
    // A fixed seed, so a failing run can be repeated.
    std::mt19937 random(30);
    std::vector<std::shared_ptr<SentResponse>> sent;
    for (int round = 0; round < 40; ++round) {
        // 40 rounds use 30 ids, so rounds 30 to 39 name ids 100000 to 100009 again, which may or
        // may not have been made the first time.
        const ObjectID made = 100000 + round % 30;
        // The announced count is off by at most one, from count - 1 to count + 1, so it may
        // disagree with the records as well.
        sent.push_back(toClient->SendPacketToConnection(
            std::make_shared<ResponseEntityCreation>(
                0, worldId, made, count + random() % 3 - 1,
                FromBytes(Mutate(Bytes(creation), random, "", 96))),
            RECEIVE_GUARANTEE::Critical));
        // The reference tick is drawn from -1, 0 and 1, so both full states and deltas against a
        // state that may not exist are tried.
        sent.push_back(toClient->SendPacketToConnection(
            std::make_shared<ResponseEntityUpdate>(
                0, worldId, round, static_cast<int32_t>(random() % 3) - 1, made,
                FromBytes(Mutate(Bytes(update), random, "", 64))),
            RECEIVE_GUARANTEE::Critical));
        // The same in the other direction: the client sends the server a changed update for the
        // entity it controls.
        sent.push_back(client.GetServerConnection()->SendPacketToConnection(
            std::make_shared<ResponseEntityUpdate>(
                0, worldId, round, -1, id, FromBytes(Mutate(Bytes(update), random, "", 64))),
            RECEIVE_GUARANTEE::Critical));
    }
    // A message whose records are rejected must still be confirmed or reported as failed; none may
    // stay waiting.
    PumpTicksUntil(setup, [&] {
        return std::all_of(sent.begin(), sent.end(), [](const auto& record) {
            return record && record->Status != SentNetworkThing::STATUS_WAITING;
        });
    });

    // Both worlds tick on, and a new entity still reaches the client
    client.World().Tick(setup.World().GetTickNumber());
    // An ordinary entity sent afterwards shows that the connection and both worlds still work.
    const ObjectID later = setup.AddEntity(Float3(4, 4, 4));
    setup.World().Step();
    PumpUntil(setup.Both(), [&] { return NewestState(client.World(), later); });
    CHECK(NewestState(client.World(), later)->_Position == Float3(4, 4, 4));
    for (const ObjectID entity : client.World().GetEntities())
        CHECK(entity != NULL_OBJECT);
}

namespace {

//! Seconds under faults: KORVANESH_SOAK_SECONDS when set, else a run short enough for CI
int SoakSeconds() {
    const char* text = std::getenv("KORVANESH_SOAK_SECONDS");
    // atoi gives 0 for text that is no number, and 0 or less falls back to 10 seconds.
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 10;
}

//! Numbered critical messages sent one way, and what became of them
struct CriticalTraffic {
    void Send(Connection& connection, int count) {
        for (int i = 0; i < count; ++i) {
            // The number of a message is its index in Records, which is how Faults later finds the
            // matching count. A send that returns null is stored too, so the numbering has no
            // gaps.
            const auto id = static_cast<int32_t>(Records.size());
            Records.push_back(connection.SendPacketToConnection(
                std::make_shared<ResponseDisconnectInput>(0, id, 0), RECEIVE_GUARANTEE::Critical));
        }
    }

    [[nodiscard]] bool AllFinished() const {
        return std::all_of(Records.begin(), Records.end(), [](const auto& record) {
            // A message that was never sent has no outcome to wait for and counts as finished.
            return !record || record->Status != SentNetworkThing::STATUS_WAITING;
        });
    }

    //! Messages applied more than once, and records whose outcome is not what happened: success
    //! for a message not applied, failure or waiting while the connection is open
    [[nodiscard]] std::pair<int, int> Faults(const std::map<int32_t, int>& applied,
                                             bool open) const {
        int twice = 0;
        int misreported = 0;
        for (size_t id = 0; id < Records.size(); ++id) {
            const auto found = applied.find(static_cast<int32_t>(id));
            const int count = found == applied.end() ? 0 : found->second;
            twice += count > 1 ? 1 : 0;
            // A null record counts as failed, which is a wrong report only while the connection is
            // open.
            const int32_t status =
                Records[id] ? Records[id]->Status.load() : SentNetworkThing::STATUS_FAILED;
            // Success requires exactly one application, so a count of 0 or 2 is misreported and 2
            // is counted in twice as well. Any other status is accepted only after the connection
            // closed.
            if (status == SentNetworkThing::STATUS_SUCCEEDED ? count != 1 : open)
                ++misreported;
        }
        return {twice, misreported};
    }

    std::vector<std::shared_ptr<SentResponse>> Records;
};

} // namespace

TEST_CASE("Soak at 30 percent loss with repeats, reordering and delay: every critical message "
          "once, truthful records and equal worlds once the faults stop",
          "[replication][networking][soak]") {
    FaultSettings faults;
    faults.Seed = 76;
    faults.DropRate = 0.3;
    faults.DuplicateRate = 0.1;
    faults.ReorderRate = 0.1;
    faults.DelayRate = 0.1;
    auto clientsocket = std::make_unique<FaultySocket>(faults);
    // The server's socket gets seed 1076 and the client's 76, so the two do not draw the same
    // sequence of faults.
    faults.Seed += 1000;
    auto serversocket = std::make_unique<FaultySocket>(faults);
    // References taken before the pointers are moved into setup. They stay valid because moving a
    // unique_ptr leaves the socket where it is.
    FaultySocket& clientfaults = *clientsocket;
    FaultySocket& serverfaults = *serversocket;
    Replication setup(std::move(clientsocket), std::move(serversocket));

    constexpr int ENTITIES = 200;
    constexpr int TICK_MS = 50;
    constexpr int TICKS_PER_SECOND = 1000 / TICK_MS;
    constexpr int CRITICAL_PER_TICK = 5;
    std::vector<ObjectID> ids;
    ids.reserve(ENTITIES);
    for (int i = 0; i < ENTITIES; ++i)
        ids.push_back(setup.AddEntity(Float3(static_cast<float>(i), 0, 0)));
    // The join itself goes through the faults
    const auto connection = setup.Client.Handler.OpenConnectionTo(setup.Server.Address());
    REQUIRE(connection);
    REQUIRE(setup.Client.Interface.JoinServer(connection));
    // Drives the join with a clock that moves, since messages lost on the way are sent again only
    // as time passes. 2000 ticks of 50 ms allow 100 seconds.
    PumpTicksUntil(
        setup, [&] { return setup.Client.Interface.GetJoinedWorld() != nullptr; }, 2000);
    StandardWorld& received = setup.Client.Interface.World();
    const auto serverend = setup.PlayerOf(setup.Client)->GetConnection();

    int tick = setup.World().GetTickNumber();
    std::mt19937 churn(76);
    const auto step = [&](bool moveall) {
        ++tick;
        for (size_t i = 0; i < ids.size(); ++i) {
            // A third of the entities move each tick: at tick 21 those with index 0, 3, 6 and so
            // on, at tick 22 those with 2, 5, 8.
            if (moveall || (i + static_cast<size_t>(tick)) % 3 == 0)
                setup.Move(ids[i], Float3(static_cast<float>(i), static_cast<float>(tick), 0));
        }
        // One entity made and one destroyed each second
        if (tick % TICKS_PER_SECOND == 0) {
            // The entity must be destroyed while the iterator is valid, as erase invalidates it.
            // One goes and one comes, so the number stays at 200.
            const auto gone = ids.begin() + static_cast<long>(churn() % ids.size());
            setup.World().DestroyEntity(*gone);
            ids.erase(gone);
            ids.push_back(setup.AddEntity(Float3(0, static_cast<float>(tick), 0)));
        }
        setup.World().Tick(tick);
        setup.Clock->Advance(TICK_MS);
        // Twice, so that what the server sends in the first pass is read in the second
        for (int pass = 0; pass < 2; ++pass) {
            // The client comes first in Both(), so what the server sends now is read by the client
            // only in the following pass.
            for (NetworkHandler* handler : setup.Both())
                handler->UpdateAllConnections();
        }
    };

    CriticalTraffic toserver;
    CriticalTraffic toclient;
    const int seconds = SoakSeconds();
    // By default 10 * 20 = 200 ticks with 5 messages each, which makes 1000 critical messages in
    // each direction. A closed connection ends the loop early.
    for (int ticks = 0; ticks < seconds * TICKS_PER_SECOND && connection->IsOpen(); ++ticks) {
        toserver.Send(*connection, CRITICAL_PER_TICK);
        toclient.Send(*serverend, CRITICAL_PER_TICK);
        step(false);
    }
    // From here on nothing more is lost, so everything still waiting must be resolved within the
    // bound below.
    clientfaults.StopFaults();
    serverfaults.StopFaults();

    const auto worldsequal = [&] {
        // Comparing the counts first catches entities that should have been destroyed on the
        // client, which the loop over the server's ids would not see.
        if (received.GetEntityCount() != ids.size())
            return false;
        return std::all_of(ids.begin(), ids.end(), [&](ObjectID id) {
            const PositionState* state = NewestState(received, id);
            return state && state->_Position == setup.World().GetComponent_Position(id)._Position;
        });
    };
    // Bounded: resends come a second apart, so a minute of quiet wire is plenty
    int settle = 0;
    for (; settle < 60 * TICKS_PER_SECOND && connection->IsOpen(); ++settle) {
        // Moves every entity, so those whose last update was lost are sent again too.
        step(true);
        if (worldsequal() && toserver.AllFinished() && toclient.AllFinished())
            break;
    }

    // Read once, so both directions are judged by the same state of the connection.
    const bool open = connection->IsOpen();
    const auto [twicetoserver, misreportedtoserver] =
        toserver.Faults(setup.Server.Interface.AppliedInputs, open);
    const auto [twicetoclient, misreportedtoclient] =
        toclient.Faults(setup.Client.Interface.AppliedInputs, open);
    const std::string figures =
        "Soak: " + std::to_string(seconds) + " s under faults, " +
        std::to_string(toserver.Records.size()) + " critical messages to the server and " +
        std::to_string(toclient.Records.size()) + " to the client; applied twice " +
        std::to_string(twicetoserver + twicetoclient) + ", misreported " +
        std::to_string(misreportedtoserver + misreportedtoclient) + "; datagrams dropped " +
        std::to_string(clientfaults.Dropped + serverfaults.Dropped) + "; connection " +
        (open ? std::string("open") : "closed: " + connection->GetCloseReason()) + "; entities " +
        std::to_string(ids.size()) + " on the server, " +
        std::to_string(received.GetEntityCount()) + " on the client; settled in " +
        std::to_string(settle) + " ticks";
    Logger::Log().Info(figures);
    // Printed to the console only for a run whose length was set by hand; the log gets the figures
    // in any case.
    if (std::getenv("KORVANESH_SOAK_SECONDS"))
        std::cout << figures << "\n";

    CHECK(twicetoserver + twicetoclient == 0);
    CHECK(misreportedtoserver + misreportedtoclient == 0);
    // Shows that both sockets did lose datagrams. Without faults the other checks would pass and
    // prove nothing.
    CHECK(clientfaults.Dropped > 0);
    CHECK(serverfaults.Dropped > 0);
    // Adds the figures to the report of the checks that follow it, so it has to come before them.
    INFO(figures);
    // The comparisons after this make sense only on an open connection, so a closed one ends the
    // test here.
    REQUIRE(open);
    CHECK(worldsequal());
    CHECK(toserver.AllFinished());
    CHECK(toclient.AllFinished());
}
