#pragma once
#include <cstdint>
#include <string_view>

namespace Korvanesh {

//! Access bits of script registrations and modules; a module sees what its mask shares with
//! the mask a type or function was registered under
enum class ScriptAccess : uint32_t {
    Nothing = 0,
    //! The language add-ons and the standard utility functions
    Builtin = 1,
    //! The engine's own bindings
    DefaultEngine = 2,
    //! Searching the data folder's files
    FullFileSystem = 4
};

//! The bit of an access name, compared exactly
//! \exception InvalidArgument "No ScriptAccess value named '...'" for any other text
unsigned int StringToScriptAccess(std::string_view text);

//! The mask of access names joined by '+' ("Builtin+FullFileSystem"); the empty text is 0
//! \exception InvalidArgument for a trailing '+' and for any part that names no access bit
unsigned int ParseScriptAccess(std::string_view text);

} // namespace Korvanesh
