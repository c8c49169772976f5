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

template <class T>
void* ConstantAddress(const T& value) {
    // Registered as const, so scripts can't write through it
    return const_cast<T*>(&value);
}

// ------------------------------------ //
// Natives

//! Registers a value type whose constructors and destructor scripts call; contents says whether
//! its members are all floats or all integers, which decides how natives pass it
template <class T>
int RegisterEngineValueType(asIScriptEngine* engine, const char* name, asQWORD contents) {
    // The script engine keeps values in four-byte slots of its stack
    static_assert(alignof(T) <= 4, "script values can't need more than four-byte alignment");
    return engine->RegisterObjectType(name, sizeof(T),
                                      asOBJ_VALUE | contents | asGetTypeTraits<T>());
}

template <class T, class... Args>
void Construct(void* memory, Args... args) {
    new (memory) T(args...);
}

template <class T>
void Destruct(T* self) {
    self->~T();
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
    KORVANESH_BIND(RegisterEngineValueType<Int2>(engine, "Int2", asOBJ_APP_CLASS_ALLINTS));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Int2", asBEHAVE_CONSTRUCT, "void f()",
                                                   asFUNCTION(Construct<Int2>),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Int2", asBEHAVE_CONSTRUCT, "void f(int value)",
                                                   asFUNCTION((Construct<Int2, int32_t>)),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Int2", asBEHAVE_CONSTRUCT, "void f(int x, int y)",
        asFUNCTION((Construct<Int2, int32_t, int32_t>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Int2", asBEHAVE_CONSTRUCT, "void f(const Int2 &in other)",
        asFUNCTION((Construct<Int2, const Int2&>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Int2", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(Destruct<Int2>), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Int2", asBEHAVE_LIST_CONSTRUCT, "void f(const int &in) {int, int}",
        asFUNCTION(Int2ListConstruct), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod("Int2", "Int2& opAssign(const Int2 &in other)",
                                                asMETHODPR(Int2, operator=, (const Int2&), Int2&),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Int2", "Int2 opAdd(const Int2 &in other) const",
        asMETHODPR(Int2, operator+, (const Int2&) const, Int2), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Int2", "Int2 opSub(const Int2 &in other) const",
        asMETHODPR(Int2, operator-, (const Int2&) const, Int2), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Int2", "Int2 opMul(int multiply) const",
                                                asMETHODPR(Int2, operator*, (int32_t) const, Int2),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectProperty("Int2", "int X", asOFFSET(Int2, X)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Int2", "int Y", asOFFSET(Int2, Y)));
    return true;
}

bool BindInt3(asIScriptEngine* engine) {
    KORVANESH_BIND(RegisterEngineValueType<Int3>(engine, "Int3", asOBJ_APP_CLASS_ALLINTS));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Int3", asBEHAVE_CONSTRUCT, "void f()",
                                                   asFUNCTION(Construct<Int3>),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Int3", asBEHAVE_CONSTRUCT, "void f(int value)",
                                                   asFUNCTION((Construct<Int3, int32_t>)),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Int3", asBEHAVE_CONSTRUCT, "void f(int x, int y, int z)",
        asFUNCTION((Construct<Int3, int32_t, int32_t, int32_t>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Int3", asBEHAVE_CONSTRUCT, "void f(const Int3 &in other)",
        asFUNCTION((Construct<Int3, const Int3&>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Int3", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(Destruct<Int3>), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod("Int3", "Int3& opAssign(const Int3 &in other)",
                                                asMETHODPR(Int3, operator=, (const Int3&), Int3&),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Int3", "Int3 opAdd(const Int3 &in other) const",
        asMETHODPR(Int3, operator+, (const Int3&) const, Int3), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Int3", "Int3 opSub(const Int3 &in other) const",
        asMETHODPR(Int3, operator-, (const Int3&) const, Int3), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Int3", "Int3 opMul(int multiply) const",
                                                asMETHODPR(Int3, operator*, (int32_t) const, Int3),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectProperty("Int3", "int X", asOFFSET(Int3, X)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Int3", "int Y", asOFFSET(Int3, Y)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Int3", "int Z", asOFFSET(Int3, Z)));
    return true;
}

bool BindFloat2(asIScriptEngine* engine) {
    KORVANESH_BIND(RegisterEngineValueType<Float2>(engine, "Float2", asOBJ_APP_CLASS_ALLFLOATS));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Float2", asBEHAVE_CONSTRUCT, "void f()",
                                                   asFUNCTION(Construct<Float2>),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Float2", asBEHAVE_CONSTRUCT, "void f(float value)", asFUNCTION((Construct<Float2, float>)),
        asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Float2", asBEHAVE_CONSTRUCT, "void f(float x, float y)",
        asFUNCTION((Construct<Float2, float, float>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Float2", asBEHAVE_CONSTRUCT, "void f(const Float2 &in other)",
        asFUNCTION((Construct<Float2, const Float2&>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Float2", asBEHAVE_DESTRUCT, "void f()",
                                                   asFUNCTION(Destruct<Float2>),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float2", "Float2& opAssign(const Float2 &in other)",
        asMETHODPR(Float2, operator=, (const Float2&), Float2&), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float2", "Float2 opAdd(const Float2 &in other) const",
        asMETHODPR(Float2, operator+, (const Float2&) const, Float2), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float2", "Float2 opSub(const Float2 &in other) const",
        asMETHODPR(Float2, operator-, (const Float2&) const, Float2), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float2", "Float2 opMul(float multiply) const",
        asMETHODPR(Float2, operator*, (float) const, Float2), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float2", "Float2 Normalize() const",
                                                asMETHOD(Float2, Normalize), asCALL_THISCALL));
    // Not const for scripts, so it can't be called on a const Float2
    KORVANESH_BIND(engine->RegisterObjectMethod("Float2", "float HAddAbs()",
                                                asMETHOD(Float2, HAddAbs), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float2", "bool HasInvalidValues() const",
                                                asMETHOD(Float2, HasInvalidValues),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectProperty("Float2", "float X", asOFFSET(Float2, X)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Float2", "float Y", asOFFSET(Float2, Y)));
    return true;
}

bool BindFloat3(asIScriptEngine* engine) {
    KORVANESH_BIND(RegisterEngineValueType<Float3>(engine, "Float3", asOBJ_APP_CLASS_ALLFLOATS));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Float3", asBEHAVE_CONSTRUCT, "void f()",
                                                   asFUNCTION(Construct<Float3>),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Float3", asBEHAVE_CONSTRUCT, "void f(float value)", asFUNCTION((Construct<Float3, float>)),
        asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Float3", asBEHAVE_CONSTRUCT, "void f(float x, float y, float z)",
        asFUNCTION((Construct<Float3, float, float, float>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Float3", asBEHAVE_CONSTRUCT, "void f(const Float3 &in other)",
        asFUNCTION((Construct<Float3, const Float3&>)), asCALL_CDECL_OBJFIRST));
    // Each integer rounds to the nearest float
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Float3", asBEHAVE_CONSTRUCT, "void f(const Int3 &in values)",
        asFUNCTION((Construct<Float3, const Int3&>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Float3", asBEHAVE_DESTRUCT, "void f()",
                                                   asFUNCTION(Destruct<Float3>),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float3", "Float3& opAssign(const Float3 &in other)",
        asMETHODPR(Float3, operator=, (const Float3&), Float3&), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float3", "Float3 opAdd(const Float3 &in other) const",
        asMETHODPR(Float3, operator+, (const Float3&) const, Float3), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float3", "Float3 opNeg() const",
                                                asMETHODPR(Float3, operator-, () const, Float3),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float3", "bool opEquals(const Float3 &in other) const",
        asMETHODPR(Float3, operator==, (const Float3&) const, bool), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float3", "Float3& opAddAssign(const Float3 &in other)",
        asMETHODPR(Float3, operator+=, (const Float3&), Float3&), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float3", "Float3& opSubAssign(const Float3 &in other)",
        asMETHODPR(Float3, operator-=, (const Float3&), Float3&), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float3", "Float3 opSub(const Float3 &in other) const",
        asMETHODPR(Float3, operator-, (const Float3&) const, Float3), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float3", "Float3 opMul(float multiply) const",
        asMETHODPR(Float3, operator*, (float) const, Float3), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float3", "Float3 opMul(const Float3 &in other) const",
        asMETHODPR(Float3, operator*, (const Float3&) const, Float3), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float3", "Float3& opDivAssign(float value)",
                                                asMETHODPR(Float3, operator/=, (float), Float3&),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float3", "Float3 Normalize() const",
                                                asMETHOD(Float3, Normalize), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float3", "float HAddAbs() const",
                                                asMETHOD(Float3, HAddAbs), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float3", "float HAdd() const",
                                                asMETHOD(Float3, HAdd), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float3", "float LengthSquared() const",
                                                asMETHOD(Float3, LengthSquared), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float3", "float Dot(const Float3 &in val) const",
                                                asMETHOD(Float3, Dot), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float3",
                                                "Float3 Cross(const Float3 &in val) const",
                                                asMETHOD(Float3, Cross), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float3", "bool HasInvalidValues() const",
                                                asMETHOD(Float3, HasInvalidValues),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectProperty("Float3", "float X", asOFFSET(Float3, X)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Float3", "float Y", asOFFSET(Float3, Y)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Float3", "float Z", asOFFSET(Float3, Z)));

    return BindInNamespace(engine, "Float3", [engine] {
        KORVANESH_BIND(engine->RegisterGlobalProperty("const Float3 UnitVUp",
                                                      ConstantAddress(Float3::UnitVUp)));
        return true;
    });
}

bool BindFloat4(asIScriptEngine* engine) {
    KORVANESH_BIND(RegisterEngineValueType<Float4>(engine, "Float4", asOBJ_APP_CLASS_ALLFLOATS));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Float4", asBEHAVE_CONSTRUCT, "void f()",
                                                   asFUNCTION(Construct<Float4>),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Float4", asBEHAVE_CONSTRUCT, "void f(float value)", asFUNCTION((Construct<Float4, float>)),
        asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Float4", asBEHAVE_CONSTRUCT, "void f(float x, float y, float z, float w)",
        asFUNCTION((Construct<Float4, float, float, float, float>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Float4", asBEHAVE_CONSTRUCT, "void f(const Float4 &in other)",
        asFUNCTION((Construct<Float4, const Float4&>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Float4", asBEHAVE_DESTRUCT, "void f()",
                                                   asFUNCTION(Destruct<Float4>),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float4", "Float4& opAssign(const Float4 &in other)",
        asMETHODPR(Float4, operator=, (const Float4&), Float4&), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float4", "bool opEquals(const Float4 &in other) const",
        asMETHODPR(Float4, operator==, (const Float4&) const, bool), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float4", "Float4 opAdd(const Float4 &in other) const",
        asMETHODPR(Float4, operator+, (const Float4&) const, Float4), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float4", "Float4 opSub(const Float4 &in other) const",
        asMETHODPR(Float4, operator-, (const Float4&) const, Float4), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float4", "Float4 opMul(float multiply) const",
        asMETHODPR(Float4, operator*, (float) const, Float4), asCALL_THISCALL));
    // Member by member, not the quaternion product
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float4", "Float4 opMul(const Float4 &in other) const",
        asMETHODPR(Float4, operator*, (const Float4&) const, Float4), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float4", "Float4 Normalize() const",
                                                asMETHOD(Float4, Normalize), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float4", "Float3 ToAxis() const",
                                                asMETHOD(Float4, ToAxis), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float4", "float ToAngle() const",
                                                asMETHOD(Float4, ToAngle), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float4", "Float4 Inverse() const",
                                                asMETHOD(Float4, Inverse), asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectMethod("Float4", "Float3 RotateVector(const Float3 &in vector) const",
                                     asMETHOD(Float4, RotateVector), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Float4", "Float4 Slerp(const Float4 &in other, float fraction) const",
        asMETHOD(Float4, Slerp), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Float4", "bool HasInvalidValues() const",
                                                asMETHOD(Float4, HasInvalidValues),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectProperty("Float4", "float X", asOFFSET(Float4, X)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Float4", "float Y", asOFFSET(Float4, Y)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Float4", "float Z", asOFFSET(Float4, Z)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Float4", "float W", asOFFSET(Float4, W)));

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
