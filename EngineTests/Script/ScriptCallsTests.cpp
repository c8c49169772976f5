/*
 * Runs AngelScript functions from C++ through the fixture's executor and checks what crosses the
 * boundary: arguments, results, references, statuses and log lines. Nearly all test cases build a
 * small module in a CallFixture, call its functions by name and compare the returned status and
 * value. Failures are checked through the log: a mark is taken just before the call, and the lines
 * written since then are compared, mostly as a complete list, so an extra or reworded message
 * fails the test too. Script code reports that it ran through the static list of notes, which the
 * tests expect to be empty when they start.
 */
#include "Script/ScriptCalls.h"

#include "Common/Types/Types.h"
#include "Script/ScriptModule.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {
//! A type whose script type id no other test asks for
struct UncachedProbe {};
} // namespace

// Gives the probe the name of a type that the scripts can already use, so it resolves to a real id
// while its cache entry stays separate from that of TestWorld. The specialisation must come before
// the first use of the cache with this type.
template <>
struct Korvanesh::ScriptTypeName<UncachedProbe*> {
    static constexpr const char* Value = "TestWorld@";
};

namespace {

//! A fixture with a module of functions for the call tests
class CallFixture : public ScriptFixture {
public:
    // The section name passed here turns up in the exception test's expected messages, so both
    // must change together. REQUIRE ends the test case when there is no module, since the tests go
    // on to use it without checking.
    explicit CallFixture(const std::string& code) : Scripts(Module(code, "calls.as")) {
        REQUIRE(Scripts->GetModule());
    }

    // Args is deduced from the call, so the C++ type of each argument is part of what is tested: 7
    // goes in as an int and 2.9f as a float. The setup is local and lost on return; tests that
    // need to read it back or change its options call the executor themselves.
    template <class ReturnT, class... Args>
    ScriptCallResult<ReturnT> Run(const std::string& function, Args&&... args) {
        ScriptRunningSetup setup(function);
        return Executor.RunScript<ReturnT>(Scripts, setup, std::forward<Args>(args)...);
    }

    // Being a member of the derived class, this reference is dropped before the base fixture is
    // destroyed.
    std::shared_ptr<ScriptModule> Scripts;
};

using DoubleCall = std::function<ScriptCallResult<double>(CallFixture&)>;

} // namespace

TEST_CASE("Numeric arguments are converted to the script parameter's type", "[script]") {
    // Each function hands its parameter back as a double, so the result shows the value the script
    // received after conversion.
    CallFixture fixture(R"(
        double fromInt(int v) { return v; }
        double fromUint(uint v) { return v; }
        double fromInt8(int8 v) { return v; }
        double fromUint8(uint8 v) { return v; }
        double fromInt64(int64 v) { return v; }
        double fromUint64(uint64 v) { return v; }
        double fromFloat(float v) { return v; }
        double fromDouble(double v) { return v; }
    )");

    // GENERATE runs the test case again from the top for each row, with a new fixture. The call is
    // wrapped in a lambda because the argument's type is fixed at compile time and differs between
    // rows. Integers wrap to the target width: 200 becomes 200 - 256 = -56 as int8, 258 becomes
    // 258 - 256 = 2 as uint8, and -1 becomes 2^32 - 1 as uint. Out-of-range floats clamp instead,
    // since a plain C++ cast of 1e20f to int is undefined.
    const auto [name, call, expected] = GENERATE(table<std::string, DoubleCall, double>({
        {"int to float", [](CallFixture& f) { return f.Run<double>("fromFloat", 7); }, 7.0},
        {"float to int truncates", [](CallFixture& f) { return f.Run<double>("fromInt", 2.9f); },
         2.0},
        {"negative double to int truncates toward zero",
         [](CallFixture& f) { return f.Run<double>("fromInt", -2.9); }, -2.0},
        {"int to uint", [](CallFixture& f) { return f.Run<double>("fromUint", -1); }, 4294967295.0},
        {"uint8 to int8", [](CallFixture& f) { return f.Run<double>("fromInt8", uint8_t(200)); },
         -56.0},
        {"int8 to int sign-extends",
         [](CallFixture& f) { return f.Run<double>("fromInt", int8_t(-5)); }, -5.0},
        {"uint to int64 zero-extends",
         [](CallFixture& f) { return f.Run<double>("fromInt64", uint32_t(4000000000u)); },
         4000000000.0},
        {"int64 to double",
         [](CallFixture& f) { return f.Run<double>("fromDouble", int64_t(1) << 40); },
         1099511627776.0},
        {"double to uint64", [](CallFixture& f) { return f.Run<double>("fromUint64", 12.75); },
         12.0},
        {"int to uint8 keeps the low byte",
         [](CallFixture& f) { return f.Run<double>("fromUint8", 258); }, 2.0},
        {"own type", [](CallFixture& f) { return f.Run<double>("fromDouble", 0.25); }, 0.25},
        {"float beyond int clamps", [](CallFixture& f) { return f.Run<double>("fromInt", 1e20f); },
         double(std::numeric_limits<int32_t>::max())},
    }));
    CAPTURE(name);

    const auto result = call(fixture);
    CHECK(result.Status == SCRIPT_CALL_STATUS::Success);
    // Exact comparison works because the expected values are 0.25 or whole numbers below 2^53,
    // which a double holds without rounding.
    CHECK(result.Value == expected);
}

TEST_CASE("Handles are passed only to their own handle type", "[script]") {
    CallFixture fixture(R"(
        int takeEvent(TestEvent@ event) { return event.GetValue(); }
        int takeGeneric(TestGenericEvent@ event) { return 1; }
        void takeWorld(TestWorld@ world) { world.Entities += 5; }
    )");

    // The test owns this first reference until the Release at the end, so a count of 1 after a
    // call means that the call left none behind.
    auto* event = new TestEvent(42);

    SECTION("a counted handle gets a reference that the script releases") {
        const auto result = fixture.Run<int>("takeEvent", event);
        CHECK(result.Status == SCRIPT_CALL_STATUS::Success);
        CHECK(result.Value == 42);
        // A count of 2 would mean that the reference added for the script leaked; a lower one
        // would mean that the script released the test's own.
        CHECK(event->GetRefCount() == 1);
    }

    SECTION("an uncounted handle is passed as it is") {
        // The object lives on the stack, so nothing may try to free it through the handle. The
        // script's += 5 must show up here, which proves that the object itself was passed and not
        // a copy.
        TestWorld world;
        CHECK(fixture.Run<void>("takeWorld", &world).Status == SCRIPT_CALL_STATUS::Success);
        CHECK(world.Entities == 5);
    }

    SECTION("a handle of another type is refused with both type ids") {
        const auto mark = TestLog().Mark();
        const auto result = fixture.Run<int>("takeGeneric", event);
        CHECK(result.Status == SCRIPT_CALL_STATUS::Error);
        CHECK(result.Value == 0);
        CHECK(event->GetRefCount() == 1);

        // The ids of registered types are looked up at run time because they depend on
        // registration. The parameter number in the message counts from zero.
        const std::string expected =
            "[ERROR] ScriptExecutor: pass parameters to script failed, func: takeGeneric param "
            "number: 0 script wanted type: " +
            std::to_string(fixture.Executor.ResolveStringToASID("TestGenericEvent@")) +
            " but application provided: " +
            std::to_string(fixture.Executor.ResolveStringToASID("TestEvent@")) +
            " in: " + fixture.Scripts->GetInfoString();
        CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{expected});
    }

    // The sections use CHECK, which carries on after a failure, so a failed comparison still
    // reaches this release.
    event->Release();
}

TEST_CASE("Extra arguments are dropped and missing ones fail the call", "[script]") {
    // The note records each time the body really runs.
    CallFixture fixture(R"(
        int add(int a, int b) { Note("ran"); return a + b; }
    )");

    CHECK(fixture.Run<int>("add", 2, 3, 100).Value == 5);

    const auto mark = TestLog().Mark();
    const auto result = fixture.Run<int>("add", 2);
    CHECK(result.Status == SCRIPT_CALL_STATUS::Error);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[ERROR] ScriptExecutor: not enough parameters to pass to script function"});
    // One entry, from the first call, shows that the call with a missing argument was refused
    // before the script body started.
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"ran"});
}

TEST_CASE("Value objects are passed by value or constant reference", "[script]") {
    CallFixture fixture(R"(
        float byValue(Float3 v) { v.X = 100; return v.X + v.Y + v.Z; }
        float byConstRef(const Float3 &in v) { return v.X + v.Y + v.Z; }
        float byOutRef(Float3 &out v) { return 0; }
        float byInRef(Float3 &in v) { return 0; }
        int length(const string &in text) { return text.length(); }
        int lengthByValue(string text) { return text.length(); }
    )");

    const Float3 value(1, 2, 3);
    // The script overwrites X in its own copy, giving 100 + 2 + 3 = 105, while the caller's X
    // stays 1.
    CHECK(fixture.Run<float>("byValue", value).Value == 105.0f);
    CHECK(value.X == 1.0f);
    CHECK(fixture.Run<float>("byConstRef", value).Value == 6.0f);
    CHECK(fixture.Run<int>("length", std::string("four")).Value == 4);
    CHECK(fixture.Run<int>("lengthByValue", std::string("three")).Value == 5);

    // The checks above run again for each row, which is why the mark is taken only after this
    // point.
    const auto [function, message] = GENERATE(table<std::string, std::string>({
        {"byOutRef", "[ERROR] ScriptExecutor: script wants to take parameter: 0 as an outref "
                     "which isn't supported, for func: byOutRef"},
        {"byInRef", "[ERROR] ScriptExecutor: script wants to take parameter: 0 as non-const "
                    "inref which isn't supported (add const), for func: byInRef"},
    }));

    const auto mark = TestLog().Mark();
    CHECK(fixture.Run<float>(function, value).Status == SCRIPT_CALL_STATUS::Error);
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{message});
}

TEST_CASE("Natives return every registered value type by value", "[script]") {
    // Each component gets its own decimal weight, so a swapped or lost one changes the sum. For
    // float4 that is 1500 + 250 + 35 + 4.5 = 1789.5, and for int3 it is 100 - 20 + 3 = 83.
    CallFixture fixture(R"(
        double float2() { Float2 v = MakeFloat2(1.5, 2.5); return v.X * 10 + v.Y; }
        double float3() { Float3 v = MakeFloat3(1.5, 2.5, 3.5); return v.X * 100 + v.Y * 10 + v.Z; }
        double float4() {
            Float4 v = MakeFloat4(1.5, 2.5, 3.5, 4.5);
            return v.X * 1000 + v.Y * 100 + v.Z * 10 + v.W;
        }
        double int2() { Int2 v = MakeInt2(-1, 2); return v.X * 10 + v.Y; }
        double int3() { Int3 v = MakeInt3(1, -2, 3); return v.X * 100 + v.Y * 10 + v.Z; }
    )");

    const auto [function, expected] = GENERATE(table<std::string, double>({
        {"float2", 17.5},
        {"float3", 178.5},
        {"float4", 1789.5},
        {"int2", -8.0},
        {"int3", 83.0},
    }));
    CAPTURE(function);

    const auto result = fixture.Run<double>(function);
    CHECK(result.Status == SCRIPT_CALL_STATUS::Success);
    CHECK(result.Value == Approx(expected));
}

TEST_CASE("Results come back only in the type the script returns", "[script]") {
    CallFixture fixture(R"(
        void nothing() {}
        int seven() { return 7; }
        float half() { return 0.5f; }
        bool yes() { return true; }
        int64 big() { return 1099511627776; }
    )");

    SECTION("matching types") {
        CHECK(fixture.Run<int>("seven").Value == 7);
        CHECK(fixture.Run<float>("half").Value == 0.5f);
        CHECK(fixture.Run<bool>("yes").Value);
        // The value is 2^40, whose low 32 bits are all zero, so a result cut to 32 bits would give
        // 0.
        CHECK(fixture.Run<int64_t>("big").Value == 1099511627776);
    }

    // Ignoring a value only warns; the call still succeeds.
    SECTION("a value that the application ignores is reported") {
        const auto mark = TestLog().Mark();
        CHECK(fixture.Run<void>("seven").Status == SCRIPT_CALL_STATUS::Success);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[WARNING] ScriptExecutor: application ignoring script return value"});
    }

    SECTION("a void function where a value is expected fails") {
        const auto mark = TestLog().Mark();
        const auto result = fixture.Run<int>("nothing");
        CHECK(result.Status == SCRIPT_CALL_STATUS::Error);
        CHECK(result.Value == 0);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[ERROR] ScriptExecutor: script return value is void, but application "
                  "expected a value of type: int id: 4",
                  "[INFO] ScriptExecutor: while running function: void nothing()"});
    }

    // Results are not converted the way arguments are: a float is refused where an int is wanted.
    // The ids 4 for int and 10 for float are fixed by AngelScript, so they can be written out
    // here.
    SECTION("another return type fails with both type ids") {
        const auto mark = TestLog().Mark();
        CHECK(fixture.Run<int>("half").Status == SCRIPT_CALL_STATUS::Error);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[ERROR] ScriptExecutor: return parameter from script failed, func: half "
                  "application wanted type: 4 but script return type is: 10 in: " +
                  fixture.Scripts->GetInfoString()});
    }
}

TEST_CASE("Script objects come back with a reference of the result's own", "[script]") {
    CallFixture fixture(R"(
        interface Named { string name(); }
        class Thing : Named {
            string name() { return "thing"; }
            int add(int a, int b) { return a + b; }
        }
        Named@ makeThing() { return Thing(); }
        Named@ makeNothing() { return null; }
        void noObject() {}
        int notAnObject() { return 1; }
    )");

    SECTION("an object, usable for method calls") {
        auto result = fixture.Run<asIScriptObject*>("makeThing");
        REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
        REQUIRE(result.Value != nullptr);

        // This pointer is borrowed and stays valid only while the result holds its reference.
        asIScriptObject* object = result.Value;
        object->AddRef();
        // Release returns the count that remains, so an AddRef and Release pair reads it without
        // changing it. A count of 1 means that only the result owns the object.
        CHECK(object->Release() == 1);

        ScriptRunningSetup setup("add");
        // The method is looked up on the object's real class, because the interface that makeThing
        // returns has no add.
        asIScriptFunction* add = object->GetObjectType()->GetMethodByName("add");
        const auto sum = fixture.Executor.RunScriptMethod<int>(setup, add, object, 2, 40);
        CHECK(sum.Status == SCRIPT_CALL_STATUS::Success);
        CHECK(sum.Value == 42);

        // Copying a result must take a reference of its own, which raises the count to 2;
        // otherwise both would release the same one.
        const auto copy = result;
        object->AddRef();
        CHECK(object->Release() == 2);
    }

    // A null handle counts as success, so callers must check the value as well as the status.
    SECTION("a null handle") {
        const auto result = fixture.Run<asIScriptObject*>("makeNothing");
        CHECK(result.Status == SCRIPT_CALL_STATUS::Success);
        CHECK(result.Value == nullptr);
    }

    SECTION("a void function fails") {
        const auto mark = TestLog().Mark();
        CHECK(fixture.Run<asIScriptObject*>("noObject").Status == SCRIPT_CALL_STATUS::Error);
        CHECK(TestLog().HasLineContaining(
            "expected a value of type: any script object implementing the wanted interface", mark));
    }

    SECTION("a function returning a primitive fails") {
        const auto mark = TestLog().Mark();
        CHECK(fixture.Run<asIScriptObject*>("notAnObject").Status == SCRIPT_CALL_STATUS::Error);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] ScriptExecutor: application expected a script "
                                       "object but script returned: int"});
    }
}

TEST_CASE("A script exception is reported with the call stack", "[script]") {
    CallFixture fixture("void inner() {\n"
                        "    Throw(4, \"no such entity\");\n"
                        "}\n"
                        "void outer() {\n"
                        "    inner();\n"
                        "}\n");

    const auto mark = TestLog().Mark();
    CHECK(fixture.Run<void>("outer").Status == SCRIPT_CALL_STATUS::Error);

    const std::vector<std::string> expected{
        "[ERROR] [SCRIPT][EXCEPTION] Caught Korvanesh::NotFound exception: no such entity, while "
        "running function: void inner()\n\t in function void inner() defined in calls.as(2) " +
            fixture.Scripts->GetInfoString(),
        "// ------------------ CallStack ------------------ //",
        "\t> calls.as:5 void outer()",
    };
    auto lines = TestLog().LinesSince(mark);
    // Must stop the test on a mismatch, because the code below indexes and erases the third entry.
    // The exception message contains a line break but counts as one entry.
    REQUIRE(lines.size() == 4);

    // The script engine places the innermost level after the failed call
    CHECK_THAT(lines[2], Catch::StartsWith("\t> calls.as:") && Catch::EndsWith(" void inner()"));
    // Its line number is left open above, so this entry is taken out before the rest is compared
    // exactly.
    lines.erase(lines.begin() + 2);
    CHECK(lines == expected);
}

TEST_CASE("A script that suspends itself gives Suspended and is not resumed", "[script]") {
    CallFixture fixture(R"(
        void sleepy() { SuspendScript(); Note("resumed"); }
    )");

    CHECK(fixture.Run<void>("sleepy").Status == SCRIPT_CALL_STATUS::Suspended);
    // The second call must suspend afresh; had it continued the first run, the note after
    // SuspendScript would have been written.
    CHECK(fixture.Run<void>("sleepy").Status == SCRIPT_CALL_STATUS::Suspended);
    CHECK(ScriptFixture::Notes.empty());
}

TEST_CASE("The entry function is looked up by name or declaration", "[script]") {
    CallFixture fixture(R"(
        int first() { return 1; }
        int second(int a) { return a; }
    )");

    SECTION("found by declaration") {
        ScriptRunningSetup setup("int second(int)");
        setup.EntryIsDeclaration = true;
        CHECK(fixture.Executor.RunScript<int>(fixture.Scripts, setup, 9).Value == 9);
        CHECK(setup.FunctionFound);
    }

    SECTION("missing, silently") {
        ScriptRunningSetup setup("third");
        setup.ReportErrors = false;
        // Set to true beforehand so that the check below proves the lookup clears it.
        setup.FunctionFound = true;

        const auto mark = TestLog().Mark();
        CHECK(fixture.Executor.GetFunctionFromModule(fixture.Scripts.get(), setup) == nullptr);
        CHECK_FALSE(setup.FunctionFound);
        CHECK(TestLog().LinesSince(mark).empty());
    }

    SECTION("missing, reported with the module's functions") {
        ScriptRunningSetup setup("third");
        const auto mark = TestLog().Mark();
        CHECK(fixture.Executor.RunScript<int>(fixture.Scripts, setup).Status ==
              SCRIPT_CALL_STATUS::Error);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[ERROR] ScriptExecutor: RunScript: Could not find starting function: third "
                  "in: " +
                      fixture.Scripts->GetInfoString(),
                  "[INFO] Test instance functions: ", "> first(int first())",
                  "> second(int second(int))", "[END]"});
    }

    SECTION("without a module") {
        ScriptRunningSetup setup("first");
        const auto mark = TestLog().Mark();
        CHECK(fixture.Executor.GetFunctionFromModule(nullptr, setup) == nullptr);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[ERROR] ScriptExecutor: GetFunctionFromModule: module is nullptr"});
    }
}

TEST_CASE("A prepared run takes arguments set by hand", "[script]") {
    CallFixture fixture(R"(
        int twice(int a) { return a * 2; }
    )");

    asIScriptFunction* twice = fixture.Scripts->GetModule()->GetFunctionByName("twice");
    CHECK(fixture.Executor.PrepareCustomScriptRun(nullptr, ScriptRunningSetup("twice")) == nullptr);

    auto run = fixture.Executor.PrepareCustomScriptRun(twice, ScriptRunningSetup("twice"));
    REQUIRE(run);
    // Arguments set directly on the context bypass the executor, so PassedCount has to be advanced
    // by hand. It also supplies the argument index, here 0. AngelScript reports a failed set with
    // a negative value.
    REQUIRE(run->Context->SetArgDWord(run->PassedCount++, 21) >= 0);

    const auto result = fixture.Executor.RunPreparedScript<int>(run);
    CHECK(result.Status == SCRIPT_CALL_STATUS::Success);
    CHECK(result.Value == 42);
    // Running uses up the prepared run: its context is gone, and a second attempt gives Error
    // instead of running again.
    CHECK(run->Context == nullptr);
    CHECK(fixture.Executor.RunPreparedScript<int>(run).Status == SCRIPT_CALL_STATUS::Error);
}

TEST_CASE("A script type id is kept only once an executor resolved it", "[script]") {
    // Without an executor the id cannot be resolved, and the -1 must not be kept, or the later
    // lookup would return it too. This check needs to come first, before anything has resolved the
    // probe's id.
    CHECK(ScriptTypeIdCache<UncachedProbe*>::Get(nullptr) == -1);

    ScriptFixture fixture;
    const int id = fixture.Executor.ResolveStringToASID("TestWorld@");
    REQUIRE(id > 0);
    CHECK(ScriptTypeIdCache<UncachedProbe*>::Get(&fixture.Executor) == id);
    // The same lookup that gave -1 now succeeds without an executor, so the id comes from the
    // cache.
    CHECK(ScriptTypeIdCache<UncachedProbe*>::Get(nullptr) == id);
}
