#pragma once
// What the tests and the benchmark of the cost of acknowledgements share: a connection's books
// with many packets to acknowledge, and a field that acknowledges as many as a field can
#include "Networking/Connection.h"
#include "Networking/ResponseMessages.h"
#include "Networking/WireData.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace Korvanesh::Test {

//! The ids a field marks at the most: 255 bytes of 8
constexpr uint32_t FULL_ACK_FIELD_IDS = 255 * 8;

//! A field, as read from the wire, that marks FULL_ACK_FIELD_IDS ids from first on
inline NetworkAckField FullAckField(uint32_t first) {
    sf::Packet wire;
    wire << first << uint8_t{255};
    for (int byte = 0; byte < 255; ++byte)
        wire << uint8_t{0xFF};
    return NetworkAckField(wire);
}

//! Sends what waits, then FULL_ACK_FIELD_IDS packets of untracked responses, which the peer
//! acknowledges at now as they go, as they would not fit in the send window otherwise, and may
//! acknowledge again with FullAckField of the returned first id. Then opening runs, which gives
//! the connection received ids to acknowledge, and critical packets of critical responses go,
//! each in a datagram of its own whose header carries an acknowledgement field.
inline uint32_t SendPacketsToAcknowledge(Connection& connection, int critical, int64_t now,
                                         const std::function<void()>& opening) {
    connection.FlushMessages();
    const uint32_t first = connection.GetLastPacketId() + 1;
    for (uint32_t i = 0; i < FULL_ACK_FIELD_IDS; ++i) {
        connection.SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::None));
        connection.FlushMessages();
        connection.HandleRemoteAck(connection.GetLastPacketId(), now);
    }
    opening();
    for (int i = 0; i < critical; ++i) {
        connection.SendPacketToConnection(
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat),
            RECEIVE_GUARANTEE::Critical);
        connection.FlushMessages();
    }
    return first;
}

} // namespace Korvanesh::Test
