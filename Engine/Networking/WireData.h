#pragma once
// The bytes of every datagram: packet headers, acknowledgement fields, message records, and the
// decoding of received datagrams
#include "Networking/SentNetworkThing.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class LErrorReporter;

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

class NetworkRequest;
class NetworkResponse;

//! First field of a packet that carries a message
constexpr uint16_t PACKET_TYPE_NORMAL = 0x4C6E;
//! First field of a packet that carries only acknowledgements
constexpr uint16_t PACKET_TYPE_ACK_ONLY = 0x4C61;

//! Kind byte of a message record
constexpr uint8_t MESSAGE_KIND_REQUEST = 0x28;
constexpr uint8_t MESSAGE_KIND_RESPONSE = 0x12;

//! State of a received packet id in a connection's list
enum class RECEIVED_STATE : uint8_t {
    //! Skipped when acknowledgements are built
    NotReceived = 0,
    //! Received; to be acknowledged until the peer has seen the acknowledgement
    AwaitingConfirmation = 1
};

//! The acknowledgement field of a normal packet's header: bit j of byte i acknowledges packet
//! FirstId + 8 * i + j. On the wire: the uint32 FirstId and, when it is not 0, a uint8 byte count
//! and the bytes.
class NetworkAckField {
public:
    //! Reads a field. Reports nothing: a field cut short leaves the packet failed.
    explicit NetworkAckField(sf::Packet& packet);

    //! A field for the received ids from firstid on, covering at most maxcount ids.
    //! receivedpackets holds (id, state) pairs ascending by id, as a map of them does. Entries in
    //! state NotReceived are skipped. When no id is placed (or firstid is 0) the field is empty,
    //! with FirstId 0.
    template <class ReceivedIds>
    NetworkAckField(uint32_t firstid, uint8_t maxcount, const ReceivedIds& receivedpackets)
        : FirstId(firstid) {
        if (FirstId == 0)
            return;
        const auto from =
            std::partition_point(receivedpackets.begin(), receivedpackets.end(),
                                 [this](const auto& entry) { return entry.first < FirstId; });
        _PlaceIds(from, receivedpackets.end(), maxcount);
    }

    void AddDataToPacket(sf::Packet& packet) const;

    //! Calls func with every acknowledged id, ascending
    void InvokeForEachAck(const std::function<void(uint32_t)>& func) const;

    //! The id of bit 0 of the first byte; 0 for an empty field
    uint32_t FirstId = 0;
    std::vector<uint8_t> AckBits;

private:
    template <class Iterator>
    void _PlaceIds(Iterator iter, Iterator end, uint8_t maxcount) {
        bool placed = false;
        for (; iter != end; ++iter) {
            const auto& [id, state] = *iter;
            if (state == RECEIVED_STATE::NotReceived)
                continue;

            const uint32_t bit = id - FirstId;
            if (bit >= maxcount)
                break;

            const size_t byte = bit / 8;
            if (AckBits.size() <= byte)
                AckBits.resize(byte + 1, 0);
            AckBits[byte] |= static_cast<uint8_t>(1 << (bit % 8));
            placed = true;

            if (bit + 1 >= maxcount)
                break;
        }

        if (!placed)
            FirstId = 0;
    }
};

//! Writing and reading of datagrams; keeps no state. Formatting empties the packet first.
//! Misuse by the caller (packet id 0, 256 or more messages, no message, 255 or more ids in an
//! acknowledgement-only packet) ends the program.
class WireData {
public:
    //! Abort ends the datagram with an error line; Stop, from the message callback, ends it
    //! without one, as its reader wants no more of it
    enum class DECODE_CALLBACK_RESULT : uint8_t { Continue = 0, Abort = 1, Stop = 2 };

    //! The largest id count that fits the count byte of an acknowledgement-only packet
    static constexpr size_t MAX_ACK_ONLY_IDS = 254;

    using AckFieldCallback = std::function<DECODE_CALLBACK_RESULT(NetworkAckField&)>;
    using RemoteAckCallback = std::function<void(uint32_t)>;
    using PacketIdCallback = std::function<DECODE_CALLBACK_RESULT(uint32_t)>;
    //! Gets the record's kind, its message number and the packet, which stands at the record's
    //! type; it must read the rest of the record so that the packet stands at the next one
    using MessageCallback = std::function<DECODE_CALLBACK_RESULT(uint8_t, uint32_t, sf::Packet&)>;

    WireData() = delete;

    //! Appends a normal packet's header: kind, packet id, acknowledgement field (null for none)
    //! and message count
    static void PrepareHeaderForPacket(uint32_t packetid, size_t messagecount,
                                       const NetworkAckField* acks, sf::Packet& packet);

    //! The field, or a FirstId of 0 when acks is null
    static void FillHeaderAckData(const NetworkAckField* acks, sf::Packet& packet);

    //! Appends one message record: kind, message number, the message's head and body
    static void AppendRequestRecord(const NetworkRequest& request, uint32_t messagenumber,
                                    sf::Packet& packet);
    static void AppendResponseRecord(const NetworkResponse& response, uint32_t messagenumber,
                                     sf::Packet& packet);

    //! Formats a normal datagram from messagecount records appended with the two above, which
    //! take the size bytes at records
    static void FormatPacket(uint32_t packetid, const NetworkAckField* acks, size_t messagecount,
                             const void* records, size_t size, sf::Packet& packet);

    //! Formats one datagram carrying the request and returns the record that tracks it
    static std::shared_ptr<SentRequest>
    FormatRequestBytes(const std::shared_ptr<NetworkRequest>& request, RECEIVE_GUARANTEE guarantee,
                       uint32_t messagenumber, uint32_t packetid, const NetworkAckField* acks,
                       sf::Packet& packet);

    //! The same bytes without a record, for resends
    static void FormatRequestBytes(const NetworkRequest& request, uint32_t messagenumber,
                                   uint32_t packetid, const NetworkAckField* acks,
                                   sf::Packet& packet);

    //! Formats one datagram carrying the response and returns the record that tracks it
    static std::shared_ptr<SentResponse>
    FormatResponseBytes(const std::shared_ptr<NetworkResponse>& response,
                        RECEIVE_GUARANTEE guarantee, uint32_t messagenumber, uint32_t packetid,
                        const NetworkAckField* acks, sf::Packet& packet);

    //! The same bytes without a record, for untracked sends and resends
    static void FormatResponseBytes(const NetworkResponse& response, uint32_t messagenumber,
                                    uint32_t packetid, const NetworkAckField* acks,
                                    sf::Packet& packet);

    //! The same bytes with a record that keeps only the response's type (guarantee NoResend)
    static std::shared_ptr<SentResponse>
    FormatResponseBytesTracked(const NetworkResponse& response, uint32_t messagenumber,
                               uint32_t packetid, const NetworkAckField* acks, sf::Packet& packet);

    //! Formats a datagram that lists the ids, in order, and nothing else; at most 254 ids
    static void FormatAckOnlyPacket(const std::vector<uint32_t>& packetstoack, sf::Packet& packet);

    //! Reads one received datagram and calls back: fieldcallback with a normal packet's
    //! acknowledgement field, then packetidcallback with its id, then messagecallback for each
    //! record; ackcallback with each id of an acknowledgement-only packet. The first three may be
    //! empty. A malformed datagram logs one error (to the log given, else the process log) and
    //! the rest of it is dropped; what reached the callbacks before stays applied. Abort from a
    //! callback stops the datagram.
    static void DecodeIncomingData(sf::Packet& packet, const AckFieldCallback& fieldcallback,
                                   const RemoteAckCallback& ackcallback,
                                   const PacketIdCallback& packetidcallback,
                                   const MessageCallback& messagecallback,
                                   LErrorReporter* log = nullptr);
};

} // namespace Korvanesh
