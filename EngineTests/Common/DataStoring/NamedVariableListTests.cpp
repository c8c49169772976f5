/*
 * Checks a named list of values as it is read from data-dump text, written back, sent in packets,
 * compared, copied, moved and changed by index. Text tests run a document through ProcessDataDump
 * and compare the lists by way of Describe; round trips feed the output of ToText or
 * AddDataToPacket to the matching reader. Complaints of the reader go to TestLog, so a test takes
 * a mark first and looks at the lines written since. Values given to a list as raw pointers belong
 * to the list from then on.
 */
#include "Common/DataStoring/NamedVariableList.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Common/OutsideText.h"
#include "Common/SFMLPackets.h"
#include "Support/NamedValueText.h"
#include "Support/TestLog.h"

#include <SFML/Network/Packet.hpp>

#include <catch2/catch.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

using ListVector = std::vector<std::shared_ptr<NamedVariableList>>;

std::vector<std::string> DescribeAll(const ListVector& lists) {
    std::vector<std::string> result;
    for (const auto& list : lists)
        result.push_back(Describe(*list));
    return result;
}

//! Reads the document, reporting to the test log
std::vector<std::string> Read(const std::string& document,
                              const PredefinedValueMap* predefined = nullptr) {
    // The returned flag is dropped: a document that yields no list simply shows as an empty
    // result.
    ListVector lists;
    NamedVariableList::ProcessDataDump(document, lists, &TestLog(), predefined);
    return DescribeAll(lists);
}

// The caller must hand the pointer on to a list, which takes it over; nothing else frees it.
VariableBlock* NewInt(int value) {
    return new VariableBlock(new DataBlock<int>(value));
}

VariableBlock* NewString(const std::string& value) {
    return new VariableBlock(new DataBlock<std::string>(value));
}

std::shared_ptr<NamedVariableList> IntList(const std::string& name, int value) {
    return std::make_shared<NamedVariableList>(name, NewInt(value));
}

// The vector is taken by value, so a braced list at the call becomes a vector of its own whose
// pointers the new list can take.
NamedVariableList ListOf(const std::string& name, std::vector<VariableBlock*> values) {
    return NamedVariableList(name, values);
}

//! Writes the list with ToText and reads the text back
NamedVariableList WriteAndRead(const NamedVariableList& list, bool bracketeverything = false) {
    const std::string text = list.ToText(0, bracketeverything);
    ListVector read;
    // Both conditions are REQUIRE because front() on an empty vector is undefined.
    REQUIRE(NamedVariableList::ProcessDataDump(text, read, &TestLog(), nullptr));
    REQUIRE(read.size() == 1);
    // Returns a copy, since the list that was read is freed together with the vector.
    return *read.front();
}

} // namespace

// A statement is a name, one or more '=' or ':' marks and a value up to a ';' outside quotes.
// Blanks are trimmed around the name but count in the value, so "5 ;" gives the string "5 ".
// Comments are passed over only before a name; after a value has begun, "//" is part of it.
TEST_CASE("Data-dump documents", "[namedvalues]") {
    using Lines = std::vector<std::string>;
    // Bracket rows show the finer rules. "[]" holds one empty string while "[ ]" holds nothing.
    // Nested single values are flattened, but a comma splits without regard to depth: "[[1,2]]"
    // falls into "[1", which has no closing bracket and comes out empty, and "2]", which is a
    // string.
    const auto [name, document, expected] = GENERATE(table<std::string, std::string, Lines>({
        {"equals and colon", "a = 1; b: \"two\";", {"a = [int 1]", "b = [string \"two\"]"}},
        {"marks in a row count as one", "a == 1; b :=: 2;", {"a = [int 1]", "b = [int 2]"}},
        {"blanks around the name", " \n\t my name \r\n = 0.5;", {"my name = [float 0.5]"}},
        {"empty statements vanish", ";;a = true;;", {"a = [bool true]"}},
        {"a blank before the ';' makes a string", "a = 5 ;", {"a = [string \"5 \"]"}},
        {"quoted ';' stays in the value", "a = \"x;y\";", {"a = [string \"x;y\"]"}},
        {"';' after '//' still ends the statement",
         "a = 1 // note; b = 2;",
         {"a = [string \"1 // note\"]", "b = [int 2]"}},
        {"non-ASCII bytes are kept",
         "a = \xC3\xA9t\xC3\xA9; b = \"\xE2\x82\xAC\";",
         {"a = [string \"\xC3\xA9t\xC3\xA9\"]", "b = [string \"\xE2\x82\xAC\"]"}},
        {"comment lines before a name are passed over",
         "// the width\nwidth = 3;\n/* the\nheight */ height = 4;\n",
         {"width = [int 3]", "height = [int 4]"}},
        {"a comment after a statement", "a = 1; // first\nb = 2;", {"a = [int 1]", "b = [int 2]"}},
        {"a last statement without ';' is read", "a = 1;\nb = 2", {"a = [int 1]", "b = [int 2]"}},
        {"a single statement without ';' is read", "a = 1", {"a = [int 1]"}},
        {"trailing blanks and comments are passed over",
         "a = 1;\n  // the end\n/* done */\n",
         {"a = [int 1]"}},
        {"a list", "a = [1, 2, 3];", {"a = [int 1, int 2, int 3]"}},
        {"a blank before a comma makes a string", "a = [1 , 2];", {"a = [string \"1 \", int 2]"}},
        {"an empty pair of brackets is one empty string", "a = [];", {"a = [string \"\"]"}},
        {"a blank in brackets is no value", "a = [ ];", {"a = []"}},
        {"empty elements vanish", "a = [,1,,2,];", {"a = [int 1, int 2]"}},
        {"a nested single value is flattened",
         "a = [[1], [[\"x\"]], 2.5];",
         {"a = [int 1, string \"x\", float 2.5]"}},
        {"a comma splits a nested list", "a = [[1,2]];", {"a = [string \"\", string \"2]\"]"}},
        {"text after the closing bracket is ignored", "a = [1] 2;", {"a = [int 1]"}},
        {"quoted brackets and commas",
         "a = [\"]\", \",[\"];",
         {"a = [string \"]\", string \",[\"]"}},
        {"deep nesting within the limit", "a = [[[[[[[[[[7]]]]]]]]]];", {"a = [int 7]"}},
    }));
    INFO(name);
    CHECK(Read(document) == expected);
}

TEST_CASE("A document without statements gives nothing", "[namedvalues]") {
    // as<std::string> turns the literals into strings; without it the generator would yield
    // character pointers.
    const auto document =
        GENERATE(as<std::string>(), "", " \n\t", ";;;", "// only a comment\n", "/* a block */");
    INFO(document);

    ListVector lists;
    // A list already in the vector must survive, which shows that the reader appends and doesn't
    // clear.
    lists.push_back(std::make_shared<NamedVariableList>("kept"));
    const auto mark = TestLog().Mark();
    // False means that no statement was found. That is no error, so nothing may be logged.
    CHECK_FALSE(NamedVariableList::ProcessDataDump(document, lists, &TestLog(), nullptr));
    CHECK(lists.size() == 1);
    CHECK(TestLog().LinesSince(mark).empty());
}

// A bad statement costs only itself: the ones before and after it are still read and the call
// returns true.
TEST_CASE("Bad statements are reported and skipped", "[namedvalues]") {
    // The comment row works because the ';' put after it ends the statement inside the comment,
    // leaving no name. Seventy brackets are over the nesting limit, which guards the reader's
    // recursion.
    const auto [name, statement, message] = GENERATE(table<std::string, std::string, std::string>({
        {"no mark", " nothing here", "invalid data on line (invalid name)"},
        {"no name", " = 5", "invalid data on line (invalid name)"},
        {"comment with ';'", "\n// a comment", "invalid data on line (invalid name)"},
        {"no value", " empty = ", "invalid data on line (no variable data)"},
        {"nested too deep", " deep = " + std::string(70, '[') + "1" + std::string(70, ']'),
         "NamedVariableList: lists nested too deeply"},
    }));
    INFO(name);

    const auto mark = TestLog().Mark();
    ListVector lists;
    CHECK(NamedVariableList::ProcessDataDump("first = 1;" + statement + "; last = 2;", lists,
                                             &TestLog(), nullptr));
    CHECK(DescribeAll(lists) == std::vector<std::string>{"first = [int 1]", "last = [int 2]"});
    // Two lines are logged for one bad statement: the first quotes it with its leading blanks, the
    // second gives the reason.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] NamedVar: ProcessDataDump: contains invalid line, "
                                   "line (with only ASCII characters): " +
                                       statement + "\nEND",
                                   "[EXCEPTION] " + message});
}

// A predefined name may stand for an empty holder, but a list made from text takes no such value.
// The message tells at which level it was found: as the whole value, among the elements or inside
// nested brackets.
TEST_CASE("Values that come out empty refuse their list", "[namedvalues]") {
    PredefinedValueMap predefined;
    predefined["NOTHING"] = std::make_shared<VariableBlock>();
    predefined["ONE"] = std::make_shared<VariableBlock>(new DataBlock<int>(1));

    CHECK(Describe(NamedVariableList("a", "[ONE, 2]", &TestLog(), &predefined)) ==
          "a = [int 1, int 2]");

    CHECK_THROWS_MATCHES(NamedVariableList("a", "NOTHING", &TestLog(), &predefined),
                         InvalidArgument,
                         Catch::Message("invalid variable string, parsing failed"));

    const auto mark = TestLog().Mark();
    CHECK_THROWS_MATCHES(NamedVariableList("a", "[1, NOTHING]", &TestLog(), &predefined),
                         InvalidArgument,
                         Catch::Message("NamedVariableList could not parse top level bracket "
                                        "expression"));
    // Among the elements of a list the culprit is also logged by name, since the exception only
    // speaks of the whole bracket expression.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] VariableBlock invalid value: NOTHING"});

    CHECK_THROWS_MATCHES(NamedVariableList("a", "[1, [NOTHING]]", &TestLog(), &predefined),
                         InvalidArgument, Catch::Message("Sub expression parsing failed"));
    CHECK_THROWS_MATCHES(NamedVariableList("a", "", &TestLog(), &predefined), InvalidArgument,
                         Catch::Message("invalid variable string, 0 length"));
}

// Brackets decide between the two: "3" is added to [1, 2], while "[4]" throws the three values
// away and leaves only 4.
TEST_CASE("A value text replaces a list or appends a single value", "[namedvalues]") {
    NamedVariableList list("a", "[1, 2]", nullptr, nullptr);
    CHECK(list.ConstructValuesForObject("3", nullptr, nullptr));
    CHECK(Describe(list) == "a = [int 1, int 2, int 3]");
    CHECK(list.ConstructValuesForObject("[4]", nullptr, nullptr));
    CHECK(Describe(list) == "a = [int 4]");
}

// A single value is written without brackets and several with them. The argument 1 in place of 0
// changes the mark from '=' to ':'.
TEST_CASE("A list as a data-dump statement", "[namedvalues]") {
    const auto make = [](std::vector<VariableBlock*> values) { return ListOf("a", values); };

    CHECK(make({NewInt(1)}).ToText() == "a = 1;");
    CHECK(make({NewInt(1)}).ToText(1) == "a: 1;");
    CHECK(make({NewInt(1), NewString("x")}).ToText() == "a = [1, \"x\"];");
    // The blank matters: "[]" would read back as a list with one empty string.
    CHECK(make({}).ToText() == "a = [ ];");
    // The extra brackets don't change the content, because the reader flattens nested single
    // values.
    CHECK(make({NewInt(1), NewString("x")}).ToText(0, true) == "a = [[1], [\"x\"]];");
    CHECK(make({new VariableBlock(new DataBlock<bool>(false))}).ToText() == "a = false;");
    CHECK(make({new VariableBlock(new DataBlock<char>('c'))}).ToText() == "a = \"c\";");
    CHECK(make({new VariableBlock(new DataBlock<std::wstring>(L"w\u00e9"))}).ToText() ==
          "a = \"w\xC3\xA9\";");
    CHECK(make({NewString("say \"hi\"")}).ToText() == "a = \"say \\\"hi\\\"\";");
    // A backslash is doubled only where it would otherwise act on a quote or another backslash.
    // The one before "dir" stays single, the last one would escape the closing quote.
    CHECK(make({NewString("C:\\dir\\")}).ToText() == "a = \"C:\\dir\\\\\";");

    // Numbers are written so that they read back as the same kind and value
    CHECK(make({new VariableBlock(new DataBlock<float>(1e6f))}).ToText() == "a = 1000000.0;");
    CHECK(make({new VariableBlock(new DataBlock<float>(0.5f))}).ToText() == "a = 0.5;");
    // The double is padded to seven decimals because the reader makes a float of anything with up
    // to six.
    CHECK(make({new VariableBlock(new DataBlock<double>(0.5))}).ToText() == "a = 0.5000000;");
    CHECK(make({new VariableBlock(new DataBlock<double>(2))}).ToText() == "a = 2.0000000;");
    // This float doesn't fit into six decimals, so it is written with the digits of a double and
    // will be read as one.
    CHECK(make({new VariableBlock(new DataBlock<float>(0.1234567f))}).ToText() ==
          "a = 0.12345670163631439;");
}

TEST_CASE("A value without a text form cannot be written", "[namedvalues]") {
    NamedVariableList list("a");
    // An empty holder can be pushed from code although the text reader refuses one, so ToText has
    // to refuse it too.
    list.PushValue(std::make_unique<VariableBlock>());
    CHECK_THROWS_MATCHES(list.ToText(), InvalidType,
                         Catch::Message("value cannot be cast to string"));
}

// A name is unwritable if the reader would trim it, end it early or take part of it for syntax:
// blanks at the ends, quotes, backslashes, marks, ';', comment openers and control characters.
// Single '/' and '*' are harmless. A byte-order mark is refused only at the front.
TEST_CASE("A name is written only when it reads back the same", "[namedvalues]") {
    const auto [name, writable] = GENERATE(table<std::string, bool>({
        {"plain", true},
        {"with inner blanks", true},
        {"a/b*c", true},
        {"caf\xC3\xA9", true},
        {"inner\xEF\xBB\xBFmark", true},
        {"\xEF\xBB\xBF"
         "byte-order mark first",
         false},
        {"", false},
        {" leading", false},
        {"trailing\t", false},
        {"double\"quote", false},
        {"single'quote", false},
        {"back\\slash", false},
        {"line//comment", false},
        {"block/*comment", false},
        {"assign=ment", false},
        {"col:on", false},
        {"semi;colon", false},
        {"line\nend", false},
        {std::string("nul\0byte", 8), false},
        {"del\x7f", false},
    }));
    CAPTURE(name);

    auto list = std::make_shared<NamedVariableList>(name);
    list->PushValue(std::make_unique<VariableBlock>(new DataBlock<int>(3)));
    list->PushValue(std::make_unique<VariableBlock>(new DataBlock<std::string>("after")));
    // A second list follows, so a name that swallowed part of the text after it would also spoil
    // "next".
    const NamedVars document(NamedVars::VariableVector{list, IntList("next", 4)});
    CHECK(NamedVariableList::IsWritableName(name) == writable);
    if (writable) {
        ListVector read;
        REQUIRE(
            NamedVariableList::ProcessDataDump(document.Serialize(), read, &TestLog(), nullptr));
        CHECK(DescribeAll(read) == std::vector<std::string>{Describe(*list), "next = [int 4]"});
    } else {
        // One bad name refuses the whole document; it isn't left out silently.
        CHECK_THROWS_AS(document.Serialize(), InvalidArgument);
    }
}

TEST_CASE("A name that can't be written is named in the error", "[namedvalues]") {
    // The name goes into the message unchanged, so its own quotes stand inside the quotes around
    // it.
    CHECK_THROWS_MATCHES(NamedVariableList::RequireWritableName("say \"hi\""), InvalidArgument,
                         Catch::Message("the name \"say \"hi\"\" can't be written as a statement"));
    CHECK_NOTHROW(NamedVariableList::RequireWritableName("plain"));
}

// The two generators combine, so each row runs once with plain values and once with every value in
// brackets.
TEST_CASE("Written lists read back as they were", "[namedvalues]") {
    const auto bracketeverything = GENERATE(false, true);
    // The extreme numbers are here because text with an exponent reads back as a string. The
    // largest double must be written with all its 309 digits before the point, and the smallest
    // with a long row of zeros after it.
    const auto [name, values] = GENERATE(table<std::string, std::vector<VariableBlock>>({
        {"int", {VariableBlock(new DataBlock<int>(std::numeric_limits<int>::min()))}},
        {"float", {VariableBlock(new DataBlock<float>(1e6f))}},
        {"whole float", {VariableBlock(new DataBlock<float>(3.0f))}},
        {"largest float", {VariableBlock(new DataBlock<float>(std::numeric_limits<float>::max()))}},
        {"double", {VariableBlock(new DataBlock<double>(0.25))}},
        {"precise double", {VariableBlock(new DataBlock<double>(0.1))}},
        {"largest double",
         {VariableBlock(new DataBlock<double>(std::numeric_limits<double>::max()))}},
        {"smallest double",
         {VariableBlock(new DataBlock<double>(std::numeric_limits<double>::denorm_min()))}},
        {"bools",
         {VariableBlock(new DataBlock<bool>(true)), VariableBlock(new DataBlock<bool>(false))}},
        {"quotes and backslashes",
         {VariableBlock(new DataBlock<std::string>("\"\\\\\"\\x\\")),
          VariableBlock(new DataBlock<std::string>("\\"))}},
        {"syntax in strings",
         {VariableBlock(new DataBlock<std::string>("a = [1, 2]; // b: 'c' /* d */\n")),
          VariableBlock(new DataBlock<std::string>(""))}},
        {"no values", {}},
        {"mixed",
         {VariableBlock(new DataBlock<int>(-4)), VariableBlock(new DataBlock<double>(-1e-9)),
          VariableBlock(new DataBlock<std::string>("s"))}},
    }));
    INFO(name << (bracketeverything ? ", each value in brackets" : ""));

    NamedVariableList list("value");
    for (const auto& value : values)
        list.PushValue(std::make_unique<VariableBlock>(value));

    // Comparing lists also compares kinds, so a whole float such as 3.0 that came back as an int
    // would fail.
    CHECK(WriteAndRead(list, bracketeverything) == list);
}

// A number that overflows becomes a string with the same characters rather than a clamped value,
// so nothing is lost when the document is written again.
TEST_CASE("A number too large for its kind is kept as written, with a warning", "[namedvalues]") {
    // The first two are one step outside the int range. Forty nines are above the largest float,
    // about 3.4e38, and 310 nines above the largest double, about 1.8e308; the seven decimals make
    // the last one a double.
    const std::string number =
        GENERATE(as<std::string>{}, "2147483648", "-2147483649", "99999999999999999999999",
                 // The int reader takes the leading number, and a sign
                 "99999999999-1", "+2147483648",
                 // A float, and a double with seven digits after the point
                 std::string(40, '9') + ".5", "-" + std::string(40, '9') + ".5",
                 std::string(310, '9') + ".1234567");
    INFO(number);

    const auto mark = TestLog().Mark();
    // Bare and in a list; a string that holds such a number is written back bare as well
    CHECK(Read("value = " + number + "; list = [1, " + number + "]; quoted = \"" + number +
               "\";") == std::vector<std::string>{"value = [string \"" + number + "\"]",
                                                  "list = [int 1, string \"" + number + "\"]",
                                                  "quoted = [string \"" + number + "\"]"});
    const std::string warning = "[WARNING] NamedVariableList: the number " +
                                OutsideTextForLog(number) +
                                " does not fit its type, it is kept as written";
    // Three values, two warnings: the quoted number is a string from the start and never goes
    // through the number reader.
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{warning, warning});

    const NamedVariableList list("value", NewString(number));
    // Written without quotes, although it is a string. Reading it overflows again and gives the
    // same string, so the round trip holds.
    CHECK(list.ToText() == "value = " + number + ";");
    CHECK(WriteAndRead(list) == list);
}

// The limits themselves still fit and give no warning. The last number is 1e-401, far below the
// smallest double, and is taken as 0 rather than as too large.
TEST_CASE("Numbers at the ends of their kind are read as numbers", "[namedvalues]") {
    const auto mark = TestLog().Mark();
    CHECK(Read("a = 2147483647; b = -2147483648; c = 0." + std::string(400, '0') + "1;") ==
          std::vector<std::string>{"a = [int 2147483647]", "b = [int -2147483648]",
                                   "c = [double 0]"});
    CHECK(TestLog().LinesSince(mark).empty());
}

TEST_CASE("Some kinds read back as another kind with the same value", "[namedvalues]") {
    NamedVariableList list("a");
    list.PushValue(std::make_unique<VariableBlock>(new DataBlock<char>('"')));
    list.PushValue(std::make_unique<VariableBlock>(new DataBlock<std::wstring>(L"w")));
    list.PushValue(std::make_unique<VariableBlock>(new DataBlock<float>(1e-30f)));
    const NamedVariableList read = WriteAndRead(list);
    // The char and the wide string come back as strings. The float 1e-30 needs more than six
    // decimals, so it comes back as a double.
    CHECK(Describe(read) == "a = [string \"\"\", string \"w\", double 1.0000000031710769e-30]");
    // A double holds any float exactly, so going back to float loses nothing.
    CHECK(read.GetValueDirect(2)->ConvertToFloat() == 1e-30f);
}

// The fixed seed makes the run repeatable with a given standard library; the distributions may
// draw differently in another.
TEST_CASE("Random values survive writing and reading", "[namedvalues]") {
    std::mt19937 random(20240611);
    // Made up mostly of syntax characters. The two bytes of the last letter can be drawn apart, so
    // many texts aren't valid UTF-8 and must still survive byte for byte.
    const std::string alphabet = "ab \t\n\"'\\;,:=[]/*{}#\x01\xC3\xA9";

    for (int round = 0; round < 300; ++round) {
        NamedVariableList list(std::string("v").append(std::to_string(round)));
        const int count = std::uniform_int_distribution<int>(0, 4)(random);
        for (int i = 0; i < count; ++i) {
            switch (std::uniform_int_distribution<int>(0, 4)(random)) {
            case 0:
                list.PushValue(std::make_unique<VariableBlock>(
                    new DataBlock<int>(static_cast<int>(random()))));
                break;
            case 1: {
                float value = 0;
                // Random bits reach tiny, huge and negative values alike. Infinity and NaN are
                // drawn again, as NaN would never compare equal to what was read.
                do {
                    const uint32_t bits = static_cast<uint32_t>(random());
                    std::memcpy(&value, &bits, sizeof(value));
                } while (!std::isfinite(value));
                list.PushValue(std::make_unique<VariableBlock>(new DataBlock<float>(value)));
                break;
            }
            case 2: {
                double value = 0;
                do {
                    const uint64_t bits = (static_cast<uint64_t>(random()) << 32) | random();
                    std::memcpy(&value, &bits, sizeof(value));
                } while (!std::isfinite(value));
                list.PushValue(std::make_unique<VariableBlock>(new DataBlock<double>(value)));
                break;
            }
            case 3:
                list.PushValue(
                    std::make_unique<VariableBlock>(new DataBlock<bool>(random() % 2 == 0)));
                break;
            default: {
                std::string text;
                // Length 0 is included, so empty strings come up as well.
                const int length = std::uniform_int_distribution<int>(0, 12)(random);
                for (int c = 0; c < length; ++c)
                    text += alphabet[random() % alphabet.size()];
                list.PushValue(std::make_unique<VariableBlock>(new DataBlock<std::string>(text)));
            }
            }
        }

        // Floats that need more than six decimals come back as doubles of the same value
        const NamedVariableList read = WriteAndRead(list, round % 2 == 0);
        INFO(list.ToText());
        // Stops here if the counts differ, since the loop uses the same index on both lists.
        REQUIRE(read.GetVariableCount() == list.GetVariableCount());
        for (size_t i = 0; i < list.GetVariableCount(); ++i) {
            const VariableBlock& written = *list.GetValueDirect(i);
            const VariableBlock& back = *read.GetValueDirect(i);
            // This is the only change of kind that is let through; any other pair must be equal in
            // kind and value.
            if (written.GetBlock()->Type == DATABLOCK_TYPE_FLOAT &&
                back.GetBlock()->Type == DATABLOCK_TYPE_DOUBLE) {
                CHECK(back.ConvertToDouble() == static_cast<double>(written.ConvertToFloat()));
            } else {
                CHECK(back == written);
            }
        }
    }
}

// The order of the values, their kinds and the name all count, so [1] and [1.0] differ.
TEST_CASE("Lists compare by name and values", "[namedvalues]") {
    const NamedVariableList list("a", "[1, \"x\"]", nullptr, nullptr);
    CHECK(list == NamedVariableList("a", "[1, \"x\"]", nullptr, nullptr));
    CHECK_FALSE(list == NamedVariableList("b", "[1, \"x\"]", nullptr, nullptr));
    CHECK_FALSE(list == NamedVariableList("a", "[1]", nullptr, nullptr));
    CHECK_FALSE(list == NamedVariableList("a", "[1.0, \"x\"]", nullptr, nullptr));
    CHECK(list != NamedVariableList("a", "[2, \"x\"]", nullptr, nullptr));
}

TEST_CASE("Copies of a list own their values", "[namedvalues]") {
    NamedVariableList list("a", "[1, 2]", nullptr, nullptr);
    NamedVariableList copy(list);
    // The temporary list lives until the end of the statement, so the pointer into it stays valid
    // during the call, and SetValue stores a copy.
    copy.SetValue(0, *NamedVariableList("x", "9", nullptr, nullptr).GetValueDirect());
    CHECK(Describe(list) == "a = [int 1, int 2]");
    CHECK(Describe(copy) == "a = [int 9, int 2]");

    copy = list;
    CHECK(copy == list);
    // A list assigned to itself must not free its values before copying them.
    copy = *&copy;
    CHECK(copy == list);
}

TEST_CASE("A list moved from hands over its values and keeps none", "[namedvalues]") {
    NamedVariableList list("a", "[1, \"a text longer than any short-string buffer\"]", nullptr,
                           nullptr);
    // Copied before the move, because afterwards the source has nothing left to compare with.
    const NamedVariableList expected(list);
    const VariableBlock* first = list.GetValueDirect(0);

    NamedVariableList moved(std::move(list));
    CHECK(moved == expected);
    // The same address proves that the value itself changed hands and wasn't copied.
    CHECK(moved.GetValueDirect(0) == first);
    // The standard leaves a moved-from object in an unspecified state; this class promises that it
    // is empty, so the values have one owner.
    CHECK(list.GetVariableCount() == 0); // NOLINT(bugprone-use-after-move)

    NamedVariableList target("b", "[7, 8, 9]", nullptr, nullptr);
    // The target already has three values of its own, which the move has to drop.
    target = std::move(moved);
    CHECK(target == expected);
    CHECK(target.GetValueDirect(0) == first);
    CHECK(moved.GetVariableCount() == 0); // NOLINT(bugprone-use-after-move)

    // What the moved-from list is given afterwards it owns as any list does
    moved = target;
    CHECK(moved == expected);
}

// An index past the end makes the list grow. Setting index 3 of [1, 2] gives four places, and
// place 2 stays a null pointer.
TEST_CASE("Values set by index", "[namedvalues]") {
    NamedVariableList list("a", "[1, 2]", nullptr, nullptr);
    list.SetValue(3, VariableBlock(new DataBlock<int>(4)));
    REQUIRE(list.GetVariableCount() == 4);
    // GetValueDirect returns null both for a place without a value and for an index past the end,
    // so a null alone doesn't tell which it was.
    CHECK(list.GetValueDirect(2) == nullptr);
    CHECK(list.GetValueDirect(4) == nullptr);
    CHECK(list.GetVariableType(3) == DATABLOCK_TYPE_INT);
    // A missing value counts as the empty kind, and that is also why the list has no common type.
    CHECK(list.GetVariableType(2) == DATABLOCK_TYPE_EMPTY);
    CHECK(list.GetCommonType() == DATABLOCK_TYPE_NO_COMMON);
    // The checked access throws where GetValueDirect returns null.
    CHECK_THROWS_AS(list.GetValue(2), InvalidArgument);
    CHECK_THROWS_AS(list[-1], InvalidArgument);
    CHECK_THROWS_AS(list.SetValue(-1, VariableBlock()), InvalidArgument);
    // A missing value equals nothing, as with empty holders, so such a list isn't even equal to
    // itself.
    CHECK_FALSE(list == list);

    // A missing value travels as an empty holder and has no text form
    sf::Packet packet;
    list.AddDataToPacket(packet);
    const NamedVariableList read(packet);
    // The place isn't skipped when sending, otherwise the int 4 would move from index 3 to index 2
    // for the receiver.
    CHECK(Describe(read) == "a = [int 1, int 2, empty, int 4]");
    CHECK_THROWS_AS(list.ToText(), InvalidType);

    list.SetValue(2, NewString("three"));
    // Source and target lie in the same list, so the value must be copied before anything it
    // depends on is freed.
    list.SetValue(0, list.GetValue(1));
    CHECK(Describe(list) == "a = [int 2, int 2, string \"three\", int 4]");
    // Without an index the type of the first value is given, though the list also holds a string.
    // GetCommonType is the call that looks at all of them.
    CHECK(list.GetVariableType() == DATABLOCK_TYPE_INT);

    // Without an index the one value replaces the whole list, and it comes from that list: it has
    // to be copied before the others go.
    list.SetValue(list.GetValue(2));
    CHECK(Describe(list) == "a = [string \"three\"]");
    CHECK(list.GetCommonType() == DATABLOCK_TYPE_STRING);

    std::vector<VariableBlock*> values{NewInt(5), NewInt(6)};
    list.SetValue(values);
    // The vector is emptied when its pointers are taken over, so the caller can't free them a
    // second time.
    CHECK(values.empty());
    CHECK(Describe(list) == "a = [int 5, int 6]");
    CHECK(list.GetCommonType() == DATABLOCK_TYPE_INT);
    CHECK(NamedVariableList("e").GetVariableType() == DATABLOCK_TYPE_NO_COMMON);
}

// Despite the name nothing is swapped. The receiver drops its old values and takes the donor's
// values and name, while the donor keeps its name and is left empty.
TEST_CASE("Switching values moves them to the receiver", "[namedvalues]") {
    NamedVariableList receiver("receiver", "[1, 2]", nullptr, nullptr);
    NamedVariableList donor("donor", "[3]", nullptr, nullptr);
    NamedVariableList::SwitchValues(receiver, donor);
    CHECK(Describe(receiver) == "donor = [int 3]");
    CHECK(Describe(donor) == "donor = []");

    NamedVariableList unnamed("", "[4]", nullptr, nullptr);
    NamedVariableList::SwitchValues(receiver, unnamed);
    // An empty donor name isn't taken over, so the receiver keeps the one it had.
    CHECK(Describe(receiver) == "donor = [int 4]");

    // With one list in both roles, emptying the donor would empty the receiver, so this case must
    // change nothing.
    NamedVariableList::SwitchValues(receiver, receiver);
    CHECK(Describe(receiver) == "donor = [int 4]");
}

TEST_CASE("A list travels in a packet", "[namedvalues][packets]") {
    const NamedVariableList list("name", "[1, 2.5, \"x\", true]", nullptr, nullptr);
    sf::Packet packet;
    list.AddDataToPacket(packet);

    sf::Packet expected;
    // The form is the name, the number of values as 32 bits and then the values, each in its own
    // packet form with its kind code.
    expected << std::string("name") << sf::Int32(4);
    for (const VariableBlock* value : list.GetValues())
        value->AddDataToPacket(expected);
    CHECK(packet.getDataSize() == expected.getDataSize());

    const NamedVariableList read(packet);
    CHECK(read == list);
    CHECK(packet.endOfPacket());
}

TEST_CASE("A list's packet form is the packet's own fields in order", "[namedvalues][packets]") {
    // Texts longer than what the writer gathers in one piece go to the packet on their own
    const std::string longtext(300, 't');
    // One name is short and one longer than the gathered piece, so both ways of writing are taken
    // for the name as well as for the values.
    for (const std::string& name : {std::string("name"), std::string(300, 'n')}) {
        INFO(name.size());
        NamedVariableList list(name);
        list.PushValue(std::make_unique<VariableBlock>(new DataBlock<int>(-5)));
        list.PushValue(std::make_unique<VariableBlock>(new DataBlock<std::string>("short")));
        list.PushValue(std::make_unique<VariableBlock>(new DataBlock<std::string>(longtext)));
        list.PushValue(std::make_unique<VariableBlock>(new DataBlock<float>(1.5f)));
        list.PushValue(std::make_unique<VariableBlock>(new DataBlock<bool>(true)));
        list.PushValue(std::make_unique<VariableBlock>(new DataBlock<char>('c')));
        list.PushValue(std::make_unique<VariableBlock>(new DataBlock<double>(0.25)));
        list.PushValue(std::make_unique<VariableBlock>(new DataBlock<std::wstring>(L"w")));
        list.PushValue(std::make_unique<VariableBlock>());

        sf::Packet expected;
        // Built field by field with the packet's own operators, which fixes the byte format apart
        // from the list's writer. The count 9 includes the empty holder, which adds only its code.
        expected << name << sf::Int32(9) << sf::Int16(DATABLOCK_TYPE_INT) << sf::Int32(-5)
                 << sf::Int16(DATABLOCK_TYPE_STRING) << std::string("short")
                 << sf::Int16(DATABLOCK_TYPE_STRING) << longtext << sf::Int16(DATABLOCK_TYPE_FLOAT)
                 << 1.5f << sf::Int16(DATABLOCK_TYPE_BOOL) << true << sf::Int16(DATABLOCK_TYPE_CHAR)
                 << sf::Int8('c') << sf::Int16(DATABLOCK_TYPE_DOUBLE) << 0.25
                 << sf::Int16(DATABLOCK_TYPE_WSTRING) << std::wstring(L"w")
                 << sf::Int16(DATABLOCK_TYPE_EMPTY);
        sf::Packet written;
        // After bytes already in the packet, as a message record writes it
        written << sf::Uint8(0x12);
        list.AddDataToPacket(written);

        const auto bytes = [](const sf::Packet& packet) {
            return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
        };
        // The leading 0x12 must still be there, so the writer appends and doesn't overwrite what
        // the packet held.
        CHECK(bytes(written) == "\x12" + bytes(expected));
    }
}

// The list isn't refused but cut, with an error in the log. The count in the packet must then be
// 1000 too, as a reader refuses 1001.
TEST_CASE("A list writes at most 1000 values to a packet", "[namedvalues][packets]") {
    NamedVariableList list("big");
    for (int i = 0; i < 1001; ++i)
        list.PushValue(std::unique_ptr<VariableBlock>(NewInt(i)));

    const auto mark = TestLog().Mark();
    sf::Packet packet;
    list.AddDataToPacket(packet);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] NamedVariableList: AddToPacket: too many elements "
                                   "(sane maximum is 1000 values), got 1001 values, truncated to "
                                   "first 1000"});

    const NamedVariableList read(packet);
    REQUIRE(read.GetVariableCount() == 1000);
    // Index 999 is the last one kept; value 1000 is the one that was dropped.
    CHECK(read.GetValueDirect(999)->ConvertToInt() == 999);
}

TEST_CASE("Malformed list packets are refused", "[namedvalues][packets]") {
    // One above the writer's limit, and two negative counts that would turn into huge sizes if
    // they were used unsigned.
    const auto count = GENERATE(1001, -1, std::numeric_limits<int>::min());
    sf::Packet packet;
    packet << std::string("a") << sf::Int32(count);
    for (int i = 0; i < 3; ++i)
        VariableBlock(new DataBlock<int>(i)).AddDataToPacket(packet);
    CHECK_THROWS_MATCHES(NamedVariableList(packet), InvalidArgument,
                         Catch::Message("invalid packet format"));
}

TEST_CASE("A truncated list packet is refused", "[namedvalues][packets]") {
    // 3.0000001 has seven decimals and is a double, so the cuts also fall inside an eight-byte
    // value.
    const NamedVariableList list("name", "[1, \"two\", 3.0000001]", nullptr, nullptr);
    sf::Packet whole;
    // A byte before the list makes the reading start inside the packet and not at its first
    // position.
    whole << sf::Uint8(7);
    list.AddDataToPacket(whole);
    const std::string bytes(static_cast<const char*>(whole.getData()), whole.getDataSize());

    // Tries each possible cut, from just the leading byte to one byte short of the end.
    for (size_t length = 1; length < bytes.size(); ++length) {
        INFO(length);
        sf::Packet packet;
        packet.append(bytes.data(), length);

        sf::Uint8 before = 0;
        packet >> before;
        CHECK(before == 7);
        NamedVariableList target("kept", "5", nullptr, nullptr);
        CHECK_THROWS_AS(packet >> target, InvalidArgument);
        // Reading with >> either succeeds or leaves the target as it was. ReadFromPacket gives no
        // such promise, as a later test shows.
        CHECK(Describe(target) == "kept = [int 5]");
    }

    sf::Packet packet;
    packet.append(bytes.data(), bytes.size());
    sf::Uint8 before = 0;
    NamedVariableList target;
    // The uncut bytes must read well, which proves that the cut alone caused the refusals above.
    packet >> before >> target;
    CHECK(target == list);
}

// ReadFromPacket works on a list that already has values, so none of them, nor the old name, may
// show through. The rows go from longer to shorter and back and change the kind at the same index.
TEST_CASE("A list read over another holds just what was read", "[namedvalues][packets]") {
    // Longer, shorter, other kinds and empty holders over each other
    const auto [before, after] = GENERATE(table<std::string, std::string>({
        {"[1, \"two\", 3.5, true]", "[\"one\"]"},
        {"[\"one\"]", "[1, \"two\", 3.5, true]"},
        {"[1, 2]", "[\"a longer text than fits inside a string\", 2.5]"},
        {"[\"a longer text than fits inside a string\", 2.5]", "[1, 2]"},
        {"[1, 2]", "[]"},
    }));
    INFO(before << " then " << after);
    NamedVariableList list("old", before, nullptr, nullptr);
    const NamedVariableList sent("new", after, nullptr, nullptr);
    sf::Packet packet;
    sent.AddDataToPacket(packet);

    list.ReadFromPacket(packet);
    CHECK(list == sent);
    CHECK(packet.endOfPacket());

    // Empty holders and missing values among the ones read over
    list.PushValue(std::make_unique<VariableBlock>());
    // Puts a null place among the old values, which a reader that fills existing holders must not
    // dereference.
    list.GetValues().push_back(nullptr);
    sf::Packet again;
    sent.AddDataToPacket(again);
    list.ReadFromPacket(again);
    CHECK(list == sent);
}

// A string usually keeps its storage when a shorter text is assigned, so a list read over and over
// would hold the size of its largest text. Here 10000 characters are followed by five.
TEST_CASE("A text read over a longer one keeps little more storage than it needs",
          "[namedvalues][packets]") {
    NamedVariableList list("big", new VariableBlock(new DataBlock<std::string>("")));
    sf::Packet packet;
    NamedVariableList("big", new VariableBlock(new DataBlock<std::string>(std::string(10000, 'x'))))
        .AddDataToPacket(packet);
    NamedVariableList("big", new VariableBlock(new DataBlock<std::string>("short")))
        .AddDataToPacket(packet);

    // The packet holds both lists one after the other; the first read brings the long text and the
    // second puts the short one over it.
    list.ReadFromPacket(packet);
    list.ReadFromPacket(packet);
    const auto& text = static_cast<const DataBlock<std::string>&>(*list.GetValue().GetBlock());
    CHECK(text.Value == "short");
    // The bound leaves room for the string's own rounding but not for the 10000 characters of
    // before.
    CHECK(text.Value.capacity() <= 100);
}

TEST_CASE("A list read over another from a malformed packet is left without values",
          "[namedvalues][packets]") {
    sf::Packet whole;
    NamedVariableList("name", "[1, \"two\"]", nullptr, nullptr).AddDataToPacket(whole);
    // With one byte even the length of the name is incomplete; with one byte missing at the end,
    // all but the last letter of "two" is there.
    for (const size_t cut : {size_t{1}, whole.getDataSize() - 1}) {
        INFO(cut);
        sf::Packet packet;
        packet.append(whole.getData(), cut);
        NamedVariableList list("old", "[1, \"two\", 3]", nullptr, nullptr);
        CHECK_THROWS_MATCHES(list.ReadFromPacket(packet), InvalidArgument,
                             Catch::Message("invalid packet format"));
        // After a failure the list has neither its old values nor the ones read so far, so a
        // caller who needs the old list must use >> or keep a copy.
        CHECK(list.GetVariableCount() == 0);
    }
}

TEST_CASE("A wide string that is not UTF-16 is refused in a packet and written as text",
          "[namedvalues][packets]") {
    // Shared by both sections; the test case is run anew for each of them.
    const std::wstring unpaired{'a', 0xDC00};

    SECTION("A packet that carries one is refused") {
        sf::Packet packet;
        packet << std::string("name") << sf::Int32(2);
        VariableBlock(new DataBlock<int>(1)).AddDataToPacket(packet);
        // Writing puts the unpaired unit into the packet without a complaint, so the check lies
        // with the reader. One bad value refuses the whole list, though the int before it is fine.
        VariableBlock(new DataBlock<std::wstring>(unpaired)).AddDataToPacket(packet);
        CHECK_THROWS_MATCHES(NamedVariableList(packet), InvalidArgument,
                             Catch::Message("invalid packet format"));
    }

    SECTION("One made in memory is written with the replacement character") {
        const NamedVariableList list("name", VariableBlock(new DataBlock<std::wstring>(unpaired)));
        // The lone 0xDC00 becomes U+FFFD, the bytes EF BF BD, so the statement is valid UTF-8 but
        // no longer gives back the original value.
        CHECK(list.ToText() == "name = \"a\xEF\xBF\xBD\";");
    }
}
