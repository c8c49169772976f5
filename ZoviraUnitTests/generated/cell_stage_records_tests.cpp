/*
 * Checks how components of the cell-stage and editor worlds are written to packets and read back.
 * CaptureEntityStaticState writes an entity's creation records,
 * _CreateComponentsFromCreationMessage rebuilds components from them, and two further calls apply
 * position states to an existing entity. A record starts with a 16-bit type number; for the game's
 * own types that number is the whole record, while Position adds its place and orientation. The
 * cases go from exact bytes through short, repeated and foreign records to randomly mutated ones.
 * Reading moves a packet's read position, so a packet that is read again has to be copied or
 * rebuilt first.
 */
#include "generated/cell_stage_world.h"
#include "generated/microbe_editor_world.h"

#include "Common/SFMLPackets.h"

#include "Support/GameWorlds.h"
#include "Support/Mutator.h"
#include "Support/TestLog.h"

#include <SFML/Network/Packet.hpp>

#include <catch2/catch.hpp>

#include <random>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Catch::Matchers::Message;
using Korvanesh::Float3;
using Korvanesh::Float4;
using Korvanesh::Test::TestLog;

namespace {

const Float3 SOME_PLACE(1.f, 2.f, 3.f);
const Float4 TURNED(0.f, 0.7071f, 0.f, 0.7071f);

// Takes the whole contents, whatever has been read already. The explicit size keeps the zero bytes
// that binary records contain.
std::string bytes(const sf::Packet& packet) {
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

// Appends the raw bytes without the length prefix that streaming a std::string into the packet
// would add, so the result reads exactly like the original.
sf::Packet fromBytes(const std::string& data) {
    sf::Packet packet;
    packet.append(data.data(), data.size());
    return packet;
}

//! An agent entity of a cell-stage world and its creation records
struct RecordedAgent {
    // Builds the sender in full: the species name, the size and the species component are set so
    // that the tests can show they do not travel. The capture has to come last, since Records and
    // Count describe the entity as it stands at that moment.
    RecordedAgent() {
        TestCellStageWorld& world = Worlds.CellStage;
        Id = world.CreateEntity();
        world.Create_Position(Id, SOME_PLACE, TURNED);
        world.Create_AgentProperties(Id).setSpeciesName("not sent");
        world.Create_EngulfableComponent(Id).setSize(4.f);
        world.Create_SpeciesComponent(Id, "not sent either");
        Count = world.CaptureEntityStaticState(Id, Records);
    }

    GameWorldsFixture Worlds;
    ObjectID Id;
    sf::Packet Records;
    uint32_t Count;
};

} // namespace

// Catch2 runs the case from the top for each section, so each one gets a freshly built sender.
TEST_CASE("Game creation records come first, in pool order", "[worlds][records]") {
    const RecordedAgent sent;
    CHECK(sent.Count == 3);

    // The order is not that of creation: AgentProperties (10010) was added before
    // EngulfableComponent (10012) but is written after it. The engine's Position (0) follows the
    // game's records, and it alone has data after its number.
    sf::Packet expected;
    expected << uint16_t{10012} << uint16_t{10010} << uint16_t{0} << SOME_PLACE << TURNED;
    CHECK(bytes(sent.Records) == bytes(expected));

    SECTION("a second world rebuilds the entity with the components' initial values") {
        GameWorldsFixture receiving;
        TestCellStageWorld& world = receiving.CellStage;
        const ObjectID id = world.CreateEntity();
        // Works on a copy because reading advances the packet, and the sender is const.
        sf::Packet records = sent.Records;
        const size_t mark = TestLog().Mark();
        world._CreateComponentsFromCreationMessage(id, records, static_cast<int>(sent.Count), -1);
        CHECK(TestLog().LinesSince(mark).empty());

        // The name "not sent" and the size 4 are gone, because the records named only the types;
        // the place comes through because Position carries its values.
        CHECK(world.GetComponent_AgentProperties(id).getSpeciesName().empty());
        CHECK(world.GetComponent_EngulfableComponent(id).getSize() == 0.f);
        CHECK(world.GetComponent_Position(id)._Position == SOME_PLACE);
        CHECK(world.GetComponentPtr_SpeciesComponent(id) == nullptr);

        // Capturing the rebuilt entity must give the same count and bytes, so a further hop loses
        // nothing more.
        sf::Packet again;
        CHECK(world.CaptureEntityStaticState(id, again) == sent.Count);
        CHECK(bytes(again) == bytes(sent.Records));
    }

    // Components are added as 10014, 10010, 10012 and captured as 10012, 10010, 10014, so the
    // order is neither that of creation nor that of the numbers.
    SECTION("every recorded game type") {
        TestCellStageWorld& world = const_cast<RecordedAgent&>(sent).Worlds.CellStage;
        const ObjectID id = world.CreateEntity();
        world.Create_DamageOnTouchComponent(id);
        world.Create_AgentProperties(id);
        world.Create_EngulfableComponent(id);
        sf::Packet records;
        CHECK(world.CaptureEntityStaticState(id, records) == 3);
        sf::Packet inOrder;
        inOrder << uint16_t{10012} << uint16_t{10010} << uint16_t{10014};
        CHECK(bytes(records) == bytes(inOrder));
    }
}

TEST_CASE("Species travel in neither world", "[worlds][records][species]") {
    GameWorldsFixture fixture;
    for (Korvanesh::StandardWorld* world :
         {static_cast<Korvanesh::StandardWorld*>(&fixture.CellStage),
          static_cast<Korvanesh::StandardWorld*>(&fixture.Editor)}) {
        CAPTURE(world->GetType());
        const ObjectID species = world->CreateEntity();
        // The loop's pointer is to the shared base, but the species component is created through
        // the concrete world, hence the branch.
        if (world == &fixture.CellStage) {
            fixture.CellStage.Create_SpeciesComponent(species, "Species");
        } else {
            fixture.Editor.Create_SpeciesComponent(species, "Species");
        }
        sf::Packet records;
        CHECK(world->CaptureEntityStaticState(species, records) == 0);
        CHECK(records.getDataSize() == 0);

        // With a Position added, the same entity yields one record: the species component is left
        // out, not the entity that has it.
        world->Create_Position(species, SOME_PLACE, TURNED);
        sf::Packet engineOnly;
        CHECK(world->CaptureEntityStaticState(species, engineOnly) == 1);
        sf::Packet expected;
        expected << uint16_t{0} << SOME_PLACE << TURNED;
        CHECK(bytes(engineOnly) == bytes(expected));
    }

    // A species record that reaches a cell-stage world is not the game's to read
    TestCellStageWorld& world = fixture.CellStage;
    const ObjectID id = world.CreateEntity();
    sf::Packet records;
    // 10005 is a type number the cell-stage world does not read. The call returns without
    // throwing, logs that decoding was incomplete and creates no component.
    records << uint16_t{10005};
    const size_t mark = TestLog().Mark();
    world._CreateComponentsFromCreationMessage(id, records, 1, -1);
    CHECK(TestLog().HasLineContaining("entity static state decoding was not complete", mark));
    CHECK(world.GetComponentPtr_SpeciesComponent(id) == nullptr);
}

TEST_CASE("Creation records that end early or repeat a component", "[worlds][records]") {
    GameWorldsFixture fixture;
    TestCellStageWorld& world = fixture.CellStage;
    const ObjectID id = world.CreateEntity();
    const size_t mark = TestLog().Mark();

    SECTION("a count of 0 reads nothing") {
        sf::Packet records;
        records << uint16_t{10010};
        world._CreateComponentsFromCreationMessage(id, records, 0, -1);
        CHECK(world.GetComponentPtr_AgentProperties(id) == nullptr);
        // The number can still be read from the packet, which shows that the call consumed
        // nothing.
        uint16_t unread = 0;
        CHECK(records >> unread);
        CHECK(unread == 10010);
    }

    SECTION("a type number already read") {
        sf::Packet records;
        records << uint16_t{10014};
        // The last argument hands over a type number the caller has taken from the packet; -1
        // means none. The count includes it: 2 covers the passed 10012 and the 10014 still in the
        // packet.
        world._CreateComponentsFromCreationMessage(id, records, 2, 10012);
        CHECK(world.GetComponentPtr_EngulfableComponent(id));
        CHECK(world.GetComponentPtr_DamageOnTouchComponent(id));
    }

    SECTION("more records announced than sent") {
        sf::Packet records;
        records << uint16_t{10012} << uint16_t{0} << SOME_PLACE << TURNED;
        // Three records are announced and two sent. The shortage gives exactly one error line and
        // no exception, and the components read before it stay.
        world._CreateComponentsFromCreationMessage(id, records, 3, -1);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[ERROR] GameWorld: entity decode: packet data ended too soon"});
        CHECK(world.GetComponentPtr_EngulfableComponent(id));
        CHECK(world.GetComponentPtr_Position(id));
    }

    SECTION("a type number cut in half") {
        sf::Packet records;
        // One byte is left where a type number needs two, so the second record fails as if the
        // packet had ended, after the first has made its component.
        records << uint16_t{10010} << uint8_t{0x27};
        world._CreateComponentsFromCreationMessage(id, records, 2, -1);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[ERROR] GameWorld: entity decode: packet data ended too soon"});
        CHECK(world.GetComponentPtr_AgentProperties(id));
    }

    SECTION("a component the entity has") {
        world.Create_AgentProperties(id).setAgentType("kept");
        sf::Packet records;
        records << uint16_t{10012} << uint16_t{10010};
        // Records are applied one by one with no rollback: 10012 creates its component, then 10010
        // meets the existing one and throws. The existing component keeps its "kept" value, and
        // the caller is left with a partly built entity.
        CHECK_THROWS_MATCHES(world._CreateComponentsFromCreationMessage(id, records, 2, -1),
                             Korvanesh::Exception,
                             Message("Entity with ID already has object in pool of this type"));
        CHECK(world.GetComponent_AgentProperties(id).getAgentType() == "kept");
        CHECK(world.GetComponentPtr_EngulfableComponent(id));
    }
}

TEST_CASE("State records of a cell-stage world go to StandardWorld", "[worlds][records]") {
    GameWorldsFixture fixture;
    TestCellStageWorld& world = fixture.CellStage;
    const ObjectID id = world.CreateEntity();
    // Starts at the origin so that a record carrying SOME_PLACE makes a visible difference.
    Korvanesh::Position& position = world.Create_Position(id, Float3(0.f), TURNED);
    world.Create_AgentProperties(id);
    const auto& states = world.GetStatesFor_Position();

    SECTION("an update reads the pending type number once") {
        // With -1 the packet has to start with the type number; with 0 the number counts as read
        // and the packet starts at the position data. Reading it twice or not at all would shift
        // the values.
        for (const int decodedType : {-1, 0}) {
            CAPTURE(decodedType);
            sf::Packet records;
            if (decodedType == -1)
                records << uint16_t{0};
            records << SOME_PLACE << TURNED;
            // Gives ticks 19 and 20, so the second pass can't find the state stored by the first.
            const int tick = 20 + decodedType;
            world._CreateStatesFromUpdateMessage(id, tick, records, -1, decodedType);
            const auto* history = states.FindHistory(id);
            REQUIRE(history);
            const auto* state = history->FindByTick(tick);
            REQUIRE(state);
            CHECK(state->_Position == SOME_PLACE);
        }
    }

    SECTION("local control") {
        // Cleared first, so that the flag found set afterwards comes from the call. Unlike an
        // update, which is looked up in the state history, local control writes into the component
        // itself.
        position.Marked = false;
        sf::Packet records;
        records << uint16_t{0} << SOME_PLACE << TURNED;
        world._ApplyLocalControlUpdateMessage(id, 30, records, -1, -1);
        CHECK(position._Position == SOME_PLACE);
        CHECK(position.Marked);
    }

    SECTION("an empty record reads nothing and says nothing") {
        const size_t mark = TestLog().Mark();
        sf::Packet empty;
        world._CreateStatesFromUpdateMessage(id, 5, empty, -1, -1);
        world._ApplyLocalControlUpdateMessage(id, 6, empty, -1, -1);
        CHECK(TestLog().LinesSince(mark).empty());
        // Not even an empty history is created for the entity.
        CHECK(states.FindHistory(id) == nullptr);
        CHECK(position._Position == Float3(0.f));
    }
}

// There are no checks inside the loop: a round passes if it neither crashes nor throws anything
// but the exceptions caught here.
TEST_CASE("Mutated cell-stage records end in components or a clear error", "[worlds][records]") {
    const RecordedAgent sent;
    const std::string creation = bytes(sent.Records);
    sf::Packet statePacket;
    statePacket << uint16_t{0} << SOME_PLACE << TURNED;
    const std::string update = bytes(statePacket);

    // The fixed seed makes each run repeat the same rounds. Adding, removing or reordering a draw
    // from it changes the input of all that follow.
    std::mt19937 random(3810);
    // The explicit length is needed because the first byte is zero, which would otherwise end the
    // string at once.
    const std::string syntax("\x00\x01\x27\x1A\x1C\x1E\xFF", 7);
    for (int round = 0; round < 400; ++round) {
        // A new world each round keeps the leftovers of one mutation from affecting the next.
        GameWorldsFixture receiving;
        TestCellStageWorld& world = receiving.CellStage;
        const ObjectID id = world.CreateEntity();

        const std::string mutatedCreation = Korvanesh::Test::Mutate(creation, random, syntax, 128);
        const std::string mutatedUpdate = Korvanesh::Test::Mutate(update, random, syntax, 128);
        CAPTURE(round, Korvanesh::Test::Escaped(mutatedCreation),
                Korvanesh::Test::Escaped(mutatedUpdate));

        sf::Packet records = fromBytes(mutatedCreation);
        try {
            // Announces 0 to 7 records where the unmutated packet has 3, so both too few and too
            // many occur.
            world._CreateComponentsFromCreationMessage(id, records, static_cast<int>(random() % 8),
                                                       -1);
        } catch (const Korvanesh::Exception&) {
            // A refused entity: the caller destroys it
        }

        const auto tick = static_cast<int32_t>(random() % 100);
        sf::Packet states = fromBytes(mutatedUpdate);
        // A second packet from the same bytes, since the update call moves the read position of
        // the first.
        sf::Packet control = fromBytes(mutatedUpdate);
        try {
            world._CreateStatesFromUpdateMessage(id, tick, states, tick - 1, -1);
        } catch (const Korvanesh::InvalidArgument&) {
        }
        // Has its own try block so that a refused update doesn't skip local control. Only
        // InvalidArgument is accepted in these two; another exception type fails the test.
        try {
            world._ApplyLocalControlUpdateMessage(id, tick + 1, control, -1, -1);
        } catch (const Korvanesh::InvalidArgument&) {
        }

        // Stepping and then destroying the entity makes the world work with whatever the damaged
        // records left behind, including a half-built entity.
        world.Step();
        world.DestroyEntity(id);
    }
}
