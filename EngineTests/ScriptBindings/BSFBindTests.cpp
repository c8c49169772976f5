/*
 * Checks the renderer's types as scripts see them: their constructors, methods and constants, how
 * their values cross between script and native code, which modules may use them, and how the
 * binding reports a failure. Most tests build a small module through the fixture and look at
 * whether it compiles or what its function returns. Natives needed by a test are registered on the
 * engine before the first module is built. The last test works on an engine of its own, because it
 * needs the binding to fail halfway.
 */
#include "ScriptBindings/BSFBind.h"

#include "Application/Engine.h"
#include "Script/ScriptCalls.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include "bsf/Angle.h"
#include "bsf/BuiltinResources.h"
#include "bsf/Color.h"
#include "bsf/Matrix4.h"
#include "bsf/Mesh.h"
#include "bsf/Plane.h"
#include "bsf/Quaternion.h"
#include "bsf/Ray.h"
#include "bsf/Renderable.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"
#include "bsf/Texture.h"
#include "bsf/Vector3.h"
#include "bsf/Vector4.h"

#include <catch2/catch.hpp>

#include <angelscript.h>
#include <angelscript/scriptstdstring.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

// Takes a reference, to match "&in" in the script declarations, and returns a copy. It is this
// returned copy that depends on the type's registered traits, since they tell the script engine
// whether to fetch it from registers or from memory.
template <class T>
T Echo(const T& value) {
    return value;
}

// Allows a difference of 0.00001 in each of the 16 elements, as rotations are computed in floats
// and rarely match to the last bit. Scripts and native checks share it, so both judge by the same
// tolerance.
bool SameMatrix(const bs::Matrix4& a, const bs::Matrix4& b) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            if (std::abs(a.m[row][column] - b.m[row][column]) > 1e-5f)
                return false;
        }
    }
    return true;
}

//! Natives that hand each value type through by value, both ways
void RegisterEchoes(asIScriptEngine* engine) {
    // The natives share one script name and the parameter's type picks the overload. The type in
    // the declaration and the template argument have to agree, because the script engine can't
    // check the function pointer against the text.
    RegisterOrThrow(engine->RegisterGlobalFunction("bs::Radian Echo(const bs::Radian &in value)",
                                                   asFUNCTION(Echo<bs::Radian>), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction("bs::Degree Echo(const bs::Degree &in value)",
                                                   asFUNCTION(Echo<bs::Degree>), asCALL_CDECL));
    RegisterOrThrow(
        engine->RegisterGlobalFunction("bs::Quaternion Echo(const bs::Quaternion &in value)",
                                       asFUNCTION(Echo<bs::Quaternion>), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction("bs::Color Echo(const bs::Color &in value)",
                                                   asFUNCTION(Echo<bs::Color>), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction("bs::Matrix4 Echo(const bs::Matrix4 &in value)",
                                                   asFUNCTION(Echo<bs::Matrix4>), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction("bs::Plane Echo(const bs::Plane &in value)",
                                                   asFUNCTION(Echo<bs::Plane>), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction("bs::Ray Echo(const bs::Ray &in value)",
                                                   asFUNCTION(Echo<bs::Ray>), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction("bs::Vector3 Echo(const bs::Vector3 &in value)",
                                                   asFUNCTION(Echo<bs::Vector3>), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction("bs::Vector4 Echo(const bs::Vector4 &in value)",
                                                   asFUNCTION(Echo<bs::Vector4>), asCALL_CDECL));
    RegisterOrThrow(engine->RegisterGlobalFunction(
        "bool SameMatrix(const bs::Matrix4 &in a, const bs::Matrix4 &in b)", asFUNCTION(SameMatrix),
        asCALL_CDECL));
}

//! A native that the script engine must refuse: it takes large values by value
void TakeByValue(bs::Ray, bs::Matrix4, bs::Degree) {}

// Script code put in front of each test body. The quaternion version compares component by
// component, so q and -q count as different although they turn a vector alike. radians and degrees
// take one fixed unit, so handing them the other type compiles only if the implicit conversion
// exists.
const char* const VALUE_HELPERS = R"(
    bool near(float a, float b) { return abs(a - b) < 1e-5f; }
    bool near(const bs::Vector3 &in a, const bs::Vector3 &in b) {
        return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
    }
    bool near(const bs::Quaternion &in a, const bs::Quaternion &in b) {
        return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z) && near(a.w, b.w);
    }
    float radians(const bs::Radian &in angle) { return angle.valueRadians(); }
    float degrees(const bs::Degree &in angle) { return angle.valueDegrees(); }
)";

} // namespace

// Every row is the body of a script function that answers true when the binding behaves as the
// row's name says, so a new case needs only a name and a body.
TEST_CASE("Scripts use the renderer's value types in the namespace bs", "[script][bindings][bsf]") {
    ScriptFixture fixture;
    // Has to come before the first module, whose code may already call these natives.
    RegisterEchoes(fixture.Executor.GetASEngine());

    // Some numbers worked out: a turn of 0.5 about y gives a quaternion with y = sin(0.25) and w =
    // cos(0.25), as it stores half the angle. A quarter turn about z takes (1, 2, 3) to (-2, 1,
    // 3). A ray from height 5 pointing up meets the ground plane 5 units behind its origin, so it
    // misses with distance -5, while a parallel ray gives 0. The 99 set beforehand shows that the
    // distance was really written.
    const auto [name, body] = GENERATE(table<std::string, std::string>({
        {"valueAngleUnits answers in the type's own unit",
         "return near(bs::Radian(1.5f).valueAngleUnits(), 1.5f) && "
         "near(bs::Degree(90).valueAngleUnits(), 90) && "
         "near(bs::Radian(PI).valueDegrees(), 180) && near(bs::Degree(180).valueRadians(), PI);"},
        {"the four-float quaternion takes w first",
         "bs::Quaternion q(1, 2, 3, 4); return q.x == 2 && q.y == 3 && q.z == 4 && q.w == 1;"},
        {"both axis-angle orders give the same rotation",
         "bs::Quaternion a(bs::Radian(0.5f), bs::Vector3(0, 1, 0));"
         "bs::Quaternion b(bs::Vector3(0, 1, 0), bs::Radian(0.5f));"
         "return near(a, b) && near(a.y, sin(0.25f)) && near(a.w, cos(0.25f));"},
        {"Degree and Radian convert implicitly",
         "return near(radians(bs::Degree(180)), PI) && near(degrees(bs::Radian(PI)), 180) && "
         "near(bs::Quaternion(bs::Degree(90), bs::Vector3(1, 0, 0)).x, sin(PI / 4));"},
        {"q * v rotates v as q.rotate(v) does",
         "bs::Quaternion q(bs::Vector3(0, 0, 1), bs::Radian(PI / 2));"
         "bs::Vector3 v(1, 2, 3);"
         "return near(q * v, q.rotate(v)) && near(q * v, bs::Vector3(-2, 1, 3));"},
        {"quaternions multiply, invert and assign",
         "bs::Quaternion q(bs::Vector3(0, 1, 0), bs::Radian(0.7f)); bs::Quaternion r;"
         "r = q * q.inverse(); return near(r, bs::Quaternion::IDENTITY) && "
         "near(q.yAxis(), bs::Vector3(0, 1, 0)) && near(bs::Quaternion::IDENTITY.xAxis(), "
         "bs::Vector3::UNIT_X) && near(bs::Quaternion::IDENTITY.zAxis(), bs::Vector3::UNIT_Z);"},
        {"Color has alpha 1 by default and takes a Vector4 in order",
         "bs::Color c(0.1f, 0.2f, 0.3f); bs::Color v(bs::Vector4(1, 2, 3, 4));"
         "return c.a == 1 && near(c.g, 0.2f) && v.r == 1 && v.g == 2 && v.b == 3 && v.a == 4;"},
        {"Color converts to and from hue, saturation and brightness",
         "float h, s, b; bs::Color(0, 1, 0).getHSB(h, s, b);"
         "bs::Color back = bs::Color::fromHSB(h, s, b);"
         "return near(h, 1.0f / 3) && s == 1 && b == 1 && near(back.g, 1) && near(back.r, 0);"},
        {"a Matrix4 defaults to unit scale and no rotation, and setTRS matches the constructor",
         "bs::Vector3 t(1, 2, 3); bs::Vector3 s(2, 3, 4);"
         "bs::Quaternion q(bs::Vector3(0, 1, 0), bs::Radian(0.3f));"
         "bs::Matrix4 set = bs::Matrix4::IDENTITY; set.setTRS(t, s, q);"
         "bs::Matrix4 plain = bs::Matrix4::IDENTITY; plain.setTRS(t);"
         "bs::Vector3 position, scale; bs::Quaternion rotation;"
         "set.decomposition(position, rotation, scale);"
         "return SameMatrix(bs::Matrix4(t), bs::Matrix4(t, bs::Vector3(1, 1, 1), "
         "bs::Quaternion::IDENTITY)) && SameMatrix(set, bs::Matrix4(t, s, q)) && "
         "SameMatrix(plain, bs::Matrix4(t)) && near(set.getTranslation(), t) && "
         "near(position, t) && near(scale, s) && near(rotation, q);"},
        {"a Plane's distance is dy",
         "bs::Plane p(bs::Vector3(0, 1, 0), 2); p.dy = 3; return p.dy == 3 && p.normal.y == 1;"},
        {"intersects writes the distance also on a miss",
         "bs::Plane ground(bs::Vector3(0, 1, 0), 0); float distance = 99;"
         "bool away = bs::Ray(bs::Vector3(0, 5, 0), bs::Vector3(0, 1, 0))"
         "    .intersects(ground, distance);"
         "if (away || distance != -5) return false;"
         "distance = 99;"
         "bool parallel = bs::Ray(bs::Vector3(0, 5, 0), bs::Vector3(1, 0, 0))"
         "    .intersects(ground, distance);"
         "if (parallel || distance != 0) return false;"
         "bs::Ray down(bs::Vector3(0, 5, 0), bs::Vector3(0, -1, 0));"
         "return down.intersects(ground, distance) && distance == 5 && "
         "near(down.getPoint(distance), bs::Vector3(0, 0, 0));"},
        {"BuiltinShader runs from Standard 1 to Decal 6",
         "return int(bs::BuiltinShader::Standard) == 1 && int(bs::BuiltinShader::Transparent) == 2 "
         "&& int(bs::BuiltinShader::ParticlesUnlit) == 3 && "
         "int(bs::BuiltinShader::ParticlesLit) == 4 && "
         "int(bs::BuiltinShader::ParticlesLitOpaque) == 5 && int(bs::BuiltinShader::Decal) == 6;"},
        {"the constants hold the renderer's values",
         "return near(bs::Vector3::UNIT_X, bs::Vector3(1, 0, 0)) && "
         "near(bs::Vector3::UNIT_Y, bs::Vector3(0, 1, 0)) && "
         "near(bs::Vector3::UNIT_Z, bs::Vector3(0, 0, 1)) && "
         "near(bs::Quaternion::IDENTITY, bs::Quaternion(1, 0, 0, 0)) && "
         "SameMatrix(bs::Matrix4::IDENTITY, bs::Matrix4(bs::Vector3(0, 0, 0)));"},
        {"a scene number is an int32",
         "bs::Scene scene = 7; int32 copy = scene; return copy == 7;"},
        // Natives return these in registers (or memory) by their traits; each crosses both ways
        {"Radian crosses by value", "return Echo(bs::Radian(0.5f)).valueRadians() == 0.5f;"},
        {"Degree crosses by value", "return Echo(bs::Degree(45)).valueDegrees() == 45;"},
        {"Quaternion crosses by value",
         "return near(Echo(bs::Quaternion(1, 2, 3, 4)), bs::Quaternion(1, 2, 3, 4));"},
        {"Color crosses by value",
         "bs::Color color = Echo(bs::Color(1, 2, 3, 4));"
         "return color.r == 1 && color.g == 2 && color.b == 3 && color.a == 4;"},
        {"Matrix4 crosses by value", "return SameMatrix(Echo(bs::Matrix4(bs::Vector3(1, 2, 3))), "
                                     "bs::Matrix4(bs::Vector3(1, 2, 3)));"},
        {"Plane crosses by value", "bs::Plane plane = Echo(bs::Plane(bs::Vector3(0, 0, 1), 4));"
                                   "return plane.dy == 4 && plane.normal.z == 1;"},
        {"Ray crosses by value",
         "bs::Ray ray = Echo(bs::Ray(bs::Vector3(1, 2, 3), bs::Vector3(0, 0, 1)));"
         "return near(ray.getPoint(2), bs::Vector3(1, 2, 5));"},
        {"Vector3 crosses by value",
         "return near(Echo(bs::Vector3(1, 2, 3)), bs::Vector3(1, 2, 3));"},
        {"Vector4 crosses by value",
         "bs::Vector4 four = Echo(bs::Vector4(5, 6, 7, 8));"
         "return four.x == 5 && four.y == 6 && four.z == 7 && four.w == 8;"},
    }));
    CAPTURE(name);

    // The body is pasted between the braces of f, so it has to return on every path, and it can
    // use the helpers because they are part of the same module.
    std::string source = VALUE_HELPERS;
    source += "bool f() { ";
    source += body;
    source += " }";
    auto module = fixture.Module(source);
    const auto result = RunFunction<bool>(fixture, module, "f");
    // Separates a body that didn't run to its end from one that ran and answered false; the value
    // means something only in the second case.
    REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
    CHECK(result.Value);
}

// A Ray holds two vectors of three floats, 24 bytes, and a Matrix4 holds 16 floats, 64 bytes, so
// both are above the limit. Degree is a small one among them.
TEST_CASE("A native that takes a value type larger than 16 bytes by value is refused",
          "[script][bindings][bsf]") {
    // The platform passes such classes in memory, which the script engine can't do for a
    // native: it refuses the configuration before any module is built
    ScriptFixture fixture;
    // Registering succeeds: the script engine looks at how a native passes its arguments only when
    // it prepares its configuration, which happens with the first build.
    RegisterOrThrow(fixture.Executor.GetASEngine()->RegisterGlobalFunction(
        "void TakeByValue(bs::Ray ray, bs::Matrix4 matrix, bs::Degree degree)",
        asFUNCTION(TakeByValue), asCALL_CDECL));

    const size_t mark = TestLog().Mark();
    // The script itself is correct, so the build can fail only because of the native's
    // declaration.
    auto module = fixture.Module("void f() { TakeByValue(bs::Ray(bs::Vector3(1, 2, 3), "
                                 "bs::Vector3(0, 0, 1)), bs::Matrix4(bs::Vector3(4, 5, 6)), "
                                 "bs::Degree(30)); }");
    CHECK_FALSE(module->GetModule());
    // The section name is empty and the position is (0, 0), as the message concerns the
    // configuration and not a place in the script. Ray is named because it is the first parameter
    // that can't be passed.
    CHECK(TestLog().HasLineContaining("[SCRIPT] [ERROR]  (0, 0) : Don't support passing type "
                                      "'Ray' by value to application in native calling "
                                      "convention on this platform",
                                      mark));
}

// The opposite direction to Echo: here the script makes the value and native code reads it from
// the context through the C++ type, so both sides have to agree on the layout.
TEST_CASE("Script functions hand each value type back to native code", "[script][bindings][bsf]") {
    ScriptFixture fixture;
    // Components mostly differ from each other, so that fields in the wrong order would show up in
    // the checks.
    auto module = fixture.Module(R"(
        bs::Radian radian() { return bs::Radian(0.5f); }
        bs::Degree degree() { return bs::Degree(45); }
        bs::Quaternion quaternion() { return bs::Quaternion(1, 2, 3, 4); }
        bs::Color color() { return bs::Color(1, 2, 3, 4); }
        bs::Matrix4 matrix() { return bs::Matrix4(bs::Vector3(1, 2, 3)); }
        bs::Plane plane() { return bs::Plane(bs::Vector3(0, 0, 1), 4); }
        bs::Ray ray() { return bs::Ray(bs::Vector3(1, 2, 3), bs::Vector3(0, 0, 1)); }
        bs::Vector3 vector3() { return bs::Vector3(1, 2, 3); }
        bs::Vector4 vector4() { return bs::Vector4(5, 6, 7, 8); }
    )");
    REQUIRE(module->GetModule());

    // Made by hand and reused for all nine functions; it holds a reference that has to be given
    // back at the end.
    asIScriptContext* context = fixture.Executor.GetASEngine()->CreateContext();
    // Prepares, runs and then copies the result, in that order. The copy is needed because the
    // returned object belongs to the context, which frees it when it is prepared for the next
    // function.
    const auto returned = [&]<class T>(const char* function, T& result) {
        REQUIRE(context->Prepare(module->GetModule()->GetFunctionByName(function)) >= 0);
        REQUIRE(context->Execute() == asEXECUTION_FINISHED);
        result = *static_cast<const T*>(context->GetReturnObject());
    };

    bs::Radian radian;
    returned("radian", radian);
    CHECK(radian.valueRadians() == 0.5f);
    bs::Degree degree;
    returned("degree", degree);
    CHECK(degree.valueDegrees() == 45);
    bs::Quaternion quaternion;
    returned("quaternion", quaternion);
    // The script's constructor takes w first, so (1, 2, 3, 4) gives w = 1 and x = 2. The extra
    // parentheses are there because Catch2 can't take apart an expression joined with &&.
    CHECK((quaternion.w == 1 && quaternion.x == 2 && quaternion.y == 3 && quaternion.z == 4));
    bs::Color color;
    returned("color", color);
    CHECK((color.r == 1 && color.g == 2 && color.b == 3 && color.a == 4));
    bs::Matrix4 matrix;
    returned("matrix", matrix);
    bs::Matrix4 expected;
    // The native setTRS takes translation, rotation, scale, whereas the script's version takes
    // translation, scale, rotation. Unit scale and no rotation are what the script's constructor
    // fills in when given a translation alone.
    expected.setTRS(bs::Vector3(1, 2, 3), bs::Quaternion::IDENTITY, bs::Vector3(1, 1, 1));
    CHECK(SameMatrix(matrix, expected));
    bs::Plane plane;
    returned("plane", plane);
    // The native field is d; scripts reach the same number as dy.
    CHECK((plane.normal.z == 1 && plane.d == 4));
    bs::Ray ray;
    returned("ray", ray);
    CHECK((ray.origin.x == 1 && ray.origin.z == 3 && ray.direction.z == 1));
    bs::Vector3 vector3;
    returned("vector3", vector3);
    CHECK((vector3.x == 1 && vector3.y == 2 && vector3.z == 3));
    bs::Vector4 vector4;
    returned("vector4", vector4);
    CHECK((vector4.x == 5 && vector4.w == 8));
    // Also lets go of the last returned object, so it has to stay behind the final copy.
    context->Release();
}

// An access mask is a set of bits, and a module sees a registered type only if the two masks share
// one.
TEST_CASE("Only modules with DefaultEngine see the renderer's types", "[script][bindings][bsf]") {
    ScriptFixture fixture;
    // Bit 2 decides: 1 and 4 lack it, 2 has it, and 3 is 1 + 2, so extra bits do no harm.
    const auto [mask, sees] =
        GENERATE(table<uint32_t, bool>({{1, false}, {2, true}, {4, false}, {3, true}}));
    CAPTURE(mask);

    // Uses a value type, a handle and the scene number together, so under masks 2 and 3 the three
    // of them have to be visible.
    auto module = fixture.Module(
        "void f() { bs::Vector3 v(1, 2, 3); bs::HSceneObject object; bs::Scene scene = 1; }");
    // The mask has to be set before GetModule, because the names are looked up during the build.
    module->SetAccessMask(mask);
    CHECK((module->GetModule() != nullptr) == sees);
}

// Fixes the limits of what scripts are offered: no arithmetic or comparison on these types,
// constants that can't be changed, and native fields such as a plane's d or a ray's origin that
// are not reachable under those names. Adding one of these to the binding means changing this
// list.
TEST_CASE("The value types refuse what they don't have", "[script][bindings][bsf]") {
    ScriptFixture fixture;

    // Each body gets a module of its own, since a single error would fail a shared one and hide a
    // line that compiles by mistake. Apart from the one refused use, a body should stay valid,
    // because only the failure is checked and not its message.
    for (const std::string body : {
             "bs::Plane p(bs::Vector3(0, 1, 0), 2); p.d = 1;",
             "bs::Vector3 v = bs::Vector3(1, 0, 0) + bs::Vector3(0, 1, 0);",
             "bs::Vector3 v = bs::Vector3(1, 0, 0) * 2;",
             "bool same = bs::Vector3(1, 0, 0) == bs::Vector3(1, 0, 0);",
             "bs::Vector4 v = bs::Vector4(1, 0, 0, 0) + bs::Vector4(0, 1, 0, 0);",
             "bs::Color c = bs::Color(1, 0, 0) + bs::Color(0, 1, 0);",
             "bs::Vector3::UNIT_X = bs::Vector3(0, 0, 0);",
             "bs::Quaternion::IDENTITY.w = 0;",
             "bs::Ray ray(bs::Vector3(0, 0, 0), bs::Vector3(0, 0, 1)); ray.origin.x = 1;",
             "bs::BuiltinShader none = bs::BuiltinShader::Custom;",
         }) {
        CAPTURE(body);
        auto module = fixture.Module("void f() { " + body + " }", "refused.as");
        CHECK(module->GetModule() == nullptr);
    }

    // The enumeration has exactly the six numbers
    asITypeInfo* shaders = fixture.Executor.GetASEngine()->GetTypeInfoByDecl("bs::BuiltinShader");
    REQUIRE(shaders);
    // Stops the test on a different count, so the loop below never asks for an index that doesn't
    // exist.
    REQUIRE(shaders->GetEnumValueCount() == 6);
    for (asUINT i = 0; i < 6; ++i) {
        // Starts at 0, which is not among the expected numbers, so a value that was not written
        // can't pass.
        int value = 0;
        shaders->GetEnumValueByIndex(i, &value);
        // Index 0 holds 1 and index 5 holds 6, so this checks the order of the entries as well as
        // their numbers.
        CHECK(value == static_cast<int>(i) + 1);
    }
}

// These flags tell the script engine how a type travels in native calls. A wrong one may still
// compile and then give garbled values, so they are checked directly besides the calls above.
TEST_CASE("The value types carry their native traits and the handles the CDAK traits",
          "[script][bindings][bsf]") {
    ScriptFixture fixture;
    asIScriptEngine* engine = fixture.Executor.GetASEngine();

    // Requires the type first, so that a misspelt or unregistered name ends the test instead of
    // calling through a null pointer.
    const auto flagsOf = [engine](const char* declaration) {
        asITypeInfo* type = engine->GetTypeInfoByDecl(declaration);
        REQUIRE(type);
        return type->GetFlags();
    };
    // ALLFLOATS says that the class consists only of floats, which on some platforms means that a
    // small one travels in float registers.
    const asQWORD value = asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_ALLFLOATS;
    // Compares the whole set of flags and not single bits, so an extra flag fails as well as a
    // lacking one.
    CHECK(flagsOf("bs::Vector3") == (value | asGetTypeTraits<bs::Vector3>()));
    CHECK(flagsOf("bs::Radian") == (value | asGetTypeTraits<bs::Radian>()));
    // Larger than two float registers: passed through memory
    CHECK(flagsOf("bs::Matrix4") == (asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<bs::Matrix4>()));
    // Ray too consists of floats only, but its 24 bytes don't fit, so it is registered without
    // ALLFLOATS.
    CHECK(flagsOf("bs::Ray") == (asOBJ_VALUE | asOBJ_POD | asGetTypeTraits<bs::Ray>()));

    for (const char* handle : {"bs::HTexture", "bs::HShader", "bs::HMaterial", "bs::HMesh",
                               "bs::HSceneObject", "bs::HRenderable"}) {
        CAPTURE(handle);
        // POD is absent here, so the script engine can't copy or drop a handle as plain bytes and
        // has to go through its registered constructor, destructor and assignment.
        CHECK(flagsOf(handle) == (asOBJ_VALUE | asOBJ_APP_CLASS_CDAK));
    }
}

// Provokes the failure with a name clash: the binding gets as far as Plane, can't register it a
// second time and stops there.
TEST_CASE("A failed registration ends BindBSF with one line naming its file and line",
          "[script][bindings][bsf]") {
    // "bs::Plane" is taken beforehand
    asIScriptEngine* bare = asCreateScriptEngine();
    RegisterStdString(bare);
    // The default namespace is switched to bs only so that the name becomes "bs::Plane", then put
    // back, so that the binding starts from the global namespace.
    REQUIRE(bare->SetDefaultNamespace("bs") >= 0);
    // A reference type without counting needs no further behaviours, which makes it the shortest
    // way to occupy the name.
    REQUIRE(bare->RegisterObjectType("Plane", 0, asOBJ_REF | asOBJ_NOCOUNT) >= 0);
    REQUIRE(bare->SetDefaultNamespace("") >= 0);

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(BindBSF(bare));
    const auto lines = TestLog().LinesSince(mark);

    const std::string file = "Engine/ScriptBindings/BSFBind.cpp";
    // Looks the line number up in the source text, so the test keeps working when the binder's
    // lines move. The searched text has to go on matching the Plane registration there; the next
    // line catches the case that it is no longer found.
    const int line = LineOf(file, "plane(engine, \"Plane\"");
    REQUIRE(line > 0);
    // Compares the full list of lines, so a second message from the same failure would also fail
    // the test.
    CHECK(lines == std::vector<std::string>{"[ERROR] AngelScript: Binding failed: file " + file +
                                            " on line " + std::to_string(line)});

    // What came before stays; no later sub-binder ran, and the namespace stays "bs"
    CHECK(bare->GetTypeInfoByDecl("bs::Matrix4") != nullptr);
    // Relies on the order of registration: Matrix4 before Plane, Ray and HTexture after it. Moving
    // them in the binder changes what is expected here.
    CHECK(bare->GetTypeInfoByDecl("bs::Ray") == nullptr);
    CHECK(bare->GetTypeInfoByDecl("bs::HTexture") == nullptr);
    CHECK(std::string(bare->GetDefaultNamespace()) == "bs");
    // No fixture owns this engine, so it is shut down by hand.
    bare->ShutDownAndRelease();
}
