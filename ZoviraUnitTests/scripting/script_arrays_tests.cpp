/*
 * Checks the conversion of a native iterator range into a script array by turning the result back
 * into a vector and comparing the two. The conversion gets no engine as an argument, so a
 * ScriptExecutor has to be alive while it runs; without one it throws InvalidState. A declaration
 * that doesn't name a usable array type gives InvalidArgument.
 */
#include "scripting/script_arrays.h"

#include "ScriptBindings/EngineScriptBinders.h"
#include "Support/ScriptArrays.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Catch::Matchers::Message;

TEST_CASE("Script arrays are made from native sequences", "[scripting]") {
    Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};

    // Unsorted, to show that order is kept, and with the largest 64-bit value, which a detour
    // through a signed or floating point type would change.
    const std::vector<uint64_t> numbers{3, 0, 18446744073709551615u};
    CHECK(TakeScriptArray<uint64_t>(
              makeScriptArray(numbers.begin(), numbers.end(), "array<uint64>")) == numbers);

    const std::vector<std::string> texts{"b", "", "a"};
    CHECK(TakeScriptArray<std::string>(
              makeScriptArray(texts.begin(), texts.end(), "array<string>")) == texts);

    // Begin equals end here: the result is an empty array, not an error.
    const std::vector<std::string> none;
    CHECK(TakeScriptArray<std::string>(makeScriptArray(none.begin(), none.end(), "array<string>"))
              .empty());
}

TEST_CASE("Script arrays of types that the script engine lacks are refused", "[scripting]") {
    const std::vector<uint64_t> numbers{1};

    SECTION("no script executor") {
        CHECK_THROWS_AS(makeScriptArray(numbers.begin(), numbers.end(), "array<uint64>"),
                        Korvanesh::InvalidState);
    }

    SECTION("an unknown type") {
        Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
        // An unknown element type, a type that isn't an array, no text and a broken declaration
        // all end in the same message.
        const std::string declaration =
            GENERATE(as<std::string>{}, "array<NoSuchType>", "uint64", "", "array<");
        CAPTURE(declaration);
        CHECK_THROWS_MATCHES(
            makeScriptArray(numbers.begin(), numbers.end(), declaration),
            Korvanesh::InvalidArgument,
            Message("Trying to convert iterators of non-angelscript supported type to "
                    "angelscript array"));
    }
}
