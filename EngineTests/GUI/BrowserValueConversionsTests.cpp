/*
 * Follows values between a browser page and the engine in both directions. Going in,
 * JSObjectToDictionary copies a script object into a CEF dictionary, and CEFDictionaryToNamedVars
 * turns such a dictionary into engine variables; going out, JavaScriptHelper makes script values
 * from engine ones. The tests pin down which type each value ends up with and what is left out.
 * They also feed in cycles, deep nesting and oversized input, where conversion must stop early and
 * log a single line.
 */
#include "GUI/BrowserValueConversions.h"

#include "Common/DataStoring/NamedVars.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

TEST_CASE("CEFDictionaryToNamedVars takes simple values and lists of them", "[gui][values]") {
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    dictionary->SetString("c", "text");
    dictionary->SetNull("d");
    dictionary->SetBool("f", true);
    dictionary->SetInt("i", -4);
    dictionary->SetDouble("x", 2.5);
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetBool(0, true);
    list->SetString(1, "in list");
    // A list inside a list is not a simple value: this item is dropped with a log line, while the
    // two before it are kept.
    list->SetList(2, CefListValue::Create());
    dictionary->SetList("l", list);
    dictionary->SetDictionary("nested", CefDictionaryValue::Create());
    dictionary->SetBinary("bytes", CefBinaryValue::Create("ab", 2));

    NamedVars values;
    // The name is already taken by an int, to show that conversion replaces the value and its type
    // instead of adding a second "c".
    values.AddVar("c", new VariableBlock(new DataBlock<int>(1)));
    const size_t mark = TestLog().Mark();
    GUI::CEFDictionaryToNamedVars(dictionary, values);

    // Eight keys went in; "nested" and "bytes" are left out, and the old "c" is reused.
    CHECK(values.GetVec()->size() == 6);
    // The looked-up list is dereferenced unchecked, so this is for names known to exist; missing
    // ones are compared with nullptr directly.
    const auto value = [&](const std::string& name, size_t index = 0) -> VariableBlock& {
        return values.GetValueDirectRaw(name)->GetValue(index);
    };
    CHECK(value("c").GetBlock()->Type == DATABLOCK_TYPE_STRING);
    CHECK(value("c").ConvertToString() == "text");
    // An engine value has no null here: it arrives as a bool that is false.
    CHECK(value("d").GetBlock()->Type == DATABLOCK_TYPE_BOOL);
    CHECK_FALSE(value("d").ConvertToBool());
    CHECK(value("f").ConvertToBool());
    CHECK(value("i").GetBlock()->Type == DATABLOCK_TYPE_INT);
    CHECK(value("i").ConvertToInt() == -4);
    CHECK(value("x").GetBlock()->Type == DATABLOCK_TYPE_DOUBLE);
    CHECK(value("x").ConvertToDouble() == 2.5);
    REQUIRE(values.GetValueDirectRaw("l")->GetVariableCount() == 2);
    CHECK(value("l", 0).ConvertToBool());
    CHECK(value("l", 1).ConvertToString() == "in list");
    CHECK(values.GetValueDirectRaw("nested") == nullptr);
    CHECK(values.GetValueDirectRaw("bytes") == nullptr);

    const auto lines = TestLog().LinesSince(mark);
    // The lines follow the order of the keys, not of insertion: "bytes", then the list "l", then
    // "nested".
    REQUIRE(lines.size() == 3);
    CHECK(lines[0].find("CEFDictionaryToNamedVars: unknown type to convert: 6") !=
          std::string::npos);
    CHECK(lines[1].find("CEFDictionaryToNamedVars: list has invalid value (only simple types in "
                        "lists are supported)") != std::string::npos);
    CHECK(lines[2].find("CEFDictionaryToNamedVars: recursive NamedVars is not supported") !=
          std::string::npos);
}

TEST_CASE("Script objects and arrays become dictionaries and lists", "[gui][values]") {
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(0);
    array->SetValue(0, CefV8Value::CreateDouble(3));
    array->SetValue(1, CefV8Value::CreateDouble(2.5));
    // Above 2147483647, the largest 32-bit int, so it can be kept whole only as a double.
    array->SetValue(2, CefV8Value::CreateUInt(3000000000u));
    array->SetValue(3, CefV8Value::CreateUndefined());
    array->SetValue(4, CefV8Value::CreateNull());

    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    object->SetValue("c", CefV8Value::CreateString("text"));
    object->SetValue("d", CefV8Value::CreateNull());
    object->SetValue("e", CefV8Value::CreateUndefined());
    object->SetValue("f", CefV8Value::CreateBool(true));
    // A whole number is also an int, yet stays a double as a member
    object->SetValue("n", CefV8Value::CreateInt(3));
    // Dates are milliseconds since 1970: one day of 86400000 plus 1500 gives the second of
    // January, 1.5 seconds past midnight.
    object->SetValue("when", CefV8Value::CreateDate(86400000.0 + 1500));
    object->SetValue("list", array);
    CefRefPtr<CefV8Value> inner = CefV8Value::CreateObject(nullptr);
    inner->SetValue("deep", CefV8Value::CreateString("yes"));
    object->SetValue("inner", inner);

    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    GUI::JSObjectToDictionary(object, dictionary);

    // Eight members were set, and the undefined one is left out.
    CHECK(dictionary->GetSize() == 7);
    CHECK(dictionary->GetType("c") == VTYPE_STRING);
    CHECK(dictionary->GetType("d") == VTYPE_NULL);
    CHECK_FALSE(dictionary->HasKey("e"));
    CHECK(dictionary->GetType("f") == VTYPE_BOOL);
    CHECK(dictionary->GetType("n") == VTYPE_DOUBLE);
    CHECK(dictionary->GetDouble("n") == 3);
    CHECK(dictionary->GetString("when").ToString() == "1970-01-02T00:00:01.500Z");
    CHECK(dictionary->GetDictionary("inner")->GetString("deep").ToString() == "yes");

    // In an array the same number is an int; an unsigned one past the int range stays whole
    const CefRefPtr<CefListValue> list = dictionary->GetList("list");
    REQUIRE(list->GetSize() == 5);
    CHECK(list->GetType(0) == VTYPE_INT);
    CHECK(list->GetInt(0) == 3);
    CHECK(list->GetType(1) == VTYPE_DOUBLE);
    CHECK(list->GetType(2) == VTYPE_DOUBLE);
    CHECK(list->GetDouble(2) == 3000000000.0);
    // An undefined item becomes null instead of vanishing as a member does, so the items after it
    // keep their index.
    CHECK(list->GetType(3) == VTYPE_NULL);
    CHECK(list->GetType(4) == VTYPE_NULL);

    // And on to the engine's values
    NamedVars values;
    dictionary->Remove("list");
    // The next step does not support nested dictionaries and would log an error for this one.
    dictionary->Remove("inner");
    GUI::CEFDictionaryToNamedVars(dictionary, values);
    CHECK(values.GetValueDirectRaw("c")->GetValue().ConvertToString() == "text");
    CHECK_FALSE(values.GetValueDirectRaw("d")->GetValue().ConvertToBool());
    CHECK(values.GetValueDirectRaw("f")->GetValue().ConvertToBool());
}

TEST_CASE("An object that contains itself is cut where it comes round, with one error line",
          "[gui][values]") {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    CefRefPtr<CefV8Value> child = CefV8Value::CreateObject(nullptr);
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(1);
    object->SetValue("name", CefV8Value::CreateString("top"));
    object->SetValue("child", child);
    // Closes a cycle through two objects, from the top to its child and back.
    child->SetValue("back", object);
    child->SetValue("array", array);
    // The shortest cycle there is: an array whose only item is itself.
    array->SetValue(0, array);

    CefRefPtr<CefV8Value> deep = CefV8Value::CreateObject(nullptr);
    CefRefPtr<CefV8Value> level = deep;
    // Makes a chain of 41 objects, "deep" and 40 below it. It has no cycle, so only a limit on
    // depth can stop the walk.
    for (int i = 0; i < 40; ++i) {
        CefRefPtr<CefV8Value> next = CefV8Value::CreateObject(nullptr);
        level->SetValue("next", next);
        level = next;
    }
    object->SetValue("deep", deep);

    const size_t mark = TestLog().Mark();
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    GUI::JSObjectToDictionary(object, dictionary);

    CHECK(dictionary->GetString("name").ToString() == "top");
    const CefRefPtr<CefDictionaryValue> copied = dictionary->GetDictionary("child");
    REQUIRE(copied);
    // A member that leads back to an object still being copied is left out, key and all.
    CHECK_FALSE(copied->HasKey("back"));
    REQUIRE(copied->GetType("array") == VTYPE_LIST);
    // In an array the slot has to stay, so the repeated value is replaced by null.
    CHECK(copied->GetList("array")->GetType(0) == VTYPE_NULL);

    // Starts at 1 to count "deep" itself, then adds one for each "next" that was copied.
    int depth = 1;
    for (CefRefPtr<CefDictionaryValue> at = dictionary->GetDictionary("deep"); at->HasKey("next");
         at = at->GetDictionary("next"))
        ++depth;
    // With the top object that makes 32 levels; the object that would be the next level is cut,
    // though the chain goes on.
    CHECK(depth == 31);

    // Three cuts share one line: "back" is named as the first, and the array's own slot and the
    // chain's end are the 2 more.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] JSObjectToDictionary: left out back, which contains "
                                   "itself or nests too deeply (and 2 more)"});

    // The page's objects hold each other; a page's collector would free them
    child->DeleteValue("back");
    array->SetValue(0, CefV8Value::CreateNull());
}

namespace {

//! The values that a list or dictionary holds, nested ones and their own included
size_t CountValues(const CefRefPtr<CefListValue>& list);

// A container counts as one value in its parent, and its contents are added to that. For {a: [1,
// 2], b: 3} this gives 2 keys + 2 items = 4.
size_t CountValues(const CefRefPtr<CefDictionaryValue>& dictionary) {
    CefDictionaryValue::KeyList keys;
    dictionary->GetKeys(keys);
    size_t count = keys.size();
    for (const CefString& key : keys) {
        if (dictionary->GetType(key) == VTYPE_DICTIONARY)
            count += CountValues(dictionary->GetDictionary(key));
        else if (dictionary->GetType(key) == VTYPE_LIST)
            count += CountValues(dictionary->GetList(key));
    }
    return count;
}

// The two overloads call each other, which is why this one is declared before the first. A list
// [1, [2, 3]] counts 2 + 2 = 4.
size_t CountValues(const CefRefPtr<CefListValue>& list) {
    size_t count = list->GetSize();
    for (size_t i = 0; i < list->GetSize(); ++i) {
        if (list->GetType(i) == VTYPE_DICTIONARY)
            count += CountValues(list->GetDictionary(i));
        else if (list->GetType(i) == VTYPE_LIST)
            count += CountValues(list->GetList(i));
    }
    return count;
}

} // namespace

TEST_CASE("A page's values past their limits are refused, with one error line", "[gui][values]") {
    const std::string limitLine =
        "[ERROR] JSObjectToDictionary: the values passed the limit of 2000 values or 262144 "
        "characters of text; the rest is left out";
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();

    SECTION("many keys") {
        for (int i = 0; i < 30'000; ++i)
            object->SetValue(std::to_string(i), CefV8Value::CreateInt(i));
    }
    SECTION("a long array") {
        // No item is ever set: the length alone takes the array past the limit.
        CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(30'000);
        object->SetValue("array", array);
    }
    SECTION("objects that hold the next one twice, a thousand million values without a cycle") {
        CefRefPtr<CefV8Value> level = CefV8Value::CreateObject(nullptr);
        level->SetValue("end", CefV8Value::CreateBool(true));
        // Each round wraps the same object twice, so 31 objects in memory unfold to 2^30 "end"
        // values when copied. Nothing contains itself, so the cycle check does not help, and only
        // the running count ends the copy.
        for (int i = 0; i < 30; ++i) {
            CefRefPtr<CefV8Value> outer = CefV8Value::CreateObject(nullptr);
            outer->SetValue("left", level);
            outer->SetValue("right", level);
            level = outer;
        }
        object->SetValue("tree", level);
    }
    SECTION("long texts") {
        object->SetValue("short", CefV8Value::CreateString("kept"));
        // 1'048'577 characters are just over four times the limit of 262144, so this one text is
        // refused whatever came before it.
        object->SetValue("long", CefV8Value::CreateString(std::string(1'048'577, 'x')));
        object->SetValue(std::string(1'048'577, 'k'), CefV8Value::CreateString("key"));
    }

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(GUI::JSObjectToDictionary(object, dictionary));
    // A refused call can still leave values in the dictionary, but never more than the limit.
    CHECK(CountValues(dictionary) <= GUI::MAX_PAGE_CALL_VALUES);
    // However many values are refused, the call logs one line, so a page cannot flood the log with
    // a single object.
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{limitLine});
    // True just for the long texts: what was converted before the limit stays, and the text that
    // broke it is missing, not shortened.
    if (dictionary->HasKey("short")) {
        CHECK(dictionary->GetString("short").ToString() == "kept");
        CHECK_FALSE(dictionary->HasKey("long"));
    }
}

namespace {

//! Counts the reads of an object's values, which it leaves to the object
class CountingReads : public CefV8Interceptor {
public:
    // Returning false tells the object to look up its own stored value, so counting does not
    // change what the converter sees.
    bool Get(const CefString&, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>&,
             CefString&) override {
        ++Reads;
        return false;
    }
    bool Get(int, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>&, CefString&) override {
        ++Reads;
        return false;
    }
    // Also left to the object; otherwise the keys set by ObjectWithKeys would never be stored.
    bool Set(const CefString&, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value>,
             CefString&) override {
        return false;
    }
    bool Set(int, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value>, CefString&) override {
        return false;
    }

    int Reads = 0;
};

//! An object with the number of keys, whose reads the interceptor counts
CefRefPtr<CefV8Value> ObjectWithKeys(int count, const CefRefPtr<CountingReads>& reads) {
    // With a null interceptor this is a plain object. A count of 0 or below adds no keys, which
    // the test uses when it passes -1.
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(reads);
    for (int i = 0; i < count; ++i)
        object->SetValue("k" + std::to_string(i), CefV8Value::CreateInt(i));
    return object;
}

} // namespace

TEST_CASE("An object or array past what is left of a call's values is refused unread",
          "[gui][values]") {
    const auto limit = static_cast<int>(GUI::MAX_PAGE_CALL_VALUES);
    CefRefPtr<CountingReads> reads = new CountingReads();

    // The keys of the outer object count first: one key and an inner object with the rest
    const auto [outerKeys, innerKeys, fits] = GENERATE_COPY(table<int, int, bool>({
        {0, limit, true},
        {0, limit + 1, false},
        {1, limit - 1, true},
        {2, limit - 1, false},
    }));
    CAPTURE(outerKeys, innerKeys);
    // One key fewer than asked for, because "inner" is added as the last one below.
    CefRefPtr<CefV8Value> object = ObjectWithKeys(outerKeys - 1, nullptr);
    // With no outer keys the counted object is converted by itself; otherwise it sits inside the
    // outer one. With a limit of 2000, 1 + 1999 values just fit, while 2 + 1999 are one too many.
    CefRefPtr<CefV8Value> values = outerKeys == 0 ? ObjectWithKeys(innerKeys, reads) : object;
    if (outerKeys > 0)
        object->SetValue("inner", ObjectWithKeys(innerKeys, reads));

    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    const size_t mark = TestLog().Mark();
    CHECK(GUI::JSObjectToDictionary(values, dictionary) == fits);
    // A fitting object has each value read once. A refused one has none read, so the number of
    // keys must be checked before the first value is fetched.
    CHECK(reads->Reads == (fits ? innerKeys : 0));
    CHECK(TestLog().LinesSince(mark).size() == (fits ? 0 : 1));

    // An array is counted by its length
    CefRefPtr<CefV8Value> holder = CefV8Value::CreateObject(nullptr);
    // The key "array" counts as one value, so the array fits if 1 + its length is within the
    // limit: 1999 items pass and 2000 do not.
    holder->SetValue("array", CefV8Value::CreateArray(innerKeys));
    CHECK(GUI::JSObjectToDictionary(holder, CefDictionaryValue::Create()) == (innerKeys < limit));
}

TEST_CASE("CEFDictionaryToNamedVars takes a page's many values in order, within the limits",
          "[gui][values]") {
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    // Starting at 100'000 gives all names six digits, so their order as text is also their order
    // as numbers.
    for (int i = 0; i < 1'500; ++i)
        dictionary->SetInt("v" + std::to_string(100'000 + i), i);

    // A name the values held is replaced in its place
    NamedVars values;
    values.AddVar("first", new VariableBlock(new DataBlock<int>(-1)));
    values.AddVar("v100003", new VariableBlock(new DataBlock<int>(-1)));
    const size_t mark = TestLog().Mark();
    CHECK(GUI::CEFDictionaryToNamedVars(dictionary, values));
    CHECK(TestLog().LinesSince(mark).empty());
    // "first" and the 1'500 dictionary names; "v100003" is in both, so it adds nothing.
    REQUIRE(values.GetVariableCount() == 1'501);
    CHECK(values.GetName(0) == "first");
    CHECK(values.GetName(1) == "v100003");
    CHECK(values.GetValueDirectRaw("v100003")->GetValue().ConvertToInt() == 3);
    // The new names follow the two that were there, and "v100003" is not repeated among them, so
    // the last one lands at index 1'500.
    CHECK(values.GetName(2) == "v100000");
    CHECK(values.GetName(1'500) == "v101499");
    CHECK(values.GetValueDirectRaw("v101499")->GetValue().ConvertToInt() == 1'499);

    // Past the limits the rest is left out
    const std::string limitLine =
        "[ERROR] CEFDictionaryToNamedVars: the values passed the limit of 2000 values or "
        "262144 characters of text; the rest is left out";
    for (int i = 1'500; i < 20'000; ++i)
        dictionary->SetInt("v" + std::to_string(100'000 + i), i);
    NamedVars many;
    CHECK_FALSE(GUI::CEFDictionaryToNamedVars(dictionary, many));
    // Unlike an object refused unread, a dictionary that is too large is taken up to the limit
    // exactly.
    CHECK(many.GetVariableCount() == GUI::MAX_PAGE_CALL_VALUES);
    // The same mark still serves, because the first conversion logged nothing.
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{limitLine});

    CefRefPtr<CefDictionaryValue> longText = CefDictionaryValue::Create();
    CefRefPtr<CefListValue> texts = CefListValue::Create();
    // Puts the oversized text inside a list, to show that the limit on text reaches nested values.
    texts->SetString(0, std::string(1'048'577, 'x'));
    longText->SetList("a", texts);
    longText->SetInt("b", 1);
    NamedVars cut;
    CHECK_FALSE(GUI::CEFDictionaryToNamedVars(longText, cut));
    // The list "a" is kept but empty, since its only text was refused, and "b" after it is not
    // converted although it is small.
    REQUIRE(cut.GetVariableCount() == 1);
    CHECK(cut.GetValueDirectRaw("a")->GetVariableCount() == 0);
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{limitLine, limitLine});
}

TEST_CASE("Engine values become script values", "[gui][values]") {
    using GUI::JavaScriptHelper;
    NamedVariableList none("none");
    // A list without values gives no script value at all, not an empty array, so callers have to
    // check the result.
    CHECK_FALSE(JavaScriptHelper::ConvertNamedVariableListToJavaScriptValue(&none));

    NamedVariableList one("one", new VariableBlock(new DataBlock<int>(7)));
    // A single value comes out bare; an array is made only when there are several.
    const auto single = JavaScriptHelper::ConvertNamedVariableListToJavaScriptValue(&one);
    REQUIRE(single);
    CHECK(single->IsInt());
    CHECK(single->GetIntValue() == 7);

    std::vector<VariableBlock*> three{new VariableBlock(new DataBlock<float>(0.5f)),
                                      new VariableBlock(new DataBlock<std::wstring>(L"wide")),
                                      new VariableBlock(new DataBlock<char>('c'))};
    NamedVariableList several("several", three);
    const auto array = JavaScriptHelper::ConvertNamedVariableListToJavaScriptValue(&several);
    REQUIRE(array->IsArray());
    REQUIRE(array->GetArrayLength() == 3);
    // 0.5 is exact in binary, so widening the float to a double leaves it equal.
    CHECK(array->GetValue(0)->GetDoubleValue() == 0.5);
    CHECK(array->GetValue(1)->GetStringValue().ToString() == "wide");
    CHECK(array->GetValue(2)->GetStringValue().ToString() == "c");

    const VariableBlock flag(new DataBlock<bool>(true));
    CHECK(JavaScriptHelper::ConvertVariableBlockToJavaScriptValue(&flag)->GetBoolValue());
    // A block that holds no data has no type to convert and gives a null result.
    const VariableBlock empty;
    CHECK_FALSE(JavaScriptHelper::ConvertVariableBlockToJavaScriptValue(&empty));
}
