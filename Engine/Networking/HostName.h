#pragma once
// Host names to addresses for the connections a program opens
#include <SFML/Network/IpAddress.hpp>

#include <string>

namespace Korvanesh {

//! The address of a host name or dotted address; sf::IpAddress::None when it has none. "localhost"
//! and names under it are the loopback address without asking the system, as a machine without a
//! hosts file would not know them. May block on a name server.
sf::IpAddress ResolveHostName(const std::string& name);

} // namespace Korvanesh
