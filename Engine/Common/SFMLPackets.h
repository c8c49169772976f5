#pragma once
// Packet forms of the engine's value types and of packets inside packets
#include "Common/Types/Types.h"

namespace bs {
class Plane;
class Vector3;
} // namespace bs

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

class NamedVariableList;

// The value types travel as their floats in member order. Reading from a short packet leaves
// the packet failed, as sf::Packet does; the caller checks its state.
sf::Packet& operator<<(sf::Packet& packet, const Float2& value);
sf::Packet& operator<<(sf::Packet& packet, const Float3& value);
sf::Packet& operator<<(sf::Packet& packet, const Float4& value);
sf::Packet& operator<<(sf::Packet& packet, const bs::Vector3& value);
//! The normal, then the distance
sf::Packet& operator<<(sf::Packet& packet, const bs::Plane& value);

sf::Packet& operator>>(sf::Packet& packet, Float2& value);
sf::Packet& operator>>(sf::Packet& packet, Float3& value);
sf::Packet& operator>>(sf::Packet& packet, Float4& value);
sf::Packet& operator>>(sf::Packet& packet, bs::Vector3& value);
sf::Packet& operator>>(sf::Packet& packet, bs::Plane& value);

//! Writes data as its 32-bit byte count followed by its bytes, the same layout as a string
sf::Packet& operator<<(sf::Packet& packet, const sf::Packet& data);
//! Reads a packet written by the operator above and appends its bytes to data. Throws
//! InvalidArgument when the packet is too short; data is then unchanged.
sf::Packet& operator>>(sf::Packet& packet, sf::Packet& data);

//! Writes the list's own packet form (NamedVariableList::AddDataToPacket)
sf::Packet& operator<<(sf::Packet& packet, const NamedVariableList& value);
//! Reads a list written by the operator above into value. Throws InvalidArgument for a malformed
//! packet; value is then unchanged.
sf::Packet& operator>>(sf::Packet& packet, NamedVariableList& value);

} // namespace Korvanesh
