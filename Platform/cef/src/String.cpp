#include "cef/String.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

//! The code point starting at position, which moves past it; a byte that does not start a
//! complete, shortest-form sequence of a valid code point gives U+FFFD and moves one byte
char32_t NextUtf8(const std::string& text, size_t& position) {
    const auto byte = [&text](size_t index) { return static_cast<uint8_t>(text[index]); };
    const uint8_t first = byte(position);
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (first < 0x80) {
        ++position;
        return first;
    } else if ((first & 0xE0) == 0xC0) {
        length = 2;
        value = first & 0x1F;
        minimum = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        value = first & 0x0F;
        minimum = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        value = first & 0x07;
        minimum = 0x10000;
    } else {
        ++position;
        return REPLACEMENT;
    }

    if (position + length > text.size()) {
        ++position;
        return REPLACEMENT;
    }
    for (size_t i = 1; i < length; ++i) {
        const uint8_t continuation = byte(position + i);
        if ((continuation & 0xC0) != 0x80) {
            ++position;
            return REPLACEMENT;
        }
        value = (value << 6) | (continuation & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++position;
        return REPLACEMENT;
    }
    position += length;
    return value;
}

//! Writes the code point's UTF-8 bytes and moves past them
void WriteUtf8(char*& out, char32_t value) {
    if (value < 0x80) {
        *out++ = static_cast<char>(value);
    } else if (value < 0x800) {
        *out++ = static_cast<char>(0xC0 | (value >> 6));
        *out++ = static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (value >> 12));
        *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (value & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (value >> 18));
        *out++ = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (value & 0x3F));
    }
}

bool IsAscii(char byte) {
    return static_cast<uint8_t>(byte) < 0x80;
}

bool IsAsciiUnit(char16_t unit) {
    return unit < 0x80;
}

std::u16string FromUtf8(const std::string& text) {
    // Never more units than bytes: a code point of one to three bytes is one unit, one of four
    // is two, and a byte that starts none is one U+FFFD
    std::u16string result(text.size(), u'\0');
    char16_t* out = result.data();
    size_t position = 0;
    while (position < text.size()) {
        // Runs of ASCII, which both forms hold as they are, are widened whole
        const auto run = std::find_if_not(text.begin() + static_cast<std::ptrdiff_t>(position),
                                          text.end(), IsAscii);
        out = std::copy(text.begin() + static_cast<std::ptrdiff_t>(position), run, out);
        position = static_cast<size_t>(run - text.begin());
        if (position == text.size())
            break;

        const char32_t value = NextUtf8(text, position);
        if (value >= 0x10000) {
            *out++ = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(value);
        }
    }
    result.resize(static_cast<size_t>(out - result.data()));
    return result;
}

} // namespace

CefString::CefString(const char* utf8) : Text(FromUtf8(utf8)) {}

CefString::CefString(const std::string& utf8) : Text(FromUtf8(utf8)) {}

std::string CefString::ToString() const {
    // At most three bytes a unit: a code point outside the basic plane takes four for its two
    std::string result(Text.size() * 3, '\0');
    char* out = result.data();
    size_t i = 0;
    while (i < Text.size()) {
        // Runs of ASCII are narrowed whole
        const auto run = std::find_if_not(Text.begin() + static_cast<std::ptrdiff_t>(i), Text.end(),
                                          IsAsciiUnit);
        out = std::transform(Text.begin() + static_cast<std::ptrdiff_t>(i), run, out,
                             [](char16_t unit) { return static_cast<char>(unit); });
        i = static_cast<size_t>(run - Text.begin());
        if (i == Text.size())
            break;

        const char16_t unit = Text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
            Text[i + 1] <= 0xDFFF) {
            WriteUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (Text[i + 1] - 0xDC00));
            i += 2;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            WriteUtf8(out, REPLACEMENT);
            ++i;
        } else {
            WriteUtf8(out, unit);
            ++i;
        }
    }
    result.resize(static_cast<size_t>(out - result.data()));
    return result;
}
