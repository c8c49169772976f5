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
    list->SetList(2, CefListValue::Create());
    dictionary->SetList("l", list);
    dictionary->SetDictionary("nested", CefDictionaryValue::Create());
    dictionary->SetBinary("bytes", CefBinaryValue::Create("ab", 2));

    NamedVars values;
    values.AddVar("c", new VariableBlock(new DataBlock<int>(1)));
    const size_t mark = TestLog().Mark();
    GUI::CEFDictionaryToNamedVars(dictionary, values);

    CHECK(values.GetVec()->size() == 6);
    const auto value = [&](const std::string& name, size_t index = 0) -> VariableBlock& {
        return values.GetValueDirectRaw(name)->GetValue(index);
    };
    CHECK(value("c").GetBlock()->Type == DATABLOCK_TYPE_STRING);
    CHECK(value("c").ConvertToString() == "text");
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
    REQUIRE(lines.size() == 3);
    CHECK(lines[0].find("CEFDictionaryToNamedVars: unknown type to convert: 6") !=
          std::string::npos);
    CHECK(lines[1].find("CEFDictionaryToNamedVars: list has invalid value (only simple types in "
                        "lists are supported)") != std::string::npos);
    CHECK(lines[2].find("CEFDictionaryToNamedVars: recursive NamedVars is not supported") !=
          std::string::npos);
}
