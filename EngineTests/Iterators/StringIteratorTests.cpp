/*
 * Checks StringIterator, a scanner that cuts quoted strings, numbers, assignments, brackets and
 * lines out of a text. Most tests are tables of ScanCase rows: CheckCase runs one read on a fresh
 * scanner over three kinds of source and compares the result and the character the scanner stops
 * on. The stopping place matters as much as the result, since the next read starts there. Later
 * tests chain reads to show that quote, comment and line state carries over, cover UTF-8 and wide
 * text, and compare the fast and the stepping path on generated texts.
 */
#include "Common/Iterators/StringIterator.h"

#include <catch2/catch.hpp>
#include <utf8.h>

#include <functional>
#include <optional>
#include <random>
#include <vector>

using namespace Korvanesh;

namespace {

using Read = std::function<std::optional<std::string>(StringIterator&)>;

//! One read on a fresh scanner: what it returns (nullopt for null) and the character the
//! scanner stands on afterwards (-1 at the end)
struct ScanCase {
    const char* Name;
    std::string Text;
    Read Operation;
    std::optional<std::string> Expected;
    int NextCharacter;
};

// This and the next helpers pack a read with its arguments into a table entry. They capture by
// value because the read runs long after the helper has returned.
Read Quoted(QUOTE_KIND kind, int options = 0) {
    return [=](StringIterator& itr) { return itr.ReadQuotedString(kind, options); };
}

Read Number(DECIMAL_MARK mark, int options = 0) {
    return [=](StringIterator& itr) { return itr.ReadNumber(mark, options); };
}

Read Run(int runbreak, int options = 0) {
    return [=](StringIterator& itr) { return itr.ReadCharacterRun(runbreak, options); };
}

Read Assignment(ASSIGNMENT_MARK mark, int options = 0) {
    return [=](StringIterator& itr) { return itr.ReadUntilAssignment(mark, options); };
}

Read UntilOrNothing(int character, int options = 0) {
    return [=](StringIterator& itr) { return itr.ReadUntilCharacterOrNothing(character, options); };
}

Read UntilOrRest(int character, int options = 0) {
    return [=](StringIterator& itr) { return itr.ReadUntilCharacterOrRest(character, options); };
}

Read LineEnd() {
    return [](StringIterator& itr) { return itr.ReadUntilLineEnd(); };
}

Read Sequence(const std::string& sequence, int options = 0) {
    return [=](StringIterator& itr) { return itr.ReadUntilSequence(sequence, options); };
}

Read Bracketed(int open, int close, int options = 0) {
    return [=](StringIterator& itr) { return itr.ReadBracketed(open, close, options); };
}

//! Skips, then reads the rest so that the test sees where the skip stopped
Read SkipBlanksThenRest(int options = 0) {
    return [=](StringIterator& itr) {
        itr.SkipBlanks(options);
        return itr.ReadToEnd();
    };
}

constexpr int StopAtLineEnd = SCAN_OPTION_STOP_AT_LINE_END;
constexpr int SkipComments = SCAN_OPTION_SKIP_COMMENTS;
// Expected value for a read that returns nothing, which is different from an empty string: "\"\""
// reads as "", an unclosed quote as null.
const std::optional<std::string> Null;

//! A source with only the operations every source must have, which the scanner steps through
//! the general path that the built-in sources skip
class MinimalSource : public StringDataIterator {
public:
    explicit MinimalSource(const std::string& text) : Text(text), Inner(&Text) {}

    // This and the other overrides pass straight to Inner, so positions, line numbers and errors
    // are those of the built-in string source. A difference in a scan then comes from the way the
    // scanner steps.
    bool GetNextCharCode(int& receiver, size_t forward) override {
        return Inner.GetNextCharCode(receiver, forward);
    }
    bool GetPreviousCharacter(int& receiver) override {
        return Inner.GetPreviousCharacter(receiver);
    }
    void MoveToNextCharacter() override { Inner.MoveToNextCharacter(); }
    bool ReturnSubString(size_t startpos, size_t endpos, std::wstring& receiver) override {
        return Inner.ReturnSubString(startpos, endpos, receiver);
    }
    bool ReturnSubString(size_t startpos, size_t endpos, std::string& receiver) override {
        return Inner.ReturnSubString(startpos, endpos, receiver);
    }
    size_t CurrentIteratorPosition() const override { return Inner.CurrentIteratorPosition(); }
    size_t GetLastValidIteratorPosition() const override {
        return Inner.GetLastValidIteratorPosition();
    }
    bool IsPositionValid() const override { return Inner.IsPositionValid(); }
    size_t GetCurrentLineNumber() const override { return Inner.GetCurrentLineNumber(); }

private:
    // Must stay declared before Inner, which takes its address during construction. Being const,
    // it also keeps the length that Inner remembers.
    const std::string Text;
    StringClassPointerIterator<std::string> Inner;
};

//! The case on every kind of source: the texts are ASCII, so all read them alike
void CheckCase(const ScanCase& scan) {
    // Factories instead of finished sources, because each scanner takes over its source and reads
    // it to wherever the operation stops.
    const std::pair<const char*, std::function<std::unique_ptr<StringDataIterator>()>> sources[] = {
        {"string",
         [&] { return std::make_unique<StringClassDataIterator<std::string>>(scan.Text); }},
        {"UTF-8", [&] { return std::make_unique<UTF8DataIterator>(scan.Text); }},
        {"minimal", [&] { return std::make_unique<MinimalSource>(scan.Text); }},
    };
    for (const auto& [kind, make] : sources) {
        INFO(scan.Name << " (" << kind << " source): " << scan.Text);
        StringIterator itr(make());
        const auto result = scan.Operation(itr);
        if (scan.Expected) {
            // REQUIRE ends the test here on a null result, so the line below never dereferences an
            // empty optional.
            REQUIRE(result);
            CHECK(*result == *scan.Expected);
        } else {
            CHECK_FALSE(result);
        }
        // Shows where the next read would begin; -1 stands for the end of the text.
        CHECK(itr.PeekCharacter(0) == scan.NextCharacter);
    }
}

} // namespace

TEST_CASE("Quoted strings: escapes, empty and unclosed quotes, quote kinds", "[scanner]") {
    // The read passes the closing quote but keeps backslashes in the result. Without a closing
    // quote it gives null and ends up at the end of the text, unless StopAtLineEnd lets the line
    // end close it: "\"abc\ndef\"" gives "abc" and stops on 'd'. Quotes of the other kind hide
    // their content, so the apostrophe in "it's" opens nothing for QUOTE_KIND_SINGLE.
    CheckCase(GENERATE(values<ScanCase>({
        {"plain", "say \"hello world\" now", Quoted(QUOTE_KIND_DOUBLE), "hello world", ' '},
        {"ends the text", "\"abc\"", Quoted(QUOTE_KIND_DOUBLE), "abc", -1},
        {"escaped quote stays", "\"a\\\"b\" c", Quoted(QUOTE_KIND_DOUBLE), "a\\\"b", ' '},
        {"escaped backslash", "\"a\\\\\" c", Quoted(QUOTE_KIND_DOUBLE), "a\\\\", ' '},
        {"empty quotes", "\"\" \"word\"", Quoted(QUOTE_KIND_DOUBLE), "", ' '},
        {"empty at the end", "x = \"\"", Quoted(QUOTE_KIND_DOUBLE), "", -1},
        {"unclosed", "\"abc", Quoted(QUOTE_KIND_DOUBLE), Null, -1},
        {"unclosed to line end", "\"abc\ndef\"", Quoted(QUOTE_KIND_DOUBLE, StopAtLineEnd), "abc",
         'd'},
        {"closed before line end", "\"abc\"\nx", Quoted(QUOTE_KIND_DOUBLE, StopAtLineEnd), "abc",
         'x'},
        {"none on the line", "abc\n\"x\"", Quoted(QUOTE_KIND_DOUBLE, StopAtLineEnd), Null, '"'},
        {"single", "'one' \"two\"", Quoted(QUOTE_KIND_SINGLE), "one", ' '},
        {"either takes the first", "'one' \"two\"", Quoted(QUOTE_KIND_EITHER), "one", ' '},
        {"double skips single", "'one' \"two\"", Quoted(QUOTE_KIND_DOUBLE), "two", -1},
        {"apostrophe in double quotes", "\"it's\" 'x'", Quoted(QUOTE_KIND_SINGLE), "x", -1},
        {"either keeps the other kind", "\"'a'\"", Quoted(QUOTE_KIND_EITHER), "'a'", -1},
        {"adjacent quotes", "'it''s'", Quoted(QUOTE_KIND_SINGLE), "it", '\''},
        {"empty text", "", Quoted(QUOTE_KIND_EITHER), Null, -1},
    })));
}

TEST_CASE("Numbers: signs, decimal marks and what ends them", "[scanner]") {
    // The character that ends a number stays unread, except a line end under StopAtLineEnd, which
    // is passed. A sign counts only at the start and a decimal mark only after a digit, so ".5"
    // gives "5" and "5-3" gives "5". A sign without digits is returned as it is, so the result
    // need not be convertible to a number.
    CheckCase(GENERATE(values<ScanCase>({
        {"after a word", "word 1234;", Number(DECIMAL_MARK_NONE), "1234", ';'},
        {"sign alone", "-", Number(DECIMAL_MARK_NONE), "-", -1},
        {"second sign ends", "+-5", Number(DECIMAL_MARK_NONE), "+", '-'},
        {"sign after a digit ends", "5-3", Number(DECIMAL_MARK_NONE), "5", '-'},
        {"negative", "x=-12.5;", Number(DECIMAL_MARK_DOT), "-12.5", ';'},
        {"mark before a digit", ".5", Number(DECIMAL_MARK_DOT), "5", -1},
        {"second mark ends", "1.2.3", Number(DECIMAL_MARK_DOT), "1.2", '.'},
        {"whole numbers only", "1.2.3", Number(DECIMAL_MARK_NONE), "1", '.'},
        {"comma", "3,5", Number(DECIMAL_MARK_COMMA), "3,5", -1},
        {"either mark, once", "3,5.1", Number(DECIMAL_MARK_EITHER), "3,5", '.'},
        {"quotes play no part", "\"42\"", Number(DECIMAL_MARK_DOT), "42", '"'},
        {"line end", "12\n34", Number(DECIMAL_MARK_NONE, StopAtLineEnd), "12", '3'},
        {"none on the line", "ab\n34", Number(DECIMAL_MARK_NONE, StopAtLineEnd), Null, '3'},
        {"comment skipped", "/* 99 */ 7", Number(DECIMAL_MARK_NONE, SkipComments), "7", -1},
        {"comment read", "/* 99 */ 7", Number(DECIMAL_MARK_NONE), "99", ' '},
        {"no digits", "abc", Number(DECIMAL_MARK_DOT), Null, -1},
    })));
}

TEST_CASE("Character runs break where asked", "[scanner]") {
    // Leading break characters are skipped and the one that ends the run stays unread: "--abc-def"
    // gives "abc" and stops on '-'. Quotes hold a run together for RUN_BREAK_SPACE, but with
    // RUN_BREAK_NOT_ALPHANUMERIC the quote itself ends it. '_' and '-' do not count as special.
    CheckCase(GENERATE(values<ScanCase>({
        {"blanks", "  hello world", Run(RUN_BREAK_WHITESPACE), "hello", ' '},
        {"quoted text is one run", "\"quoted text\" next", Run(RUN_BREAK_SPACE), "\"quoted text\"",
         ' '},
        {"special", "name_1-x;rest", Run(RUN_BREAK_SPECIAL), "name_1-x", ';'},
        {"escaped special", "ab\\;cd;e", Run(RUN_BREAK_SPECIAL), "ab\\;cd", ';'},
        {"not alphanumeric", "--abc-def", Run(RUN_BREAK_NOT_ALPHANUMERIC), "abc", '-'},
        {"not alphanumeric in quotes", "a\"bc\"", Run(RUN_BREAK_NOT_ALPHANUMERIC), "a", '"'},
        {"comment skipped", "// c\nword x", Run(RUN_BREAK_WHITESPACE, SkipComments), "word", ' '},
        {"line end", "abc\ndef", Run(RUN_BREAK_WHITESPACE, StopAtLineEnd), "abc", 'd'},
        {"high bytes are not blanks", "\xC3\xA9t\xC3\xA9 x", Run(RUN_BREAK_WHITESPACE),
         "\xC3\xA9t\xC3\xA9", ' '},
        {"to the end", "  tail", Run(RUN_BREAK_WHITESPACE), "tail", -1},
    })));
}

TEST_CASE("Assignments: names without blanks, runs of marks", "[scanner]") {
    // Blanks around the name are dropped and those inside it kept. The whole run of marks is
    // passed, so "==" acts as one. That happens without a name too: " = value" gives null, yet the
    // scanner stands behind the mark. Quotes do not hide a mark here, unlike in the reads until a
    // character.
    CheckCase(GENERATE(values<ScanCase>({
        {"double mark", "  my name  == value", Assignment(ASSIGNMENT_MARK_EITHER), "my name", ' '},
        {"colon", "key: value", Assignment(ASSIGNMENT_MARK_COLON), "key", ' '},
        {"colon is not equals", "key: v = x", Assignment(ASSIGNMENT_MARK_EQUALS), "key: v", ' '},
        {"single character", "a=1", Assignment(ASSIGNMENT_MARK_EITHER), "a", '1'},
        {"escaped mark", "a\\=b = c", Assignment(ASSIGNMENT_MARK_EQUALS), "a\\=b", ' '},
        {"quotes do not protect", "\"x=y\" = z", Assignment(ASSIGNMENT_MARK_EQUALS), "\"x", 'y'},
        {"no name", " = value", Assignment(ASSIGNMENT_MARK_EQUALS), Null, ' '},
        {"no mark", "no mark here", Assignment(ASSIGNMENT_MARK_EITHER), Null, -1},
        {"comment skipped", "/*a=b*/ c = d", Assignment(ASSIGNMENT_MARK_EQUALS, SkipComments), "c",
         ' '},
        {"line end", "a\nb = c", Assignment(ASSIGNMENT_MARK_EQUALS, StopAtLineEnd), Null, 'b'},
    })));
}

TEST_CASE("Reading until a character outside quotes", "[scanner]") {
    // The target stays unread, and targets at the start are skipped so that repeated reads move
    // on. The two variants differ only if the target is missing: one gives null, the other the
    // text so far, and both move to the end or past the line end. A skipped comment hides its
    // targets but stays in the result, because the result is one unbroken range: "a // c;\nb".
    CheckCase(GENERATE(values<ScanCase>({
        {"leading targets skipped", ";;abc;", UntilOrNothing(';'), "abc", ';'},
        {"not found", "abc", UntilOrNothing(';'), Null, -1},
        {"rest when not found", "abc", UntilOrRest(';'), "abc", -1},
        {"quoted target", "ab \"c;d\" e;f", UntilOrNothing(';'), "ab \"c;d\" e", ';'},
        {"single-quoted target", "'a;b';c", UntilOrNothing(';'), "'a;b'", ';'},
        {"apostrophe in double quotes", "x = \"it's\"; y = 'z';", UntilOrNothing(';'),
         "x = \"it's\"", ';'},
        {"double quote in single quotes", "'say \"hi';x", UntilOrNothing(';'), "'say \"hi'", ';'},
        {"escaped target", "a\\;b;c", UntilOrNothing(';'), "a\\;b", ';'},
        {"escaped quote opens nothing", "\\\"a;b", UntilOrNothing(';'), "\\\"a", ';'},
        {"comments read", "a // c;\nb;", UntilOrNothing(';'), "a // c", ';'},
        {"comments skipped", "a // c;\nb;", UntilOrNothing(';', SkipComments), "a // c;\nb", ';'},
        {"escaped slash opens no comment", "a\\//b;c", UntilOrNothing(';', SkipComments), "a\\//b",
         ';'},
        {"line end", "ab\ncd;", UntilOrRest(';', StopAtLineEnd), "ab", 'c'},
        {"line end, nothing", "ab\ncd;", UntilOrNothing(';', StopAtLineEnd), Null, 'c'},
        {"CR LF", "ab\r\ncd;", UntilOrRest(';', StopAtLineEnd), "ab", 'c'},
    })));
}

TEST_CASE("Reading lines and sequences", "[scanner]") {
    CheckCase(GENERATE(values<ScanCase>({
        {"line", "line one\r\nline two", LineEnd(), "line one", 'l'},
        {"started on CR LF", "\r\nabc", LineEnd(), "\r", 'a'},
        {"escaped line end", "a\\\nb\nc", LineEnd(), "a\\\nb", 'c'},
        {"last line", "last line", LineEnd(), "last line", -1},
        {"sequence", "text*/more", Sequence("*/"), "text", '/'},
        {"sequence first", "*/rest", Sequence("*/"), Null, '/'},
        {"unfinished match", "abc*", Sequence("*/"), "abc", -1},
        {"broken match", "a*b*/", Sequence("*/"), "a*b", '/'},
        {"quoted sequence", "a\"*/\"b*/", Sequence("*/"), "a\"*/\"b", '/'},
        {"sequence line end", "x\ny*/", Sequence("*/", StopAtLineEnd), "x", 'y'},
        {"empty sequence", "abc", Sequence(""), Null, 'a'},
    })));
}

TEST_CASE("Bracketed text nests and ignores quoted brackets", "[scanner]") {
    // The outer brackets are left out and the scanner stays on the closing one. Empty brackets
    // give null, unlike empty quotes. A closing bracket that comes first shifts the start:
    // "][[x]]" gives "x" and not "[x]". Under StopAtLineEnd the scanner stays on the line end
    // instead of passing it, and the result is null.
    CheckCase(GENERATE(values<ScanCase>({
        {"nested", "[a, [b, c], d] tail", Bracketed('[', ']'), "a, [b, c], d", ']'},
        {"empty", "[]", Bracketed('[', ']'), Null, ']'},
        {"unclosed", "[abc", Bracketed('[', ']'), Null, -1},
        {"quoted bracket", "[\"]\" ]", Bracketed('[', ']'), "\"]\" ", ']'},
        {"escaped bracket", "[a\\]b]", Bracketed('[', ']'), "a\\]b", ']'},
        {"closing first", "][[x]]", Bracketed('[', ']'), "x", ']'},
        {"line end", "[a\nb]", Bracketed('[', ']', StopAtLineEnd), Null, '\n'},
    })));
}

TEST_CASE("Skipping blanks, runs and comments", "[scanner]") {
    CheckCase(GENERATE(values<ScanCase>({
        {"stops on a quote", "   \"q\"", SkipBlanksThenRest(), "\"q\"", '"'},
        {"line end", " \n y", SkipBlanksThenRest(StopAtLineEnd), " y", ' '},
        {"comment", "/* c */ x", SkipBlanksThenRest(SkipComments), "x", 'x'},
        {"comment not skipped", "/* c */ x", SkipBlanksThenRest(), "/* c */ x", '/'},
        {"block comment outlives a line comment", "// a /* b\n c */ d",
         SkipBlanksThenRest(SkipComments), "d", 'd'},
        {"line comment in a block comment", "/* a // b\n */ c", SkipBlanksThenRest(SkipComments),
         "c", 'c'},
        {"slash star slash", "/*/ x", SkipBlanksThenRest(SkipComments), "x", 'x'},
        {"quotes in comments", "// \"\n x", SkipBlanksThenRest(SkipComments), "x", 'x'},
        {"CR LF ends a line comment", "// c\r\nx", SkipBlanksThenRest(SkipComments), "x", 'x'},
        {"all blank", " \t ", SkipBlanksThenRest(), Null, -1},
    })));

    StringIterator itr(std::string("---x"));
    itr.SkipRun('-');
    CHECK(itr.PeekCharacter(0) == 'x');
}

TEST_CASE("A quote on the first character opens its span only once", "[scanner]") {
    StringIterator itr(std::string("\"a;b\";c"));
    // Skipping no blanks must leave the scanner in a state where the quote under it still counts
    // as an opening one. If it had been counted already, the read would take it for the closing
    // quote.
    itr.SkipBlanks();
    CHECK(itr.PeekCharacter(0) == '"');
    auto quoted = itr.ReadQuotedString(QUOTE_KIND_DOUBLE);
    REQUIRE(quoted);
    CHECK(*quoted == "a;b");

    StringIterator moved(std::string("\"x;\";y"));
    // Stepping over the opening quote puts the scanner inside the quotes. The first ';' is
    // therefore protected and the read goes on to the one behind the closing quote.
    moved.MoveToNext();
    auto statement = moved.ReadUntilCharacterOrNothing(';');
    REQUIRE(statement);
    CHECK(*statement == "x;\"");
}

TEST_CASE("An empty text or a scanner without text reads nothing", "[scanner]") {
    StringIterator empty(std::string(""));
    StringIterator none;
    // A scanner built without a source has to answer like one on an empty text instead of using a
    // null source.
    for (StringIterator* itr : {&empty, &none}) {
        CHECK(itr->IsAtEnd());
        CHECK_FALSE(itr->ReadToEnd());
        CHECK_FALSE(itr->ReadNumber(DECIMAL_MARK_NONE));
        CHECK_FALSE(itr->ReadCharacterRun(RUN_BREAK_SPACE));
        CHECK_FALSE(itr->ReadUntilCharacterOrRest(';'));
        CHECK_FALSE(itr->ReadUntilLineEnd());
        CHECK_FALSE(itr->ReadBracketed('[', ']'));
        itr->SkipBlanks();
        CHECK(itr->CurrentPosition() == 0);
        CHECK(itr->LineNumber() == 1);
        CHECK_FALSE(itr->MoveToNext());
        // The two ends report differently: there is no next character, which is -1, while a
        // missing previous character is 0.
        CHECK(itr->PeekCharacter(0) == -1);
        CHECK(itr->GetPreviousCharacter() == 0);
    }
}

TEST_CASE("State and line count carry over a sequence of reads", "[scanner]") {
    const std::string document = "// settings\r\n"
                                 "name = \"semi; colon\"; /* a\n"
                                 "block */ count: -42;\n"
                                 "list = [1, [2, \"]\"]];\n"
                                 "text = 'it\\'s';";
    // The scanner borrows the document, which has to outlive it.
    StringIterator itr(&document);

    std::vector<std::tuple<std::string, std::string, size_t>> statements;
    while (!itr.IsAtEnd()) {
        itr.SkipBlanks(SkipComments);
        // The mark behind the name is passed as well, so what follows is blanks and then the
        // value.
        auto name = itr.ReadUntilAssignment(ASSIGNMENT_MARK_EITHER, SkipComments);
        if (!name)
            break;
        // Taken after the name was read and before the value. For "count" this is 3, because the
        // block comment in front of it crosses a line end.
        const size_t line = itr.LineNumber();
        itr.SkipBlanks();

        std::optional<std::string> value;
        // The first character of the value picks the read. Peeking leaves it in place, as the
        // quote and bracket reads need to see their opening character themselves.
        switch (itr.PeekCharacter(0)) {
        case '"':
        case '\'':
            value = itr.ReadQuotedString(QUOTE_KIND_EITHER);
            break;
        case '[':
            value = itr.ReadBracketed('[', ']');
            // A bracket read stops on its closing bracket, which has to be passed before the ';'
            // can be skipped. The quote read passes its closing quote, and the number read already
            // stops on the ';'.
            itr.MoveToNext();
            break;
        default:
            value = itr.ReadNumber(DECIMAL_MARK_NONE);
        }
        REQUIRE(value);
        statements.emplace_back(*name, *value, line);
        // Passing the ';' brings the scanner to the end after the last statement, which ends the
        // loop.
        itr.SkipRun(';');
    }

    CHECK(statements == std::vector<std::tuple<std::string, std::string, size_t>>{
                            {"name", "semi; colon", 2},
                            {"count", "-42", 3},
                            {"list", "1, [2, \"]\"]", 4},
                            {"text", "it\\'s", 5},
                        });
    CHECK(itr.IsAtEnd());
    CHECK(itr.LineNumber() == 5);
}

TEST_CASE("UTF-8 text is cut at whole characters", "[scanner]") {
    // The results here end, or nearly end, in characters of several bytes. A cut made at the first
    // byte of the last character would lose the rest: "caf\xC3\xA9" occupies bytes 0 to 4, though
    // the e-acute starts at 3. The row with "\xE2\x80\xA8", the line separator U+2028, shows that
    // it ends a line like LF.
    const auto [text, operation, expected] = GENERATE(table<std::string, Read, std::string>({
        {"caf\xC3\xA9 = 1", Assignment(ASSIGNMENT_MARK_EQUALS), "caf\xC3\xA9"},
        {"\xC3\xA9 = 1", Assignment(ASSIGNMENT_MARK_EQUALS), "\xC3\xA9"},
        {"ni\xC3\xB1o\xE2\x82\xAC*/", Sequence("*/"), "ni\xC3\xB1o\xE2\x82\xAC"},
        {"\xE2\x82\xAC"
         "uro ok",
         Run(RUN_BREAK_WHITESPACE),
         "\xE2\x82\xAC"
         "uro"},
        {"\xE6\x97\xA5\xE6\x9C\xAC;x", UntilOrNothing(';'), "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"\"\xF0\x9F\x98\x80\"", Quoted(QUOTE_KIND_DOUBLE), "\xF0\x9F\x98\x80"},
        {"x\xE2\x80\xA8y", LineEnd(), "x"},
        {"ab\xC3\xA9", Sequence("*/"), "ab\xC3\xA9"},
    }));
    INFO(text);

    StringIterator itr(std::make_unique<UTF8DataIterator>(text));
    const auto result = operation(itr);
    REQUIRE(result);
    CHECK(*result == expected);
}

TEST_CASE("Line counting through the scanner with LF, CR LF and other line ends", "[scanner]") {
    // The literal is split before "four" because 'f' is a hex digit and would become part of the
    // escape.
    const std::string text = "one\r\ntwo\nthree\xE2\x80\xA8"
                             "four";
    StringIterator itr(std::make_unique<UTF8PointerDataIterator>(text));
    std::vector<std::pair<std::string, size_t>> lines;
    while (!itr.IsAtEnd()) {
        // Has to be read before the line is, since reading passes the line end and raises the
        // number.
        const size_t line = itr.LineNumber();
        auto read = itr.ReadUntilLineEnd();
        REQUIRE(read);
        lines.emplace_back(*read, line);
    }
    CHECK(lines == std::vector<std::pair<std::string, size_t>>{
                       {"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}});
}

TEST_CASE("Wide text is scanned by units and read as UTF-8 or UTF-16", "[scanner]") {
    // The face is written as its two surrogates, so the scanner passes it in two steps, and
    // neither unit may be taken for a quote or an escape.
    const std::wstring text{'k', '=', '"', 'c', 0xE9, 0xD83D, 0xDE00, '"', ';'};

    StringIterator itr(text);
    auto name = itr.ReadUntilAssignment(ASSIGNMENT_MARK_EQUALS);
    REQUIRE(name);
    CHECK(*name == "k");
    auto value = itr.ReadQuotedString(QUOTE_KIND_DOUBLE);
    REQUIRE(value);
    // Narrow results are UTF-8, so the surrogate pair becomes one character of four bytes. The
    // second scanner asks for std::wstring and gets the units unchanged.
    CHECK(*value == "c\xC3\xA9\xF0\x9F\x98\x80");

    StringIterator wide(&text);
    wide.SkipRun('k');
    wide.MoveToNext();
    auto wideValue = wide.ReadQuotedString<std::wstring>(QUOTE_KIND_DOUBLE);
    REQUIRE(wideValue);
    CHECK(*wideValue == std::wstring{'c', 0xE9, 0xD83D, 0xDE00});
}

TEST_CASE("Malformed UTF-8 throws out of the read and the scanner stays on it", "[scanner]") {
    StringIterator itr(std::make_unique<UTF8DataIterator>("ab\xFF"
                                                          "cd;"));
    CHECK_THROWS_AS(itr.ReadUntilCharacterOrRest(';'), utf8::invalid_utf8);
    // 'a' and 'b' were passed before the exception, so the scanner stands on the bad byte at 2 and
    // has not gone back to the start of the read.
    CHECK(itr.CurrentPosition() == 2);
}

TEST_CASE("ReInit starts afresh on a new text", "[scanner]") {
    StringIterator itr(std::string("\"open"));
    // Leaves the scanner at the end with a quote still open. If that state survived ReInit, the
    // ';' of the next text would count as quoted and the read would give null.
    CHECK_FALSE(itr.ReadUntilCharacterOrNothing(';'));

    std::string next = "a;b";
    itr.ReInit(&next);
    CHECK(itr.LineNumber() == 1);
    auto read = itr.ReadUntilCharacterOrNothing(';');
    REQUIRE(read);
    CHECK(*read == "a");
    auto rest = itr.ReadToEnd();
    REQUIRE(rest);
    CHECK(*rest == ";b");
}

TEST_CASE("The built-in sources, which move over plain runs at once, scan as single steps do",
          "[scanner]") {
    // Texts dense in quotes, escapes, comment markers and line ends, each read by a sequence of
    // operations on every source; MinimalSource takes one step per character
    const char alphabet[] = "ab1 9.-=:;,\"'\\/*\n\r\t[]{}x";
    // Puts the scanner's visible state next to the result, so a wrong position, line or quote or
    // comment flag shows up even when the text that was read is the same.
    const auto record = [](StringIterator& itr, const std::optional<std::string>& result) {
        std::string state = result ? "[" + *result + "]" : "null";
        state += " at " + std::to_string(itr.CurrentPosition()) + " line " +
                 std::to_string(itr.LineNumber()) + " on " + std::to_string(itr.PeekCharacter(0)) +
                 (itr.IsInsideQuotes() ? " quoted" : "") +
                 (itr.IsInsideBlockComment() ? " commented" : "") + "|";
        return state;
    };
    // Repeats the program until the text is used up and returns the joined records. The limit of
    // 20 passes is needed because a program may consist of operations that do not move, such as
    // SkipBlanks on a letter.
    const auto scan = [&](StringIterator& itr, const std::vector<uint8_t>& program) {
        std::string trace;
        for (int pass = 0; pass < 20 && !itr.IsAtEnd(); ++pass) {
            for (const uint8_t code : program) {
                // One byte encodes an operation: the low four bits choose it, 0x10 and 0x20 set
                // the options, and the top two bits choose its argument. For example 0x65 is
                // operation 5 with SkipComments and choice 1, which is
                // ReadUntilCharacterOrRest(',').
                const int options =
                    (code & 0x10 ? StopAtLineEnd : 0) | (code & 0x20 ? SkipComments : 0);
                const int choice = code >> 6;
                std::optional<std::string> result;
                switch (code & 0xF) {
                case 0:
                    // choice runs from 0 to 3, so the remainder keeps it within the three quote
                    // kinds.
                    result = itr.ReadQuotedString(static_cast<QUOTE_KIND>(choice % 3), options);
                    break;
                case 1:
                    result = itr.ReadNumber(static_cast<DECIMAL_MARK>(choice), options);
                    break;
                case 2:
                    // The break flags reuse the bits above the operation, and the added 1 keeps
                    // them from being empty: 0x42 gives 4 | 1 = 5.
                    result = itr.ReadCharacterRun((code >> 4) | 1, options);
                    break;
                case 3:
                    result =
                        itr.ReadUntilAssignment(static_cast<ASSIGNMENT_MARK>(choice % 3), options);
                    break;
                case 4:
                    result = itr.ReadUntilCharacterOrNothing(";,]}"[choice], options);
                    break;
                case 5:
                    result = itr.ReadUntilCharacterOrRest(";,]}"[choice], options);
                    break;
                case 6:
                    result = itr.ReadUntilLineEnd();
                    break;
                case 7:
                    result = itr.ReadUntilSequence(choice % 2 ? "};" : "*/", options);
                    break;
                case 8:
                    // Both strings are indexed alike, so an opening bracket meets its own closing
                    // one.
                    result = itr.ReadBracketed("[{[{"[choice], "]}]}"[choice], options);
                    break;
                case 9:
                    itr.SkipBlanks(options);
                    break;
                case 10:
                    itr.SkipRun(" \t/;"[choice], options);
                    break;
                // Codes 11 to 15 move a single character, which starts later reads in the middle
                // of quotes, escapes and comments.
                default:
                    itr.MoveToNext();
                    break;
                }
                trace += record(itr, result);
            }
        }
        return trace;
    };

    // A fixed sequence of texts and programs
    std::minstd_rand generator(18);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const auto length = generator() % 60;
        // Lengths run from 0 to 59, so empty texts occur. The 1 taken off sizeof leaves out the
        // alphabet's terminating null character.
        for (size_t i = 0; i < length; ++i)
            text += alphabet[generator() % (sizeof(alphabet) - 1)];
        std::vector<uint8_t> program(6);
        for (auto& code : program)
            code = static_cast<uint8_t>(generator());

        StringIterator stepped(std::make_unique<MinimalSource>(text));
        StringIterator fromString(&text);
        StringIterator fromUtf8(std::make_unique<UTF8PointerDataIterator>(text));
        // The single-step trace is the reference for both built-in sources. The alphabet is ASCII,
        // so bytes and characters coincide and the positions can be compared directly.
        const std::string expected = scan(stepped, program);
        INFO(text);
        CHECK(scan(fromString, program) == expected);
        CHECK(scan(fromUtf8, program) == expected);
    }
}
