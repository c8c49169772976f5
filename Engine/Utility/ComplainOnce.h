#pragma once
#include <string>

namespace Korvanesh {

//! Logs a message only the first time its key is used, so that a condition met every frame is
//! reported once. Both operations share one set of keys for the whole process; safe to call from
//! any thread.
class ComplainOnce {
public:
    ComplainOnce() = delete;

    //! Writes the message as an error unless the key was used before
    //! \returns true when the message was written now; false when the key was used before or no
    //! logger exists (the key then stays unused)
    static bool PrintErrorOnce(const std::string& key, const std::string& message);
    //! Writes the message as a warning unless the key was used before
    //! \returns the same as PrintErrorOnce
    static bool PrintWarningOnce(const std::string& key, const std::string& message);
};

} // namespace Korvanesh
