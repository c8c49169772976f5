#pragma once
// The first answer to a sender that holds no connection: the handler keeps nothing for it until
// it has shown that it receives at its address
#include "Networking/KeyedHash.h"

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/Packet.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class LErrorReporter;

namespace Korvanesh {

//! The packet id of the answer to a connect request from the address and port in a time slot.
//! The ids of KeyedPacketIds lie from StatelessHandshake::FIRST_ANSWER_PACKET_ID on, and their
//! lowest bit is the slot's, so that an acknowledged id tells which of two slots it may belong
//! to; a source whose ids do not follow this (a fixed one, in tests) works too, its ids being
//! checked against the slot their bit names.
using PacketIdSource = std::function<uint32_t(const sf::IpAddress&, uint16_t port, int64_t slot)>;

//! Ids that only the secret's holder can tell: the keyed hash of the address, the port and the
//! slot, mapped into the answers' packet ids. Copies share the secret, which is used by one
//! thread at a time, as the handler's update is.
class KeyedPacketIds {
public:
    explicit KeyedPacketIds(std::shared_ptr<KeyedHash> secret);

    uint32_t operator()(const sf::IpAddress& address, uint16_t port, int64_t slot) const;

private:
    std::shared_ptr<KeyedHash> Keyed;
};

//! What the handler makes of a datagram from a sender without a connection. It keeps nothing
//! for the sender: a connect request opening the peer's messages gets an answer whose packet id
//! the sender cannot count on (the handler's PacketIdSource of its address, port and the time),
//! and only a datagram that acknowledges that id, which a forged sender never sees, makes the
//! handler open a connection. So senders that do not receive at their address hold no place.
//! The answer goes in a packet whose id no connection's first packets reach, and only a connect
//! request in a packet below it is answered: an answer that reaches another handler, or comes
//! back, is no request there, so that no datagram starts an exchange between two programs that
//! would not end.
class StatelessHandshake {
public:
    //! An answer's packet id proves the address during its slot and the next
    static constexpr int64_t SLOT_MS = 10000;
    //! Acknowledged ids that one datagram may try; a forger guesses at most this many a datagram
    static constexpr size_t CHECKED_ACKS = 4;
    //! The peer's connect request opens its messages
    static constexpr uint32_t CONNECT_MESSAGE_NUMBER = 1;
    //! The keyed answers' packet ids lie from here up. A connection this side opens numbers its
    //! packets from Connection::FIRST_PACKET_ID, and sends only a few before its peer answers it
    //! (its connect request, and that again), so a connect request is answered only in a packet
    //! below this.
    static constexpr uint32_t FIRST_ANSWER_PACKET_ID = 1U << 16;
    //! An IPv4 and a UDP header: what a datagram costs on the wire besides its bytes
    static constexpr uint64_t DATAGRAM_OVERHEAD_BYTES = 28;
    //! The answer is at most this many times the bytes of the datagram it answers: a forged
    //! sender cannot turn the program on another address
    static constexpr uint64_t AMPLIFICATION_LIMIT = 3;

    enum class VERDICT : uint8_t {
        //! Nothing to answer or to open
        Drop,
        //! A connect request: answer it, keeping nothing
        Answer,
        //! The sender acknowledged an answer's packet: open its connection
        Proven
    };

    struct Examined {
        VERDICT Verdict = VERDICT::Drop;
        //! For Proven: the id of the answer that the sender acknowledged
        uint32_t AnswerPacketId = 0;
    };

    explicit StatelessHandshake(PacketIdSource ids);

    //! Reads the header and the first record of the datagram without consuming it, computing at
    //! most one id of the source; what is malformed goes to the log
    Examined Examine(const sf::Packet& datagram, const sf::IpAddress& sender, uint16_t port,
                     int64_t now, LErrorReporter& log);

    //! Whether the answer to a datagram of the bytes stays within AMPLIFICATION_LIMIT times
    //! them, each counted with its IPv4 and UDP headers
    [[nodiscard]] bool AnswerFits(size_t receivedbytes) const {
        return AnswerBytes + DATAGRAM_OVERHEAD_BYTES <=
               AMPLIFICATION_LIMIT * (receivedbytes + DATAGRAM_OVERHEAD_BYTES);
    }

    //! The answer to the sender's connect request, in answer: this side's connect request and the
    //! connect response, numbered 1 and 2 as a new connection numbers them, in a packet whose id
    //! is the current slot's
    void FormatAnswer(const sf::IpAddress& sender, uint16_t port, int64_t now, sf::Packet& answer);

    void SetIds(PacketIdSource ids) { Ids = std::move(ids); }

private:
    //! The source's id, within the first packet ids of connections that peers open
    [[nodiscard]] uint32_t _IdOf(const sf::IpAddress& sender, uint16_t port, int64_t slot) const;

    PacketIdSource Ids;
    //! The datagram being examined, so that the caller's stays unread
    sf::Packet Reading;
    //! The records of every answer, which are always the same
    sf::Packet AnswerRecords;
    //! The bytes of every answer
    size_t AnswerBytes = 0;
};

} // namespace Korvanesh
