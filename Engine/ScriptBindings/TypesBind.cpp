#include "ScriptBindings/TypesBind.h"

#include "Common/Types/Types.h"
#include "Entities/EntityCommon.h"
#include "ScriptBindings/BindHelpers.h"

#include "bsf/Color.h"
#include "bsf/Quaternion.h"
#include "bsf/Vector3.h"
#include "bsf/Vector4.h"

#include <angelscript.h>

#include <cstdint>
#include <cstring>
#include <new>

using namespace AngelScript;

namespace Korvanesh {
namespace {

// ------------------------------------ //
// Constants whose addresses the script engines keep, so they live as long as the library

const Float4 ScriptIdentityQuaternion = Float4::IdentityQuaternion();
const ObjectID ScriptNullObject = NULL_OBJECT;

// ------------------------------------ //
// Natives

//! The flags of a value type whose constructors and destructor scripts call; contents says
//! whether its members are all floats or all integers, which decides how natives pass it
template <class T>
asQWORD EngineValueFlags(asQWORD contents) {
    return asOBJ_VALUE | contents | asGetTypeTraits<T>();
}

template <class T, class... Args>
void Construct(void* memory, Args... args) {
    new (memory) T(args...);
}

//! "Int2 v = {x, y}": the list holds exactly two int32 values
void Int2ListConstruct(void* memory, const void* list) {
    int32_t values[2];
    std::memcpy(values, list, sizeof(values));
    new (memory) Int2(values[0], values[1]);
}

//! Registers on type the constructor that makes a T from a From
template <class T, class From>
int RegisterConversion(asIScriptEngine* engine, const char* type, const char* declaration) {
    return engine->RegisterObjectBehaviour(type, asBEHAVE_CONSTRUCT, declaration,
                                           asFUNCTION((Construct<T, const From&>)),
                                           asCALL_CDECL_OBJFIRST);
}

Float4 QuaternionToFloat4(const bs::Quaternion* self) {
    return Float4(*self);
}

// ------------------------------------ //
// Steps

bool BindInt2(asIScriptEngine* engine) {
    ClassBinder<Int2> type(engine, "Int2", ValueType,
                           EngineValueFlags<Int2>(asOBJ_APP_CLASS_ALLINTS));
    type.Constructor<>("void f()");
    type.Constructor<int32_t>("void f(int value)");
    type.Constructor<int32_t, int32_t>("void f(int x, int y)");
    type.Constructor<const Int2&>("void f(const Int2 &in other)");
    type.Destructor();
    type.Behaviour(asBEHAVE_LIST_CONSTRUCT, "void f(const int &in) {int, int}",
                   asFUNCTION(Int2ListConstruct), asCALL_CDECL_OBJFIRST);
    type.Method("Int2& opAssign(const Int2 &in other)",
                asMETHODPR(Int2, operator=, (const Int2&), Int2&), asCALL_THISCALL);
    type.Method("Int2 opAdd(const Int2 &in other) const",
                asMETHODPR(Int2, operator+, (const Int2&) const, Int2), asCALL_THISCALL);
    type.Method("Int2 opSub(const Int2 &in other) const",
                asMETHODPR(Int2, operator-, (const Int2&) const, Int2), asCALL_THISCALL);
    type.Method("Int2 opMul(int multiply) const",
                asMETHODPR(Int2, operator*, (int32_t) const, Int2), asCALL_THISCALL);
    type.Property("int X", asOFFSET(Int2, X));
    type.Property("int Y", asOFFSET(Int2, Y));
    return type.Done();
}

bool BindInt3(asIScriptEngine* engine) {
    ClassBinder<Int3> type(engine, "Int3", ValueType,
                           EngineValueFlags<Int3>(asOBJ_APP_CLASS_ALLINTS));
    type.Constructor<>("void f()");
    type.Constructor<int32_t>("void f(int value)");
    type.Constructor<int32_t, int32_t, int32_t>("void f(int x, int y, int z)");
    type.Constructor<const Int3&>("void f(const Int3 &in other)");
    type.Destructor();
    type.Method("Int3& opAssign(const Int3 &in other)",
                asMETHODPR(Int3, operator=, (const Int3&), Int3&), asCALL_THISCALL);
    type.Method("Int3 opAdd(const Int3 &in other) const",
                asMETHODPR(Int3, operator+, (const Int3&) const, Int3), asCALL_THISCALL);
    type.Method("Int3 opSub(const Int3 &in other) const",
                asMETHODPR(Int3, operator-, (const Int3&) const, Int3), asCALL_THISCALL);
    type.Method("Int3 opMul(int multiply) const",
                asMETHODPR(Int3, operator*, (int32_t) const, Int3), asCALL_THISCALL);
    type.Property("int X", asOFFSET(Int3, X));
    type.Property("int Y", asOFFSET(Int3, Y));
    type.Property("int Z", asOFFSET(Int3, Z));
    return type.Done();
}

bool BindFloat2(asIScriptEngine* engine) {
    ClassBinder<Float2> type(engine, "Float2", ValueType,
                             EngineValueFlags<Float2>(asOBJ_APP_CLASS_ALLFLOATS));
    type.Constructor<>("void f()");
    type.Constructor<float>("void f(float value)");
    type.Constructor<float, float>("void f(float x, float y)");
    type.Constructor<const Float2&>("void f(const Float2 &in other)");
    type.Destructor();
    type.Method("Float2& opAssign(const Float2 &in other)",
                asMETHODPR(Float2, operator=, (const Float2&), Float2&), asCALL_THISCALL);
    type.Method("Float2 opAdd(const Float2 &in other) const",
                asMETHODPR(Float2, operator+, (const Float2&) const, Float2), asCALL_THISCALL);
    type.Method("Float2 opSub(const Float2 &in other) const",
                asMETHODPR(Float2, operator-, (const Float2&) const, Float2), asCALL_THISCALL);
    type.Method("Float2 opMul(float multiply) const",
                asMETHODPR(Float2, operator*, (float) const, Float2), asCALL_THISCALL);
    type.Method<&Float2::Normalize>("Float2 Normalize() const");
    // Not const for scripts, so it can't be called on a const Float2
    type.Method<&Float2::HAddAbs>("float HAddAbs()");
    type.Method<&Float2::HasInvalidValues>("bool HasInvalidValues() const");
    type.Property("float X", asOFFSET(Float2, X));
    type.Property("float Y", asOFFSET(Float2, Y));
    return type.Done();
}

bool BindFloat3(asIScriptEngine* engine) {
    ClassBinder<Float3> type(engine, "Float3", ValueType,
                             EngineValueFlags<Float3>(asOBJ_APP_CLASS_ALLFLOATS));
    type.Constructor<>("void f()");
    type.Constructor<float>("void f(float value)");
    type.Constructor<float, float, float>("void f(float x, float y, float z)");
    type.Constructor<const Float3&>("void f(const Float3 &in other)");
    // Each integer rounds to the nearest float
    type.Constructor<const Int3&>("void f(const Int3 &in values)");
    type.Destructor();
    type.Method("Float3& opAssign(const Float3 &in other)",
                asMETHODPR(Float3, operator=, (const Float3&), Float3&), asCALL_THISCALL);
    type.Method("Float3 opAdd(const Float3 &in other) const",
                asMETHODPR(Float3, operator+, (const Float3&) const, Float3), asCALL_THISCALL);
    type.Method("Float3 opNeg() const", asMETHODPR(Float3, operator-, () const, Float3),
                asCALL_THISCALL);
    type.Method("bool opEquals(const Float3 &in other) const",
                asMETHODPR(Float3, operator==, (const Float3&) const, bool), asCALL_THISCALL);
    type.Method("Float3& opAddAssign(const Float3 &in other)",
                asMETHODPR(Float3, operator+=, (const Float3&), Float3&), asCALL_THISCALL);
    type.Method("Float3& opSubAssign(const Float3 &in other)",
                asMETHODPR(Float3, operator-=, (const Float3&), Float3&), asCALL_THISCALL);
    type.Method("Float3 opSub(const Float3 &in other) const",
                asMETHODPR(Float3, operator-, (const Float3&) const, Float3), asCALL_THISCALL);
    type.Method("Float3 opMul(float multiply) const",
                asMETHODPR(Float3, operator*, (float) const, Float3), asCALL_THISCALL);
    type.Method("Float3 opMul(const Float3 &in other) const",
                asMETHODPR(Float3, operator*, (const Float3&) const, Float3), asCALL_THISCALL);
    type.Method("Float3& opDivAssign(float value)",
                asMETHODPR(Float3, operator/=, (float), Float3&), asCALL_THISCALL);
    type.Method<&Float3::Normalize>("Float3 Normalize() const");
    type.Method<&Float3::HAddAbs>("float HAddAbs() const");
    type.Method<&Float3::HAdd>("float HAdd() const");
    type.Method<&Float3::LengthSquared>("float LengthSquared() const");
    type.Method<&Float3::Dot>("float Dot(const Float3 &in val) const");
    type.Method<&Float3::Cross>("Float3 Cross(const Float3 &in val) const");
    type.Method<&Float3::HasInvalidValues>("bool HasInvalidValues() const");
    type.Property("float X", asOFFSET(Float3, X));
    type.Property("float Y", asOFFSET(Float3, Y));
    type.Property("float Z", asOFFSET(Float3, Z));
    if (!type.Done())
        return false;

    return BindInNamespace(engine, "Float3", [engine] {
        KORVANESH_BIND(engine->RegisterGlobalProperty("const Float3 UnitVUp",
                                                      ConstantAddress(Float3::UnitVUp)));
        return true;
    });
}

bool BindFloat4(asIScriptEngine* engine) {
    ClassBinder<Float4> type(engine, "Float4", ValueType,
                             EngineValueFlags<Float4>(asOBJ_APP_CLASS_ALLFLOATS));
    type.Constructor<>("void f()");
    type.Constructor<float>("void f(float value)");
    type.Constructor<float, float, float, float>("void f(float x, float y, float z, float w)");
    type.Constructor<const Float4&>("void f(const Float4 &in other)");
    type.Destructor();
    type.Method("Float4& opAssign(const Float4 &in other)",
                asMETHODPR(Float4, operator=, (const Float4&), Float4&), asCALL_THISCALL);
    type.Method("bool opEquals(const Float4 &in other) const",
                asMETHODPR(Float4, operator==, (const Float4&) const, bool), asCALL_THISCALL);
    type.Method("Float4 opAdd(const Float4 &in other) const",
                asMETHODPR(Float4, operator+, (const Float4&) const, Float4), asCALL_THISCALL);
    type.Method("Float4 opSub(const Float4 &in other) const",
                asMETHODPR(Float4, operator-, (const Float4&) const, Float4), asCALL_THISCALL);
    type.Method("Float4 opMul(float multiply) const",
                asMETHODPR(Float4, operator*, (float) const, Float4), asCALL_THISCALL);
    // Member by member, not the quaternion product
    type.Method("Float4 opMul(const Float4 &in other) const",
                asMETHODPR(Float4, operator*, (const Float4&) const, Float4), asCALL_THISCALL);
    type.Method<&Float4::Normalize>("Float4 Normalize() const");
    type.Method<&Float4::ToAxis>("Float3 ToAxis() const");
    type.Method<&Float4::ToAngle>("float ToAngle() const");
    type.Method<&Float4::Inverse>("Float4 Inverse() const");
    type.Method<&Float4::RotateVector>("Float3 RotateVector(const Float3 &in vector) const");
    type.Method<&Float4::Slerp>("Float4 Slerp(const Float4 &in other, float fraction) const");
    type.Method<&Float4::HasInvalidValues>("bool HasInvalidValues() const");
    type.Property("float X", asOFFSET(Float4, X));
    type.Property("float Y", asOFFSET(Float4, Y));
    type.Property("float Z", asOFFSET(Float4, Z));
    type.Property("float W", asOFFSET(Float4, W));
    if (!type.Done())
        return false;

    return BindInNamespace(engine, "Float4", [engine] {
        KORVANESH_BIND(engine->RegisterGlobalProperty("const Float4 IdentityQuaternion",
                                                      ConstantAddress(ScriptIdentityQuaternion)));
        KORVANESH_BIND(engine->RegisterGlobalFunction(
            "Float4 QuaternionLookAt(const Float3 &in sourcepoint, const Float3 &in target)",
            asFUNCTION(Float4::QuaternionLookAt), asCALL_CDECL));
        return true;
    });
}

//! Conversions copy member by member in declaration order: a bs::Quaternion's (x, y, z, w) is a
//! Float4's (X, Y, Z, W), whatever order the quaternion's own constructor takes
bool BindRendererConversions(asIScriptEngine* engine) {
    // The template's comma would split the macro's argument, hence the extra parentheses
    KORVANESH_BIND((RegisterConversion<bs::Vector3, Float3>(engine, "bs::Vector3",
                                                            "void f(const Float3 &in vector)")));
    KORVANESH_BIND((RegisterConversion<bs::Vector4, Float4>(engine, "bs::Vector4",
                                                            "void f(const Float4 &in values)")));
    KORVANESH_BIND((RegisterConversion<bs::Color, Float4>(engine, "bs::Color",
                                                          "void f(const Float4 &in values)")));
    KORVANESH_BIND((RegisterConversion<Float3, bs::Vector3>(
        engine, "Float3", "void f(const bs::Vector3 &in vector)")));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float3", "bs::Vector3 opImplConv() const",
        asMETHODPR(Float3, operator bs::Vector3, () const, bs::Vector3), asCALL_THISCALL));
    KORVANESH_BIND((RegisterConversion<bs::Quaternion, Float4>(engine, "bs::Quaternion",
                                                               "void f(const Float4 &in vector)")));
    KORVANESH_BIND((RegisterConversion<Float4, bs::Quaternion>(
        engine, "Float4", "void f(const bs::Quaternion &in quat)")));
    KORVANESH_BIND((RegisterConversion<Float4, bs::Color>(engine, "Float4",
                                                          "void f(const bs::Color &in colour)")));
    KORVANESH_BIND(engine->RegisterObjectMethod("bs::Quaternion", "Float4 opImplConv() const",
                                                asFUNCTION(QuaternionToFloat4),
                                                asCALL_CDECL_OBJFIRST));
    return true;
}

bool BindObjectID(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterTypedef("ObjectID", "int32"));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const ObjectID NULL_OBJECT",
                                                  ConstantAddress(ScriptNullObject)));
    return true;
}

} // namespace

bool BindTypes(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindInt2(engine));
    KORVANESH_BIND_ALL(BindInt3(engine));
    KORVANESH_BIND_ALL(BindFloat2(engine));
    KORVANESH_BIND_ALL(BindFloat3(engine));
    KORVANESH_BIND_ALL(BindFloat4(engine));
    KORVANESH_BIND_ALL(BindRendererConversions(engine));
    KORVANESH_BIND_ALL(BindObjectID(engine));
    return true;
}

} // namespace Korvanesh
