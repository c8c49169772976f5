/*
 * Carries entity components through their binary records: one world writes creation or state
 * records into an sf::Packet, a world reads them, and the tests compare the resulting components,
 * stored states, log lines and exceptions. RecordedEntity supplies a filled entity with its
 * captured records to the round trip and to the mutation loop, which turns packets into strings
 * with Bytes, mutates them and rebuilds packets with FromBytes. Reading moves a packet's read
 * position, so a packet that is needed again is copied or rebuilt first. Catch2 runs a test case
 * from the top for each section, so sections share no world.
 */
#include "Generated/StandardWorld.h"

#include "Common/SFMLPackets.h"

#include "Support/Mutator.h"
#include "Support/StandardWorldFixture.h"
#include "Support/TestLog.h"

#include <SFML/Network/Packet.hpp>

#include <catch2/catch.hpp>

#include <random>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

const Float3 SOME_PLACE(1.f, 2.f, 3.f);
const Float4 TURNED(0.f, 0.7071f, 0.f, 0.7071f);

// The explicit length keeps zero bytes, which type numbers such as uint16_t{0} contain.
std::string Bytes(const sf::Packet& packet) {
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

// append copies the bytes raw; streaming the string with << would put a length in front of them
// and shift each record.
sf::Packet FromBytes(const std::string& bytes) {
    sf::Packet packet;
    packet.append(bytes.data(), bytes.size());
    return packet;
}

//! The creation records of an entity with every recorded component
struct RecordedEntity {
    RecordedEntity() {
        Id = Fixture.World.CreateEntity();
        TestStandardWorld& world = Fixture.World;
        Position& position = world.Create_Position(Id, SOME_PLACE, TURNED);
        world.Create_RenderNode(Id);
        world.Create_Sendable(Id);
        // Physics refers to this Position, so the Position has to exist first. The reader of the
        // records has the same need.
        world.Create_Physics(Id, position);
        world.Create_BoxGeometry(Id, Float3(2.f, 3.f, 4.f), "metal");
        // Beyond the 8 bits creation keeps, as a peer may send it
        world.Create_Camera(Id, 90, true).FOV = 300;
        // Six components exist but five records are written, as Sendable has none. The FOV is
        // captured as it stands now, 300 and not the 90 given at creation.
        Count = world.CaptureEntityStaticState(Id, Records);
    }

    // Kept alive with the records because the mutation test later captures the entity's state from
    // this same world.
    StandardWorldFixture Fixture;
    ObjectID Id;
    sf::Packet Records;
    uint32_t Count;
};

} // namespace

TEST_CASE("Creation records build the same components on the receiving world",
          "[entities][standardworld][records]") {
    const RecordedEntity sent;
    // Sendable is never written
    CHECK(sent.Count == 5);

    StandardWorldFixture receiver;
    TestStandardWorld& world = receiver.World;
    const ObjectID id = world.CreateEntity();
    // A const packet cannot be read from, so the reader works on a copy and the sent records stay
    // untouched.
    sf::Packet records = sent.Records;
    const size_t mark = TestLog().Mark();
    world._CreateComponentsFromCreationMessage(id, records, static_cast<int>(sent.Count), -1);
    CHECK(TestLog().LinesSince(mark).empty());

    const Position& position = world.GetComponent_Position(id);
    CHECK(position._Position == SOME_PLACE);
    CHECK(position._Orientation == TURNED);
    CHECK(world.GetComponentPtr_RenderNode(id));
    // The address matters here: Physics has to be tied to the receiving world's own Position, not
    // to an equal copy.
    CHECK(&world.GetComponent_Physics(id).UpdatePosition == &position);
    CHECK(world.GetComponent_BoxGeometry(id).Size == Float3(2.f, 3.f, 4.f));
    CHECK(world.GetComponent_BoxGeometry(id).Material == "metal");
    CHECK(world.GetComponent_Camera(id).FOV == 300);
    CHECK(world.GetComponent_Camera(id).SoundPerceiver);
    CHECK(world.GetComponentPtr_Sendable(id) == nullptr);
}

TEST_CASE("Bad creation records end with a log line or an exception",
          "[entities][standardworld][records]") {
    StandardWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    const ObjectID id = world.CreateEntity();
    // Taken before the sections, so their log checks see just the lines written by their own call.
    const size_t mark = TestLog().Mark();

    SECTION("Physics before its Position") {
        sf::Packet records;
        // Record 4 is Physics. The Position it needs does follow in the same packet, but records
        // are handled in order, so it comes too late.
        records << uint16_t{4} << uint16_t{0} << SOME_PLACE << TURNED;
        CHECK_THROWS_AS(world._CreateComponentsFromCreationMessage(id, records, 2, -1),
                        InvalidArgument);
        CHECK(TestLog().HasLineContaining("magic deserialize on type 'Position' failed", mark));
        CHECK(world.GetComponentPtr_Physics(id) == nullptr);
    }

    SECTION("three announced, two present") {
        sf::Packet records;
        // Type 0 carries a place and an orientation, type 1 carries nothing beyond its number. The
        // third read therefore finds an empty packet: that is logged, not thrown, and the two
        // components already made stay.
        records << uint16_t{0} << SOME_PLACE << TURNED << uint16_t{1};
        world._CreateComponentsFromCreationMessage(id, records, 3, -1);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[ERROR] GameWorld: entity decode: packet data ended too soon"});
        CHECK(world.GetComponentPtr_Position(id));
        CHECK(world.GetComponentPtr_RenderNode(id));
    }

    SECTION("a record cut inside its data") {
        sf::Packet records;
        // The RenderNode record is whole. The Camera record, type 7, ends after its 90, so no
        // Camera is made, while the RenderNode before it remains.
        records << uint16_t{1} << uint16_t{7} << uint16_t{90};
        world._CreateComponentsFromCreationMessage(id, records, 2, -1);
        CHECK(TestLog().HasLineContaining("packet data ended too soon (no component parameters)",
                                          mark));
        CHECK(world.GetComponentPtr_RenderNode(id));
        CHECK(world.GetComponentPtr_Camera(id) == nullptr);
    }

    SECTION("a type this world does not know") {
        sf::Packet records;
        // An unknown type number ends the decoding with a log line instead of an exception.
        records << uint16_t{1} << uint16_t{6};
        world._CreateComponentsFromCreationMessage(id, records, 2, -1);
        CHECK(TestLog().HasLineContaining("entity static state decoding was not complete", mark));
        CHECK(world.GetComponentPtr_Model(id) == nullptr);
    }

    SECTION("Animated without a scene object") {
        sf::Packet records;
        // The RenderNode record comes first so that the entity has its node and only the scene
        // object is lacking. The reader reports this as InvalidArgument, the type the receiving
        // code catches, whereas calling Create_Animated directly throws a bs exception.
        records << uint16_t{1} << uint16_t{8};
        CHECK_THROWS_AS(world._CreateComponentsFromCreationMessage(id, records, 2, -1),
                        InvalidArgument);
        CHECK(world.GetComponentPtr_Animated(id) == nullptr);
    }
}

TEST_CASE("State records carry full positions whatever the receiver has",
          "[entities][standardworld][records]") {
    StandardWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    const ObjectID id = world.CreateEntity();
    Position& position = world.Create_Position(id, SOME_PLACE, TURNED);

    // Only Y differs between the two captures, 2 against 7. An update that left out unchanged
    // values would be shorter than the full data, so equal bytes prove that the whole Position is
    // sent.
    EntityState older;
    world.CaptureEntityState(id, older);
    position._Position.Y = 7.f;
    EntityState newer;
    world.CaptureEntityState(id, newer);
    REQUIRE(newer.ComponentStates.size() == 1);

    sf::Packet full;
    newer.AddDataToPacket(full);
    sf::Packet update;
    newer.CreateUpdatePacket(older, update);
    CHECK(Bytes(update) == Bytes(full));

    sf::Packet expected;
    expected << uint16_t{0} << Float3(1.f, 7.f, 3.f) << TURNED;
    CHECK(Bytes(full) == Bytes(expected));

    SECTION("an update stores its states and marks the Position") {
        StandardWorldFixture receiving;
        TestStandardWorld& client = receiving.World;
        const ObjectID received = client.CreateEntity();
        Position& shown = client.Create_Position(received, Float3(0.f), TURNED);
        // Cleared by hand, so that a set mark afterwards can only come from the update message.
        shown.StateMarked = false;

        sf::Packet records;
        // One message may hold several states of the same component, each with its own type
        // number.
        records << uint16_t{0} << SOME_PLACE << TURNED << uint16_t{0} << Float3(5.f) << TURNED;
        const size_t mark = TestLog().Mark();
        client._CreateStatesFromUpdateMessage(received, 20, records, -1, -1);
        CHECK(TestLog().LinesSince(mark).empty());
        CHECK(shown.StateMarked);

        const auto* history = client.GetStatesFor_Position().FindHistory(received);
        REQUIRE(history);
        // The history keeps its newest state at index 4 and moves older ones down: the first
        // record lands at 4 and is pushed to 3 by the second.
        CHECK(history->States[3]->_Position == SOME_PLACE);
        CHECK(history->States[4]->_Position == Float3(5.f));
        CHECK(history->States[4]->TickNumber == 20);
    }

    SECTION("local control applies only the newest state") {
        StandardWorldFixture serving;
        TestStandardWorld& server = serving.World;
        const ObjectID controlled = server.CreateEntity();
        Position& target = server.Create_Position(controlled, Float3(0.f), TURNED);
        target.Marked = false;

        // Unlike the update message above, local control writes straight into the component and
        // marks it.
        sf::Packet records;
        records << uint16_t{0} << SOME_PLACE << TURNED;
        server._ApplyLocalControlUpdateMessage(controlled, 30, records, -1, -1);
        CHECK(target._Position == SOME_PLACE);
        CHECK(target.Marked);

        target.Marked = false;
        sf::Packet late;
        // Tick 29 is older than the 30 already applied, so the 9s must not reach the target, and
        // the mark cleared above must stay cleared.
        late << uint16_t{0} << Float3(9.f) << TURNED;
        const size_t mark = TestLog().Mark();
        server._ApplyLocalControlUpdateMessage(controlled, 29, late, -1, -1);
        CHECK(TestLog().HasLineContaining(
            "received not the newest packet, received: 29, newest: 30", mark));
        CHECK(target._Position == SOME_PLACE);
        CHECK_FALSE(target.Marked);

        // For an entity without a Position the state is read and dropped
        const ObjectID other = server.CreateEntity();
        sf::Packet orphan;
        orphan << uint16_t{0} << Float3(9.f) << TURNED;
        // Tick 31 is newer than both earlier messages, so age cannot be the reason for dropping
        // this one.
        server._ApplyLocalControlUpdateMessage(other, 31, orphan, -1, -1);
        CHECK(TestLog().HasLineContaining("received local control states for not created", mark));
        CHECK(server.GetStatesFor_Position().FindHistory(other) == nullptr);
    }

    SECTION("a short state record throws") {
        sf::Packet records;
        // The orientation is missing. A cut state record throws, while a cut creation record is
        // only logged.
        records << uint16_t{0} << SOME_PLACE;
        CHECK_THROWS_WITH(world._CreateStatesFromUpdateMessage(id, 5, records, -1, -1),
                          "Invalid packet format for: 'PositionState'");
    }
}

TEST_CASE("Mutated entity records end in components or a clear error",
          "[entities][standardworld][records]") {
    const RecordedEntity sent;
    const std::string creation = Bytes(sent.Records);

    EntityState state;
    sent.Fixture.World.CaptureEntityState(sent.Id, state);
    sf::Packet updatePacket;
    state.AddDataToPacket(updatePacket);
    const std::string update = Bytes(updatePacket);

    // The fixed seed makes each run produce the same cases. The draws share one generator, so
    // adding or reordering a call to it changes all the cases after it.
    std::mt19937 random(2114);
    // The length is needed because the literal begins with a zero byte, at which a plain
    // conversion would stop and give an empty string.
    const std::string syntax("\x00\x01\x04\x05\x07\x08\xFF", 7);
    for (int round = 0; round < 400; ++round) {
        // Even rounds run as the authoritative side and odd rounds as a client.
        StandardWorldFixture receiver(WorldNetworkSettings{round % 2 == 0, false, true});
        TestStandardWorld& world = receiver.World;
        const ObjectID id = world.CreateEntity();

        const std::string mutatedCreation = Mutate(creation, random, syntax, 256);
        const std::string mutatedUpdate = Mutate(update, random, syntax, 256);
        CAPTURE(round, Escaped(mutatedCreation), Escaped(mutatedUpdate));

        sf::Packet records = FromBytes(mutatedCreation);
        // Gives 0 to 7, so the announced number falls below, on and above the five records really
        // written.
        const int announced = static_cast<int>(random() % 8);
        // After a throw the loop goes on with the same entity, so the state messages and the tick
        // below also meet half-built ones.
        try {
            world._CreateComponentsFromCreationMessage(id, records, announced, -1);
        } catch (const Exception&) {
            // A refused entity: the caller destroys it
        }

        const auto tick = static_cast<int32_t>(random() % 100);
        sf::Packet states = FromBytes(mutatedUpdate);
        sf::Packet control = FromBytes(mutatedUpdate);
        // Only InvalidArgument is an accepted refusal for state data; an exception of another type
        // escapes and fails the test.
        try {
            world._CreateStatesFromUpdateMessage(id, tick, states, tick - 1, -1);
        } catch (const InvalidArgument&) {
        }
        try {
            world._ApplyLocalControlUpdateMessage(id, tick + 1, control, -1, -1);
        } catch (const InvalidArgument&) {
        }

        // Whatever was made draws and ticks
        world.Step();
        world.DestroyEntity(id);
    }
}
