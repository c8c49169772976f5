/*
 * Registers the engine's vector types through one shared template, BindVectorType, which gives the
 * constructors, operators and fields they have in common; each type's step then adds its own.
 * BindTypes fixes the order of the steps, because a declaration may name only types the engine
 * already knows: Float3 has a constructor from Int3, Float4 has methods that return Float3, and
 * the renderer conversions name both float types. Constants are registered by address, so scripts
 * read this library's memory and not a copy.
 */
#include "ScriptBindings/TypesBind.h"

#include "Common/Types/Types.h"
#include "Entities/EntityCommon.h"
#include "Script/BindHelpers.h"

#include "bsf/Color.h"
#include "bsf/Quaternion.h"
#include "bsf/Vector3.h"
#include "bsf/Vector4.h"

#include <angelscript.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

using namespace AngelScript;

namespace Korvanesh {
namespace {

// ------------------------------------ //
// Constants whose addresses the script engines keep, so they live as long as the library

const Float4 ScriptIdentityQuaternion = Float4::IdentityQuaternion();
// A variable of exactly the type ObjectID, so that there is an address to register.
const ObjectID ScriptNullObject = NULL_OBJECT;

// ------------------------------------ //
// Natives

//! The flags of a value type whose constructors and destructor scripts call; contents says
//! whether its members are all floats or all integers, which decides how natives pass it
template <class T>
asQWORD EngineValueFlags(asQWORD contents) {
    // asGetTypeTraits works out from T which constructors, destructor and assignment it has.
    // Together with contents this tells the engine how the C++ calling convention passes and
    // returns a T; with wrong flags a native call could read its arguments from the wrong place.
    return asOBJ_VALUE | contents | asGetTypeTraits<T>();
}

// Callers that name Args explicitly, as in Construct<Float3, const bs::Vector3&>, fix the native
// signature, which has to match the script declaration. The memory comes first, as
// asCALL_CDECL_OBJFIRST passes it.
template <class T, class... Args>
void Construct(void* memory, Args... args) {
    // The script engine has already allocated the memory, so this only runs the constructor in it.
    new (memory) T(args...);
}

//! "Int2 v = {x, y}": the list holds exactly two int32 values
void Int2ListConstruct(void* memory, const void* list) {
    // The buffer has no length to check; the list pattern registered in BindInt2 guarantees the
    // two values. For {3, 4} the copy gives 3 and 4, which makes Int2(3, 4).
    int32_t values[2];
    std::memcpy(values, list, sizeof(values));
    new (memory) Int2(values[0], values[1]);
}

//! Registers on type the constructor that makes a T from a From
template <class T, class From>
int RegisterConversion(asIScriptEngine* engine, const char* type, const char* declaration) {
    // Gives back the engine's own result, negative on failure, for KORVANESH_BIND to check.
    return engine->RegisterObjectBehaviour(type, asBEHAVE_CONSTRUCT, declaration,
                                           asFUNCTION((Construct<T, const From&>)),
                                           asCALL_CDECL_OBJFIRST);
}

// The conversion is a constructor of Float4 and not a member of bs::Quaternion, so this function
// takes the quaternion as its object to serve as a script method.
Float4 QuaternionToFloat4(const bs::Quaternion* self) {
    return Float4(*self);
}

// Ignores the index, so a pack of Count indices expands to Count times Scalar: three indices with
// float give float, float, float.
template <class Scalar, size_t>
using Member = Scalar;

//! Registers an engine vector type of Count members of Scalar (its script name scalar) with what
//! all of them have: made from nothing, from one value for every member, from each member and
//! from another; destroyed; assigned; added, subtracted and multiplied by a value; and the fields
//! X, Y, Z and W it has. The binder goes on with the type's own members.
template <class T, class Scalar, size_t Count>
ClassBinder<T> BindVectorType(asIScriptEngine* engine, const char* name, asQWORD contents,
                              const char* scalar) {
    // The upper limit matches the four names in members, which the loop below indexes; the lower
    // one matches X and Y, which are registered unconditionally.
    static_assert(Count >= 2 && Count <= 4, "vectors have two to four members");
    const std::string type(name);
    const std::string value(scalar);
    const char* const members[] = {"x", "y", "z", "w"};
    std::string memberwise;
    // For three floats this builds "float x, float y, float z", with a comma before every member
    // but the first.
    for (size_t i = 0; i < Count; ++i)
        memberwise += (i ? ", " : "") + value + " " + members[i];

    ClassBinder<T> vector(engine, name, ValueType, EngineValueFlags<T>(contents));
    vector.template Constructor<>("void f()");
    // The joined text is a temporary that lives until the call ends, which is enough because the
    // engine parses declarations during registration.
    vector.template Constructor<Scalar>(("void f(" + value + " value)").c_str());
    // Called on the spot, only to turn Count into a pack of indices. For Int2 it registers a
    // constructor of two int32_t values as "void f(int x, int y)".
    [&]<size_t... Index>(std::index_sequence<Index...>) {
        vector.template Constructor<Member<Scalar, Index>...>(
            ("void f(" + memberwise + ")").c_str());
    }
    (std::make_index_sequence<Count>());
    vector.template Constructor<const T&>(("void f(const " + type + " &in other)").c_str());
    vector.Destructor();
    // The cast picks one overload by its exact signature; a plain &T::operator= would be ambiguous
    // if T has more than one.
    vector.template Method<static_cast<T& (T::*)(const T&)>(&T::operator=)>(
        (type + "& opAssign(const " + type + " &in other)").c_str());
    vector.template Method<static_cast<T (T::*)(const T&) const>(&T::operator+)>(
        (type + " opAdd(const " + type + " &in other) const").c_str());
    vector.template Method<static_cast<T (T::*)(const T&) const>(&T::operator-)>(
        (type + " opSub(const " + type + " &in other) const").c_str());
    // No opMul_r is registered, so the vector has to stand on the left: v * 2 works, 2 * v
    // doesn't.
    vector.Method((type + " opMul(" + value + " multiply) const").c_str(),
                  asMETHODPR(T, operator*, (Scalar) const, T), asCALL_THISCALL);
    // Scripts read and write the member in place at this offset, so its C++ type must stay the
    // Scalar that the declaration names.
    vector.Property((value + " X").c_str(), asOFFSET(T, X));
    vector.Property((value + " Y").c_str(), asOFFSET(T, Y));
    // It must be if constexpr: the branch is dropped for two-member types, where naming T::Z
    // wouldn't compile.
    if constexpr (Count >= 3)
        vector.Property((value + " Z").c_str(), asOFFSET(T, Z));
    if constexpr (Count >= 4)
        vector.Property((value + " W").c_str(), asOFFSET(T, W));
    // Done() hasn't been called yet; each caller does that after adding its own members.
    return vector;
}

// ------------------------------------ //
// Steps

bool BindInt2(asIScriptEngine* engine) {
    ClassBinder<Int2> type =
        BindVectorType<Int2, int32_t, 2>(engine, "Int2", asOBJ_APP_CLASS_ALLINTS, "int");
    // The braces make the script compiler accept exactly two ints, as Int2ListConstruct expects.
    type.Behaviour(asBEHAVE_LIST_CONSTRUCT, "void f(const int &in) {int, int}",
                   asFUNCTION(Int2ListConstruct), asCALL_CDECL_OBJFIRST);
    return type.Done();
}

bool BindInt3(asIScriptEngine* engine) {
    return BindVectorType<Int3, int32_t, 3>(engine, "Int3", asOBJ_APP_CLASS_ALLINTS, "int").Done();
}

bool BindFloat2(asIScriptEngine* engine) {
    ClassBinder<Float2> type =
        BindVectorType<Float2, float, 2>(engine, "Float2", asOBJ_APP_CLASS_ALLFLOATS, "float");
    type.Method<&Float2::Normalize>("Float2 Normalize() const");
    // Not const for scripts, so it can't be called on a const Float2
    type.Method<&Float2::HAddAbs>("float HAddAbs()");
    type.Method<&Float2::HasInvalidValues>("bool HasInvalidValues() const");
    return type.Done();
}

bool BindFloat3(asIScriptEngine* engine) {
    ClassBinder<Float3> type =
        BindVectorType<Float3, float, 3>(engine, "Float3", asOBJ_APP_CLASS_ALLFLOATS, "float");
    // Each integer rounds to the nearest float
    type.Constructor<const Int3&>("void f(const Int3 &in values)");
    // The empty parameter list selects the negation from the overloads of operator-.
    type.Method("Float3 opNeg() const", asMETHODPR(Float3, operator-, () const, Float3),
                asCALL_THISCALL);
    // Scripts use opEquals for both == and !=.
    type.Method("bool opEquals(const Float3 &in other) const",
                asMETHODPR(Float3, operator==, (const Float3&) const, bool), asCALL_THISCALL);
    type.Method("Float3& opAddAssign(const Float3 &in other)",
                asMETHODPR(Float3, operator+=, (const Float3&), Float3&), asCALL_THISCALL);
    type.Method("Float3& opSubAssign(const Float3 &in other)",
                asMETHODPR(Float3, operator-=, (const Float3&), Float3&), asCALL_THISCALL);
    // Stands beside the opMul that takes a float; the type of the right operand decides which one
    // a script calls.
    type.Method("Float3 opMul(const Float3 &in other) const",
                asMETHODPR(Float3, operator*, (const Float3&) const, Float3), asCALL_THISCALL);
    // Only the in-place form is bound: v /= 2 works, while v / 2 has no opDiv to call.
    type.Method("Float3& opDivAssign(float value)",
                asMETHODPR(Float3, operator/=, (float), Float3&), asCALL_THISCALL);
    // Const, so the vector itself stays as it is and a script has to use the result.
    type.Method<&Float3::Normalize>("Float3 Normalize() const");
    type.Method<&Float3::HAddAbs>("float HAddAbs() const");
    type.Method<&Float3::HAdd>("float HAdd() const");
    type.Method<&Float3::LengthSquared>("float LengthSquared() const");
    type.Method<&Float3::Dot>("float Dot(const Float3 &in val) const");
    type.Method<&Float3::Cross>("Float3 Cross(const Float3 &in val) const");
    type.Method<&Float3::HasInvalidValues>("bool HasInvalidValues() const");
    // The constant below is of type Float3, so it is registered only once the type itself is
    // complete.
    if (!type.Done())
        return false;

    // The namespace shares the type's name, so scripts write Float3::UnitVUp as if it were a
    // static member.
    return BindInNamespace(engine, "Float3", [engine] {
        // The engine takes a plain void pointer, so the const in the declaration is what keeps
        // scripts from writing to the constant.
        KORVANESH_BIND(engine->RegisterGlobalProperty("const Float3 UnitVUp",
                                                      ConstantAddress(Float3::UnitVUp)));
        return true;
    });
}

bool BindFloat4(asIScriptEngine* engine) {
    ClassBinder<Float4> type =
        BindVectorType<Float4, float, 4>(engine, "Float4", asOBJ_APP_CLASS_ALLFLOATS, "float");
    type.Method("bool opEquals(const Float4 &in other) const",
                asMETHODPR(Float4, operator==, (const Float4&) const, bool), asCALL_THISCALL);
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
    if (!type.Done())
        return false;

    return BindInNamespace(engine, "Float4", [engine] {
        // In C++ this is a function, but scripts see a constant without parentheses. The default
        // orientation of PhysicsShape's AddChildShape names it.
        KORVANESH_BIND(engine->RegisterGlobalProperty("const Float4 IdentityQuaternion",
                                                      ConstantAddress(ScriptIdentityQuaternion)));
        // A static function has no object, hence asCALL_CDECL; the namespace alone ties it to
        // Float4.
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
    // X, Y, Z and W become red, green, blue and alpha, so Float4(1, 0, 0, 1) is an opaque red.
    KORVANESH_BIND((RegisterConversion<bs::Color, Float4>(engine, "bs::Color",
                                                          "void f(const Float4 &in values)")));
    KORVANESH_BIND((RegisterConversion<Float3, bs::Vector3>(
        engine, "Float3", "void f(const bs::Vector3 &in vector)")));
    // opImplConv lets a script pass a Float3 where a bs::Vector3 is expected, without writing the
    // conversion.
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
    // An alias and not a type of its own, so scripts can mix ObjectID and int32 freely. It comes
    // first because the constant's declaration uses the name.
    KORVANESH_BIND(engine->RegisterTypedef("ObjectID", "int32"));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const ObjectID NULL_OBJECT",
                                                  ConstantAddress(ScriptNullObject)));
    return true;
}

} // namespace

// Meant to run once per engine, which refuses a type name it already has.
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
