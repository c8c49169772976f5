/*
 * Times a round trip of network messages through the wire format: an entity update that carries
 * acknowledgements, and a packet of acknowledgements alone. The inputs are built before the timed
 * loops, so an iteration covers formatting into a reused buffer, copying the bytes to a fresh
 * packet and decoding them through callbacks. Decoded values end in DoNotOptimize, which keeps the
 * compiler from dropping the work.
 */
#include "Networking/ResponseMessages.h"
#include "Networking/WireData.h"

#include <SFML/Network/Packet.hpp>

#include <benchmark/benchmark.h>

#include <map>
#include <string>

using namespace Korvanesh;

namespace {

//! The acknowledgement field of a connection that has 20 packets to acknowledge
NetworkAckField MakeField() {
    std::map<uint32_t, RECEIVED_STATE> received;
    for (uint32_t id = 5000; id < 5020; ++id)
        received[id] = RECEIVED_STATE::AwaitingConfirmation;
    return NetworkAckField(5000, 32, received);
}

// Appends the 64 bytes raw; streaming the string with << would put a length in front of them.
sf::Packet MakeState() {
    sf::Packet state;
    const std::string bytes(64, '\x5A');
    state.append(bytes.data(), bytes.size());
    return state;
}

//! One entity update with a 64-byte state, formatted into the reused buffer and decoded with
//! the response reader, as a connection sends and receives it
void EntityUpdateFormatAndDecode(benchmark::State& state) {
    const NetworkAckField field = MakeField();
    const ResponseEntityUpdate update(0, 1, 200, 199, 77, MakeState());
    sf::Packet buffer;
    uint32_t number = 1;

    for (auto _ : state) {
        WireData::FormatResponseBytes(update, number, 1000 + number, &field, buffer);
        // Gives each iteration its own pair of numbers: 1 and 1001, then 2 and 1002.
        ++number;

        // Reading advances a packet's read position, so each iteration decodes a new copy; its
        // cost is part of the measured time.
        sf::Packet received;
        received.append(buffer.getData(), buffer.getDataSize());
        WireData::DecodeIncomingData(
            received,
            [](NetworkAckField& acks) {
                benchmark::DoNotOptimize(acks.FirstId);
                return WireData::DECODE_CALLBACK_RESULT::Continue;
            },
            nullptr,
            [](uint32_t id) {
                benchmark::DoNotOptimize(id);
                return WireData::DECODE_CALLBACK_RESULT::Continue;
            },
            [](uint8_t, uint32_t, sf::Packet& packet) {
                auto response = NetworkResponse::LoadFromPacket(packet);
                benchmark::DoNotOptimize(response.get());
                return WireData::DECODE_CALLBACK_RESULT::Continue;
            });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EntityUpdateFormatAndDecode);

//! An acknowledgement-only packet of three ids, formatted and decoded
void AckOnlyFormatAndDecode(benchmark::State& state) {
    const std::vector<uint32_t> ids = {5000, 5001, 5003};
    sf::Packet buffer;
    // Only a sink for the ids: 5000 + 5001 + 5003 adds 15004 a pass, and unsigned wrap-around in
    // long runs is harmless.
    uint32_t acked = 0;

    for (auto _ : state) {
        WireData::FormatAckOnlyPacket(ids, buffer);

        sf::Packet received;
        received.append(buffer.getData(), buffer.getDataSize());
        WireData::DecodeIncomingData(
            received, nullptr, [&acked](uint32_t id) { acked += id; }, nullptr,
            [](uint8_t, uint32_t, sf::Packet&) { return WireData::DECODE_CALLBACK_RESULT::Abort; });
    }
    benchmark::DoNotOptimize(acked);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AckOnlyFormatAndDecode);

} // namespace
