#include "Networking/StatelessHandshake.h"

#include "Networking/Connection.h"
#include "Networking/MessageBody.h"
#include "Networking/NetworkProtocol.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"
#include "Networking/WireData.h"

#include <algorithm>

namespace Korvanesh {

namespace {

//! The keyed ids come in pairs from here on, the slot's lowest bit choosing one of each pair
constexpr uint32_t FIRST_PAIRED_ID = StatelessHandshake::FIRST_ANSWER_PACKET_ID;
static_assert(FIRST_PAIRED_ID % 2 == 0, "pairs start at an even id");
constexpr uint32_t ID_PAIRS = (Connection::HIGHEST_FIRST_PACKET_ID - FIRST_PAIRED_ID + 1) / 2;
static_assert(FIRST_PAIRED_ID + 2 * ID_PAIRS - 1 <= Connection::HIGHEST_FIRST_PACKET_ID,
              "every keyed id lies among the first ids of connections that peers open");

//! The first CHECKED_ACKS ids that one datagram acknowledges
struct AckedIds {
    std::array<uint32_t, StatelessHandshake::CHECKED_ACKS> Ids{};
    size_t Count = 0;

    void Take(uint32_t id) {
        if (Count < Ids.size())
            Ids[Count++] = id;
    }

    //! The ids that the field marks, up to the first CHECKED_ACKS
    void TakeFrom(const NetworkAckField& field) {
        for (size_t byte = 0; byte < field.AckBits.size() && Count < Ids.size(); ++byte) {
            for (uint32_t bit = 0; bit < 8; ++bit) {
                if (field.AckBits[byte] & (1U << bit))
                    Take(field.FirstId + static_cast<uint32_t>(8 * byte) + bit);
            }
        }
    }
};

std::string ConnectName() {
    return NetworkRequest::GetTypeStr(RequestConnect::TYPE);
}

} // namespace

// ------------------------------------ //
// KeyedPacketIds

KeyedPacketIds::KeyedPacketIds(std::shared_ptr<KeyedHash> secret) : Keyed(std::move(secret)) {}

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

    const uint64_t value = Keyed->Of(input.data(), input.size());
    return FIRST_PAIRED_ID + 2 * static_cast<uint32_t>(value % ID_PAIRS) +
           static_cast<uint32_t>(static_cast<uint64_t>(slot) & 1U);
}

// ------------------------------------ //
// StatelessHandshake

StatelessHandshake::StatelessHandshake(PacketIdSource ids) : Ids(std::move(ids)) {
    WireData::AppendRequestRecord(RequestConnect(CONNECT_CHECK_VALUE), 1, AnswerRecords);
    WireData::AppendResponseRecord(ResponseConnect(CONNECT_MESSAGE_NUMBER, CONNECT_CHECK_VALUE), 2,
                                   AnswerRecords);
    // Every answer has the size of this one
    sf::Packet answer;
    WireData::FormatPacket(FIRST_ANSWER_PACKET_ID, nullptr, 2, AnswerRecords.getData(),
                           AnswerRecords.getDataSize(), answer);
    AnswerBytes = answer.getDataSize();
}

StatelessHandshake::Examined StatelessHandshake::Examine(const sf::Packet& datagram,
                                                         const sf::IpAddress& sender, uint16_t port,
                                                         int64_t now, LErrorReporter& log) {
    using Result = WireData::DECODE_CALLBACK_RESULT;

    Reading.clear();
    Reading.append(datagram.getData(), datagram.getDataSize());

    AckedIds acked;
    uint32_t packetid = 0;
    bool connect = false;
    WireData::DecodeIncomingData(
        Reading,
        [&acked](NetworkAckField& field) {
            acked.TakeFrom(field);
            return Result::Continue;
        },
        [&acked](uint32_t id) { acked.Take(id); },
        [&packetid](uint32_t id) {
            packetid = id;
            return Result::Continue;
        },
        [&connect](uint8_t kind, uint32_t number, sf::Packet& record) {
            if (kind == MESSAGE_KIND_REQUEST && number == CONNECT_MESSAGE_NUMBER) {
                uint16_t type = 0;
                record >> type;
                if (record && type == static_cast<uint16_t>(RequestConnect::TYPE)) {
                    // Its body read as a connection reads it, into fields of its own
                    RequestConnectFields body;
                    try {
                        RequestConnect::Body(body, MessageBody::BodyReader(record, &ConnectName));
                        connect = true;
                    } catch (const InvalidArgument&) {
                        // Cut short: nothing to answer
                    }
                }
            }
            // Only the first record is looked at
            return Result::Stop;
        },
        &log);

    if (acked.Count > 0) {
        // The lowest bit of the id names its slot, this one or the one before, whose answer
        // alone it may be: one id to compute, however many the datagram names
        const int64_t current = now / SLOT_MS;
        const bool currentbit = (static_cast<uint64_t>(current) & 1U) != 0;
        const int64_t slot = ((acked.Ids[0] & 1U) != 0) == currentbit ? current : current - 1;
        const uint32_t expected = _IdOf(sender, port, slot);
        for (size_t i = 0; i < acked.Count; ++i) {
            if (acked.Ids[i] == expected)
                return Examined{VERDICT::Proven, expected};
        }
    }
    // Where answers' ids lie the connect request may be an answer itself
    if (connect && packetid < FIRST_ANSWER_PACKET_ID)
        return Examined{VERDICT::Answer, 0};
    return Examined{};
}

uint32_t StatelessHandshake::_IdOf(const sf::IpAddress& sender, uint16_t port, int64_t slot) const {
    return std::clamp(Ids(sender, port, slot), Connection::FIRST_PACKET_ID,
                      Connection::HIGHEST_FIRST_PACKET_ID);
}

void StatelessHandshake::FormatAnswer(const sf::IpAddress& sender, uint16_t port, int64_t now,
                                      sf::Packet& answer) {
    WireData::FormatPacket(_IdOf(sender, port, now / SLOT_MS), nullptr, 2, AnswerRecords.getData(),
                           AnswerRecords.getDataSize(), answer);
}

} // namespace Korvanesh
