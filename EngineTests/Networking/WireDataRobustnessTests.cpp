// Mutated datagrams through the decoder, with the message readers as its callbacks: every
// datagram must end in messages, a refused message or a logged error, never in a crash, a hang,
// a leak or an exception out of the decoder
#include "Networking/WireData.h"

#include "Common/Exceptions.h"
#include "Networking/MessageSamples.h"
#include "Support/Mutator.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <map>
#include <random>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

constexpr int MUTATION_COUNT = 3000;
constexpr size_t LONGEST_DATAGRAM = 2048;

std::vector<std::string> MakeDatagrams() {
    std::map<uint32_t, RECEIVED_STATE> received;
    for (const uint32_t id : {1001u, 1002u, 1004u, 1009u, 1020u})
        received[id] = RECEIVED_STATE::AwaitingConfirmation;
    const NetworkAckField field(1001, 32, received);

    std::vector<std::string> datagrams;
    sf::Packet packet;
    uint32_t number = 1;
    for (const auto& request : SampleRequests()) {
        WireData::FormatRequestBytes(*request, number, 1000 + number, &field, packet);
        datagrams.push_back(PacketBytes(packet));
        ++number;
    }
    for (const auto& response : SampleResponses()) {
        WireData::FormatResponseBytes(*response, number, 1000 + number, nullptr, packet);
        datagrams.push_back(PacketBytes(packet));
        ++number;
    }

    WireData::FormatAckOnlyPacket({1001, 1002, 70000}, packet);
    datagrams.push_back(PacketBytes(packet));

    // Two records in one datagram
    sf::Packet two;
    WireData::PrepareHeaderForPacket(5000, 2, &field, two);
    two << MESSAGE_KIND_REQUEST << uint32_t(1);
    two.append(RequestBytes(RequestJoinGame("w")).data(),
               RequestBytes(RequestJoinGame("w")).size());
    two << MESSAGE_KIND_RESPONSE << uint32_t(2);
    const std::string update =
        ResponseBytes(ResponseEntityUpdate(0, 1, 2, 3, 4, NestedPacket("x")));
    two.append(update.data(), update.size());
    datagrams.push_back(PacketBytes(two));
    return datagrams;
}

struct Outcomes {
    int Messages = 0;
    int Refused = 0;
    int Acks = 0;
};

//! Reads each message as a connection does: a refused message is dropped and decoding goes on
void DecodeWithReaders(sf::Packet& packet, Outcomes& outcomes) {
    sf::Packet scratch;
    WireData::DecodeIncomingData(
        packet,
        [&](NetworkAckField& field) {
            field.InvokeForEachAck([&](uint32_t) { ++outcomes.Acks; });
            return WireData::DECODE_CALLBACK_RESULT::Continue;
        },
        [&](uint32_t) { ++outcomes.Acks; },
        [](uint32_t) { return WireData::DECODE_CALLBACK_RESULT::Continue; },
        [&](uint8_t kind, uint32_t number, sf::Packet& message) {
            try {
                // What was read must write again
                scratch.clear();
                if (kind == MESSAGE_KIND_REQUEST) {
                    NetworkRequest::LoadFromPacket(message, number)->_SerializeCustom(scratch);
                } else if (kind == MESSAGE_KIND_RESPONSE) {
                    NetworkResponse::LoadFromPacket(message)->_SerializeCustom(scratch);
                } else {
                    return WireData::DECODE_CALLBACK_RESULT::Abort;
                }
                ++outcomes.Messages;
            } catch (const InvalidArgument&) {
                ++outcomes.Refused;
            }
            return WireData::DECODE_CALLBACK_RESULT::Continue;
        });
}

} // namespace

TEST_CASE("The decoder and readers take mutated datagrams", "[networking][wire][robustness]") {
    std::mt19937 random(20261214);
    const std::vector<std::string> datagrams = MakeDatagrams();
    const std::string syntax = std::string("\x4C\x6E\x61\x28\x12\x01\x80\xFF", 8) + '\0';

    const auto mark = TestLog().Mark();
    Outcomes outcomes;
    for (int i = 0; i < MUTATION_COUNT; ++i) {
        const std::string input =
            Mutate(datagrams[random() % datagrams.size()], random, syntax, LONGEST_DATAGRAM);
        sf::Packet packet = PacketOf(input);
        try {
            DecodeWithReaders(packet, outcomes);
        } catch (const std::exception& exception) {
            FAIL_CHECK("decoding threw " << exception.what() << " for \"" << Escaped(input)
                                         << "\"");
        }
    }

    size_t errors = 0;
    for (const auto& line : TestLog().LinesSince(mark))
        errors += line.rfind("[ERROR] ", 0) == 0 ? 1 : 0;

    CHECK(outcomes.Messages > MUTATION_COUNT / 10);
    CHECK(outcomes.Refused > 0);
    CHECK(outcomes.Acks > 0);
    CHECK(errors > 0);
}
