/*
 * Checks the engine's vector types as scripts see them, from arithmetic and conversions to the
 * flags they are registered with. Most behaviour is tested by RunsTrue, which wraps a script body
 * in a function returning bool and runs it; other tests compile code that must be refused, or read
 * the script engine's type information directly. The natives registered here pass the types by
 * value in both directions, which exposes a mismatch between the registered traits and the
 * platform's calling convention. Those natives have to be registered before a module that calls
 * them is built.
 */
#include "ScriptBindings/TypesBind.h"

#include "Common/Types/Types.h"
#include "Script/BindHelpers.h"
#include "Script/ScriptCalls.h"
#include "ScriptBindings/BSFBind.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <angelscript.h>

#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

//! Natives that take each value type by value and give a new one back by value
Int2 Swap(Int2 value) {
    // Both members change place, so a value that came through untouched or half copied would show:
    // (1, 2) gives (2, 1).
    return Int2(value.Y, value.X);
}
Int3 Rotate(Int3 value) {
    // Moves each member one place along, with the last coming first: (1, 2, 3) gives (3, 1, 2). No
    // member keeps its slot, so a lost or repeated one is noticed.
    return Int3(value.Z, value.X, value.Y);
}
Float2 Swap(Float2 value) {
    return Float2(value.Y, value.X);
}
Float3 Rotate(Float3 value) {
    return Float3(value.Z, value.X, value.Y);
}
Float4 Rotate(Float4 value) {
    // W comes first: (1.5, 2.5, 3.5, 4.5) gives (4.5, 1.5, 2.5, 3.5).
    return Float4(value.W, value.X, value.Y, value.Z);
}
//! Every kind of register at once: integers, floats and both kinds of value type
Float4 Mix(Int2 a, float scale, Float3 b, Int3 c, Float2 d, Float4 e) {
    // Every argument feeds the result, so one that arrives in the wrong register changes a sum.
    // With the test's values X is 1 * 10 + 0.5 = 10.5, Y is 2 + 0.25 + 1000 = 1002.25, Z is 600 +
    // 0.125 + 2000 = 2600.125 and W is 1 + 2 + 3 + 4 = 10. These sums are exact in a float.
    return Float4(static_cast<float>(a.X) * scale + b.X, static_cast<float>(a.Y) + b.Y + d.X,
                  static_cast<float>(c.X + c.Y + c.Z) + b.Z + d.Y, e.X + e.Y + e.Z + e.W);
}

// Adds the natives to one script engine's global functions. It is called once per fixture, since
// registering the same declaration twice on one engine is an error.
void RegisterByValueNatives(asIScriptEngine* engine) {
    // Swap and Rotate are overloaded, so asFUNCTIONPR names the parameter and return types to pick
    // one. The declaration string must agree with them, because the engine trusts it when it lays
    // out the call.
    RegisterOrThrow(engine->RegisterGlobalFunction("Int2 Swap(Int2 value)",
                                                   asFUNCTIONPR(Swap, (Int2), Int2), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction(
        "Int3 Rotate(Int3 value)", asFUNCTIONPR(Rotate, (Int3), Int3), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction(
        "Float2 Swap(Float2 value)", asFUNCTIONPR(Swap, (Float2), Float2), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction(
        "Float3 Rotate(Float3 value)", asFUNCTIONPR(Rotate, (Float3), Float3), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction(
        "Float4 Rotate(Float4 value)", asFUNCTIONPR(Rotate, (Float4), Float4), asCALL_CDECL));
    // Mix has a single overload, so plain asFUNCTION can take its address.
    RegisterOrThrow(engine->RegisterGlobalFunction(
        "Float4 Mix(Int2 a, float scale, Float3 b, Int3 c, Float2 d, Float4 e)", asFUNCTION(Mix),
        asCALL_CDECL));
}

// The tolerance is absolute. It allows for rounding near 1, but at 1002.25 neighbouring floats are
// already about 0.00006 apart, so there it demands an exact match. A NaN is near nothing, itself
// included. The two forms of same are told apart by their types and argument count.
const char* const VALUE_HELPERS = R"(
    bool near(float a, float b) { return abs(a - b) < 1e-5f; }
    bool same(const Float3 &in a, float x, float y, float z) {
        return near(a.X, x) && near(a.Y, y) && near(a.Z, z);
    }
    bool same(const Float4 &in a, float x, float y, float z, float w) {
        return near(a.X, x) && near(a.Y, y) && near(a.Z, z) && near(a.W, w);
    }
)";

// The body has to return a bool itself, as it becomes the whole of f. Helpers are put in front of
// it, so line numbers in script messages count from the helpers and not from the body.
bool RunsTrue(ScriptFixture& fixture, const std::string& body) {
    std::string source = VALUE_HELPERS;
    source += "bool f() { ";
    source += body;
    source += " }";
    auto module = fixture.Module(source);
    const auto result = RunFunction<bool>(fixture, module, "f");
    // The value is read only after a successful call, so a script that fails to run counts as
    // false and not as a leftover value.
    return result.Status == SCRIPT_CALL_STATUS::Success && result.Value;
}

} // namespace

// Each row returns one bool for a whole group of facts. The quaternion rows also pin the
// conventions: a quarter turn about Y takes (1, 0, 0) to (0, 0, -1), looking along -Z is the
// identity, and looking along +Z is the half turn (0, 1, 0, 0). The renderer's quaternion
// constructor takes W first, so bs::Quaternion(4, 1, 2, 3) becomes the Float4 (1, 2, 3, 4).
TEST_CASE("Scripts compute with the engine's value types", "[script][bindings][types]") {
    ScriptFixture fixture;
    // Must come before RunsTrue, because a script calling Swap, Rotate or Mix does not compile
    // until they are registered.
    RegisterByValueNatives(fixture.Executor.GetASEngine());

    // Some rows rest on float limits. Above 16777216 floats are 2 apart and ties go to the even
    // neighbour, so 16777217 becomes 16777216 and 16777219 becomes 16777220. 1e38f * 10 overflows
    // to infinity and sqrt(-1.0f) gives NaN, the two kinds of invalid value. The cross product of
    // (1, -2, 3) and (4, 5, 6) is (-12 - 15, 12 - 6, 5 + 8), which is (-27, 6, 13).
    const auto [name, body] = GENERATE(table<std::string, std::string>({
        {"every type default-constructs to zeros, Float4 too",
         "Int2 a; Int3 b; Float2 c; Float3 d; Float4 e;"
         "return a.X == 0 && a.Y == 0 && b.X == 0 && b.Y == 0 && b.Z == 0 && c.X == 0 && "
         "c.Y == 0 && same(d, 0, 0, 0) && same(e, 0, 0, 0, 0);"},
        {"one value fills every member",
         "Int2 a(3); Int3 b(-4); Float2 c(0.5f); Float3 d(2); Float4 e(7);"
         "return a.X == 3 && a.Y == 3 && b.X == -4 && b.Z == -4 && c.X == 0.5f && c.Y == 0.5f && "
         "same(d, 2, 2, 2) && same(e, 7, 7, 7, 7);"},
        {"copies and assignments take every member",
         "Int2 a(1, 2); Int2 a2(a); Int3 b(1, 2, 3); Int3 b2 = b; Float2 c(1, 2); Float2 c2;"
         "c2 = c; Float3 d(1, 2, 3); Float3 d2(d); Float4 e(1, 2, 3, 4); Float4 e2; e2 = e;"
         "return a2.X == 1 && a2.Y == 2 && b2.Z == 3 && c2.Y == 2 && same(d2, 1, 2, 3) && "
         "same(e2, 1, 2, 3, 4);"},
        {"Int2 takes an initialisation list", "Int2 v = {3, 4}; return v.X == 3 && v.Y == 4;"},
        {"a Float3 from an Int3 rounds each integer to the nearest float",
         "Float3 v(Int3(16777217, -3, 16777219));"
         "return int(v.X) == 16777216 && v.Y == -3 && int(v.Z) == 16777220;"},
        {"integer vectors add, subtract and scale",
         "Int2 a = Int2(1, 2) + Int2(10, 20); Int2 b = Int2(1, 2) - Int2(10, 20);"
         "Int3 c = Int3(1, 2, 3) * 3; Int3 d = Int3(1, 2, 3) - Int3(3, 2, 1);"
         "Int2 e = Int2(-4, 5) * -2;"
         "return a.X == 11 && a.Y == 22 && b.X == -9 && b.Y == -18 && c.X == 3 && c.Z == 9 && "
         "d.X == -2 && d.Z == 2 && e.X == 8 && e.Y == -10;"},
        {"Float2 adds, subtracts, scales, normalises and sums absolute values",
         "Float2 a = Float2(1, 2) + Float2(3, 4); Float2 b = Float2(1, 2) - Float2(3, 4);"
         "Float2 c = Float2(1, 2) * 2; Float2 n = Float2(3, 4).Normalize();"
         "return a.X == 4 && a.Y == 6 && b.X == -2 && b.Y == -2 && c.Y == 4 && "
         "near(n.X, 0.6f) && near(n.Y, 0.8f) && Float2(-1, 2).HAddAbs() == 3;"},
        {"Float3 operators",
         "Float3 a(1, 2, 3); Float3 b(4, -5, 6);"
         "Float3 sum = a + b; Float3 difference = a - b; Float3 negated = -a;"
         "Float3 scaled = a * 2; Float3 product = a * b;"
         "Float3 c = a; c += b; Float3 d = a; d -= b; Float3 e(2, 4, 8); e /= 2;"
         "return same(sum, 5, -3, 9) && same(difference, -3, 7, -3) && "
         "same(negated, -1, -2, -3) && same(scaled, 2, 4, 6) && same(product, 4, -10, 18) && "
         "same(c, 5, -3, 9) && same(d, -3, 7, -3) && same(e, 1, 2, 4) && "
         "a == Float3(1, 2, 3) && a != b;"},
        {"Float3 sums, products and checks",
         "Float3 a(1, -2, 3); Float3 b(4, 5, 6); float nan = sqrt(-1.0f);"
         "return a.HAdd() == 2 && a.HAddAbs() == 6 && a.LengthSquared() == 14 && "
         "a.Dot(b) == 12 && same(a.Cross(b), -27, 6, 13) && "
         "same(Float3(0, 3, 4).Normalize(), 0, 0.6f, 0.8f) && !a.HasInvalidValues() && "
         "Float3(1, nan, 0).HasInvalidValues() && Float3(0, 0, 1e38f * 10).HasInvalidValues() && "
         "Float2(nan, 0).HasInvalidValues() && Float4(0, 0, 0, 1e38f * 10).HasInvalidValues();"},
        {"Float4 multiplies member by member, not as quaternions",
         "return same(Float4(1, 2, 3, 4) * Float4(2, 2, 2, 2), 2, 4, 6, 8) && "
         "same(Float4(1, 2, 3, 4) * 0.5f, 0.5f, 1, 1.5f, 2) && "
         "same(Float4(1, 2, 3, 4) + Float4(1), 2, 3, 4, 5) && "
         "same(Float4(1, 2, 3, 4) - Float4(1), 0, 1, 2, 3) && "
         "Float4(1, 2, 3, 4) == Float4(1, 2, 3, 4) && Float4(1, 2, 3, 4) != Float4(1, 2, 3, 5);"},
        {"zero vectors normalise to (0, 0, 0) and the identity quaternion",
         "return same(Float3().Normalize(), 0, 0, 0) && same(Float4().Normalize(), 0, 0, 0, 1) && "
         "Float2().Normalize().X == 0 && Float2().Normalize().Y == 0;"},
        {"quaternion operations",
         "Float4 turn(0, sin(PI / 4), 0, cos(PI / 4));"
         "return same(turn.ToAxis(), 0, 1, 0) && near(turn.ToAngle(), PI / 2) && "
         "same(turn.Inverse(), 0, -sin(PI / 4), 0, cos(PI / 4)) && "
         "same(turn.RotateVector(Float3(1, 0, 0)), 0, 0, -1) && "
         "same(Float4::IdentityQuaternion.Slerp(turn, 1), 0, sin(PI / 4), 0, cos(PI / 4)) && "
         "same(Float4::QuaternionLookAt(Float3(1, 1, 1), Float3(1, 1, -5)), 0, 0, 0, 1) && "
         "same(Float4::QuaternionLookAt(Float3(0), Float3(0, 0, 5)), 0, 1, 0, 0);"},
        {"the constants hold their values",
         "return Float3::UnitVUp == Float3(0, 1, 0) && "
         "Float4::IdentityQuaternion == Float4(0, 0, 0, 1) && NULL_OBJECT == 0;"},
        {"ObjectID is an int32", "ObjectID id = -5; int32 copy = id; return copy == -5;"},
        {"conversions to the renderer's types copy member by member",
         "bs::Vector3 v3(Float3(1, 2, 3)); bs::Vector4 v4(Float4(1, 2, 3, 4));"
         "bs::Color colour(Float4(0.1f, 0.2f, 0.3f, 0.4f)); bs::Quaternion q(Float4(1, 2, 3, 4));"
         "bs::Vector3 implicit = Float3(4, 5, 6);"
         "return v3.x == 1 && v3.y == 2 && v3.z == 3 && v4.x == 1 && v4.w == 4 && "
         "near(colour.r, 0.1f) && near(colour.a, 0.4f) && q.x == 1 && q.y == 2 && q.z == 3 && "
         "q.w == 4 && implicit.x == 4 && implicit.z == 6;"},
        {"conversions from the renderer's types copy member by member",
         "Float3 v(bs::Vector3(1, 2, 3)); Float4 colour(bs::Color(0.1f, 0.2f, 0.3f, 0.4f));"
         "Float4 built(bs::Quaternion(1, 0, 0, 0)); Float4 implicit = bs::Quaternion(4, 1, 2, 3);"
         "return same(v, 1, 2, 3) && same(colour, 0.1f, 0.2f, 0.3f, 0.4f) && "
         "same(built, 0, 0, 0, 1) && same(implicit, 1, 2, 3, 4);"},
        {"natives take and give each type by value",
         "Int2 a = Swap(Int2(1, 2)); Int3 b = Rotate(Int3(1, 2, 3));"
         "Float2 c = Swap(Float2(1.5f, 2.5f)); Float3 d = Rotate(Float3(1.5f, 2.5f, 3.5f));"
         "Float4 e = Rotate(Float4(1.5f, 2.5f, 3.5f, 4.5f));"
         "return a.X == 2 && a.Y == 1 && b.X == 3 && b.Y == 1 && b.Z == 2 && c.X == 2.5f && "
         "c.Y == 1.5f && same(d, 3.5f, 1.5f, 2.5f) && same(e, 4.5f, 1.5f, 2.5f, 3.5f);"},
        {"natives take several value types by value among plain arguments",
         "Float4 m = Mix(Int2(1, 2), 10, Float3(0.5f, 0.25f, 0.125f), Int3(100, 200, 300),"
         "               Float2(1000, 2000), Float4(1, 2, 3, 4));"
         "return same(m, 10.5f, 1002.25f, 2600.125f, 10);"},
    }));
    // RunsTrue reports just true or false, so the row's name is what tells a reader which group
    // failed.
    CAPTURE(name);
    CHECK(RunsTrue(fixture, body));
}

// Drives a script context by hand, without the executor, to check arguments and results at the
// level of the AngelScript interface. One function takes its argument by reference and the other
// by value, and both return an object by value.
TEST_CASE("Script functions hand the value types back to native code",
          "[script][bindings][types]") {
    ScriptFixture fixture;
    auto module = fixture.Module(R"(
        Float3 float3(Float3 v) { return v * 2; }
        Float4 float4(const Float4 &in v) { return v * Float4(1, 2, 3, 4); }
    )");

    REQUIRE(module->GetModule());
    // The test holds this context's reference and gives it back with Release at the end; the same
    // context serves both calls.
    asIScriptContext* context = fixture.Executor.GetASEngine()->CreateContext();
    const Float4 argument(1, 1, 1, 1);
    // Prepare has to come first, because it sets up the argument slots that SetArgObject fills. A
    // missing function would make it return a negative code.
    REQUIRE(context->Prepare(module->GetModule()->GetFunctionByName("float4")) >= 0);
    // SetArgObject takes a non-const pointer, hence the cast. The script parameter is a const
    // reference, so the value is not changed, and it has to live until Execute is done.
    REQUIRE(context->SetArgObject(0, const_cast<Float4*>(&argument)) >= 0);
    REQUIRE(context->Execute() == asEXECUTION_FINISHED);
    // The returned object belongs to the context and lasts until the next Prepare or Release, so
    // it is compared before the context is used again. Four ones times (1, 2, 3, 4) give (1, 2, 3,
    // 4).
    CHECK(*static_cast<const Float4*>(context->GetReturnObject()) == Float4(1, 2, 3, 4));

    const Float3 three(1, 2, 3);
    // Preparing again drops the previous call's state, including its returned object.
    REQUIRE(context->Prepare(module->GetModule()->GetFunctionByName("float3")) >= 0);
    REQUIRE(context->SetArgObject(0, const_cast<Float3*>(&three)) >= 0);
    REQUIRE(context->Execute() == asEXECUTION_FINISHED);
    CHECK(*static_cast<const Float3*>(context->GetReturnObject()) == Float3(2, 4, 6));
    context->Release();
}

// Pins the gaps in the script interface: an operator added by accident would make one of these
// bodies compile. A null GetModule means that the build was refused.
TEST_CASE("The engine's value types refuse what they don't have", "[script][bindings][types]") {
    ScriptFixture fixture;

    // Each line compiles with Float3 in place of the other type, so the script is right otherwise
    SECTION("the control compiles") {
        // Covers unary minus, the compound assignments, equality and HAddAbs through a const
        // reference, so a refusal below comes from the type and not from the way the line is
        // written.
        CHECK(fixture
                  .Module("void f(const Float3 &in v) { Float3 a = -v; a += v; a -= v; a /= 2;"
                          "bool same = a == v; float s = v.HAddAbs(); }")
                  ->GetModule());
    }

    // The bodies are built one at a time, since a single module would fail on the first bad line
    // and hide another that had begun to compile. The last three try to write to constants.
    for (const std::string body : {
             "Int3 v = {1, 2, 3};",
             "Float2 v = {1, 2};",
             "Float3 v = {1, 2, 3};",
             "Float4 v = {1, 2, 3, 4};",
             "bool same = Float2(1, 2) == Float2(1, 2);",
             "bool same = Int2(1, 2) == Int2(1, 2);",
             "bool same = Int3(1, 2, 3) == Int3(1, 2, 3);",
             "Float2 v = -Float2(1, 2);",
             "Float4 v = -Float4(1, 2, 3, 4);",
             "Int2 v = -Int2(1, 2);",
             "Int3 v = -Int3(1, 2, 3);",
             "Float2 v; v += Float2(1, 2);",
             "Float4 v; v -= Float4(1);",
             "Int2 v; v += Int2(1, 2);",
             "Int3 v; v -= Int3(1);",
             "Float2 v; v /= 2;",
             "Float4 v; v /= 2;",
             "Float2 v = Float2(1, 2) * Float2(1, 2);",
             "Int2 v = Int2(1, 2) * Int2(1, 2);",
             "Float3::UnitVUp = Float3(1, 0, 0);",
             "Float4::IdentityQuaternion.W = 0;",
             "NULL_OBJECT = 1;",
         }) {
        CAPTURE(body);
        CHECK_FALSE(fixture.Module("void f() { " + body + " }", "refused.as")->GetModule());
    }

    // HAddAbs of Float2 is not const for scripts
    CHECK_FALSE(fixture.Module("float f(const Float2 &in v) { return v.HAddAbs(); }", "refused.as")
                    ->GetModule());
}

// The traits tell AngelScript how native code passes these classes by value. Some platforms return
// small structs in integer or float registers depending on their members, so a wrong trait can
// corrupt values without any error at registration.
TEST_CASE("The value types are registered with their native traits, not as plain data",
          "[script][bindings][types]") {
    ScriptFixture fixture;
    asIScriptEngine* engine = fixture.Executor.GetASEngine();

    // Integer vectors must carry the all-integers flag and float vectors the all-floats flag;
    // sizes come from the native classes, so a new member is followed automatically.
    const auto [declaration, size, contents] = GENERATE(table<std::string, int, asQWORD>({
        {"Int2", static_cast<int>(sizeof(Int2)), asOBJ_APP_CLASS_ALLINTS},
        {"Int3", static_cast<int>(sizeof(Int3)), asOBJ_APP_CLASS_ALLINTS},
        {"Float2", static_cast<int>(sizeof(Float2)), asOBJ_APP_CLASS_ALLFLOATS},
        {"Float3", static_cast<int>(sizeof(Float3)), asOBJ_APP_CLASS_ALLFLOATS},
        {"Float4", static_cast<int>(sizeof(Float4)), asOBJ_APP_CLASS_ALLFLOATS},
    }));
    CAPTURE(declaration);

    asITypeInfo* type = engine->GetTypeInfoByDecl(declaration.c_str());
    REQUIRE(type);
    CHECK(type->GetSize() == static_cast<asUINT>(size));
    // Compares the whole set of flags, so an additional one, such as the plain data flag, fails as
    // well as a missing one.
    CHECK(type->GetFlags() == (asOBJ_VALUE | asOBJ_APP_CLASS_C | contents));
    // A module sees a type when its own mask shares a bit with this one; the last test in this
    // group tries the combinations.
    CHECK(type->GetAccessMask() == 2);
}

TEST_CASE("A failed registration ends BindTypes with one line naming its file and line",
          "[script][bindings][types]") {
    // The renderer's types without "bs::Quaternion"
    asIScriptEngine* bare = asCreateScriptEngine();
    // Binds just enough of the renderer's types for BindTypes to get past the Float3 conversions
    // and the other Float4 ones, and then to stop at the quaternion.
    REQUIRE(BindInNamespace(
        bare, "bs", [bare] { return BindVector3(bare) && BindVector4(bare) && BindColor(bare); }));

    const size_t mark = TestLog().Mark();
    // The failure comes back as false, not as an exception that the caller would have to catch.
    CHECK_FALSE(BindTypes(bare));
    const auto lines = TestLog().LinesSince(mark);

    const std::string file = "Engine/ScriptBindings/TypesBind.cpp";
    // The expected line number is looked up in the source text, so edits above that registration
    // do not break the test. The check for a positive number keeps a failed search from becoming
    // part of the expected message.
    const int line = LineOf(file, "RegisterConversion<bs::Quaternion, Float4>");
    REQUIRE(line > 0);
    // Comparing the whole list also shows that nothing more was logged after the first failure.
    CHECK(lines == std::vector<std::string>{"[ERROR] AngelScript: Binding failed: file " + file +
                                            " on line " + std::to_string(line)});

    // The five types stay registered; the entity ids were not reached
    for (const char* type : {"Int2", "Int3", "Float2", "Float3", "Float4"})
        CHECK(bare->GetTypeInfoByDecl(type));
    // AngelScript gives a negative id for an unknown declaration, which shows that binding stopped
    // before it reached ObjectID.
    CHECK(bare->GetTypeIdByDecl("ObjectID") < 0);
    // This engine was created directly and not by a fixture, so the test has to shut it down.
    bare->ShutDownAndRelease();
}

TEST_CASE("Only modules with DefaultEngine see the value types", "[script][bindings][types]") {
    ScriptFixture fixture;
    // Visibility needs bit 2: masks 2 and 3 have it, while 1 and 4 do not. Mask 3 shows that
    // further bits do no harm.
    const auto [mask, sees] =
        GENERATE(table<uint32_t, bool>({{1, false}, {2, true}, {4, false}, {3, true}}));
    CAPTURE(mask);

    auto module = fixture.Module("void f() { Float3 v(1, 2, 3); ObjectID id = NULL_OBJECT; }");
    // Access masks are applied while a module compiles, so this comes before GetModule asks for
    // the built module.
    module->SetAccessMask(mask);
    CHECK((module->GetModule() != nullptr) == sees);
}
