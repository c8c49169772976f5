#pragma once
// Small packet fields gathered in the bytes sf::Packet writes for them, and appended in one piece
#include <SFML/Network/Packet.hpp>

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace Korvanesh {

//! Gathers fields as sf::Packet's own operators would write them (integers in network order, a
//! string as its 32-bit length and its bytes) and appends them to a packet with one call, where
//! each operator would grow the packet once. A text that does not fit goes straight to the
//! packet after what was gathered before it, so the bytes and their order are always the same.
//! What is gathered reaches the packet with Flush, which the writer calls before it writes to the
//! packet itself and when it is done.
class PacketFields {
public:
    explicit PacketFields(sf::Packet& packet) : Packet(packet) {}

    PacketFields(const PacketFields&) = delete;
    PacketFields& operator=(const PacketFields&) = delete;

    PacketFields& operator<<(uint8_t value) { return _Put(&value, sizeof(value)); }
    PacketFields& operator<<(int16_t value) { return *this << static_cast<uint16_t>(value); }
    PacketFields& operator<<(uint16_t value) {
        const uint16_t wire = htons(value);
        return _Put(&wire, sizeof(wire));
    }
    PacketFields& operator<<(int32_t value) { return *this << static_cast<uint32_t>(value); }
    PacketFields& operator<<(uint32_t value) {
        const uint32_t wire = htonl(value);
        return _Put(&wire, sizeof(wire));
    }
    PacketFields& operator<<(const std::string& text) {
        *this << static_cast<uint32_t>(text.size());
        if (Size + text.size() <= Bytes.size())
            return _Put(text.data(), text.size());
        Flush();
        Packet.append(text.data(), text.size());
        return *this;
    }

    //! Appends what was gathered and returns the packet, which may then be written to directly
    sf::Packet& Flush() {
        if (Size != 0)
            Packet.append(Bytes.data(), Size);
        Size = 0;
        return Packet;
    }

private:
    PacketFields& _Put(const void* data, size_t size) {
        if (Size + size > Bytes.size())
            Flush();
        std::memcpy(Bytes.data() + Size, data, size);
        Size += size;
        return *this;
    }

    sf::Packet& Packet;
    //! Only the first Size bytes are written
    std::array<char, 256> Bytes;
    size_t Size = 0;
};

} // namespace Korvanesh
