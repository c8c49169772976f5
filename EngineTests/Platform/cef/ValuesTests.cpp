/*
 * Exercises the browser library's value types through their public calls: texts, lists,
 * dictionaries, binary values, process messages, command lines and script values. The usual
 * pattern is to build a value, change its source or a copy, and read both back, which shows where
 * data is copied and where a handle reaches the stored value. The context case alone needs a
 * library session and a browser, and it runs the message loop by hand after each step so that the
 * step takes effect before the checks.
 */
#include "Support/BrowserLibrary.h"

#include "cef/App.h"
#include "cef/Client.h"
#include "cef/CommandLine.h"
#include "cef/ProcessMessage.h"
#include "cef/StandIn.h"
#include "cef/V8.h"

#include <catch2/catch.hpp>

#include <cstring>
#include <vector>

using Korvanesh::Test::BrowserLibrarySession;

TEST_CASE("Texts convert between UTF-8 and UTF-16", "[cef]") {
    struct Case {
        std::string Utf8;
        std::u16string Utf16;
        std::string BackToUtf8;
    };
    // The test runs once for each row. The way back differs from the input just in the malformed
    // rows, as each replacement character becomes the three bytes EF BF BD. The cut sequence E2 82
    // gives two of them, one for each byte, not one for the whole sequence.
    const auto [utf8, utf16, back] = GENERATE(values<Case>({
        {"plain", u"plain", "plain"},
        {"\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC", "\xC3\xA4\xE2\x82\xAC"},
        // Outside the basic plane: a surrogate pair
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        // Bytes that are not UTF-8 (a stray continuation, an overlong '/', a cut sequence)
        {"a\x80z", u"a\xFFFDz", "a\xEF\xBF\xBDz"},
        {"\xC0\xAF", u"\xFFFD\xFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE2\x82", u"\xFFFD\xFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    }));

    const CefString text(utf8);
    CHECK(text.ToString16() == utf16);
    CHECK(text.ToString() == back);
    // A lone surrogate cannot be UTF-8
    CHECK(CefString(std::u16string(u"x\xD800")).ToString() == "x\xEF\xBF\xBD");
}

TEST_CASE("Lists hold typed entries and grow with null entries", "[cef]") {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    REQUIRE(list->SetString(2, "two"));
    // Setting index 2 of an empty list makes three entries, with nulls at 0 and 1. Index 3 lies
    // past the end and so reads as invalid, which is different from null.
    CHECK(list->GetSize() == 3);
    CHECK(list->GetType(0) == VTYPE_NULL);
    CHECK(list->GetType(3) == VTYPE_INVALID);

    list->SetInt(0, 7);
    list->SetBool(1, true);
    CHECK(list->GetInt(0) == 7);
    CHECK(list->GetBool(1));
    CHECK(list->GetString(2) == CefString("two"));

    SECTION("another type's getter gives its empty value") {
        // Entry 2 is a text, entry 0 a number and entry 1 a bool. Reading them as something else
        // converts nothing and fails softly, so a caller that must tell 0 from a wrong type has to
        // ask GetType first.
        CHECK(list->GetInt(2) == 0);
        CHECK(list->GetString(0).empty());
        CHECK_FALSE(list->GetBinary(1));
    }

    SECTION("a list set into another is copied; the contained one changes in place") {
        CefRefPtr<CefListValue> inner = CefListValue::Create();
        inner->SetInt(0, 1);
        // Index 3 is the current size, so this appends. The later change of inner to 2 must not
        // reach the stored copy, which keeps 1.
        REQUIRE(list->SetList(3, inner));
        inner->SetInt(0, 2);
        CHECK(list->GetList(3)->GetInt(0) == 1);

        // GetList gives a handle to the stored list, not a copy, so the write shows in the next
        // GetList.
        list->GetList(3)->SetInt(0, 3);
        CHECK(list->GetList(3)->GetInt(0) == 3);

        // A list set into itself is a copy of what it held, not a cycle
        REQUIRE(list->SetList(4, list));
        // The copy holds entries 0 to 3, while the outer list has five by now.
        CHECK(list->GetList(4)->GetSize() == 4);
    }

    SECTION("a copy is deep") {
        CefRefPtr<CefDictionaryValue> values = CefDictionaryValue::Create();
        values->SetDouble("x", 1.5);
        list->SetDictionary(3, values);
        CefRefPtr<CefListValue> copy = list->Copy();
        // Changes the original through its handle after the copy was made. A shallow copy would
        // share the dictionary and read 2.5 below.
        list->GetDictionary(3)->SetDouble("x", 2.5);
        CHECK(copy->GetDictionary(3)->GetDouble("x") == 1.5);
    }

    SECTION("shrinking and removing") {
        list->SetSize(1);
        CHECK(list->GetSize() == 1);
        CHECK(list->Remove(0));
        CHECK_FALSE(list->Remove(0));
        // Index 0 is just past the end of the emptied list, where a set would otherwise append; it
        // is the null value that gets refused.
        CHECK_FALSE(list->SetBinary(0, nullptr));
    }
}

TEST_CASE("Dictionaries keep their keys in order and binary values copy their bytes", "[cef]") {
    CefRefPtr<CefDictionaryValue> values = CefDictionaryValue::Create();
    values->SetString("b", "text");
    values->SetInt("a", 1);
    values->SetNull("c");

    CefDictionaryValue::KeyList keys;
    REQUIRE(values->GetKeys(keys));
    // The keys went in as b, a, c and come out sorted, unlike those of script objects, which keep
    // the order of insertion.
    CHECK(keys == CefDictionaryValue::KeyList{"a", "b", "c"});
    CHECK(values->GetType("c") == VTYPE_NULL);
    CHECK(values->GetType("missing") == VTYPE_INVALID);
    CHECK(values->Remove("a"));
    CHECK_FALSE(values->HasKey("a"));

    char bytes[] = {'x', '\0', 'y', 'z'};
    CefRefPtr<CefBinaryValue> binary = CefBinaryValue::Create(bytes, sizeof(bytes));
    // Create must have copied the bytes by now, or the check of out[0] below would find 'q'.
    bytes[0] = 'q';
    REQUIRE(binary->GetSize() == 4);
    char out[3] = {};
    // The arguments are buffer, its size and the offset to start from. From offset 1, three of the
    // four bytes are left and all fit; a buffer size of 1 caps the read at one byte, and offset 4,
    // the end, gives 0.
    CHECK(binary->GetData(out, sizeof(out), 1) == 3);
    CHECK(std::memcmp(out, "\0yz", 3) == 0);
    CHECK(binary->GetData(out, 1, 0) == 1);
    CHECK(out[0] == 'x');
    CHECK(binary->GetData(out, sizeof(out), 4) == 0);
    CHECK_FALSE(CefBinaryValue::Create(nullptr, 2));
}

TEST_CASE("A process message's copy has its own arguments", "[cef]") {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("Name");
    message->GetArgumentList()->SetString(0, "first");
    CefRefPtr<CefProcessMessage> copy = message->Copy();
    message->GetArgumentList()->SetString(0, "changed");

    CHECK(copy->GetName() == CefString("Name"));
    CHECK(copy->GetArgumentList()->GetString(0) == CefString("first"));
}

TEST_CASE("Command lines parse switches and keep appended ones in order", "[cef]") {
    const char* argv[] = {"program", "--single-process", "-x=1", "--cache-path=/a=b", "word", "-",
                          "--",      "--not-a-switch"};
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    // One dash marks a switch as well as two, and a value starts after the first '=', so "/a=b"
    // stays whole. A lone "-" is an argument, and "--" makes everything after it an argument and
    // is itself dropped.
    line->InitFromArgv(8, argv);

    CHECK(line->GetProgram() == CefString("program"));
    CHECK(line->HasSwitch("single-process"));
    CHECK(line->GetSwitchValue("x") == CefString("1"));
    CHECK(line->GetSwitchValue("cache-path") == CefString("/a=b"));
    CHECK_FALSE(line->HasSwitch("not-a-switch"));

    CefCommandLine::ArgumentList arguments;
    line->GetArguments(arguments);
    CHECK(arguments == CefCommandLine::ArgumentList{"word", "-", "--not-a-switch"});

    line->AppendSwitch("disable-gpu");
    line->AppendSwitchWithValue("top-chrome-md", "non-material");
    std::vector<CefString> argvOut;
    line->GetArgv(argvOut);
    // The line is rebuilt, not replayed: program, then switches in the order they came, then
    // arguments. Switches appended late therefore still stand before "word", and "-x=1" comes back
    // with two dashes.
    CHECK(argvOut == std::vector<CefString>{"program", "--single-process", "--x=1",
                                            "--cache-path=/a=b", "--disable-gpu",
                                            "--top-chrome-md=non-material", "word", "-",
                                            "--not-a-switch"});
}

TEST_CASE("Script numbers report int, unsigned and double as whole numbers allow", "[cef]") {
    struct Row {
        CefRefPtr<CefV8Value> Value;
        bool Int;
        bool UInt;
    };
    // The value decides, not the call that made it: 2.0 is whole and counts as both, -3 is no
    // unsigned, and 4000000000 is above the largest int, 2147483647, so it is unsigned only.
    for (const Row& row : std::vector<Row>{
             {CefV8Value::CreateInt(-3), true, false},
             {CefV8Value::CreateInt(7), true, true},
             {CefV8Value::CreateDouble(2.0), true, true},
             {CefV8Value::CreateDouble(2.5), false, false},
             {CefV8Value::CreateUInt(4000000000u), false, true},
         }) {
        CAPTURE(row.Value->GetDoubleValue());
        CHECK(row.Value->IsDouble());
        CHECK(row.Value->IsInt() == row.Int);
        CHECK(row.Value->IsUInt() == row.UInt);
    }
    CHECK_FALSE(CefV8Value::CreateBool(true)->IsDouble());
    CHECK(CefV8Value::CreateArray(0)->IsObject());
    CHECK(CefV8Value::CreateDate(0)->IsObject());
    CHECK_FALSE(CefV8Value::CreateString("1")->IsObject());
}

TEST_CASE("Script objects keep their properties in order and their user data until they go",
          "[cef]") {
    // Counts its living instances in the test's own variable, which therefore has to be declared
    // outside the block whose end releases them.
    class Counted : public CefBaseRefCounted {
    public:
        explicit Counted(int& alive) : Alive(alive) { ++Alive; }
        ~Counted() override { --Alive; }

    private:
        int& Alive;
    };

    int alive = 0;
    {
        CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
        object->SetValue("b", CefV8Value::CreateInt(1));
        object->SetValue("a", CefV8Value::CreateInt(2));
        // Setting a key again replaces its value but keeps its place, so "b" still comes before
        // "a".
        object->SetValue("b", CefV8Value::CreateInt(3));
        CHECK(object->SetUserData(new Counted(alive)));
        std::vector<CefString> keys;
        REQUIRE(object->GetKeys(keys));
        CHECK(keys == std::vector<CefString>{"b", "a"});
        CHECK(object->GetValue("b")->GetIntValue() == 3);
        CHECK(object->GetValue("missing")->IsUndefined());
        CHECK(alive == 1);

        CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(1);
        // Index 2 grows the array from length 1 to 3 and leaves a gap at 1 that reads as
        // undefined. The text key "2" reaches the same element as the number.
        CHECK(array->SetValue(2, object));
        CHECK(array->GetArrayLength() == 3);
        CHECK(array->GetValue(1)->IsUndefined());
        CHECK(array->GetValue("2")->IsSame(object));
        // A number takes no user data, yet the refused object must still be freed; the count of 0
        // after the block covers it too.
        CHECK_FALSE(CefV8Value::CreateInt(1)->SetUserData(new Counted(alive)));
    }
    CHECK(alive == 0);
}

TEST_CASE("Contexts nest on their thread, and a released one cannot be entered", "[cef]") {
    BrowserLibrarySession session;
    // Is both the client and its own life span handler, and keeps the browser that it is told of,
    // which gives the test its handle.
    class Client : public CefClient, public CefLifeSpanHandler {
    public:
        CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
        void OnAfterCreated(CefRefPtr<CefBrowser> made) override { Browser = made; }
        CefRefPtr<CefBrowser> Browser;
    };
    CefRefPtr<Client> client = new Client();
    CefWindowInfo info;
    info.SetAsWindowless(0);
    REQUIRE(CefBrowserHost::CreateBrowser(info, client, "http://nowhere.invalid/",
                                          CefBrowserSettings(), nullptr, nullptr));
    CefDoMessageLoopWork();
    const CefRefPtr<CefV8Context> first = CefStandIn::GetMainFrameContext(client->Browser);
    REQUIRE(first);
    CHECK(first->GetFrame()->IsMain());

    // Loading another address gives the main frame a new context. The test still holds a reference
    // to the old one, which keeps the object alive but not valid.
    client->Browser->GetMainFrame()->LoadURL("http://nowhere.invalid/again");
    CefDoMessageLoopWork();
    const CefRefPtr<CefV8Context> second = CefStandIn::GetMainFrameContext(client->Browser);
    CHECK_FALSE(first->IsValid());
    CHECK_FALSE(first->Enter());
    REQUIRE(second->IsValid());

    CHECK_FALSE(CefV8Context::InContext());
    CHECK(second->Enter());
    CHECK(CefV8Context::GetCurrentContext() == second);
    // Leaving a context that is not the current one fails and must not disturb the one that is:
    // the Exit of second after it still succeeds.
    CHECK_FALSE(first->Exit());
    CHECK(second->Exit());
    CHECK_FALSE(CefV8Context::GetCurrentContext());

    client->Browser->GetHost()->CloseBrowser(true);
    CefDoMessageLoopWork();
    CHECK_FALSE(second->IsValid());
    CHECK_FALSE(CefStandIn::GetMainFrameContext(client->Browser));
}
