/*
 * Checks the sources that feed text to the scanner one character at a time: owning and borrowing
 * variants over UTF-8, byte strings and wide strings. Tests common to the six kinds build them
 * through MakeSource and drive them through the StringDataIterator interface, so the same
 * expectations hold for each kind. The other tests cover where kinds differ: byte positions
 * against code points, malformed input, conversion between widths, and a borrowed string that
 * changes under its source.
 */
#include "Common/Iterators/StringDataIterator.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>
#include <utf8.h>

#include <limits>
#include <memory>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

enum class SourceKind { UTF8Copy, UTF8Pointer, StringCopy, StringPointer, WideCopy, WidePointer };

//! Holds the texts that borrowing sources point into, for as long as the source lives
struct SourceUnderTest {
    std::string Narrow;
    std::wstring Wide;
    // Members are destroyed in reverse order, so the source, declared last, goes before the
    // strings it may point into.
    std::unique_ptr<StringDataIterator> Source;
};

//! A source of the kind over ASCII text (the wide kinds get the same characters)
std::unique_ptr<SourceUnderTest> MakeSource(SourceKind kind, const std::string& text) {
    auto made = std::make_unique<SourceUnderTest>();
    made->Narrow = text;
    // Each char is widened on its own without decoding, which is right only for ASCII.
    made->Wide.assign(text.begin(), text.end());
    switch (kind) {
    case SourceKind::UTF8Copy:
        made->Source = std::make_unique<UTF8DataIterator>(text);
        break;
    case SourceKind::UTF8Pointer:
        made->Source = std::make_unique<UTF8PointerDataIterator>(made->Narrow);
        break;
    case SourceKind::StringCopy:
        made->Source = std::make_unique<StringClassDataIterator<std::string>>(text);
        break;
    case SourceKind::StringPointer:
        made->Source = std::make_unique<StringClassPointerIterator<std::string>>(&made->Narrow);
        break;
    case SourceKind::WideCopy:
        made->Source = std::make_unique<StringClassDataIterator<std::wstring>>(made->Wide);
        break;
    case SourceKind::WidePointer:
        made->Source = std::make_unique<StringClassPointerIterator<std::wstring>>(&made->Wide);
        break;
    }
    return made;
}

// Notes the line number before each step, giving one entry per character, and leaves the source at
// its end.
std::vector<size_t> LineNumbersOfEachPosition(StringDataIterator& source) {
    std::vector<size_t> lines;
    while (source.IsPositionValid()) {
        lines.push_back(source.GetCurrentLineNumber());
        source.MoveToNextCharacter();
    }
    return lines;
}

const auto AllKinds = {SourceKind::UTF8Copy,      SourceKind::UTF8Pointer, SourceKind::StringCopy,
                       SourceKind::StringPointer, SourceKind::WideCopy,    SourceKind::WidePointer};

} // namespace

TEST_CASE("Every source counts lines alike, a CR LF pair once at its LF", "[iterators]") {
    const auto kind = GENERATE(values(AllKinds));
    const auto [text, lines] = GENERATE(table<std::string, std::vector<size_t>>({
        {"a\nb", {1, 2, 2}},
        {"a\r\nb", {1, 1, 2, 2}},
        {"a\rb", {1, 2, 2}},
        {"a\r\r\nb", {1, 2, 2, 3, 3}},
        {"\nab", {2, 2, 2}},
        {"\r\nab", {1, 2, 2, 2}},
        {"\rab", {2, 2, 2}},
        {"a\v\fb", {1, 2, 3, 3}},
        {"", {}},
    }));
    INFO("kind " << static_cast<int>(kind) << ", text " << text);

    auto made = MakeSource(kind, text);
    CHECK(LineNumbersOfEachPosition(*made->Source) == lines);
    // The character count, unlike the line count, takes CR and LF as two characters.
    CHECK(made->Source->GetCurrentCharacterNumber() == text.size());
}

TEST_CASE("Every source looks ahead and back and cuts whole ranges", "[iterators]") {
    const auto kind = GENERATE(values(AllKinds));
    INFO("kind " << static_cast<int>(kind));
    auto made = MakeSource(kind, "abc");
    StringDataIterator& source = *made->Source;

    int character = 0;
    CHECK_FALSE(source.GetPreviousCharacter(character));
    // The offset counts from the current character without moving: 2 reaches 'c', and 3 is one
    // past the end and refused.
    REQUIRE(source.GetNextCharCode(character, 2));
    CHECK(character == 'c');
    CHECK_FALSE(source.GetNextCharCode(character, 3));

    source.MoveToNextCharacter();
    CHECK(source.CurrentIteratorPosition() == 1);
    REQUIRE(source.GetPreviousCharacter(character));
    CHECK(character == 'a');
    REQUIRE(source.GetNextCharCode(character, 0));
    CHECK(character == 'b');
    CHECK(source.GetLastValidIteratorPosition() == 2);

    std::string narrow;
    std::wstring wide;
    // Both ends of a range are inclusive, so 1 to 2 is two characters and 0 to 0 is one.
    REQUIRE(source.ReturnSubString(1, 2, narrow));
    CHECK(narrow == "bc");
    REQUIRE(source.ReturnSubString(0, 0, wide));
    CHECK(wide == L"a");
    // Refused are a start after the end, an end past the text and a start past the text. None of
    // them is shortened to fit.
    CHECK_FALSE(source.ReturnSubString(2, 1, narrow));
    CHECK_FALSE(source.ReturnSubString(1, 3, narrow));
    CHECK_FALSE(source.ReturnSubString(3, 3, wide));

    source.MoveToNextCharacter();
    source.MoveToNextCharacter();
    CHECK_FALSE(source.IsPositionValid());
    CHECK_FALSE(source.GetNextCharCode(character, 0));
    // Moving at the end stays at the end
    source.MoveToNextCharacter();
    CHECK(source.CurrentIteratorPosition() == 3);
    CHECK(source.GetCurrentCharacterNumber() == 3);
}

TEST_CASE("An empty source is at its end at once and refuses every range", "[iterators]") {
    const auto kind = GENERATE(values(AllKinds));
    auto made = MakeSource(kind, "");
    StringDataIterator& source = *made->Source;

    int character = 0;
    std::string narrow;
    CHECK_FALSE(source.IsPositionValid());
    CHECK_FALSE(source.GetNextCharCode(character, 0));
    CHECK_FALSE(source.GetPreviousCharacter(character));
    CHECK_FALSE(source.ReturnSubString(0, 0, narrow));
    // With no characters there is no last position, and the result is what 0 - 1 wraps to in
    // size_t. Check IsPositionValid before using it as an index.
    CHECK(source.GetLastValidIteratorPosition() == std::numeric_limits<size_t>::max());

    // A null range or string pointer acts as an empty text, so the source can be built and asked
    // without a crash.
    UTF8PointerDataIterator nullRange(nullptr, nullptr);
    CHECK_FALSE(nullRange.IsPositionValid());
    StringClassPointerIterator<std::string> nullString(nullptr);
    CHECK_FALSE(nullString.IsPositionValid());
    CHECK_FALSE(nullString.ReturnSubString(0, 0, narrow));
}

TEST_CASE("UTF-8 sources deliver code points at byte positions", "[iterators]") {
    // e-acute (2 bytes), 'a', the euro sign (3 bytes), a face (4 bytes)
    const std::string text = "\xC3\xA9"
                             "a\xE2\x82\xAC\xF0\x9F\x98\x80";
    UTF8DataIterator source(text);

    std::vector<std::pair<size_t, int>> seen;
    while (source.IsPositionValid()) {
        int character = 0;
        REQUIRE(source.GetNextCharCode(character, 0));
        seen.emplace_back(source.CurrentIteratorPosition(), character);
        source.MoveToNextCharacter();
    }
    // Positions advance by the encoded length, 2, 1, 3 and 4 bytes, while the character count
    // below goes up by one for each code point.
    CHECK(seen ==
          std::vector<std::pair<size_t, int>>{{0, 0xE9}, {2, 'a'}, {3, 0x20AC}, {6, 0x1F600}});
    CHECK(source.GetCurrentCharacterNumber() == 4);

    int previous = 0;
    REQUIRE(source.GetPreviousCharacter(previous));
    CHECK(previous == 0x1F600);

    UTF8DataIterator start(text);
    int ahead = 0;
    // Looking ahead counts code points and not bytes: 2 skips the e-acute and 'a' and reads the
    // euro sign at byte 3. The last valid position is a byte again, 9 of the 10 bytes counted from
    // 0.
    REQUIRE(start.GetNextCharCode(ahead, 2));
    CHECK(ahead == 0x20AC);
    CHECK_FALSE(start.GetNextCharCode(ahead, 4));
    CHECK(start.GetLastValidIteratorPosition() == 9);

    std::string cut;
    REQUIRE(start.ReturnSubString(0, 2, cut));
    // The literal is split because a hex escape takes in every hex digit that follows, and 'a' is
    // one.
    CHECK(cut == "\xC3\xA9"
                 "a");
    std::wstring wide;
    REQUIRE(start.ReturnSubString(3, 9, wide));
    // Wide output is UTF-16: the euro sign is one unit and the face becomes a surrogate pair,
    // whatever the size of wchar_t.
    CHECK(wide == std::wstring{0x20AC, 0xD83D, 0xDE00});
}

TEST_CASE("UTF-8 sources throw on malformed text and stay on the failing character",
          "[iterators]") {
    UTF8DataIterator badByte("ab\xFF");
    badByte.MoveToNextCharacter();
    // Moving onto the bad byte already decodes it for the line count
    CHECK_THROWS_AS(badByte.MoveToNextCharacter(), utf8::invalid_utf8);
    // The position has already advanced when the exception leaves the move, so reading there
    // throws again instead of returning the character before.
    CHECK(badByte.CurrentIteratorPosition() == 2);
    int character = 0;
    CHECK_THROWS_AS(badByte.GetNextCharCode(character, 0), utf8::invalid_utf8);

    UTF8DataIterator truncated("a\xE2\x82");
    CHECK_THROWS_AS(truncated.MoveToNextCharacter(), utf8::not_enough_room);
    // Looking past the truncated character throws as well, since its length has to be decoded
    // first.
    CHECK_THROWS_AS(truncated.GetNextCharCode(character, 1), utf8::not_enough_room);

    // The first character is decoded during construction, so bad text at the start throws before
    // there is a source. These bytes encode the surrogate 0xD800, and the next ones are an
    // overlong form of 0.
    CHECK_THROWS_AS(UTF8DataIterator("\xED\xA0\x80"), utf8::invalid_code_point);
    CHECK_THROWS_AS(UTF8DataIterator("\xC0\x80"), utf8::invalid_utf8);
}

TEST_CASE("String sources deliver elements unchanged and unsigned", "[iterators]") {
    StringClassDataIterator<std::string> narrow("\xE9\x80");
    int character = 0;
    REQUIRE(narrow.GetNextCharCode(character, 0));
    // As a signed char this byte would be -23, which could be mixed up with a negative end marker.
    CHECK(character == 0xE9);
    REQUIRE(narrow.GetNextCharCode(character, 1));
    CHECK(character == 0x80);

    // Surrogates are separate units; only the low 16 bits of an element count
    const std::wstring units{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00),
                             static_cast<wchar_t>(0x10041)};
    StringClassDataIterator<std::wstring> wide(units);
    std::vector<int> seen;
    while (wide.IsPositionValid()) {
        REQUIRE(wide.GetNextCharCode(character, 0));
        seen.push_back(character);
        wide.MoveToNextCharacter();
    }
    CHECK(seen == std::vector<int>{0xD83D, 0xDE00, 0x41});
}

TEST_CASE("Sources give their text in the other width as UTF-8 or UTF-16", "[iterators]") {
    const std::wstring utf16{'c', 0xE9, 0xD83D, 0xDE00};
    const std::string utf8 = "c\xC3\xA9\xF0\x9F\x98\x80";

    StringClassDataIterator<std::wstring> wide(utf16);
    std::string narrow;
    // Positions are UTF-16 units here: units 0 to 3 become 1 + 2 + 4 = 7 bytes.
    REQUIRE(wide.ReturnSubString(0, 3, narrow));
    CHECK(narrow == utf8);

    StringClassPointerIterator<std::string> bytes(&utf8);
    std::wstring widened;
    REQUIRE(bytes.ReturnSubString(0, 6, widened));
    CHECK(widened == utf16);

    SECTION("A cut that is not whole UTF-8 is refused, or throws for a bad byte") {
        const auto mark = TestLog().Mark();
        // Bytes 0 to 1 are 'c' and the first byte of the e-acute. An incomplete last character
        // gives false and a log line, while a start at byte 2, a continuation byte, throws.
        CHECK_FALSE(bytes.ReturnSubString(0, 1, widened));
        CHECK(TestLog().HasLineContaining("[ERROR] Convert: ", mark));
        CHECK_THROWS_AS(bytes.ReturnSubString(2, 6, widened), utf8::invalid_utf8);
    }
    SECTION("A cut between the units of a pair throws") {
        // Units 0 to 2 end on the high surrogate 0xD83D without its partner, which has no UTF-8
        // form.
        CHECK_THROWS_AS(wide.ReturnSubString(0, 2, narrow), utf8::invalid_utf16);
    }
}

TEST_CASE("Borrowed string sources keep the length they started with", "[iterators]") {
    std::string text = "abcd";
    StringClassPointerIterator<std::string> source(&text);

    text += "ef";
    // The length is taken at construction, so the last position stays 3 although the string now
    // holds six characters.
    CHECK(source.GetLastValidIteratorPosition() == 3);

    std::string cut;
    text.resize(2);
    // A cut never reaches past what the string holds now
    REQUIRE(source.ReturnSubString(1, 3, cut));
    CHECK(cut == "b");
    int character = 0;
    // Position 3 lies within the remembered length of 4 but past the two characters left, so the
    // read is caught by the string's own bounds check.
    CHECK_THROWS_AS(source.GetNextCharCode(character, 3), std::out_of_range);
}
