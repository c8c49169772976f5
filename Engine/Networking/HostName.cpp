/*
 * Turns a host name into an address, answering loopback names itself and passing the rest to
 * sf::IpAddress.
 */
#include "Networking/HostName.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace Korvanesh {
namespace {

// Takes a copy, since it lowercases and trims the name.
bool IsLocalhostName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A fully qualified name may end in a dot
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    constexpr std::string_view LOCALHOST = "localhost";
    constexpr std::string_view UNDER_LOCALHOST = ".localhost";
    // The leading dot keeps "mylocalhost" out while "api.localhost" matches; the size check
    // rejects a bare ".localhost".
    return name == LOCALHOST ||
           (name.size() > UNDER_LOCALHOST.size() && name.ends_with(UNDER_LOCALHOST));
}

} // namespace

sf::IpAddress ResolveHostName(const std::string& name) {
    if (IsLocalhostName(name))
        return sf::IpAddress::LocalHost;
    return sf::IpAddress(name);
}

} // namespace Korvanesh
