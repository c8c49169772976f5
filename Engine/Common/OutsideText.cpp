/*
 * Makes a foreign text fit for one log line: it picks the cut first, then escapes byte by byte, so
 * the limit counts input bytes and the result may be longer.
 */
#include "Common/OutsideText.h"

#include <cstdio>

namespace Korvanesh {

std::string OutsideTextForLog(std::string_view text) {
    size_t shown = text.size();
    if (shown > MAX_LOGGED_OUTSIDE_TEXT) {
        shown = MAX_LOGGED_OUTSIDE_TEXT;
        // Not inside a UTF-8 sequence
        while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80)
            --shown;
    }

    std::string result;
    result.reserve(shown + 32);
    for (const char character : text.substr(0, shown)) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be escaped as
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
            result += escaped;
        } else {
            result += character;
        }
    }
    if (shown < text.size())
        result += "... (" + std::to_string(text.size()) + " bytes)";
    return result;
}

} // namespace Korvanesh
