/*
 * Streams vectors, planes, nested packets and variable lists through sf::Packet. Each pair of
 * operators must keep the same field order, since no type tags or names are written for the value
 * types and a mismatch would go unnoticed. The value readers leave a failed packet for the caller
 * to check, while the nested packet reader turns the failure into an exception.
 */
#include "Common/SFMLPackets.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Exceptions.h"

#include "bsf/Plane.h"
#include "bsf/Vector3.h"

#include <SFML/Network/Packet.hpp>

#include <string>

namespace Korvanesh {

sf::Packet& operator<<(sf::Packet& packet, const Float2& value) {
    return packet << value.X << value.Y;
}

sf::Packet& operator<<(sf::Packet& packet, const Float3& value) {
    return packet << value.X << value.Y << value.Z;
}

sf::Packet& operator<<(sf::Packet& packet, const Float4& value) {
    return packet << value.X << value.Y << value.Z << value.W;
}

sf::Packet& operator<<(sf::Packet& packet, const bs::Vector3& value) {
    return packet << value.x << value.y << value.z;
}

sf::Packet& operator<<(sf::Packet& packet, const bs::Plane& value) {
    // The normal goes through the Vector3 operator above, so a plane travels as four numbers: x,
    // y, z, d.
    return packet << value.normal << value.d;
}

sf::Packet& operator>>(sf::Packet& packet, Float2& value) {
    return packet >> value.X >> value.Y;
}

sf::Packet& operator>>(sf::Packet& packet, Float3& value) {
    return packet >> value.X >> value.Y >> value.Z;
}

sf::Packet& operator>>(sf::Packet& packet, Float4& value) {
    return packet >> value.X >> value.Y >> value.Z >> value.W;
}

sf::Packet& operator>>(sf::Packet& packet, bs::Vector3& value) {
    return packet >> value.x >> value.y >> value.z;
}

sf::Packet& operator>>(sf::Packet& packet, bs::Plane& value) {
    return packet >> value.normal >> value.d;
}

sf::Packet& operator<<(sf::Packet& packet, const sf::Packet& data) {
    KORVANESH_ASSERT(&packet != &data, "Trying to insert packet into itself");

    const auto size = static_cast<sf::Uint32>(data.getDataSize());
    // The count is written even for an empty packet, as the reader always expects one.
    packet << size;
    if (size != 0)
        packet.append(data.getData(), size);
    return packet;
}

sf::Packet& operator>>(sf::Packet& packet, sf::Packet& data) {
    KORVANESH_ASSERT(&packet != &data, "Trying to extract packet from itself");

    // Same layout as a string: the count, then the bytes
    std::string bytes;
    packet >> bytes;
    // Thrown before data is touched, which is what keeps it unchanged on a short packet.
    if (!packet)
        throw InvalidArgument("Invalid packet format for loading Packet, no size");

    // Appends instead of replacing: data that already holds 2 bytes has 5 after a 3-byte packet is
    // read.
    if (!bytes.empty())
        data.append(bytes.data(), bytes.size());
    return packet;
}

sf::Packet& operator<<(sf::Packet& packet, const NamedVariableList& value) {
    value.AddDataToPacket(packet);
    return packet;
}

sf::Packet& operator>>(sf::Packet& packet, NamedVariableList& value) {
    // The list is built completely before the assignment, so a constructor that throws leaves
    // value as it was.
    value = NamedVariableList(packet);
    return packet;
}

} // namespace Korvanesh
