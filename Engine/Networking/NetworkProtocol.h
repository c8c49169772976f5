#pragma once
// Values of the protocol that both ends of a connection must agree on
#include <cstdint>
#include <cstdio>
#include <string>

namespace Korvanesh {

//! Carried by the connect request and its answer to show that the peer speaks this protocol
constexpr int32_t CONNECT_CHECK_VALUE = 0x4B4F5256;

//! What the security exchange settles on; it travels as an int32. The handshake takes only None.
enum class CONNECTION_ENCRYPTION : int32_t { Undecided = 0, None = 1, Standard = 2 };

//! Text that came from a peer, for a log line: control characters stand as \xNN, so that no
//! peer can break or forge lines
inline std::string PeerTextForLog(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x20 && byte != 0x7F) {
            result += character;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
        result += escaped;
    }
    return result;
}

} // namespace Korvanesh
