/*
 * Turns requests, responses and acknowledgements into SFML packets and reads such packets back.
 * Writers and readers share one layout and must change together: a type, then for a normal packet
 * the packet id, the ack field, a message count and that many records, or for an ack-only packet a
 * count and the ids. Reading starts at DecodeIncomingData, which picks a decoder by type and hands
 * the contents to callbacks. Nothing is kept between calls: the read position lives in the packet,
 * so each reader has to consume exactly its own bytes.
 */
#include "Networking/WireData.h"

#include "Common/DataStoring/PacketFields.h"
#include "Common/Define.h"
#include "Common/Logger.h"
#include "Networking/MessagePool.h"
#include "Networking/NetworkRequest.h"
#include "Networking/NetworkResponse.h"

#include <SFML/Network/Packet.hpp>

#include <string>

namespace Korvanesh {

namespace {

//! The whole-datagram formats carry one message
constexpr size_t MESSAGES_PER_PACKET = 1;

void WriteRequest(const NetworkRequest& request, uint32_t messagenumber, uint32_t packetid,
                  const NetworkAckField* acks, sf::Packet& packet) {
    // The header and record steps only append, so a reused packet has to be emptied before them.
    packet.clear();
    WireData::PrepareHeaderForPacket(packetid, MESSAGES_PER_PACKET, acks, packet);
    WireData::AppendRequestRecord(request, messagenumber, packet);
}

void WriteResponse(const NetworkResponse& response, uint32_t messagenumber, uint32_t packetid,
                   const NetworkAckField* acks, sf::Packet& packet) {
    packet.clear();
    WireData::PrepareHeaderForPacket(packetid, MESSAGES_PER_PACKET, acks, packet);
    WireData::AppendResponseRecord(response, messagenumber, packet);
}

// Ids are handed on as they are read, so a packet that announces three ids but holds two gives two
// callbacks and then the error; the two stay applied.
void DecodeAckOnly(sf::Packet& packet, const WireData::RemoteAckCallback& ackcallback,
                   LErrorReporter& log) {
    uint8_t count = 0;
    packet >> count;
    if (!packet) {
        log.Error("Received packet has invalid (ack number) format");
        return;
    }

    for (uint8_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        packet >> id;
        if (!packet) {
            log.Error("Received packet ended while acks were being unpacked, some were applied");
            return;
        }
        if (ackcallback)
            ackcallback(id);
    }
}

// Reads the whole header before the first callback, so a packet with a broken header changes
// nothing. Acks are reported first, then the packet id, then the messages; an Abort from either of
// the first two keeps the messages from being handled.
void DecodeNormal(sf::Packet& packet, const WireData::AckFieldCallback& fieldcallback,
                  const WireData::PacketIdCallback& packetidcallback,
                  const WireData::MessageCallback& messagecallback, LErrorReporter& log) {
    using DECODE_CALLBACK_RESULT = WireData::DECODE_CALLBACK_RESULT;

    uint32_t packetid = 0;
    packet >> packetid;
    if (!packet) {
        log.Error("Received packet has invalid (packet number) format");
        return;
    }

    // The constructor has no result to return, so a field cut short shows only in the state of the
    // packet, tested next.
    NetworkAckField acks(packet);
    if (!packet) {
        log.Error("Received packet has invalid format");
        return;
    }

    uint8_t messagecount = 0;
    packet >> messagecount;
    if (!packet) {
        log.Error("Received packet has invalid format, missing Message Count");
        return;
    }

    if (fieldcallback && fieldcallback(acks) == DECODE_CALLBACK_RESULT::Abort) {
        log.Error("Packet decode callback signaled error");
        return;
    }
    if (packetidcallback && packetidcallback(packetid) == DECODE_CALLBACK_RESULT::Abort) {
        log.Error("Packet decode callback signaled error");
        return;
    }

    for (uint8_t i = 0; i < messagecount; ++i) {
        uint8_t kind = 0;
        uint32_t messagenumber = 0;
        // A record carries no length. The message callback must read the rest of its record to the
        // last byte, or the next kind and number are taken from the wrong place.
        packet >> kind >> messagenumber;
        if (!packet) {
            log.Error("Connection: received packet has an invalid message (some may "
                      "have been processed already)");
            return;
        }
        const DECODE_CALLBACK_RESULT result = messagecallback(kind, messagenumber, packet);
        // Stop ends the packet quietly and Abort ends it with an error line. Neither undoes the
        // messages handled before.
        if (result == DECODE_CALLBACK_RESULT::Stop)
            return;
        if (result == DECODE_CALLBACK_RESULT::Abort) {
            log.Error("Packet decode callback signaled error");
            return;
        }
    }
}

} // namespace

// ------------------------------------ //
// NetworkAckField

NetworkAckField::NetworkAckField(sf::Packet& packet) {
    packet >> FirstId;
    // A first id of zero means that there are no acks, and no count byte follows it; the next byte
    // is already the message count.
    if (!packet || FirstId == 0)
        return;

    uint8_t count = 0;
    packet >> count;
    if (!packet)
        return;
    // Four bytes at a read where they are there, as a field of many bytes is read with every
    // datagram that carries it; a field cut short leaves the packet failed and is not used
    AckBits.reserve(count);
    size_t index = 0;
    // With a count of 6 this loop runs once for four bytes and the loop below takes the other two.
    for (; index + 4 <= count && packet; index += 4) {
        uint32_t bytes = 0;
        packet >> bytes;
        // sf::Packet stores integers with the high byte first, so the top byte is the one that was
        // written first: 0x01020304 gives 1, 2, 3, 4, the same order as single byte reads.
        for (int shift = 24; shift >= 0; shift -= 8)
            AckBits.push_back(static_cast<uint8_t>(bytes >> shift));
    }
    for (; index < count && packet; ++index) {
        uint8_t bits = 0;
        packet >> bits;
        AckBits.push_back(bits);
    }
}

// Must mirror the reading constructor. First id 100 with two bytes of bits takes 4 + 1 + 2 = 7
// bytes; first id 0 takes 4.
void NetworkAckField::AddDataToPacket(sf::Packet& packet) const {
    packet << FirstId;
    if (FirstId == 0)
        return;

    packet << static_cast<uint8_t>(AckBits.size());
    for (const uint8_t bits : AckBits)
        packet << bits;
}

void NetworkAckField::InvokeForEachAck(const std::function<void(uint32_t)>& func) const {
    for (size_t i = 0; i < AckBits.size(); ++i) {
        for (uint32_t j = 0; j < 8; ++j) {
            // Bit j of byte i, lowest bit first, stands for the id FirstId + 8 * i + j. With
            // FirstId 100 and the bytes 0x05, 0x80 the ids are 100, 102 and 115.
            if (AckBits[i] & (1 << j))
                func(FirstId + static_cast<uint32_t>(8 * i) + j);
        }
    }
}

// ------------------------------------ //
// WireData

void WireData::PrepareHeaderForPacket(uint32_t packetid, size_t messagecount,
                                      const NetworkAckField* acks, sf::Packet& packet) {
    KORVANESH_ASSERT(packetid != 0, "Trying to fill packet with packetid == 0");
    // The count travels in one byte, so 255 is the largest that arrives unchanged.
    KORVANESH_ASSERT(messagecount < 256, "too many messages in _PreparePacketHeader");

    packet << PACKET_TYPE_NORMAL << packetid;
    FillHeaderAckData(acks, packet);
    packet << static_cast<uint8_t>(messagecount);
}

void WireData::AppendRequestRecord(const NetworkRequest& request, uint32_t messagenumber,
                                   sf::Packet& packet) {
    PacketFields head(packet);
    head << MESSAGE_KIND_REQUEST << messagenumber << static_cast<uint16_t>(request.GetType());
    // The type's own fields have to follow the head, so the body is written to what Flush returns
    // and not before it.
    request._SerializeCustom(head.Flush());
}

void WireData::AppendResponseRecord(const NetworkResponse& response, uint32_t messagenumber,
                                    sf::Packet& packet) {
    PacketFields head(packet);
    // Unlike a request, a response also names the message it answers, between its type and its
    // body.
    head << MESSAGE_KIND_RESPONSE << messagenumber << static_cast<uint16_t>(response.GetType())
         << response.GetInResponseTo();
    response._SerializeCustom(head.Flush());
}

// For records that were serialised beforehand: their bytes are copied in unchanged behind a fresh
// header. The message count has to match the records in the buffer, since the decoder loops by it
// and cannot find record borders itself.
void WireData::FormatPacket(uint32_t packetid, const NetworkAckField* acks, size_t messagecount,
                            const void* records, size_t size, sf::Packet& packet) {
    KORVANESH_ASSERT(messagecount > 0, "FormatPacket needs a message");
    packet.clear();
    PrepareHeaderForPacket(packetid, messagecount, acks, packet);
    packet.append(records, size);
}

void WireData::FillHeaderAckData(const NetworkAckField* acks, sf::Packet& packet) {
    if (acks) {
        acks->AddDataToPacket(packet);
    } else {
        // The same four zero bytes that an ack field with first id 0 writes, so the reader needs
        // no separate case for a missing field.
        packet << static_cast<uint32_t>(0);
    }
}

std::shared_ptr<SentRequest>
WireData::FormatRequestBytes(const std::shared_ptr<NetworkRequest>& request,
                             RECEIVE_GUARANTEE guarantee, uint32_t messagenumber, uint32_t packetid,
                             const NetworkAckField* acks, sf::Packet& packet) {
    KORVANESH_ASSERT(request, "trying to generate packet data for empty request");

    WriteRequest(*request, messagenumber, packetid, acks, packet);
    // The record ties the request to the packet id and message number it was just written with,
    // and shares ownership of the request.
    return MakePooled<SentRequest>(packetid, messagenumber, guarantee, request);
}

// Writes the same bytes as the overload above but returns no record, so the caller gets nothing to
// follow the send by.
void WireData::FormatRequestBytes(const NetworkRequest& request, uint32_t messagenumber,
                                  uint32_t packetid, const NetworkAckField* acks,
                                  sf::Packet& packet) {
    WriteRequest(request, messagenumber, packetid, acks, packet);
}

std::shared_ptr<SentResponse>
WireData::FormatResponseBytes(const std::shared_ptr<NetworkResponse>& response,
                              RECEIVE_GUARANTEE guarantee, uint32_t messagenumber,
                              uint32_t packetid, const NetworkAckField* acks, sf::Packet& packet) {
    KORVANESH_ASSERT(response, "trying to generate packet data for empty response");

    WriteResponse(*response, messagenumber, packetid, acks, packet);
    return MakePooled<SentResponse>(packetid, messagenumber, guarantee, response);
}

void WireData::FormatResponseBytes(const NetworkResponse& response, uint32_t messagenumber,
                                   uint32_t packetid, const NetworkAckField* acks,
                                   sf::Packet& packet) {
    WriteResponse(response, messagenumber, packetid, acks, packet);
}

// For a caller that holds only a reference but still wants a record of the send; no guarantee is
// passed to that record.
std::shared_ptr<SentResponse> WireData::FormatResponseBytesTracked(const NetworkResponse& response,
                                                                   uint32_t messagenumber,
                                                                   uint32_t packetid,
                                                                   const NetworkAckField* acks,
                                                                   sf::Packet& packet) {
    WriteResponse(response, messagenumber, packetid, acks, packet);
    return MakePooled<SentResponse>(packetid, messagenumber, response);
}

void WireData::FormatAckOnlyPacket(const std::vector<uint32_t>& packetstoack, sf::Packet& packet) {
    // The id count is written as one byte; a larger list would announce fewer ids than follow.
    KORVANESH_ASSERT(packetstoack.size() <= MAX_ACK_ONLY_IDS,
                     "CreateAckOnlyPacket too many packetstoack provided, can't fit in uint8");

    packet.clear();
    packet << PACKET_TYPE_ACK_ONLY << static_cast<uint8_t>(packetstoack.size());
    for (const uint32_t id : packetstoack)
        packet << id;
}

// The message callback is required; the other three may be empty, and their data is then read past
// without being reported. Without a reporter the errors go to the global log.
void WireData::DecodeIncomingData(sf::Packet& packet, const AckFieldCallback& fieldcallback,
                                  const RemoteAckCallback& ackcallback,
                                  const PacketIdCallback& packetidcallback,
                                  const MessageCallback& messagecallback,
                                  LErrorReporter* reporter) {
    KORVANESH_ASSERT(messagecallback, "DecodeIncomingData needs a message callback");
    LErrorReporter& log = reporter ? *reporter : Logger::Log();

    uint16_t kind = 0;
    packet >> kind;
    if (!packet) {
        log.Error("Received packet has invalid (header) format");
        return;
    }

    switch (kind) {
    case PACKET_TYPE_ACK_ONLY:
        DecodeAckOnly(packet, ackcallback, log);
        return;
    case PACKET_TYPE_NORMAL:
        DecodeNormal(packet, fieldcallback, packetidcallback, messagecallback, log);
        return;
    default:
        // The layout behind an unknown type cannot be known, so nothing more is read and no
        // callback runs.
        log.Error("Received packet has an unknown type: " + std::to_string(kind));
    }
}

} // namespace Korvanesh
