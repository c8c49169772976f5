/*
 * Pins down how ParseScriptAccess turns names joined by '+' into a bit mask, and the message it
 * throws for text it can't parse.
 */
#include "Script/ScriptAccess.h"

#include "Common/Exceptions.h"

#include <catch2/catch.hpp>

#include <string>

using namespace Korvanesh;

TEST_CASE("Access names parse into masks", "[script]") {
    // The bits are combined whatever the order of the names: 4, 1 and 2 give 7. Empty text and
    // "Nothing" both mean 0.
    const auto [text, mask] = GENERATE(table<std::string, unsigned int>({
        {"", 0},
        {"Nothing", 0},
        {"Builtin", 1},
        {"DefaultEngine", 2},
        {"FullFileSystem", 4},
        {"Builtin+DefaultEngine", 3},
        {"Builtin+FullFileSystem", 5},
        {"FullFileSystem+Builtin+DefaultEngine", 7},
    }));
    CAPTURE(text);
    CHECK(ParseScriptAccess(text) == mask);
}

TEST_CASE("Malformed access texts are refused", "[script]") {
    // Names match whole and by case. A '+' where a name should begin is reported as the name,
    // unless it ends the text.
    const auto [text, message] = GENERATE(table<std::string, std::string>({
        {"Builtin+", "ScriptAccess value ended in '+'"},
        {"+", "ScriptAccess value ended in '+'"},
        {"builtin", "No ScriptAccess value named 'builtin'"},
        {"Builtin+builtin", "No ScriptAccess value named 'builtin'"},
        {"Builtin++DefaultEngine", "No ScriptAccess value named '+'"},
        {"+Builtin", "No ScriptAccess value named '+'"},
        {"B", "No ScriptAccess value named 'B'"},
        {"Builtin+B", "No ScriptAccess value named 'B'"},
        {"Builtin DefaultEngine", "No ScriptAccess value named 'Builtin DefaultEngine'"},
    }));
    CAPTURE(text);
    CHECK_THROWS_MATCHES(ParseScriptAccess(text), InvalidArgument,
                         Catch::Matchers::Message(message));
}
