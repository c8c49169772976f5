/*
 * Tests the general helper functions that scripts can call: min, max, sign, round and the
 * conversion of a code point to text. Most checks run a compiled script function and compare its
 * result or its notes. The min and max checks also call the registered functions directly, because
 * only the returned address tells which of two equal arguments was chosen.
 */
#include "ScriptBindings/BindStandardFunctions.h"

#include "Script/ScriptCalls.h"

#include "Support/ScriptFixture.h"

#include <catch2/catch.hpp>

#include <angelscript.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

//! Runs a script function of the module and gives its result; fails the test when the call fails
template <class T>
T Run(ScriptFixture& fixture, const std::shared_ptr<ScriptModule>& module,
      const std::string& function) {
    ScriptRunningSetup setup(function);
    const auto result = fixture.Executor.RunScript<T>(module, setup);
    REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
    return result.Value;
}

//! Calls a registered min or max with the addresses of two natives values and gives the address
//! it returns
template <class T>
const void* ChosenAddress(ScriptFixture& fixture, const char* declaration, T& a, T& b) {
    // The lookup needs the full declaration. The float and int64 versions are separate overloads,
    // and a text that matches neither gives null.
    asIScriptFunction* function =
        fixture.Executor.GetASEngine()->GetGlobalFunctionByDecl(declaration);
    REQUIRE(function);

    asIScriptContext* context = fixture.Executor.GetASEngine()->CreateContext();
    REQUIRE(context->Prepare(function) >= 0);
    // The function takes references, so it gets the addresses of the caller's own variables. T& in
    // the signature matters: with copies, the returned address could not be compared with the
    // caller's.
    context->SetArgAddress(0, &a);
    context->SetArgAddress(1, &b);
    REQUIRE(context->Execute() == asEXECUTION_FINISHED);
    const void* chosen = context->GetReturnAddress();
    context->Release();
    return chosen;
}

} // namespace

TEST_CASE("min and max choose by value and give the first of two equal arguments",
          "[script][bindings]") {
    ScriptFixture fixture;

    float one = 1.f;
    float otherOne = 1.f;
    float two = 2.f;
    // These values don't fit in 32 bits, so only a 64-bit version can take them unchanged.
    int64_t big = 5000000000;
    int64_t otherBig = 5000000000;
    int64_t small = -5000000000;

    SECTION("equal values give the first argument itself") {
        for (const char* declaration : {"const float & min(const float &in, const float &in)",
                                        "const float & max(const float &in, const float &in)"}) {
            CAPTURE(declaration);
            // The values are equal but the variables are not, so a comparison that let the second
            // argument win a tie would return the other address.
            CHECK(ChosenAddress(fixture, declaration, one, otherOne) == &one);
        }
        for (const char* declaration : {"const int64 & min(const int64 &in, const int64 &in)",
                                        "const int64 & max(const int64 &in, const int64 &in)"}) {
            CAPTURE(declaration);
            CHECK(ChosenAddress(fixture, declaration, big, otherBig) == &big);
        }
    }

    SECTION("different values give the chosen argument") {
        // In all four calls the right answer is the second argument. Since the first one wins
        // ties, a function that simply returned its first argument would pass the section above
        // but fail here.
        CHECK(ChosenAddress(fixture, "const float & min(const float &in, const float &in)", two,
                            one) == &one);
        CHECK(ChosenAddress(fixture, "const float & max(const float &in, const float &in)", one,
                            two) == &two);
        CHECK(ChosenAddress(fixture, "const int64 & min(const int64 &in, const int64 &in)", big,
                            small) == &small);
        CHECK(ChosenAddress(fixture, "const int64 & max(const int64 &in, const int64 &in)", small,
                            big) == &big);
    }

    SECTION("scripts read the result before the temporary arguments go") {
        // The arguments are temporaries made for the call (results of other calls, sums), which
        // the script compiler keeps until the returned reference has been read
        auto module = fixture.Module(R"(
            float Half(float value) { return value / 2; }
            int64 Twice(int64 value) { return value * 2; }
            float floats() {
                return min(Half(9), Half(7) + 1) * 100 + max(Half(2), 0.25f) * 10 + min(3.0f, 3.0f);
            }
            int64 int64s() {
                int filler = 1;
                return min(Twice(3000000000), Twice(2000000000) + 7) + max(Twice(-1), int64(-5));
            }
        )");
        // Half(9) and Half(7) + 1 are both 4.5, so the first term is 450 even with two equal
        // temporaries. max(1, 0.25) gives 10 and min(3, 3) gives 3.
        CHECK(Run<float>(fixture, module, "floats") == Approx(450.f + 10.f + 3.f));
        // min(6000000000, 4000000007) is 4000000007, and max(-2, -5) is -2.
        CHECK(Run<int64_t>(fixture, module, "int64s") == 4000000007 - 2);
    }
}

TEST_CASE("sign and round", "[script][bindings]") {
    ScriptFixture fixture;
    auto module = fixture.Module(R"(
        float signs() {
            float nan = sqrt(-1.0f);
            return sign(0.0f) * 1000 + sign(-0.0f) * 100 + sign(nan) * 10 + sign(-0.5f);
        }
        int roundDoubles() { return round(2.5) * 10 + round(-2.5); }
        int roundFloats() { return round(2.5f) * 10 + round(-2.5f); }
        int roundBeyondInt() { return round(1e12); }
    )");

    // 1000 + 100 + 10 - 1: only -0.5 is negative
    CHECK(Run<float>(fixture, module, "signs") == 1109.f);
    // Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3, giving 30 - 3 = 27.
    // Rounding halves to the even number would give 20 - 2 = 18.
    CHECK(Run<int>(fixture, module, "roundDoubles") == 30 - 3);
    CHECK(Run<int>(fixture, module, "roundFloats") == 30 - 3);
    // 1e12 doesn't fit in an int, and the result stops at the largest one.
    CHECK(Run<int>(fixture, module, "roundBeyondInt") == 2147483647);
}

TEST_CASE("CharacterToString encodes a code point as UTF-8 and refuses what has no encoding",
          "[script][bindings]") {
    ScriptFixture fixture;
    // "encode" lets an exception end the call, so its status shows a failure. "encodeCaught"
    // finishes either way and leaves a note saying which path it took.
    auto module = fixture.Module(R"(
        void encode(int code) { Note(CharacterToString(code)); }
        void encodeCaught(int code) {
            try {
                CharacterToString(code);
                Note("encoded");
            } catch {
                NoteException();
            }
        }
    )");

    SECTION("encodable code points") {
        // 0x10FFFF is the highest code point and takes four bytes. Zero must become one zero byte,
        // so the expected string is built with a length: made from the literal "\0" it would be
        // empty.
        const auto [code, bytes] = GENERATE(table<int, std::string>({
            {65, "A"},
            {0x10FFFF, "\xF4\x8F\xBF\xBF"},
            {0, std::string(1, '\0')},
        }));
        CAPTURE(code);

        asIScriptFunction* encode = module->GetModule()->GetFunctionByName("encode");
        ScriptRunningSetup setup;
        REQUIRE(fixture.Executor.RunScript<void>(encode, module, setup, code).Status ==
                SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{bytes});
    }

    SECTION("code points without an encoding raise a script exception") {
        // One value per kind of refusal: the first surrogate, the number just past the last code
        // point, and a negative number. The message gives them in decimal, so 0xD800 appears as
        // 55296.
        const int code = GENERATE(0xD800, 0x110000, -1);
        CAPTURE(code);

        asIScriptFunction* encodeCaught = module->GetModule()->GetFunctionByName("encodeCaught");
        ScriptRunningSetup setup;
        REQUIRE(fixture.Executor.RunScript<void>(encodeCaught, module, setup, code).Status ==
                SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes ==
              std::vector<std::string>{"character code ' " + std::to_string(code) +
                                       "' failed to be represented as utf8 string, error: "
                                       "Invalid code point"});
    }
}
