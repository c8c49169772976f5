#include "Common/Convert.h"

#include "Common/Logger.h"
#include "Common/StringOperations.h"
#include "Common/Types/Types.h"

#include <utf8.h>

#include <charconv>
#include <iterator>
#include <locale>
#include <numbers>
#include <sstream>
#include <type_traits>

namespace Korvanesh {
namespace {

void LogError(const std::string& message) {
    Logger::Log().Error(message);
}

bool IsSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

bool IsHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

template <class StringType>
bool IsTrueWord(const StringType& str, const StringType& trueword, const StringType& one) {
    return str == one || StringOperations::EqualsCaseInsensitive(str, trueword);
}

//! A number as read from text, and whether the text's number is too large for T
template <class T>
struct NumberRead {
    T Value{};
    bool TooLarge = false;
};

//! A "C"-locale stream that reads a number too large for T stores T's largest or smallest value
//! and fails; one that reads no number at all stores 0 and fails
template <class T, class StringType>
NumberRead<T> StreamRead(const StringType& str) {
    std::basic_istringstream<typename StringType::value_type> stream(str);
    stream.imbue(std::locale::classic());
    NumberRead<T> read;
    stream >> read.Value;
    read.TooLarge = stream.fail() && read.Value != T{};
    return read;
}

template <class T, class StringType>
T ReadFromStream(const StringType& str) {
    return StreamRead<T>(str).Value;
}

//! Whether the text is an optional minus, then digits with, when fractions are allowed, at most
//! one point among them: the texts that std::from_chars reads exactly as the stream does
bool IsPlainDecimal(const std::string& str, bool fraction) {
    size_t i = !str.empty() && str.front() == '-' ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; i < str.size(); ++i) {
        const char character = str[i];
        if (character >= '0' && character <= '9') {
            digits = true;
        } else if (character == '.' && fraction && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

//! Reads a plain decimal text without a stream; every other text, and a value out of range
//! (too large, or too small to be anything but zero), goes to the stream, whose rules for those
//! cases stay in force
template <class T>
NumberRead<T> ReadNumber(const std::string& str) {
    if (IsPlainDecimal(str, std::is_floating_point_v<T>)) {
        NumberRead<T> read;
        const auto [end, error] = std::from_chars(str.data(), str.data() + str.size(), read.Value);
        if (error == std::errc() && end == str.data() + str.size())
            return read;
    }
    return StreamRead<T>(str);
}

//! The text a "C"-locale stream writes for a number with its default formatting: decimal
//! integers, and six significant digits as printf's %g for floating point values
template <class T>
std::string WriteNumber(T value) {
    char buffer[64];
    std::to_chars_result result;
    if constexpr (std::is_floating_point_v<T>) {
        result =
            std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    } else {
        result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    }
    return std::string(buffer, result.ptr);
}

//! Appends the code point as one UTF-16 unit, or as a surrogate pair above 0xFFFF
void AppendUtf16(uint32_t codepoint, std::wstring& result) {
    if (codepoint > 0xFFFF) {
        result.push_back(static_cast<wchar_t>((codepoint >> 10) + 0xD7C0));
        result.push_back(static_cast<wchar_t>((codepoint & 0x3FF) | 0xDC00));
    } else {
        result.push_back(static_cast<wchar_t>(codepoint));
    }
}

} // namespace

std::string Convert::CodePointToUtf8(int codepoint) {
    std::string result;
    utf8::append(static_cast<uint32_t>(codepoint), std::back_inserter(result));
    return result;
}

std::wstring Convert::Utf8ToUtf16(const std::string& utf8) {
    std::wstring result;
    result.reserve(utf8.size());
    auto position = utf8.begin();
    try {
        while (position != utf8.end()) {
            AppendUtf16(utf8::next(position, utf8.end()), result);
        }
    } catch (const utf8::invalid_code_point&) {
        // The decoder stays on the failing sequence, which is complete but does not report
        // its value
        LogError("Convert: invalid UTF-8 code point: " +
                 std::to_string(utf8::unchecked::peek_next(position)));
        return {};
    } catch (const utf8::not_enough_room&) {
        LogError("Convert: UTF-8 text ends in the middle of a character");
        return {};
    }
    return result;
}

std::string Convert::Utf16ToUtf8(const std::wstring& utf16) {
    std::string result;
    result.reserve(utf16.size());
    // The decoder uses the low 16 bits of each element, and its pairing rules leave no code
    // point that could fail to encode
    utf8::utf16to8(utf16.begin(), utf16.end(), std::back_inserter(result));
    return result;
}

std::wstring Convert::Utf8ToUtf16Replacing(const std::string& utf8) {
    std::wstring result;
    result.reserve(utf8.size());
    auto position = utf8.begin();
    while (position != utf8.end()) {
        auto next = position;
        try {
            AppendUtf16(utf8::next(next, utf8.end()), result);
            position = next;
        } catch (const utf8::exception&) {
            // One replacement for the bad byte and the continuation bytes that follow it
            result.push_back(static_cast<wchar_t>(0xFFFD));
            ++position;
            while (position != utf8.end() && (static_cast<unsigned char>(*position) & 0xC0) == 0x80)
                ++position;
        }
    }
    return result;
}

std::string Convert::Utf16ToUtf8Replacing(const std::wstring& utf16) {
    std::string result;
    result.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const uint32_t unit = utf16[i] & 0xFFFF;
        uint32_t codepoint = unit;
        if (IsSurrogate(unit)) {
            const uint32_t next = i + 1 < utf16.size() ? utf16[i + 1] & 0xFFFF : 0;
            if (IsHighSurrogate(unit) && IsLowSurrogate(next)) {
                codepoint = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else {
                codepoint = 0xFFFD;
            }
        }
        utf8::append(codepoint, std::back_inserter(result));
    }
    return result;
}

bool Convert::IsValidUtf16(const std::wstring& utf16) {
    for (size_t i = 0; i < utf16.size(); ++i) {
        const auto unit = static_cast<uint32_t>(utf16[i]);
        if (unit > 0xFFFF)
            return false;
        if (!IsSurrogate(unit))
            continue;
        if (!IsHighSurrogate(unit) || i + 1 == utf16.size() ||
            !IsLowSurrogate(static_cast<uint32_t>(utf16[i + 1])))
            return false;
        ++i;
    }
    return true;
}

double Convert::DegreesToRadians(float degrees) {
    constexpr float factor = static_cast<float>(std::numbers::pi / 180.0);
    return static_cast<double>(degrees * factor);
}

double Convert::RadiansToDegrees(float radians) {
    constexpr float factor = 57.295776f;
    return static_cast<double>(radians * factor);
}

bool Convert::IsStringBool(const std::string& str, bool* result) {
    if (IsTrueWord<std::string>(str, "true", "1")) {
        *result = true;
        return true;
    }
    if (IsTrueWord<std::string>(str, "false", "0")) {
        *result = false;
        return true;
    }
    return false;
}

int Convert::StringFromBoolToInt(const std::string& str) {
    return IsTrueWord<std::string>(str, "true", "1") ? 1 : 0;
}

int Convert::WstringFromBoolToInt(const std::wstring& str) {
    return IsTrueWord<std::wstring>(str, L"true", L"1") ? 1 : 0;
}

int Convert::StringTypeNameCheck(const std::string& typestr) {
    struct TypeName {
        const char* Name;
        int Code;
    };
    static constexpr TypeName names[] = {
        {"int", 3},  {"float", 4},  {"bool", 5},  {"wstring", 6}, {"string", 7},
        {"char", 8}, {"double", 9}, {"void", 11}, {"void*", 11},
    };
    for (const auto& name : names) {
        if (typestr == name.Name)
            return name.Code;
    }
    return -1;
}

template <class T>
std::string Convert::ToString(const T& value) {
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
                  std::is_floating_point_v<T>) {
        return WriteNumber(value);
    }

    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    if (stream.fail())
        return {};
    return stream.str();
}

template <class T>
T Convert::StringTo(const std::string& str) {
    if constexpr (std::is_same_v<T, char>) {
        return ReadFromStream<T>(str);
    } else {
        return ReadNumber<T>(str).Value;
    }
}

template <class T>
std::optional<T> Convert::StringToInRange(const std::string& str) {
    const NumberRead<T> read = ReadNumber<T>(str);
    if (read.TooLarge)
        return std::nullopt;
    return read.Value;
}

template <class T>
T Convert::WstringTo(const std::wstring& str) {
    return ReadFromStream<T>(str);
}

template <>
char Convert::WstringTo<char>(const std::wstring& str) {
    return static_cast<char>(ReadFromStream<wchar_t>(str));
}

template std::string Convert::ToString<int>(const int&);
template std::string Convert::ToString<unsigned int>(const unsigned int&);
template std::string Convert::ToString<char>(const char&);
template std::string Convert::ToString<float>(const float&);
template std::string Convert::ToString<double>(const double&);
template std::string Convert::ToString<bool>(const bool&);
template std::string Convert::ToString<std::string>(const std::string&);
template std::string Convert::ToString<Float3>(const Float3&);
template std::string Convert::ToString<Float4>(const Float4&);

template int Convert::StringTo<int>(const std::string&);
template float Convert::StringTo<float>(const std::string&);
template double Convert::StringTo<double>(const std::string&);
template char Convert::StringTo<char>(const std::string&);

template std::optional<int> Convert::StringToInRange<int>(const std::string&);
template std::optional<float> Convert::StringToInRange<float>(const std::string&);
template std::optional<double> Convert::StringToInRange<double>(const std::string&);

template int Convert::WstringTo<int>(const std::wstring&);
template float Convert::WstringTo<float>(const std::wstring&);
template double Convert::WstringTo<double>(const std::wstring&);

} // namespace Korvanesh
