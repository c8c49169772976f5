#pragma once

namespace Korvanesh {

//! The program's role on the network
enum class NETWORKED_TYPE : int { Client = 0, Server = 1, Master = 2, Error = 3 };

} // namespace Korvanesh
