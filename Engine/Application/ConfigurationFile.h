#pragma once
#include <string>

namespace Korvanesh {

class NamedVars;

//! How reading a configuration file went
enum class CONFIGURATION_FILE {
    //! Read without an error
    LOADED,
    //! There is no file yet
    MISSING,
    //! The file exists but could not be read, or holds something that could not be read; it
    //! must not be written over, or the user's settings are lost
    BROKEN
};

//! Appends the values of a configuration file to the collection. The reader's messages go to the
//! process log.
CONFIGURATION_FILE LoadConfigurationFile(NamedVars& values, const std::string& file);

} // namespace Korvanesh
