#pragma once
// Definitions every part of the engine shares: the version text and the engine assertion.

#include <string>

namespace Korvanesh {

//! The engine's version, shown in log headers, to scripts and to network peers
inline const std::string KORVANESH_VERSION = "0.8.0.0";

//! Logs "message, at: file(line)" through the current logger's Fatal and aborts the process
[[noreturn]] void AssertionFailed(const std::string& message, const char* file, int line);

} // namespace Korvanesh

//! Checks an internal invariant in every build; a failed check ends the process
#define KORVANESH_ASSERT(condition, message)                                                       \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::Korvanesh::AssertionFailed(message, __FILE__, __LINE__);                             \
    } while (false)
