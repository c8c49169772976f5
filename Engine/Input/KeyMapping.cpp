#include "Input/KeyMapping.h"

#include "Logger.h"

#include <SDL_error.h>
#include <SDL_keyboard.h>

namespace Korvanesh {

std::string KeyMapping::ConvertKeyCodeToString(const int32_t& code) {
    // SDL may answer from a shared buffer, so the name is copied at once
    return std::string(SDL_GetKeyName(code));
}

int32_t KeyMapping::ConvertStringToKeyCode(const std::string& name) {
    const SDL_Keycode code = SDL_GetKeyFromName(name.c_str());
    if (code == SDLK_UNKNOWN) {
        Logger::Log().Error("Invalid SDL key name('" + name + "'): " + SDL_GetError());
        return 0;
    }
    return code;
}

} // namespace Korvanesh
