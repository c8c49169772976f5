#pragma once
#include <cstdint>
#include <string>

namespace Korvanesh {

//! Conversions between SDL key codes and the key names that configuration files use
class KeyMapping {
public:
    KeyMapping() = delete;

    //! The SDL name of the key code, empty for a code SDL has no name for
    static std::string ConvertKeyCodeToString(const int32_t& code);

    //! The SDL key code of the name (SDL ignores the case of named keys). A name SDL does not
    //! know is logged as an error and gives 0, SDL's code for no key.
    static int32_t ConvertStringToKeyCode(const std::string& name);
};

} // namespace Korvanesh
