#include "Networking/StatelessHandshake.h"

#include "Common/Exceptions.h"
#include "Networking/Connection.h"
#include "Networking/MessageBody.h"
#include "Networking/NetworkProtocol.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"
#include "Networking/WireData.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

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

//! OpenSSL's SipHash-2-4 under a key of its own, one context reused for every input
class KeyedPacketIds::Mac {
public:
    static constexpr size_t KEY_BYTES = 16;
    static constexpr size_t OUTPUT_BYTES = 8;

    Mac() : Algorithm(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr)) {
        std::array<unsigned char, KEY_BYTES> key{};
        size_t outputbytes = OUTPUT_BYTES;
        const OSSL_PARAM parameters[] = {
            OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &outputbytes),
            OSSL_PARAM_construct_end()};
        Context = Algorithm ? EVP_MAC_CTX_new(Algorithm) : nullptr;
        const bool keyed = Context && RAND_bytes(key.data(), static_cast<int>(key.size())) == 1 &&
                           EVP_MAC_init(Context, key.data(), key.size(), parameters) == 1;
        OPENSSL_cleanse(key.data(), key.size());
        if (!keyed) {
            _Free();
            throw Exception("KeyedPacketIds: the keyed hash is not available");
        }
    }
    ~Mac() { _Free(); }

    Mac(const Mac&) = delete;
    Mac& operator=(const Mac&) = delete;

    uint64_t Of(const unsigned char* input, size_t size) {
        std::array<unsigned char, OUTPUT_BYTES> digest{};
        size_t length = 0;
        // Starting again without a key keeps the key and the output size
        if (EVP_MAC_init(Context, nullptr, 0, nullptr) != 1 ||
            EVP_MAC_update(Context, input, size) != 1 ||
            EVP_MAC_final(Context, digest.data(), &length, digest.size()) != 1 ||
            length != digest.size())
            throw Exception("KeyedPacketIds: the keyed hash failed");
        uint64_t value = 0;
        for (const unsigned char byte : digest)
            value = (value << 8) | byte;
        return value;
    }

private:
    void _Free() {
        EVP_MAC_CTX_free(Context);
        EVP_MAC_free(Algorithm);
        Context = nullptr;
        Algorithm = nullptr;
    }

    EVP_MAC* Algorithm;
    EVP_MAC_CTX* Context = nullptr;
};

KeyedPacketIds::KeyedPacketIds() : Keyed(std::make_shared<Mac>()) {}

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
