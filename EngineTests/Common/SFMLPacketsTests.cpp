/*
 * Checks the byte layout and the read-back of engine types sent through sf::Packet. Most cases
 * write values with the stream operators, then read them in the same order, since a packet carries
 * no type marks and has a single read position. Nested packets are stored as a byte count followed
 * by their bytes, and the cases cover empty, truncated and self-nested ones. Misuse that aborts is
 * run in a child process, so that the test run survives it.
 */
#include "Common/SFMLPackets.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Exceptions.h"
#include "Support/ChildProcess.h"
#include "Support/ValueMatchers.h"

#include "bsf/Plane.h"
#include "bsf/Vector3.h"

#include <SFML/Network/Packet.hpp>

#include <catch2/catch.hpp>

#include <csignal>
#include <cstring>
#include <string>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// The size is passed explicitly because packet data may contain zero bytes, which would otherwise
// end the string early.
std::string Bytes(const sf::Packet& packet) {
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

} // namespace

TEST_CASE("A Float3 travels as its three floats", "[packets]") {
    sf::Packet packet;
    packet << Float3(1, 2, 3);
    REQUIRE(packet.getDataSize() == 12);

    sf::Packet plain;
    plain << 1.0f << 2.0f << 3.0f;
    CHECK(Bytes(packet) == Bytes(plain));

    Float3 read;
    packet >> read;
    CHECK(packet);
    CHECK(read == Float3(1, 2, 3));

    // The same 12 bytes are read as a Float2 and a float, which works only because no size or type
    // is written between the components.
    sf::Packet again = plain;
    Float2 pair;
    float last = 0;
    again >> pair >> last;
    CHECK(again);
    CHECK(pair == Float2(1, 2));
    CHECK(last == 3);
}

TEST_CASE("Value types round-trip through packets", "[packets]") {
    sf::Packet packet;
    packet << Float2(-1, 0.5f) << Float4(1, 2, 3, 4) << bs::Vector3(7, 8, 9)
           << bs::Plane(bs::Vector3(0, 1, 0), -2.5f);
    // Four bytes per float: 2, 4, 3 and 4 floats, the plane being its normal and its distance,
    // give 52 bytes.
    CHECK(packet.getDataSize() == 8 + 16 + 12 + 16);

    Float2 pair;
    Float4 four;
    bs::Vector3 vector;
    bs::Plane plane;
    packet >> pair >> four >> vector >> plane;
    REQUIRE(packet);
    CHECK(packet.endOfPacket());
    CHECK(pair == Float2(-1, 0.5f));
    CHECK(four == Float4(1, 2, 3, 4));
    CHECK(Float3(vector) == Float3(7, 8, 9));
    CHECK(Float3(plane.normal) == Float3(0, 1, 0));
    CHECK(plane.d == -2.5f);
}

TEST_CASE("Reading a value from a short packet fails the packet", "[packets]") {
    sf::Packet packet;
    packet << 1.0f << 2.0f;
    Float3 value;
    packet >> value;
    // Only 8 of the 12 bytes are there. A failed read leaves the packet false, which is how
    // callers notice it.
    CHECK_FALSE(packet);
}

TEST_CASE("Packets inside packets", "[packets]") {
    SECTION("an empty packet is its zero count") {
        sf::Packet outer;
        outer << sf::Packet();
        CHECK(Bytes(outer) == std::string(4, '\0'));

        sf::Packet inner;
        outer >> inner;
        CHECK(outer);
        CHECK(inner.getDataSize() == 0);
    }

    SECTION("the bytes come back behind what the destination held") {
        sf::Packet inner;
        inner << Float3(4, 5, 6);
        sf::Packet outer;
        outer << sf::Uint8(9) << inner << sf::Uint8(10);
        // One byte for the 9, four for the count, twelve for the Float3 and one for the 10.
        CHECK(outer.getDataSize() == 1 + 4 + 12 + 1);

        sf::Uint8 before = 0;
        sf::Uint8 after = 0;
        sf::Packet destination;
        destination << sf::Uint8(1);
        // The count tells where the nested bytes end, so the 10 behind them is still read
        // correctly.
        outer >> before >> destination >> after;
        REQUIRE(outer);
        CHECK(before == 9);
        CHECK(after == 10);

        sf::Uint8 kept = 0;
        Float3 value;
        // The destination had not been read yet, so its own byte comes first and the extracted
        // Float3 follows it.
        destination >> kept >> value;
        CHECK(destination);
        CHECK(kept == 1);
        CHECK(value == Float3(4, 5, 6));
    }

    // SFML also writes a string as a 32-bit count and its bytes, so the two forms can be read as
    // each other.
    SECTION("a nested packet reads as a string") {
        sf::Packet inner;
        inner << sf::Uint8('h') << sf::Uint8('i');
        sf::Packet outer;
        outer << inner;
        std::string text;
        outer >> text;
        CHECK(text == "hi");
    }
}

TEST_CASE("A truncated nested packet is refused and changes nothing", "[packets]") {
    // The explicit lengths keep the zero bytes, at which a plain literal would be cut. In the
    // first row the count, most significant byte first, promises 5 bytes but only x and y follow.
    const auto [name, source] = GENERATE(table<std::string, std::string>({
        {"count 5 with two bytes", std::string("\0\0\0\x05xy", 6)},
        {"no count", std::string("\0\0", 2)},
        {"empty", std::string()},
    }));
    INFO(name);

    sf::Packet packet;
    packet.append(source.data(), source.size());
    sf::Packet destination;
    destination << sf::Uint8(42);

    CHECK_THROWS_MATCHES(packet >> destination, InvalidArgument,
                         Catch::Message("Invalid packet format for loading Packet, no size"));
    // 42 is 0x2a: the destination still holds just the byte written before the failed read.
    CHECK(Bytes(destination) == std::string("\x2a", 1));
}

TEST_CASE("A packet cannot be nested into itself", "[packets]") {
    const auto inserted = RunInChildProcess([] {
        sf::Packet packet;
        packet << packet;
    });
    CHECK(inserted.Signal == SIGABRT);
    CHECK(inserted.Output.find("Trying to insert packet into itself, at: ") != std::string::npos);

    const auto extracted = RunInChildProcess([] {
        sf::Packet packet;
        // A valid empty packet is put in first, so the abort comes from the self-extraction and
        // not from a missing count.
        packet << sf::Packet();
        packet >> packet;
    });
    CHECK(extracted.Signal == SIGABRT);
    CHECK(extracted.Output.find("Trying to extract packet from itself, at: ") != std::string::npos);
}

TEST_CASE("Named value lists travel in their own packet form", "[packets]") {
    const NamedVariableList list("list", "[1, \"two\"]", nullptr, nullptr);
    sf::Packet packet;
    // The byte behind the list shows that reading the list stops exactly at its end.
    packet << list << sf::Uint8(5);

    sf::Packet own;
    list.AddDataToPacket(own);
    CHECK(Bytes(packet).substr(0, own.getDataSize()) == Bytes(own));

    // Starts with another name and value, so equality below can come only from the packet.
    NamedVariableList read("old", "1", nullptr, nullptr);
    sf::Uint8 after = 0;
    packet >> read >> after;
    CHECK(packet);
    CHECK(read == list);
    CHECK(after == 5);

    sf::Packet truncated;
    // One byte short of a full list. The read throws and must leave the earlier contents as they
    // were.
    truncated.append(own.getData(), own.getDataSize() - 1);
    CHECK_THROWS_AS(truncated >> read, InvalidArgument);
    CHECK(read == list);
}
