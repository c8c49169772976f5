// The registry of game data factories: finding the factory for a head, the warnings of the
// reader, the writer's refusals and the registry's place in the network handler
#include "Networking/GamePacketHandler.h"

#include "Common/Exceptions.h"
#include "Networking/NetworkTestKit.h"
#include "Support/TestLog.h"

#include <SFML/Network/Packet.hpp>
#include <catch2/catch.hpp>

#include <memory>
#include <string>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Carries one number as a request body. ValueFactory casts the base object back to this class
// without a check, so request data handed to it must be built from this type.
class Request final : public BaseGameSpecificRequestPacket {
public:
    Request(int32_t type, int32_t value) : BaseGameSpecificRequestPacket(type), Value(value) {}
    int32_t Value;
};

class Response final : public BaseGameSpecificResponsePacket {
public:
    Response(int32_t type, int32_t value) : BaseGameSpecificResponsePacket(type), Value(value) {}
    int32_t Value;
};

//! Writes and reads one int32 as the body; the value tells which factory read it. A refusing
//! factory writes nothing and returns false.
class ValueFactory final : public BaseGameSpecificPacketFactory {
public:
    // The defaults give a factory that returns the value as read and accepts every write. Type and
    // form go to the base class, and reading uses them again to build the right object.
    ValueFactory(int32_t type, bool request, int32_t mark = 0, bool refuse = false)
        : BaseGameSpecificPacketFactory(type, request), Mark(mark), Refuse(refuse) {}

    // Writes the body alone. The registry has already put the head into the packet by the time it
    // calls this, so a refusal here leaves those bytes behind.
    bool SerializeToPacket(GameSpecificPacketData* data, sf::Packet& packet) override {
        if (Refuse)
            return false;
        packet << (data->IsRequest ? static_cast<Request&>(*data->RequestBaseData).Value
                                   : static_cast<Response&>(*data->ResponseBaseData).Value);
        return true;
    }

    // Starts at the body, since the registry has consumed type and form. The mark is added only
    // here, never on writing, so a 1 read by a factory marked 100 comes out as 101.
    std::shared_ptr<GameSpecificPacketData> UnserializeFromPacket(sf::Packet& packet) override {
        int32_t value = 0;
        // A failed extraction leaves no usable value, so a short body throws instead of passing
        // for a 0.
        if (!(packet >> value))
            throw InvalidArgument("value missing");
        if (IsRequestType) {
            return std::make_shared<GameSpecificPacketData>(
                std::make_unique<Request>(TypeIDNumber, value + Mark));
        }
        return std::make_shared<GameSpecificPacketData>(
            std::make_unique<Response>(TypeIDNumber, value + Mark));
    }

    const int32_t Mark;
    const bool Refuse;
};

// Builds nine bytes by hand: four for the type, one for the form, four for the body. Tests of the
// reader thus do not depend on the registry's writer.
sf::Packet Head(int32_t type, bool request, int32_t body) {
    sf::Packet packet;
    packet << type << request << body;
    return packet;
}

// The REQUIRE lines end the test before a null result is dereferenced or a response is cast to the
// wrong class.
int32_t RequestValue(const std::shared_ptr<GameSpecificPacketData>& data) {
    REQUIRE(data);
    REQUIRE(data->IsRequest);
    return static_cast<const Request&>(*data->RequestBaseData).Value;
}

int32_t ResponseValue(const std::shared_ptr<GameSpecificPacketData>& data) {
    REQUIRE(data);
    REQUIRE_FALSE(data->IsRequest);
    return static_cast<const Response&>(*data->ResponseBaseData).Value;
}

} // namespace

TEST_CASE("A head is read through the first factory of its type and form", "[networking]") {
    GameSpecificPacketHandler registry;
    // Taken before anything is read, so that a matching warning logged by an earlier test cannot
    // satisfy the checks below.
    const auto mark = TestLog().Mark();

    SECTION("a request head read from a request packet, and from a response packet") {
        registry.RegisterNewTypeFactory(std::make_shared<ValueFactory>(7, true));
        sf::Packet request = Head(7, true, 40);
        CHECK(RequestValue(registry.ReadGameSpecificPacketFromPacket(false, request)) == 40);

        // The first argument says whether the packet is a response. True means a request flag of 0
        // is expected, while the head carries 1, so the result is null although a factory for the
        // pair exists.
        sf::Packet misplaced = Head(7, true, 40);
        CHECK(registry.ReadGameSpecificPacketFromPacket(true, misplaced) == nullptr);
        CHECK(TestLog().HasLineContaining(
            "[WARNING] GameSpecificPacketHandler: packet has inconsistent request identifier, "
            "expected 0 but packet was 1",
            mark));
    }

    SECTION("both forms of a type, and the first of two factories for one pair") {
        registry.RegisterNewTypeFactory(std::make_shared<ValueFactory>(5, true, 100));
        registry.RegisterNewTypeFactory(std::make_shared<ValueFactory>(5, false, 200));
        // Same pair as the first factory. Had it replaced that one, the request below would give
        // 301 instead of 101.
        registry.RegisterNewTypeFactory(std::make_shared<ValueFactory>(5, true, 300));

        sf::Packet request = Head(5, true, 1);
        CHECK(RequestValue(registry.ReadGameSpecificPacketFromPacket(false, request)) == 101);
        sf::Packet response = Head(5, false, 2);
        CHECK(ResponseValue(registry.ReadGameSpecificPacketFromPacket(true, response)) == 202);
    }

    SECTION("an empty registry reads the five bytes of the head and nothing of the body") {
        const bool request = GENERATE(true, false);
        sf::Packet packet = Head(-12, request, 0x01020304);
        // Passing the opposite of the form makes head and packet agree, so the null comes from the
        // failed lookup and not from the consistency check.
        CHECK(registry.ReadGameSpecificPacketFromPacket(!request, packet) == nullptr);
        std::string warning = "[WARNING] GameSpecificPacketHandler: couldn't find a handler for a "
                              "packet of type -12 and request state: ";
        warning += request ? '1' : '0';
        CHECK(TestLog().HasLineContaining(warning, mark));

        int32_t body = 0;
        CHECK(packet >> body);
        CHECK(body == 0x01020304);
        CHECK(packet.endOfPacket());
    }

    SECTION("a head cut short") {
        registry.RegisterNewTypeFactory(std::make_shared<ValueFactory>(7, true));
        // Lengths 0 and 3 break off before or inside the type; 4 holds the whole type but lacks
        // the form byte.
        for (const size_t length : {0, 3, 4}) {
            const sf::Packet whole = Head(7, true, 1);
            sf::Packet cut;
            cut.append(whole.getData(), length);
            CHECK_THROWS_AS(registry.ReadGameSpecificPacketFromPacket(false, cut), InvalidAccess);
        }
    }
}

TEST_CASE("Game data is written with its head, or refused with InvalidArgument", "[networking]") {
    GameSpecificPacketHandler registry;
    registry.RegisterNewTypeFactory(std::make_shared<ValueFactory>(7, true));
    registry.RegisterNewTypeFactory(std::make_shared<ValueFactory>(8, false, 0, true));

    SECTION("written and read back") {
        GameSpecificPacketData data(std::make_unique<Request>(7, 66));
        CHECK(data.TypeIDNumber == 7);
        sf::Packet packet;
        registry.PassGameSpecificDataToPacket(&data, packet);
        CHECK(packet.getDataSize() == 9);
        CHECK(RequestValue(registry.ReadGameSpecificPacketFromPacket(false, packet)) == 66);
    }

    SECTION("no factory for the pair writes nothing") {
        // Type 7 is registered for requests only. The lookup fails before the head is written,
        // hence the size of 0.
        GameSpecificPacketData data(std::make_unique<Response>(7, 1));
        sf::Packet packet;
        CHECK_THROWS_AS(registry.PassGameSpecificDataToPacket(&data, packet), InvalidArgument);
        CHECK(packet.getDataSize() == 0);
    }

    SECTION("a refusing factory leaves the head") {
        GameSpecificPacketData data(std::make_unique<Response>(8, 1));
        sf::Packet packet;
        CHECK_THROWS_WITH(registry.PassGameSpecificDataToPacket(&data, packet),
                          "invalid custom request packet for writing to packet");
        // The head goes out before the factory is asked, so its five bytes stay. After this
        // exception the packet is not empty.
        CHECK(packet.getDataSize() == 5);
    }

    SECTION("nothing to write, or nothing to hold") {
        sf::Packet packet;
        CHECK_THROWS_AS(registry.PassGameSpecificDataToPacket(nullptr, packet), InvalidArgument);
        // The null pointer is typed to select the request form. The constructor itself throws, so
        // no data object without a body comes into being.
        CHECK_THROWS_AS(GameSpecificPacketData(std::unique_ptr<Request>()), InvalidArgument);
        CHECK_THROWS_AS(registry.RegisterNewTypeFactory(nullptr), InvalidArgument);
    }
}

TEST_CASE("The network handler makes the process's registry, which only its own end clears",
          "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    auto first = std::make_unique<TestNode>(NETWORKED_TYPE::Server, clock);
    GameSpecificPacketHandler* registry = GameSpecificPacketHandler::Get();
    REQUIRE(registry);

    {
        TestNode second(NETWORKED_TYPE::Client, clock);
        // The first node is still alive here, so its registry's address cannot have been reused
        // and the comparison is sound.
        CHECK(GameSpecificPacketHandler::Get() != registry);
        // The first node ends after the second took over the process's registry. Its destructor
        // must leave that newer one in place; from here on the saved pointer must not be
        // dereferenced.
        first.reset();
        CHECK(GameSpecificPacketHandler::Get() != nullptr);
    }
    // The second node, whose registry was the current one, ended with the block, and that clears
    // the pointer.
    CHECK(GameSpecificPacketHandler::Get() == nullptr);
}
