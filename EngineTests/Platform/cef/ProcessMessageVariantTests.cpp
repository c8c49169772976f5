// Process messages as they cross between the program's process and a page's web process
#include "../../../Platform/cef/src/wpe/ProcessMessageVariant.h"

#include <catch2/catch.hpp>

#include <glib.h>

#include <cstring>

using namespace cef_detail;

// Builds one list with a value of each kind at indexes 0 to 7, turns it into a variant and back,
// and reads each index again. The dictionary at 6 holds a list with a null of its own, so the
// conversion has to recurse to pass.
TEST_CASE("A process message crosses to the other process with every kind of value", "[cef]") {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("Everything");
    const CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    arguments->SetBool(0, true);
    arguments->SetInt(1, -7);
    arguments->SetDouble(2, 2.5);
    arguments->SetString(3, "t\xC3\xA4xt");
    // Starts with a zero byte and ends with 255, so a conversion that handled the bytes as text
    // would lose them.
    const unsigned char bytes[] = {0, 1, 255};
    arguments->SetBinary(4, CefBinaryValue::Create(bytes, sizeof(bytes)));
    arguments->SetNull(5);
    CefRefPtr<CefDictionaryValue> values = CefDictionaryValue::Create();
    values->SetInt("a", 1);
    CefRefPtr<CefListValue> inner = CefListValue::Create();
    inner->SetString(0, "deep");
    inner->SetNull(1);
    values->SetList("list", inner);
    arguments->SetDictionary(6, values);
    arguments->SetList(7, CefListValue::Create());

    GVariant* variant = g_variant_ref_sink(ProcessMessageToVariant(message));
    const CefRefPtr<CefProcessMessage> received = ProcessMessageFromVariant(variant);
    // The reference goes before any check, so the received message has to stand without the test's
    // hold on the variant.
    g_variant_unref(variant);

    REQUIRE(received);
    CHECK(received->GetName() == CefString("Everything"));
    const CefRefPtr<CefListValue> got = received->GetArgumentList();
    REQUIRE(got->GetSize() == 8);
    CHECK(got->GetBool(0));
    CHECK(got->GetInt(1) == -7);
    CHECK(got->GetDouble(2) == 2.5);
    CHECK(got->GetString(3).ToString() == "t\xC3\xA4xt");
    REQUIRE(got->GetType(4) == VTYPE_BINARY);
    unsigned char read[3] = {};
    CHECK(got->GetBinary(4)->GetData(read, sizeof(read), 0) == 3);
    CHECK(std::memcmp(read, bytes, sizeof(bytes)) == 0);
    CHECK(got->GetType(5) == VTYPE_NULL);
    const CefRefPtr<CefDictionaryValue> gotValues = got->GetDictionary(6);
    REQUIRE(gotValues);
    CHECK(gotValues->GetInt("a") == 1);
    REQUIRE(gotValues->GetList("list"));
    CHECK(gotValues->GetList("list")->GetString(0).ToString() == "deep");
    CHECK(gotValues->GetList("list")->GetType(1) == VTYPE_NULL);
    CHECK(got->GetList(7)->GetSize() == 0);
}

TEST_CASE("A message of another form is no process message", "[cef]") {
    // Of another type, and of the right type with an argument of a kind no list holds
    for (const char* text : {"('console', 1)", "('name', [<uint64 5>])", "('name', [<('a', 1)>])",
                             "('name', [<[<{'k': <int64 1>}>]>])"}) {
        // The text is parsed as a format, and one that does not parse ends the program. The last
        // text hides its int64 in a dictionary inside a list, so refusing it takes a check at
        // every depth, not just of the outer arguments.
        GVariant* variant = g_variant_ref_sink(g_variant_new_parsed(text));
        CHECK_FALSE(ProcessMessageFromVariant(variant));
        g_variant_unref(variant);
    }
    CHECK_FALSE(ProcessMessageFromVariant(nullptr));
}
