#pragma once
// Reading and writing of message bodies. Each message class lists its body fields once, in a
// static Body(self, visitor) template that calls the visitor with every field in wire order;
// BodyMessage reads a received body with a BodyReader and writes one with a BodyWriter, so that
// the two directions cannot disagree.
#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Exceptions.h"
#include "Common/SFMLPackets.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <string>
#include <type_traits>

namespace Korvanesh::MessageBody {

// The field kinds. Plain integers, bools and strings use sf::Packet's own operators; 64-bit
// values go through sf::Uint64, whose type differs from uint64_t; enumerations travel as their
// underlying type.

template <class T>
requires std::is_arithmetic_v<T>
void Write(sf::Packet& packet, const T& value) {
    if constexpr (std::is_same_v<T, uint64_t>) {
        packet << static_cast<sf::Uint64>(value);
    } else {
        packet << value;
    }
}

template <class T>
requires std::is_arithmetic_v<T>
void Read(sf::Packet& packet, T& value) {
    if constexpr (std::is_same_v<T, uint64_t>) {
        sf::Uint64 read = 0;
        packet >> read;
        value = read;
    } else {
        packet >> value;
    }
}

template <class T>
requires std::is_enum_v<T>
void Write(sf::Packet& packet, const T& value) {
    packet << static_cast<std::underlying_type_t<T>>(value);
}

template <class T>
requires std::is_enum_v<T>
void Read(sf::Packet& packet, T& value) {
    std::underlying_type_t<T> read{};
    packet >> read;
    // Any value of the underlying type is representable: the handling code judges the range
    value = static_cast<T>(read);
}

inline void Write(sf::Packet& packet, const std::string& value) {
    packet << value;
}

inline void Read(sf::Packet& packet, std::string& value) {
    packet >> value;
}

//! A nested packet: its byte count and bytes
inline void Write(sf::Packet& packet, const sf::Packet& value) {
    Korvanesh::operator<<(packet, value);
}

//! Replaces what value held. Throws InvalidArgument "Invalid packet format for loading Packet, no
//! size" when the count or the bytes run past the end.
inline void Read(sf::Packet& packet, sf::Packet& value) {
    value.clear();
    Korvanesh::operator>>(packet, value);
}

//! A named-value list in its own packet form, at most 1000 values
inline void Write(sf::Packet& packet, const NamedVariableList& value) {
    Korvanesh::operator<<(packet, value);
}

//! Reads over value, keeping the storage of the values it held where the kinds match. Throws the
//! list's own InvalidArgument for a malformed list, leaving value without values.
inline void Read(sf::Packet& packet, NamedVariableList& value) {
    value.ReadFromPacket(packet);
}

//! Appends every field it is called with, in order
class BodyWriter {
public:
    explicit BodyWriter(sf::Packet& packet) : Packet(packet) {}

    template <class... Fields>
    void operator()(const Fields&... fields) const {
        (Write(Packet, fields), ...);
    }

private:
    sf::Packet& Packet;
};

//! Reads every field it is called with, in order, stopping at the first read that runs past the
//! end; then throws InvalidArgument "Invalid packet format for: '<name>'" when one did. A body
//! that ends exactly at the end of the packet is whole.
class BodyReader {
public:
    //! messagename gives the message's name for the error
    BodyReader(sf::Packet& packet, std::string (*messagename)())
        : Packet(packet), MessageName(messagename) {}

    template <class... Fields>
    void operator()(Fields&... fields) const {
        (void)((Read(Packet, fields), static_cast<bool>(Packet)) && ...);
        if (!Packet)
            Fail();
    }

private:
    [[noreturn]] void Fail() const {
        throw InvalidArgument("Invalid packet format for: '" + MessageName() + "'");
    }

    sf::Packet& Packet;
    std::string (*MessageName)();
};

} // namespace Korvanesh::MessageBody
