/*
 * Checks how events are built, what payload each type carries and how both kinds of event turn
 * into packets and back. A typed event starts with its type as four bytes, followed by integers
 * that depend on the type, or by nothing. A generic event is a name with a set of values.
 * Constructors that read a packet throw when it ends too early, so no event is ever half read.
 * Getters for a payload give null when the event carries another kind.
 */
#include "Events/Event.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"

#include <SFML/Network/Packet.hpp>

#include <catch2/catch.hpp>

#include <cstdint>
#include <string>
#include <vector>

using namespace Korvanesh;

namespace {

std::vector<uint8_t> Bytes(const sf::Packet& packet) {
    const auto* data = static_cast<const uint8_t*>(packet.getData());
    return std::vector<uint8_t>(data, data + packet.getDataSize());
}

// The bytes go in exactly as given, with no length in front, so a test can build truncated
// packets. An empty list gives an empty packet.
sf::Packet PacketOf(const std::vector<uint8_t>& bytes) {
    sf::Packet packet;
    packet.append(bytes.data(), bytes.size());
    return packet;
}

} // namespace

TEST_CASE("Events with integer payloads have a big-endian packet form", "[events]") {
    // The first four bytes are the type and the next four the value, highest byte first. 1234 is
    // 0x04D2 and gives 0, 0, 04, D2, and -2 becomes FF FF FF FE in two's complement.
    const auto [type, value, bytes] = GENERATE(table<EVENT_TYPE, int, std::vector<uint8_t>>({
        {EVENT_TYPE_TICK, 1234, {0, 0, 0, 7, 0, 0, 0x04, 0xD2}},
        {EVENT_TYPE_FRAME_BEGIN, 16, {0, 0, 0, 19, 0, 0, 0, 16}},
        {EVENT_TYPE_FRAME_END, -2, {0, 0, 0, 20, 0xFF, 0xFF, 0xFF, 0xFE}},
    }));

    const boost::intrusive_ptr<Event> event(new Event(type, new IntegerEventData(value)), false);
    sf::Packet written;
    event->AddDataToPacket(written);
    CHECK(Bytes(written) == bytes);

    // Reading starts from the expected bytes and not from the written packet, so an error that
    // cancels out between writing and reading would still be noticed.
    sf::Packet packet = PacketOf(bytes);
    const boost::intrusive_ptr<Event> read(new Event(packet), false);
    CHECK(read->GetType() == type);
    REQUIRE(read->GetIntegerDataForEvent());
    CHECK(read->GetIntegerDataForEvent()->IntegerDataValue == value);
    CHECK(read->GetDataForClientInterpolationEvent() == nullptr);
}

TEST_CASE("Events without a payload kind are their type alone", "[events]") {
    // The number 99 stands in for a type the table of payloads doesn't know. It is accepted as
    // well and keeps its value.
    const auto type = GENERATE(EVENT_TYPE_SHOW, EVENT_TYPE_INIT, static_cast<EVENT_TYPE>(99));

    sf::Packet packet = PacketOf({0, 0, 0, static_cast<uint8_t>(type)});
    const boost::intrusive_ptr<Event> read(new Event(packet), false);
    CHECK(read->GetType() == type);
    CHECK(read->GetIntegerDataForEvent() == nullptr);
    CHECK(read->GetDataForClientInterpolationEvent() == nullptr);

    sf::Packet written;
    read->AddDataToPacket(written);
    CHECK(Bytes(written).size() == 4);
}

TEST_CASE("Client interpolation data derives its progress in the tick", "[events]") {
    // Progress is the time divided by 50 ms and limited to the range from 0 to 1: 25 gives 0.5, 75
    // would give 1.5 and is cut to 1, and -10 becomes 0.
    const auto [timeintick, progress] = GENERATE(table<int, float>({
        {25, 0.5f},
        {0, 0.f},
        {75, 1.f},
        {-10, 0.f},
    }));

    const ClientInterpolationEventData data(3, timeintick);
    CHECK(data.TickProgress == Approx(progress));

    // Only the two integers travel; the progress is derived again when read
    const boost::intrusive_ptr<Event> event(
        new Event(EVENT_TYPE_CLIENT_INTERPOLATION, new ClientInterpolationEventData(data)), false);
    sf::Packet packet;
    event->AddDataToPacket(packet);
    // Four bytes each for the type, the tick number and the time in the tick.
    CHECK(packet.getDataSize() == 12);

    const boost::intrusive_ptr<Event> read(new Event(packet), false);
    const ClientInterpolationEventData* readdata = read->GetDataForClientInterpolationEvent();
    REQUIRE(readdata);
    CHECK(readdata->TickNumber == 3);
    // The time itself is not limited, so 75 and -10 come back unchanged and only the progress is
    // cut.
    CHECK(readdata->TimeInTick == timeintick);
    CHECK(readdata->TickProgress == Approx(progress));
    CHECK(read->GetIntegerDataForEvent() == nullptr);
}

TEST_CASE("Truncated event packets are refused", "[events]") {
    // The rows stop at different points: inside the type, before the value, inside the value, and
    // between the two integers of the interpolation data, which reports with a message of its own.
    // In the generic rows, a name announces five characters but only two follow.
    const auto [bytes, generic, message] = GENERATE(table<std::vector<uint8_t>, bool, std::string>({
        {{}, false, "packet has invalid format"},
        {{0, 0, 0}, false, "packet has invalid format"},
        {{0, 0, 0, 7}, false, "packet has invalid format"},
        {{0, 0, 0, 20, 0, 0}, false, "packet has invalid format"},
        {{0, 0, 0, 24, 0, 0, 0, 3}, false, "packet for ClientInterpolationEventData is invalid"},
        {{}, true, "packet has invalid format"},
        {{0, 0, 0, 5, 'S', 'c'}, true, "packet has invalid format"},
        // A type name without the value count that follows it
        {{0, 0, 0, 1, 'S'}, true, "packet has invalid format"},
    }));
    CAPTURE(bytes, generic);

    sf::Packet packet = PacketOf(bytes);
    if (generic) {
        // The constructor throws, so the language frees the memory and there is no event to
        // release.
        CHECK_THROWS_MATCHES(new GenericEvent(packet), InvalidArgument,
                             Catch::Matchers::Message(message));
    } else {
        CHECK_THROWS_MATCHES(new Event(packet), InvalidArgument, Catch::Matchers::Message(message));
    }
}

TEST_CASE("Events of the integer types require their payload", "[events]") {
    const auto type = GENERATE(EVENT_TYPE_TICK, EVENT_TYPE_FRAME_BEGIN, EVENT_TYPE_FRAME_END);
    CHECK_THROWS_MATCHES(new Event(type, nullptr), InvalidArgument,
                         Catch::Matchers::Message("Event that requires data, didn't get it"));

    // A payload of the other kind is never handed out as an integer
    const boost::intrusive_ptr<Event> mismatched(
        new Event(type, new ClientInterpolationEventData(1, 2)), false);
    CHECK(mismatched->GetIntegerDataForEvent() == nullptr);

    // For a type without a payload, null data is valid and the getter simply gives null.
    const boost::intrusive_ptr<Event> show(new Event(EVENT_TYPE_SHOW, nullptr), false);
    CHECK(show->GetIntegerDataForEvent() == nullptr);
}

TEST_CASE("Generic events carry their values", "[events]") {
    // Built anew for each section, so removing a value in one doesn't affect the others.
    NamedVars values;
    values.AddVar("Points", new VariableBlock(new DataBlock<int>(12)));
    values.AddVar("Name", new VariableBlock(new DataBlock<std::string>("cell")));

    SECTION("a copy of the given values") {
        const boost::intrusive_ptr<GenericEvent> event(new GenericEvent("Score", values), false);
        // The event still counts two values afterwards, which shows that it doesn't share the
        // caller's set.
        values.Remove("Points");

        CHECK(event->GetType() == "Score");
        CHECK(*event->GetTypePtr() == "Score");
        CHECK(event->GetVariables()->GetVariableCount() == 2);
        CHECK(event->GetVariablesConst().GetVariableCount() == 2);
    }
    SECTION("taken over values and type") {
        // Given as pointers, the values are taken over and not copied: the event hands out the
        // same address, and the count stays at 1 because no reference is added.
        auto* taken = new NamedVars(values);
        const boost::intrusive_ptr<GenericEvent> event(
            new GenericEvent(new std::string("Score"), taken), false);

        CHECK(event->GetVariables() == taken);
        CHECK(taken->GetRefCount() == 1);

        // This getter adds a reference for the caller, who has to release it, unlike GetVariables,
        // which leaves the count as it is.
        NamedVars* counted = event->GetNamedVarsRefCounted();
        CHECK(counted == taken);
        CHECK(taken->GetRefCount() == 2);
        counted->Release();
    }
    SECTION("no values") {
        const boost::intrusive_ptr<GenericEvent> event(new GenericEvent("Quit"), false);
        // Without values the event still has a set, just an empty one, so callers needn't test for
        // null.
        CHECK(event->GetVariables()->GetVariableCount() == 0);
    }
    SECTION("the packet form") {
        const boost::intrusive_ptr<GenericEvent> event(new GenericEvent("Score", values), false);
        sf::Packet packet;
        event->AddDataToPacket(packet);

        // The second event is built from the packet alone, so name, value names and both value
        // types must all have travelled in it.
        const boost::intrusive_ptr<GenericEvent> read(new GenericEvent(packet), false);
        CHECK(read->GetType() == "Score");
        int points = 0;
        std::string name;
        CHECK(read->GetVariables()->GetValueAndConvertTo("Points", points));
        CHECK(read->GetVariables()->GetValueAndConvertTo("Name", name));
        CHECK(points == 12);
        CHECK(name == "cell");
    }
}

TEST_CASE("A generic event refuses null parts", "[events]") {
    // Each call leaves out one part only, so either null is enough for a refusal by itself.
    CHECK_THROWS_AS(new GenericEvent(nullptr, new NamedVars()), NULLPtr);
    CHECK_THROWS_AS(new GenericEvent(new std::string("Score"), nullptr), NULLPtr);
}
