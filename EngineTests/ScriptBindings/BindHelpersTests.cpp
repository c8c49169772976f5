/*
 * Registers a small value type and some enums with AngelScript through ClassBinder and BindEnum,
 * then judges the outcome by running a script or by asking the engine what it holds. The failure
 * cases take a mark in the test log, make one bad registration and compare the lines logged since
 * with the text from FailureAt. The expected line numbers come from __LINE__, so the layout of
 * those statements is part of the tests.
 */
#include "Script/BindHelpers.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <angelscript.h>

#include <string>
#include <vector>

using namespace AngelScript;
using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

std::string FailureAt(int line) {
    // The path is compared literally, so moving or renaming the source means changing it here.
    return "[ERROR] AngelScript: Binding failed: file "
           "EngineTests/ScriptBindings/BindHelpersTests.cpp"
           " on line " +
           std::to_string(line);
}

//! A plain value type made from its two fields
struct Pair {
    Pair(int first, int second) : First(first), Second(second) {}
    int Sum() const { return First + Second; }

    int First;
    int Second;
};

asQWORD PairFlags() {
    // The all-ints flag holds while both fields are ints; a float field would make it false.
    return asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_ALLINTS | asGetTypeTraits<Pair>();
}

} // namespace

TEST_CASE("A class binder registers a value type with its constructor, methods and fields",
          "[script][bindings]") {
    ScriptFixture fixture([](asIScriptEngine* engine) {
        ClassBinder<Pair> pair(engine, "Pair", ValueType, PairFlags());
        pair.Constructor<int, int>("void f(int first, int second)");
        pair.Method<&Pair::Sum>("int Sum() const");
        pair.Property("int First", asOFFSET(Pair, First));
        REQUIRE(pair.Done());
    });

    // p starts as (2, 5), the write through the registered offset makes First 4, and Sum gives 4 +
    // 5 = 9. A write that missed the object would give 7.
    const auto module = fixture.Module("int f() { Pair p(2, 5); p.First = 4; return p.Sum(); }");
    const ScriptCallResult<int> result = RunFunction<int>(fixture, module, "f");
    REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
    CHECK(result.Value == 9);
}

TEST_CASE("A class binder reports its first failed registration at its line and skips the rest",
          "[script][bindings]") {
    asIScriptEngine* engine = asCreateScriptEngine();
    const size_t mark = TestLog().Mark();

    ClassBinder<Pair> pair(engine, "Pair", ValueType, PairFlags());
    pair.Property("int First", asOFFSET(Pair, First));
    // The failing call has to stay directly below. Its type name is unknown to the engine, while
    // the method after it is valid, so a method count of 0 means the binder skipped it.
    const int failing = __LINE__ + 1;
    pair.Property("Unknown Second", asOFFSET(Pair, Second));
    pair.Method<&Pair::Sum>("int Sum() const");

    CHECK_FALSE(pair.Done());
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{FailureAt(failing)});
    asITypeInfo* type = engine->GetTypeInfoByName("Pair");
    REQUIRE(type);
    CHECK(type->GetPropertyCount() == 1);
    CHECK(type->GetMethodCount() == 0);

    SECTION("a binder of a name already taken fails at its type") {
        const size_t again = TestLog().Mark();
        const int line = __LINE__ + 1;
        ClassBinder<Pair> second(engine, "Pair", asOBJ_REF | asOBJ_NOCOUNT);
        second.Method<&Pair::Sum>("int Sum() const");
        CHECK_FALSE(second.Done());
        CHECK(TestLog().LinesSince(again) == std::vector<std::string>{FailureAt(line)});
        CHECK(type->GetMethodCount() == 0);
    }
    engine->ShutDownAndRelease();
}

TEST_CASE("BindEnum registers the values in order and reports a failure at its call",
          "[script][bindings]") {
    asIScriptEngine* engine = asCreateScriptEngine();
    REQUIRE(BindEnum(engine, "COLOUR", {{"Red", 1}, {"Green", 2}}));
    int value = 0;
    CHECK(std::string(engine->GetTypeInfoByName("COLOUR")->GetEnumValueByIndex(1, &value)) ==
          "Green");
    CHECK(value == 2);

    const size_t mark = TestLog().Mark();
    const int line = __LINE__ + 1;
    // The second Dark repeats a name and is refused, so Light is not tried and one value remains.
    const bool bound = BindEnum(engine, "SHADE", {{"Dark", 1}, {"Dark", 2}, {"Light", 3}});
    CHECK_FALSE(bound);
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{FailureAt(line)});
    CHECK(engine->GetTypeInfoByName("SHADE")->GetEnumValueCount() == 1);
    engine->ShutDownAndRelease();
}
