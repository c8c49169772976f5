#pragma once
// Values of the protocol that both ends of a connection must agree on
#include <cstdint>

namespace Korvanesh {

//! Carried by the connect request and its answer to show that the peer speaks this protocol
constexpr int32_t CONNECT_CHECK_VALUE = 0x4B4F5256;

//! What the security exchange settles on; it travels as an int32. The handshake takes only None.
enum class CONNECTION_ENCRYPTION : int32_t { Undecided = 0, None = 1, Standard = 2 };

} // namespace Korvanesh
