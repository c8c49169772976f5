#include "Networking/StatelessHandshake.h"

#include "Common/Exceptions.h"
#include "Networking/Connection.h"
#include "Networking/NetworkProtocol.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"
#include "Networking/WireData.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <random>

namespace Korvanesh {

KeyedPacketIds::KeyedPacketIds() {
    std::random_device device;
    for (auto& byte : Secret)
        byte = static_cast<unsigned char>(device());
}

uint32_t KeyedPacketIds::operator()(const sf::IpAddress& address, uint16_t port,
                                    int64_t slot) const {
    const uint32_t host = address.toInteger();
    std::array<unsigned char, 14> input{};
    for (int i = 0; i < 4; ++i)
        input[i] = static_cast<unsigned char>(host >> (24 - 8 * i));
    input[4] = static_cast<unsigned char>(port >> 8);
    input[5] = static_cast<unsigned char>(port);
    for (int i = 0; i < 8; ++i)
        input[6 + i] = static_cast<unsigned char>(static_cast<uint64_t>(slot) >> (56 - 8 * i));

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), Secret.data(), static_cast<int>(Secret.size()), input.data(),
              input.size(), digest.data(), &length) ||
        length < 4)
        throw Exception("KeyedPacketIds: the keyed hash failed");

    const uint32_t value = (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) |
                           (uint32_t{digest[2]} << 8) | uint32_t{digest[3]};
    constexpr uint32_t span = Connection::HIGHEST_FIRST_PACKET_ID - Connection::FIRST_PACKET_ID + 1;
    return Connection::FIRST_PACKET_ID + value % span;
}

StatelessHandshake::Examined StatelessHandshake::Examine(const sf::Packet& datagram,
                                                         const sf::IpAddress& sender, uint16_t port,
                                                         int64_t now, LErrorReporter& log) {
    using Result = WireData::DECODE_CALLBACK_RESULT;

    Reading.clear();
    Reading.append(datagram.getData(), datagram.getDataSize());

    std::array<uint32_t, CHECKED_ACKS> acked{};
    size_t ackedcount = 0;
    const auto take = [&acked, &ackedcount](uint32_t id) {
        if (ackedcount < acked.size())
            acked[ackedcount++] = id;
    };
    bool connect = false;
    WireData::DecodeIncomingData(
        Reading,
        [&take](NetworkAckField& field) {
            field.InvokeForEachAck(take);
            return Result::Continue;
        },
        take, {},
        [&connect, &log](uint8_t kind, uint32_t number, sf::Packet& record) {
            if (kind == MESSAGE_KIND_REQUEST && number == CONNECT_MESSAGE_NUMBER) {
                try {
                    const auto request = NetworkRequest::LoadFromPacket(record, number, &log);
                    connect = request && request->GetType() == NETWORK_REQUEST_TYPE::Connect;
                } catch (const Exception&) {
                    // Nothing to answer
                }
            }
            // Only the first record is looked at
            return Result::Stop;
        },
        &log);

    if (ackedcount > 0) {
        // The answers of this slot and of the one before prove the address
        const int64_t slot = now / SLOT_MS;
        const uint32_t current = _IdOf(sender, port, slot);
        const uint32_t previous = _IdOf(sender, port, slot - 1);
        for (size_t i = 0; i < ackedcount; ++i) {
            if (acked[i] == current || acked[i] == previous)
                return Examined{VERDICT::Proven, acked[i]};
        }
    }
    return Examined{connect ? VERDICT::Answer : VERDICT::Drop, 0};
}

uint32_t StatelessHandshake::_IdOf(const sf::IpAddress& sender, uint16_t port, int64_t slot) const {
    return std::clamp(Ids(sender, port, slot), Connection::FIRST_PACKET_ID,
                      Connection::HIGHEST_FIRST_PACKET_ID);
}

bool StatelessHandshake::FormatAnswer(const sf::IpAddress& sender, uint16_t port, int64_t now,
                                      size_t receivedbytes, sf::Packet& answer) const {
    sf::Packet records;
    WireData::AppendRequestRecord(RequestConnect(CONNECT_CHECK_VALUE), 1, records);
    WireData::AppendResponseRecord(ResponseConnect(CONNECT_MESSAGE_NUMBER, CONNECT_CHECK_VALUE), 2,
                                   records);
    WireData::FormatPacket(_IdOf(sender, port, now / SLOT_MS), nullptr, 2, records.getData(),
                           records.getDataSize(), answer);
    return answer.getDataSize() + DATAGRAM_OVERHEAD_BYTES <=
           AMPLIFICATION_LIMIT * (receivedbytes + DATAGRAM_OVERHEAD_BYTES);
}

} // namespace Korvanesh
