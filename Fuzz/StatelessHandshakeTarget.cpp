// A datagram from a sender without a connection, as the network handler examines it: only an
// acknowledgement of the answer's id proves the address, and the answer to a connect request is
// the two messages a new connection starts with, within three times the datagram's bytes, in a
// packet where answers' ids lie, which no handler answers in turn
#include "Common/Logger.h"
#include "Networking/Connection.h"
#include "Networking/NetworkProtocol.h"
#include "Networking/NetworkRequest.h"
#include "Networking/NetworkResponse.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"
#include "Networking/StatelessHandshake.h"
#include "Networking/WireData.h"

#include "FuzzSupport.h"

#include <SFML/Network/Packet.hpp>

#include <vector>

using namespace Korvanesh;

namespace {

//! The id of every answer; the seeds acknowledge it
constexpr uint32_t ANSWER_ID = StatelessHandshake::FIRST_ANSWER_PACKET_ID;

//! Reads the answer back: this side's connect request as message 1 and the connect response to
//! the peer's message 1 as message 2, in the answer's packet, with no acknowledgement
void CheckAnswer(sf::Packet& answer) {
    using Result = WireData::DECODE_CALLBACK_RESULT;
    uint32_t packetid = 0;
    std::vector<uint32_t> numbers;
    bool connect = false;
    bool response = false;
    WireData::DecodeIncomingData(
        answer,
        [](NetworkAckField& field) {
            Fuzz::Expect(field.FirstId == 0, "the answer acknowledges nothing");
            return Result::Continue;
        },
        [](uint32_t) { Fuzz::Expect(false, "the answer is a normal packet"); },
        [&packetid](uint32_t id) {
            packetid = id;
            return Result::Continue;
        },
        [&](uint8_t kind, uint32_t number, sf::Packet& record) {
            numbers.push_back(number);
            if (kind == MESSAGE_KIND_REQUEST) {
                const auto request = NetworkRequest::LoadFromPacket(record, number);
                connect = request && request->GetType() == NETWORK_REQUEST_TYPE::Connect;
            } else {
                const auto read = NetworkResponse::LoadFromPacket(record);
                response = read && read->GetType() == NETWORK_RESPONSE_TYPE::Connect &&
                           read->GetInResponseTo() == StatelessHandshake::CONNECT_MESSAGE_NUMBER;
            }
            return Result::Continue;
        });
    Fuzz::Expect(packetid == ANSWER_ID, "the answer goes in the answer's packet");
    Fuzz::Expect(numbers == std::vector<uint32_t>{1, 2}, "the answer's messages are 1 and 2");
    Fuzz::Expect(connect && response, "the answer is a connect request and its response");
}

//! The packet id of a normal datagram; 0 for any other
uint32_t PacketIdOf(const uint8_t* data, size_t size) {
    using Result = WireData::DECODE_CALLBACK_RESULT;
    sf::Packet datagram;
    datagram.append(data, size);
    uint32_t packetid = 0;
    Fuzz::QuietReporter quiet;
    WireData::DecodeIncomingData(
        datagram, {}, {},
        [&packetid](uint32_t id) {
            packetid = id;
            return Result::Continue;
        },
        [](uint8_t, uint32_t, sf::Packet&) { return Result::Stop; }, &quiet);
    return packetid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // What the examination finds malformed is logged; nobody reads it here
    static Logger log("/dev/null");
    static StatelessHandshake handshake([](const auto&...) { return ANSWER_ID; });
    const sf::IpAddress sender(127, 0, 0, 2);
    constexpr uint16_t port = 40000;
    constexpr int64_t now = 1'700'000'000'000;

    sf::Packet datagram;
    datagram.append(data, size);
    const auto examined = handshake.Examine(datagram, sender, port, now, log);
    Fuzz::Expect(datagram.getDataSize() == size, "the examined datagram is left as it came");

    switch (examined.Verdict) {
    case StatelessHandshake::VERDICT::Proven:
        Fuzz::Expect(examined.AnswerPacketId == ANSWER_ID, "only the answer's id proves");
        break;
    case StatelessHandshake::VERDICT::Answer: {
        Fuzz::Expect(PacketIdOf(data, size) < StatelessHandshake::FIRST_ANSWER_PACKET_ID,
                     "only a request below the answers' ids");
        sf::Packet answer;
        handshake.FormatAnswer(sender, port, now, answer);
        Fuzz::Expect(handshake.AnswerFits(size) ==
                         (answer.getDataSize() + StatelessHandshake::DATAGRAM_OVERHEAD_BYTES <=
                          StatelessHandshake::AMPLIFICATION_LIMIT *
                              (size + StatelessHandshake::DATAGRAM_OVERHEAD_BYTES)),
                     "the answer is sent only within the allowance");
        CheckAnswer(answer);
        // No handler answers it in turn
        const auto back = handshake.Examine(answer, sender, port, now, log);
        Fuzz::Expect(back.Verdict != StatelessHandshake::VERDICT::Answer,
                     "an answer is no request where it arrives");
        break;
    }
    case StatelessHandshake::VERDICT::Drop:
        break;
    }
    return 0;
}
