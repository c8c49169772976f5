/*
 * Pins down the conversions between UTF-8, UTF-16, numbers, truth words and angles, including what
 * happens to bad input. Catch2 runs a case again for each row of its GENERATE table, and two
 * generators in one case multiply. The strict Unicode conversions throw or log and return nothing,
 * while the replacing ones put U+FFFD in the place of what they cannot read. Number parsing goes
 * through StringTo, which stops at the first unfit character, and StringToInRange, which adds an
 * empty result for numbers that do not fit.
 */
#include "Common/Convert.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>
#include <utf8.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <type_traits>

using namespace Korvanesh;
using namespace Korvanesh::Test;

TEST_CASE("Code points are encoded in one to four bytes", "[convert]") {
    // The rows touch each encoded length: 0x41 takes one byte, 0xE9 two, 0x20AC three and 0x1F600
    // four. 0xFFFF is the last three-byte value and 0x10FFFF the last code point of all.
    const auto [codepoint, encoded] = GENERATE(table<int, std::string>({
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    }));
    CHECK(Convert::CodePointToUtf8(codepoint) == encoded);

    // The refused values are the first and last surrogate, the first number past 0x10FFFF, and a
    // negative one.
    const int invalid = GENERATE(0xD800, 0xDFFF, 0x110000, -1);
    CHECK_THROWS_AS(Convert::CodePointToUtf8(invalid), utf8::invalid_code_point);
}

TEST_CASE("UTF-8 and UTF-16 convert both ways, with surrogate pairs", "[convert]") {
    // For U+1F600, subtracting 0x10000 leaves 0xF600. Its upper ten bits, 0x3D, give 0xD800 + 0x3D
    // = 0xD83D, and its lower ten bits, 0x200, give 0xDC00 + 0x200 = 0xDE00.
    const auto [utf8, utf16] = GENERATE(table<std::string, std::wstring>({
        {"", L""},
        {"plain", L"plain"},
        {"a\xE2\x82\xAC", std::wstring{'a', 0x20AC}},
        {"\xF0\x9F\x98\x80!", std::wstring{0xD83D, 0xDE00, '!'}},
        {"\xF4\x8F\xBF\xBF", std::wstring{0xDBFF, 0xDFFF}},
    }));
    CHECK(Convert::Utf8ToUtf16(utf8) == utf16);
    CHECK(Convert::Utf16ToUtf8(utf16) == utf8);
}

TEST_CASE("UTF-16 elements count by their low 16 bits", "[convert]") {
    // Where wchar_t has 32 bits these elements keep their high bits until the conversion drops
    // them: 0x10041 becomes 0x41, and 0x1D83D becomes 0xD83D, which pairs with 0xDE00.
    const std::wstring masked{static_cast<wchar_t>(0x10041), static_cast<wchar_t>(0x1D83D),
                              static_cast<wchar_t>(0xDE00)};
    CHECK(Convert::Utf16ToUtf8(masked) == "A\xF0\x9F\x98\x80");
}

TEST_CASE("Malformed UTF-8 is logged and gives nothing, or throws", "[convert]") {
    SECTION("A text that ends inside a character") {
        const auto mark = TestLog().Mark();
        // The byte E2 announces three bytes and two are there. The good "ab" before it is dropped
        // as well, so a caller gets no partial text.
        CHECK(Convert::Utf8ToUtf16("ab\xE2\x82").empty());
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[ERROR] Convert: UTF-8 text ends in the middle of a character"});
    }
    SECTION("An encoded surrogate") {
        const auto mark = TestLog().Mark();
        // ED A0 80 decodes to 0xD800, which is the 55296 in the logged message.
        CHECK(Convert::Utf8ToUtf16("a\xED\xA0\x80").empty());
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] Convert: invalid UTF-8 code point: 55296"});
    }
    SECTION("Bad bytes and overlong forms throw") {
        // In turn: a byte that no character starts with, a two-byte form of zero, a lead byte
        // followed by 0x28 where a continuation byte belongs, and a continuation byte with no
        // lead.
        const std::string bad =
            GENERATE(as<std::string>{}, "\xFF", "a\xC0\x80", "\xE2\x28\xA1", "\x80x");
        CHECK_THROWS_AS(Convert::Utf8ToUtf16(bad), utf8::invalid_utf8);
    }
}

TEST_CASE("Unpaired surrogates in UTF-16 throw", "[convert]") {
    // A low surrogate alone, a high one at the end, a high one before a letter, and two high ones
    // in a row.
    const std::wstring bad = GENERATE(std::wstring{0xDC00}, std::wstring{'a', 0xD800},
                                      std::wstring{0xD800, 'a'}, std::wstring{0xD800, 0xD800});
    CHECK_THROWS_AS(Convert::Utf16ToUtf8(bad), utf8::invalid_utf16);
}

TEST_CASE("Wide text is checked for UTF-16 and shown with replacement characters", "[convert]") {
    // After an unpaired high surrogate, reading resumes at the very next element: in D800 D800
    // DC00 the first is replaced and the other two still pair up as U+10000. One expected string
    // is split before its "a" because a hex escape would otherwise take that letter as another
    // digit.
    const auto [utf16, valid, shown] = GENERATE(table<std::wstring, bool, std::string>({
        {L"", true, ""},
        {std::wstring{'a', 0xD83D, 0xDE00}, true, "a\xF0\x9F\x98\x80"},
        {std::wstring{0xDC00}, false, "\xEF\xBF\xBD"},
        {std::wstring{'a', 0xD800}, false, "a\xEF\xBF\xBD"},
        {std::wstring{0xD800, 'a'}, false,
         "\xEF\xBF\xBD"
         "a"},
        {std::wstring{0xD800, 0xD800, 0xDC00}, false, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {std::wstring{0xDC00, 0xD800}, false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Elements above 16 bits are no code units, though conversions use their low 16 bits
        {std::wstring{static_cast<wchar_t>(0x10041)}, false, "A"},
    }));
    CHECK(Convert::IsValidUtf16(utf16) == valid);
    CHECK(Convert::Utf16ToUtf8Replacing(utf16) == shown);
}

TEST_CASE("Narrow text is shown as wide text with replacement characters", "[convert]") {
    // A bad sequence gives one replacement character, not one per byte: C0 80, ED A0 80 and the
    // cut-off E2 82 each become a single U+FFFD, and the good text around them stays.
    const auto [utf8, wide] = GENERATE(table<std::string, std::wstring>({
        {"", L""},
        {"a\xF0\x9F\x98\x80", std::wstring{'a', 0xD83D, 0xDE00}},
        {"\xFF", std::wstring{0xFFFD}},
        {"a\xC0\x80"
         "b",
         std::wstring{'a', 0xFFFD, 'b'}},
        {"\x80x", std::wstring{0xFFFD, 'x'}},
        // A surrogate's own encoding, and text ending inside a character
        {"\xED\xA0\x80", std::wstring{0xFFFD}},
        {"ok\xE2\x82", std::wstring{'o', 'k', 0xFFFD}},
    }));
    CAPTURE(utf8);
    CHECK(Convert::Utf8ToUtf16Replacing(utf8) == wide);
}

TEST_CASE("Angles are multiplied in single precision", "[convert]") {
    const double halfTurn = Convert::DegreesToRadians(180.f);
    // The result is a double that holds the float nearest to pi, about 3.1415927, so it compares
    // equal to that float and unequal to the double constant.
    CHECK(halfTurn == static_cast<double>(static_cast<float>(std::numbers::pi)));
    CHECK(halfTurn != std::numbers::pi);

    CHECK(Convert::RadiansToDegrees(1.f) == static_cast<double>(57.295776f));
    // The expected factor is one float step below 180 / pi rounded to single precision, so
    // computing it in double precision would break the exact comparison above.
    CHECK(57.295776f == std::nextafter(static_cast<float>(180 / std::numbers::pi), 0.f));
}

TEST_CASE("A number too large for its kind reads as nothing, in the same reading", "[convert]") {
    using Reading = std::optional<double>;
    // Forty nines are about 1e40, too large for a float, whose limit is near 3.4e38, but fine for
    // a double. The 310 nines further down pass the double's limit, near 1.8e308.
    const std::string nines(40, '9');
    // GENERATE_REF is needed because the rows use the local string of nines, which plain GENERATE
    // does not capture.
    const auto [text, asint, asfloat, asdouble] =
        GENERATE_REF(table<std::string, Reading, Reading, Reading>({
            {"42", 42, 42, 42},
            {"-2147483648", -2147483648.0, -2147483648.0, -2147483648.0},
            {"2147483648", {}, 2147483648.0, 2147483648.0},
            // Forms that the stream reads: a plus sign, text after the number, no number at all
            {"+2147483648", {}, 2147483648.0, 2147483648.0},
            {"99999999999-1", {}, 99999999999.0, 99999999999.0},
            {"1-2", 1, 1, 1},
            {"-", 0, 0, 0},
            {nines + ".5", {}, {}, 1e40},
            {"-" + nines, {}, {}, -1e40},
            {std::string(310, '9'), {}, {}, {}},
            // Too small for anything but zero is zero, which fits
            {"0." + std::string(400, '0') + "1", 0, 0, 0},
        }));
    INFO(text);

    // The type_identity argument carries the target type, so that the template lambda can be
    // called with ordinary syntax.
    const auto check = []<class T>(std::type_identity<T>, const std::string& number,
                                   const Reading& expected) {
        const std::optional<T> read = Convert::StringToInRange<T>(number);
        REQUIRE(read.has_value() == expected.has_value());
        if (read) {
            // The comparison is approximate because a float rounds: 99999999999 is held as
            // 99999997952.
            CHECK(static_cast<double>(*read) == Approx(*expected));
            // When a number fits, both ways of reading must agree exactly.
            CHECK(*read == Convert::StringTo<T>(number));
        }
    };
    check(std::type_identity<int>(), text, asint);
    check(std::type_identity<float>(), text, asfloat);
    check(std::type_identity<double>(), text, asdouble);
}

TEST_CASE("Truth words and digits", "[convert]") {
    const auto [text, recognised, value] = GENERATE(table<std::string, bool, bool>({
        {"true", true, true},
        {"tRuE", true, true},
        {"1", true, true},
        {"FALSE", true, false},
        {"0", true, false},
        {" true", false, false},
        {"yes", false, false},
        {"01", false, false},
        {"", false, false},
        {"2", false, false},
    }));
    INFO(text);

    // Starting from the opposite of the table's value makes both outcomes visible: "true" must
    // turn false into true, while "yes" must leave the starting true alone.
    bool result = !value;
    CHECK(Convert::IsStringBool(text, &result) == recognised);
    // Left untouched when not recognised
    CHECK(result == (recognised ? value : !value));

    // Unrecognised text gives 0, the same as a recognised false, so callers of the integer forms
    // cannot tell the two apart.
    const int asInt = recognised && value ? 1 : 0;
    CHECK(Convert::StringFromBoolToInt(text) == asInt);
    CHECK(Convert::WstringFromBoolToInt(std::wstring(text.begin(), text.end())) == asInt);
}

TEST_CASE("Type names give typed-value codes, case matters", "[convert]") {
    // The name must match exactly, without trimming or case folding. "void" and "void*" share code
    // 11, and -1 stands for an unknown name.
    const auto [name, code] = GENERATE(table<std::string, int>({
        {"int", 3},
        {"float", 4},
        {"bool", 5},
        {"wstring", 6},
        {"string", 7},
        {"char", 8},
        {"double", 9},
        {"void", 11},
        {"void*", 11},
        {"Int", -1},
        {"", -1},
        {"int ", -1},
    }));
    CHECK(Convert::StringTypeNameCheck(name) == code);
}

TEST_CASE("Values are written and read with the classic locale", "[convert]") {
    CHECK(Convert::ToString(-5) == "-5");
    CHECK(Convert::ToString(1234567) == "1234567");
    CHECK(Convert::ToString(4000000000u) == "4000000000");
    // Floating-point values take the stream's default six significant digits, which hides the
    // float's error in 0.1 and turns 1e6 into exponent form, while integers are written in full.
    CHECK(Convert::ToString(0.1f) == "0.1");
    CHECK(Convert::ToString(1e6) == "1e+06");
    CHECK(Convert::ToString(true) == "1");
    CHECK(Convert::ToString('x') == "x");
    CHECK(Convert::ToString(std::string("text")) == "text");

    CHECK(Convert::StringTo<int>("42abc") == 42);
    CHECK(Convert::StringTo<int>("  -7") == -7);
    // Text without a number reads as 0, so StringTo does not distinguish it from a real zero.
    CHECK(Convert::StringTo<int>("abc") == 0);
    CHECK(Convert::StringTo<float>("1.5e2") == 150.f);
    CHECK(Convert::StringTo<double>("0.25x") == 0.25);
    CHECK(Convert::StringTo<char>("  z") == 'z');
    // Leading spaces are skipped before a character is read; with nothing after them the result is
    // the zero character.
    CHECK(Convert::StringTo<char>(" ") == 0);

    CHECK(Convert::WstringTo<float>(L"2.5") == 2.5f);
    CHECK(Convert::WstringTo<double>(L"x") == 0.0);
    // 0x141 is narrowed to its low 8 bits, 0x41, which is 'A'.
    CHECK(Convert::WstringTo<char>(L" \x141") == 'A');
}
