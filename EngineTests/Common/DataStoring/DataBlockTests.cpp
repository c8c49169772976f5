/*
 * Checks a holder that owns one typed value: how it is made from text, a predefined name, a block
 * or a packet, and how it is then converted, compared, copied, printed and sent. Small helpers
 * build holders of a given kind and turn packets into byte strings and back, so that tests can
 * look at exact bytes. Values made from text are compared by way of Describe, which puts the kind
 * before the value, so a wrong kind fails too. Bad input ends in an exception caught on the spot,
 * while some misuse aborts the process and is run in a child process.
 */
#include "Common/DataStoring/DataBlock.h"

#include "Common/Exceptions.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"
#include "Support/ChildProcess.h"
#include "Support/NamedValueText.h"

#include <SFML/Network/Packet.hpp>

#include <catch2/catch.hpp>

#include <climits>
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// The block is handed over as a raw pointer and nobody here deletes it: from this point the holder
// owns it. The same goes for the helpers below.
VariableBlock Int(int value) {
    return VariableBlock(new DataBlock<int>(value));
}

VariableBlock Float(float value) {
    return VariableBlock(new DataBlock<float>(value));
}

VariableBlock Double(double value) {
    return VariableBlock(new DataBlock<double>(value));
}

VariableBlock Bool(bool value) {
    return VariableBlock(new DataBlock<bool>(value));
}

VariableBlock Char(char value) {
    return VariableBlock(new DataBlock<char>(value));
}

// The text is stored as it is. String("65") holds a string, whereas VariableBlock("65", nullptr)
// parses its text and would hold the int 65.
VariableBlock String(const std::string& value) {
    return VariableBlock(new DataBlock<std::string>(value));
}

VariableBlock Wstring(const std::wstring& value) {
    return VariableBlock(new DataBlock<std::wstring>(value));
}

// The size has to be passed along because packets are full of zero bytes, such as the first byte
// of a small kind code; a string made from the pointer alone would end there.
std::string Bytes(const sf::Packet& packet) {
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

// Appends the raw bytes without the length that << would write before a string, so a table row is
// the packet's content byte for byte.
sf::Packet PacketOf(const std::string& bytes) {
    sf::Packet packet;
    packet.append(bytes.data(), bytes.size());
    return packet;
}

} // namespace

// The form of an unquoted text picks the kind. Up to six digits after the point make a float and
// seven make a double, so 3.141592 and 3.1415926 differ in kind. Number readers stop at the first
// part that doesn't fit: "1-2" gives 1, "1.2.3" gives 1.2 and "+" gives 0. A blank or a letter, as
// in "5 " or "1e5", makes the whole text a string. A quoted text ends at its closing quote and
// drops the rest; without a closing quote it comes out empty.
TEST_CASE("A value text gives its kind and value", "[datablock]") {
    // The expected floats show nine significant digits and the doubles seventeen, enough to tell
    // neighbouring values of each kind apart.
    const auto [text, expected] = GENERATE(table<std::string, std::string>({
        {"12", "int 12"},
        {"-3", "int -3"},
        {"+", "int 0"},
        {"1-2", "int 1"},
        {"1", "int 1"},
        {"0.5", "float 0.5"},
        {"3.141592", "float 3.14159203"},
        {"3.1415926", "double 3.1415926000000001"},
        {"1.2.3", "float 1.20000005"},
        {"TRUE", "bool true"},
        {"fAlSe", "bool false"},
        {"\"a;b\"", "string \"a;b\""},
        {"\"abc", "string \"\""},
        {"\"\"", "string \"\""},
        {"\"word\" more", "string \"word\""},
        {"5 ", "string \"5 \""},
        {"1e5", "string \"1e5\""},
        {"0x10", "string \"0x10\""},
        {"yes", "string \"yes\""},
        {" padded ", "string \" padded \""},
        {"\xC3\xA9t\xC3\xA9", "string \"\xC3\xA9t\xC3\xA9\""},
        // Inside quotes a backslash stands for a following quote or backslash, and stays
        // before anything else
        {"\"a\\\"b\"", "string \"a\"b\""},
        {"\"a\\\\b\"", "string \"a\\b\""},
        {"\"C:\\dir\\file\"", "string \"C:\\dir\\file\""},
    }));
    INFO(text);
    CHECK(Describe(VariableBlock(text, nullptr)) == expected);
}

// No text at all is an error, unlike the quoted pair "" in the table above, which is a valid empty
// string.
TEST_CASE("An empty value text is refused", "[datablock]") {
    // The message is matched as well, because the exception type alone would also accept a refusal
    // for some other reason.
    CHECK_THROWS_MATCHES(VariableBlock(std::string(), nullptr), InvalidArgument,
                         Catch::Message("no data passed"));
}

// The map is asked for the whole text in its exact case. A text that isn't found there goes on to
// the ordinary rules and ends as a string here.
TEST_CASE("Predefined names give a copy of their value", "[datablock]") {
    PredefinedValueMap predefined;
    predefined["DATAINDEX_FPS"] = std::make_shared<VariableBlock>(new DataBlock<int>(4));
    predefined["NOTHING"] = std::make_shared<VariableBlock>();

    CHECK(Describe(VariableBlock("DATAINDEX_FPS", &predefined)) == "int 4");
    CHECK(Describe(VariableBlock("DATAINDEX_FPS", nullptr)) == "string \"DATAINDEX_FPS\"");
    CHECK(Describe(VariableBlock("dataindex_fps", &predefined)) == "string \"dataindex_fps\"");
    // A name registered with an empty holder gives an empty holder and no exception. Callers that
    // need a value have to test IsValid themselves.
    CHECK_FALSE(VariableBlock("NOTHING", &predefined).IsValid());

    // A copy: changing the result leaves the registered value alone
    VariableBlock copy("DATAINDEX_FPS", &predefined);
    // GetBlock returns the base type, so the cast is right only because the kind is known to be
    // int here.
    static_cast<DataBlock<int>*>(copy.GetBlock())->Value = 9;
    CHECK(predefined["DATAINDEX_FPS"]->ConvertToInt() == 4);
}

// Runs each conversion on one value per row. Numbers become a char by keeping the low byte of
// their whole part: 300 - 256 = 44, and 1000000 is 0xF4240, whose low byte 0x40 is 64. Strings are
// read as numbers from the front, skipping blanks and ignoring what follows, so " 7.5x" gives 7
// and 7.5. For a bool the whole string must be "1" or "true" in any case, so "65" and " TrUe" are
// false.
TEST_CASE("Conversions between the kinds", "[datablock]") {
    struct Row {
        std::string Name;
        VariableBlock Value;
        int ToInt;
        double ToDouble;
        bool ToBool;
        char ToChar;
        std::string ToString;
        std::wstring ToWstring;
    };

    // Narrow and wide texts differ for some kinds: a float of 1e6 prints as "1e+06" but as
    // L"1000000.000000", and a char is itself as a string but its number as a wide string. NaN is
    // true as a bool, since it isn't equal to zero. The rows count on a signed char, because -2
    // wouldn't fit an unsigned one.
    const auto row = GENERATE(values<Row>({
        {"int", Int(300), 300, 300.0, true, 44, "300", L"300"},
        {"negative int", Int(-2), -2, -2.0, true, -2, "-2", L"-2"},
        {"zero int", Int(0), 0, 0.0, false, 0, "0", L"0"},
        {"float", Float(-2.75f), -2, -2.75, true, -2, "-2.75", L"-2.750000"},
        {"float one half", Float(0.5f), 0, 0.5, true, 0, "0.5", L"0.500000"},
        {"float million", Float(1e6f), 1000000, 1e6, true, 64, "1e+06", L"1000000.000000"},
        {"float NaN", Float(std::nanf("")), 0, std::nan(""), true, 0, "nan", L"nan"},
        {"bool", Bool(true), 1, 1.0, true, 1, "1", L"1"},
        {"string", String("65"), 65, 65.0, false, '6', "65", L"65"},
        {"string word", String(" TrUe"), 0, 0.0, false, 'T', " TrUe", L" TrUe"},
        {"string true", String("tRuE"), 0, 0.0, true, 't', "tRuE", L"tRuE"},
        {"string one", String("1"), 1, 1.0, true, '1', "1", L"1"},
        {"wstring", Wstring(L" 7.5x"), 7, 7.5, false, '7', " 7.5x", L" 7.5x"},
        {"char", Char(-5), -5, -5.0, true, -5, std::string(1, -5), L"-5"},
        {"double", Double(1234.5), 1234, 1234.5, true, static_cast<char>(1234 & 0xFF), "1234.5",
         L"1234.500000"},
    }));
    INFO(row.Name);
    const VariableBlock& value = row.Value;

    // Being convertible is a matter of the kind, not of the content: the string " TrUe" counts as
    // convertible to int and then gives 0.
    CHECK(value.IsConvertibleToInt());
    CHECK(value.IsConvertibleToDouble());
    CHECK(value.IsConvertibleToBool());
    CHECK(value.IsConvertibleToChar());
    CHECK(value.IsConvertibleToString());

    CHECK(value.ConvertToInt() == row.ToInt);
    // NaN is unequal even to itself, so a plain == would fail on a right result.
    if (std::isnan(row.ToDouble)) {
        CHECK(std::isnan(value.ConvertToDouble()));
    } else {
        CHECK(value.ConvertToDouble() == row.ToDouble);
    }
    CHECK(value.ConvertToBool() == row.ToBool);
    CHECK(value.ConvertToChar() == row.ToChar);
    CHECK(value.ConvertToString() == row.ToString);
    CHECK(value.ConvertToWstring() == row.ToWstring);

    // Every kind but bool also converts to float, by the same rules as to double
    if (value.GetBlock()->Type != DATABLOCK_TYPE_BOOL) {
        // REQUIRE stops the row before the next call, since ConvertToFloat on a kind that can't
        // convert would abort the whole test run.
        REQUIRE(value.IsConvertibleToFloat());
        if (!std::isnan(row.ToDouble))
            CHECK(value.ConvertToFloat() == static_cast<float>(row.ToDouble));
    }
}

// ConvertToValue asks first whether the conversion exists and gives a default value if not, so
// true becomes 0.0f as a float but 1.0 as a double. The direct ConvertToFloat has no such way out
// and aborts.
TEST_CASE("A bool converts to a float only through the checked conversion", "[datablock]") {
    const VariableBlock truth = Bool(true);
    CHECK_FALSE(truth.IsConvertibleToFloat());
    CHECK(truth.ConvertToValue<float>() == 0.0f);
    CHECK(truth.ConvertToValue<double>() == 1.0);
    CHECK(Bool(false).ConvertToValue<double>() == 0.0);
    CHECK(truth.ConvertToValue<std::string>() == "1");

    const auto child = RunInChildProcess([] { (void)Bool(true).ConvertToFloat(); });
    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    // Only the start of the message is looked for, because the place that follows "at: " changes
    // whenever the code moves.
    CHECK(child.Output.find("[FATAL] conversion not possible, at: ") != std::string::npos);
}

// In C++ a cast of a floating value that doesn't fit the int is undefined, so the conversion has
// to clamp to INT_MIN or INT_MAX and treat NaN apart, as 0.
TEST_CASE("Floating values outside the int range saturate when made whole", "[datablock]") {
    CHECK(Float(1e10f).ConvertToInt() == INT_MAX);
    CHECK(Double(-1e300).ConvertToInt() == INT_MIN);
    CHECK(Double(std::numeric_limits<double>::infinity()).ConvertToInt() == INT_MAX);
    CHECK(Float(std::nanf("")).ConvertToInt() == 0);
    // The way to char leads through int: 1e300 is first clamped to 0x7FFFFFFF, and its low byte
    // 0xFF is what remains.
    CHECK(Double(1e300).ConvertToChar() == static_cast<char>(INT_MAX & 0xFF));
}

// The two ways to convert part here: ConvertToValue falls back to 0 or an empty string, while
// ConvertToInt throws InvalidType.
TEST_CASE("An empty holder converts to nothing", "[datablock]") {
    const VariableBlock empty;
    CHECK_FALSE(empty.IsValid());
    CHECK_FALSE(empty.IsConvertibleToInt());
    CHECK_FALSE(empty.IsConvertibleToString());
    CHECK(empty.ConvertToValue<int>() == 0);
    CHECK(empty.ConvertToValue<std::string>().empty());
    CHECK_THROWS_AS(empty.ConvertToInt(), InvalidType);
}

// No conversion takes place before comparing, so int 1 and double 1.0 are unequal although each
// converts to the other's value.
TEST_CASE("Holders are equal only with values of the same kind", "[datablock]") {
    CHECK(Int(1) == Int(1));
    CHECK_FALSE(Int(1) == Int(2));
    CHECK_FALSE(Int(1) == Double(1.0));
    CHECK(String("a") == String("a"));
    CHECK_FALSE(String("1") == Int(1));
    CHECK(Wstring(L"w") == Wstring(L"w"));
    CHECK_FALSE(Float(std::nanf("")) == Float(std::nanf("")));
    // An empty holder equals nothing, not even another empty one. Emptiness has to be tested with
    // IsValid.
    CHECK_FALSE(VariableBlock() == VariableBlock());
    CHECK_FALSE(VariableBlock() == Int(0));
}

TEST_CASE("Copies of a holder are independent", "[datablock]") {
    VariableBlock original = String("first");
    VariableBlock copy(original);
    static_cast<DataBlock<std::string>*>(copy.GetBlock())->Value = "second";
    CHECK(original.ConvertToString() == "first");

    // The copy holds "second" at this point, so the assignment has to replace an existing value.
    copy = original;
    CHECK(copy == original);
    // Assigning a holder to itself must keep the value; an assignment that freed its old block
    // before copying would read freed memory here.
    copy = *&copy;
    CHECK(copy.ConvertToString() == "first");
}

// A bool prints as 0 or 1 here, unlike the words true and false that a list writes in its
// statements.
TEST_CASE("A holder writes itself as text", "[datablock]") {
    std::ostringstream text;
    text << VariableBlock() << "|" << Int(5) << "|" << String("x") << "|" << Bool(false);
    CHECK(text.str() == "Empty Variable|5|x|0");
}

TEST_CASE("A wide string with an unpaired surrogate is shown with the replacement character",
          "[datablock]") {
    // Such a value can only be made in memory; a packet that carries one is refused
    const VariableBlock value = Wstring(std::wstring{'a', 0xDC00, 0xD83D, 0xDE00});
    // The lone low surrogate 0xDC00 becomes U+FFFD, the bytes EF BF BD. 0xD83D and 0xDE00 form a
    // pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, the bytes F0 9F 98 80.
    const std::string shown = "a\xEF\xBF\xBD\xF0\x9F\x98\x80";

    CHECK(value.ConvertToString() == shown);
    CHECK(value.ConvertToValue<std::string>() == shown);
    std::ostringstream text;
    text << value;
    CHECK(text.str() == shown);
}

TEST_CASE("Every kind travels in a packet", "[datablock][packets]") {
    const auto [value, size] = GENERATE(table<VariableBlock, size_t>({
        {Int(-123456), 2 + 4},
        {Float(0.25f), 2 + 4},
        {Bool(true), 2 + 1},
        {Wstring(L"h\u00e9"), 2 + 4 + 2 * 4},
        {Wstring(std::wstring{0xD83D, 0xDE00}), 2 + 4 + 2 * 4},
        {String("h\xC3\xA9"), 2 + 4 + 3},
        {Char(-5), 2 + 1},
        {Double(-0.1), 2 + 8},
    }));
    INFO(Describe(value));

    sf::Packet packet;
    value.AddDataToPacket(packet);
    CHECK(packet.getDataSize() == size);

    const VariableBlock read(packet);
    CHECK(read == value);
    // The reader must stop exactly where the writer did, or the next field of a larger packet
    // would be read from the wrong place.
    CHECK(packet.endOfPacket());
}

TEST_CASE("A char travels as one signed byte", "[datablock][packets]") {
    sf::Packet packet;
    Char(-5).AddDataToPacket(packet);
    // Code 8 takes two bytes with the high one first, and 0xFB is -5 in two's complement. The
    // length 3 is given because the literal starts with a zero byte.
    CHECK(Bytes(packet) == std::string("\0\x08\xFB", 3));
}

TEST_CASE("An empty holder travels as the code 0 alone", "[datablock][packets]") {
    sf::Packet packet;
    VariableBlock().AddDataToPacket(packet);
    CHECK(Bytes(packet) == std::string(2, '\0'));

    const VariableBlock read(packet);
    // Code 0 is a valid content, so reading it gives an empty holder rather than an exception.
    CHECK_FALSE(read.IsValid());
}

TEST_CASE("Malformed value packets are refused", "[datablock][packets]") {
    // Rows cover codes that have no packet form, packets that end too early and wide text that
    // isn't UTF-16. The string row claims 9 bytes and has 3. The last row's unit is 0x00010061,
    // refused although a 32-bit wchar_t could hold it. The literal before "abc" is split because a
    // hex escape would otherwise swallow the letters as further digits.
    const auto [name, bytes] = GENERATE(table<std::string, std::string>({
        {"code 1", std::string("\0\x01\0\0\0\0", 6)},
        {"code 2", std::string("\0\x02\0\0\0\0", 6)},
        {"code 10", std::string("\0\x0A\0\0\0\0", 6)},
        {"code 11", std::string("\0\x0B\0\0\0\0", 6)},
        {"negative code", std::string("\xFF\xFF\0\0\0\0", 6)},
        {"no code", std::string()},
        {"half a code", std::string("\0", 1)},
        {"int cut short", std::string("\0\x03\0\0", 4)},
        {"string longer than the packet", std::string("\0\x07\0\0\0\x09"
                                                      "abc",
                                                      9)},
        {"wide string longer than the packet", std::string("\0\x06\xFF\xFF\xFF\xFF", 6)},
        {"wide string with a lone low surrogate", std::string("\0\x06\0\0\0\x01\0\0\xDC\0", 10)},
        {"wide string ending in a high surrogate",
         std::string("\0\x06\0\0\0\x02\0\0\0a\0\0\xD8\0", 14)},
        {"wide string with a high surrogate before a letter",
         std::string("\0\x06\0\0\0\x02\0\0\xD8\0\0\0\0a", 14)},
        {"wide string with a unit above 16 bits", std::string("\0\x06\0\0\0\x01\0\x01\0a", 10)},
    }));
    INFO(name);

    sf::Packet packet = PacketOf(bytes);
    // The refusals share one message, so a caller can't tell from it which check failed.
    CHECK_THROWS_MATCHES(VariableBlock(packet), InvalidArgument,
                         Catch::Message("invalid packet format"));
}

namespace {

//! A kind that no value of the engine has
class OpaqueBlock : public DataBlockAll {
public:
    // The code is set by hand, so a test can also build a block with a code that stands for no
    // kind, such as 42.
    explicit OpaqueBlock(int16_t type = DATABLOCK_TYPE_NONCONVERTIBLE) { Type = type; }
    // The copy constructor takes Type along, so a clone keeps its code. The caller owns the
    // returned block.
    OpaqueBlock* Clone() const override { return new OpaqueBlock(*this); }
};

} // namespace

TEST_CASE("A copy of every kind is equal and independent in the holder or on the heap",
          "[datablock]") {
    // 200 characters are more than a string keeps inside itself, so this value also covers texts
    // with storage of their own.
    const std::string longtext(200, 's');
    const std::vector<VariableBlock> values = {
        Int(-3),   Float(1.5f),     Double(0.25),     Bool(true),
        Char('c'), String("short"), String(longtext), Wstring(std::wstring(100, L'w'))};
    for (const VariableBlock& value : values) {
        INFO(Describe(value));
        VariableBlock copy(value);
        CHECK(copy == value);
        // Two holders with the same block would change together and free it twice.
        CHECK(copy.GetBlock() != value.GetBlock());
        // Copying a copy, and assigning one, gives the same value again
        const VariableBlock again(copy);
        CHECK(again == value);
        // Starting from an int makes the assignment change the kind as well as the value.
        VariableBlock assigned = Int(0);
        assigned = again;
        CHECK(assigned == value);
    }

    VariableBlock text = String(longtext);
    VariableBlock copy(text);
    static_cast<DataBlock<std::string>*>(copy.GetBlock())->Value = "changed";
    CHECK(text.ConvertToString() == longtext);

    // A kind that has no copy in place is copied on the heap
    const VariableBlock opaque(new OpaqueBlock(DATABLOCK_TYPE_NONCONVERTIBLE));
    // The copy is what is tested
    const VariableBlock opaquecopy(opaque); // NOLINT(performance-unnecessary-copy-initialization)
    REQUIRE(opaquecopy.IsValid());
    // Kind and address are compared by hand, because == on two blocks of this kind aborts the
    // process.
    CHECK(opaquecopy.GetBlock()->Type == DATABLOCK_TYPE_NONCONVERTIBLE);
    CHECK(opaquecopy.GetBlock() != opaque.GetBlock());
}

// The kind counts as valid but answers no to each conversion asked here, so ConvertToValue gives
// its defaults, as for an empty holder.
TEST_CASE("A non-convertible value converts to nothing and has no packet form", "[datablock]") {
    const VariableBlock opaque(new OpaqueBlock());
    CHECK_FALSE(opaque.IsConvertibleToInt());
    CHECK_FALSE(opaque.IsConvertibleToBool());
    CHECK_FALSE(opaque.IsConvertibleToString());
    CHECK(opaque.ConvertToValue<int>() == 0);
    CHECK(opaque.ConvertToValue<std::string>().empty());

    std::ostringstream text;
    text << opaque;
    CHECK(text.str() == "No Text Presentation");

    sf::Packet packet;
    CHECK_THROWS_MATCHES(opaque.AddDataToPacket(packet), InvalidType,
                         Catch::Message("unallowed datatype in datablock for writing to packet"));
    // The kind code goes out before the value is refused. After the exception the packet holds
    // these two bytes, and a reader would refuse them as code 11.
    CHECK(Bytes(packet) == std::string("\0\x0B", 2));
}

TEST_CASE("Values of an unknown kind end the process", "[datablock]") {
    using Body = std::function<void()>;
    // What aborts depends on the code: 42 is unknown even to the check for a conversion, while 11
    // passes that check with a plain no and aborts only when it is converted or compared.
    const auto [name, message, body] = GENERATE(table<std::string, std::string, Body>({
        {"a check of code 42", "invalid datablock type",
         [] { (void)VariableBlock(new OpaqueBlock(42)).IsConvertibleToInt(); }},
        {"a conversion of code 11", "unallowed datatype in datablock",
         [] { (void)VariableBlock(new OpaqueBlock()).ConvertToInt(); }},
        {"a comparison of code 11", "unallowed datatype in datablock",
         [] { (void)(VariableBlock(new OpaqueBlock()) == VariableBlock(new OpaqueBlock())); }},
    }));
    INFO(name);

    const auto child = RunInChildProcess(body);
    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    CHECK(child.Output.find("[FATAL] " + message + ", at: ") != std::string::npos);
}

// A new script block starts with one reference, held by its creator. Made from a raw block it has
// no valid script type; made from a holder it copies the value and looks its type up.
TEST_CASE("Script blocks copy a stored value with its script type", "[datablock]") {
    auto* block = new ScriptSafeVariableBlock(new DataBlock<int>(3), "made");
    CHECK(block->GetRefCount() == 1);
    CHECK(block->GetName() == "made");
    CHECK_FALSE(block->IsValidType());
    // Gives back the creator's single reference, as there is no smart pointer here to do it.
    block->Release();

    VariableBlock stored = Double(2.5);
    // The false tells intrusive_ptr not to add a reference. With the default the count would be 2,
    // and the block would outlive its last pointer.
    boost::intrusive_ptr<ScriptSafeVariableBlock> copy(new ScriptSafeVariableBlock(&stored, "d"),
                                                       false);
    CHECK(copy->IsValidType());
    CHECK(static_cast<const VariableBlock&>(*copy) == stored);
    CHECK(copy->ConvertToValue<double>() == 2.5);

    VariableBlock empty;
    // The constructor itself throws, so no object comes to exist and no reference has to be
    // released.
    CHECK_THROWS_MATCHES(ScriptSafeVariableBlock(&empty, "e"), InvalidArgument,
                         Catch::Message("cannot convert non-named, generic type block to script "
                                        "safe block"));
    VariableBlock opaque(new OpaqueBlock());
    CHECK_THROWS_AS(ScriptSafeVariableBlock(&opaque, "o"), InvalidArgument);
}

TEST_CASE("Text values need a script engine to become script blocks", "[datablock]") {
    // The id of the script string type is only known to a running script engine
    VariableBlock text = String("s");
    VariableBlock wide = Wstring(L"w");
    // InvalidState says that the same value may work later, unlike the InvalidArgument for kinds
    // that have no script type. These checks must come before the executor is made, since they
    // would succeed afterwards.
    CHECK_THROWS_AS(ScriptSafeVariableBlock(&text, "s"), InvalidState);
    CHECK_THROWS_AS(ScriptSafeVariableBlock(&wide, "w"), InvalidState);

    // With one, they get the type id of the script string type
    ScriptExecutor executor{EngineScriptBinders()};

    // The script blocks are declared after the executor, so they are released before it is
    // destroyed.
    boost::intrusive_ptr<ScriptSafeVariableBlock> fromtext(new ScriptSafeVariableBlock(&text, "s"),
                                                           false);
    CHECK(fromtext->IsValidType());
    CHECK(fromtext->ConvertToValue<std::string>() == "s");

    boost::intrusive_ptr<ScriptSafeVariableBlock> fromwide(new ScriptSafeVariableBlock(&wide, "w"),
                                                           false);
    CHECK(fromwide->IsValidType());
    // A wide string takes the same script type as a narrow one and is read back from the block as
    // UTF-8.
    CHECK(fromwide->ConvertToValue<std::string>() == "w");
}

TEST_CASE("A string that is not UTF-8 is shown as wide text with the replacement character",
          "[datablock]") {
    const VariableBlock value = String("a\xFF\xE2\x82");
    // 0xFF can't start a character and gives one U+FFFD. E2 82 is the start of a three-byte
    // character cut short, and both bytes together give just one more.
    CHECK(value.ConvertToWstring() == std::wstring{'a', 0xFFFD, 0xFFFD});
}
