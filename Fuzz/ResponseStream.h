#pragma once
// Fuzz input read as a stream of network responses
#include "Common/Exceptions.h"
#include "Networking/NetworkResponse.h"

#include <SFML/Network/Packet.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Korvanesh::Fuzz {

//! Reads the input as pieces of a length byte followed by up to that many bytes, each the body
//! of one packet, and calls each with every response a piece decodes to; pieces that decode to
//! nothing are passed over
template <class Each>
void ForEachResponse(const uint8_t* data, size_t size, Each&& each) {
    size_t offset = 0;
    while (offset < size) {
        const size_t length = std::min<size_t>(data[offset], size - offset - 1);
        sf::Packet packet;
        packet.append(data + offset + 1, length);
        offset += 1 + length;

        std::shared_ptr<NetworkResponse> response;
        try {
            response = NetworkResponse::LoadFromPacket(packet);
        } catch (const Exception&) {
            continue;
        }
        if (response)
            each(response);
    }
}

} // namespace Korvanesh::Fuzz
