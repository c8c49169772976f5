#pragma once
#include <optional>
#include <string>

namespace Korvanesh {

//! Conversions between text encodings, numbers, truth words, angles and type names.
//! A std::wstring holds UTF-16 code units, one unit per element; only the low 16 bits of each
//! element are used.
class Convert {
public:
    Convert() = delete;

    //! The UTF-8 encoding of one code point
    //! \exception utf8::invalid_code_point for a surrogate or a value above 0x10FFFF
    static std::string CodePointToUtf8(int codepoint);

    //! The UTF-16 form of UTF-8 text; code points above 0xFFFF become surrogate pairs.
    //! A code point that is a surrogate or above 0x10FFFF, and text that ends inside a
    //! sequence, are logged as errors and give an empty result (never empty for other
    //! non-empty input).
    //! \exception utf8::invalid_utf8 for an invalid lead or continuation byte or an overlong form
    static std::wstring Utf8ToUtf16(const std::string& utf8);

    //! As Utf8ToUtf16, but each invalid or incomplete sequence becomes U+FFFD, the replacement
    //! character, so that any narrow text can be shown
    static std::wstring Utf8ToUtf16Replacing(const std::string& utf8);

    //! The UTF-8 form of UTF-16 text; a high surrogate followed by a low one is one code point
    //! \exception utf8::invalid_utf16 for a lone or unpaired surrogate
    static std::string Utf16ToUtf8(const std::wstring& utf16);

    //! As Utf16ToUtf8, but each lone or unpaired surrogate becomes U+FFFD, the replacement
    //! character, so that any wide text can be shown
    static std::string Utf16ToUtf8Replacing(const std::wstring& utf16);

    //! True when every element is a UTF-16 code unit (below 0x10000) and every surrogate is a
    //! high one followed by a low one
    static bool IsValidUtf16(const std::wstring& utf16);

    //! Multiplied in single precision, then widened
    static double DegreesToRadians(float degrees);
    //! Multiplied in single precision, then widened
    static double RadiansToDegrees(float radians);

    //! True when the text is "true" or "false" in any ASCII letter case, or exactly "1" or "0";
    //! then the value is stored in result. Otherwise result is left untouched.
    static bool IsStringBool(const std::string& str, bool* result);
    //! 1 for "true" in any ASCII letter case or exactly "1", else 0
    static int StringFromBoolToInt(const std::string& str);
    static int WstringFromBoolToInt(const std::wstring& str);

    //! The typed-value code of a type name ("int" 3, "float" 4, "bool" 5, "wstring" 6,
    //! "string" 7, "char" 8, "double" 9, "void" and "void*" 11), -1 for any other text
    static int StringTypeNameCheck(const std::string& typestr);

    //! The value as written by a "C"-locale string stream with its default formatting; empty
    //! when the stream fails. Provided for int, unsigned int, char, float, double, bool,
    //! std::string, Float3 and Float4.
    template <class T>
    static std::string ToString(const T& value);

    //! The leading value of the text as read by a "C"-locale string stream; 0 when the text does
    //! not start (after blanks) with one. Provided for int, float, double and char.
    template <class T>
    static T StringTo(const std::string& str);

    //! As StringTo, in the same single reading, but nothing when the leading number is too large
    //! for T (an int beyond 32 bits, a float or a double beyond its largest value), where
    //! StringTo gives T's largest or smallest value. Provided for int, float and double.
    template <class T>
    static std::optional<T> StringToInRange(const std::string& str);

    //! The same over wide text. Provided for int, float, double and char (narrowed to 8 bits).
    template <class T>
    static T WstringTo(const std::wstring& str);
};

// Narrows the first non-blank wide character
template <>
char Convert::WstringTo<char>(const std::wstring& str);

} // namespace Korvanesh
