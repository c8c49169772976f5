#include "ScriptBindings/BSFBind.h"

#include "Engine.h"
#include "Exceptions.h"
#include "Rendering/Graphics.h"
#include "ScriptBindings/BindHelpers.h"
#include "ScriptBindings/GenericNatives.h"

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

#include <angelscript.h>

#include <new>
#include <string>
#include <type_traits>

using namespace AngelScript;

namespace Korvanesh {
namespace {

// ------------------------------------ //
// Value types

//! Registers a value type that scripts copy as plain bytes
template <class T>
int RegisterValueType(asIScriptEngine* engine, const char* name) {
    // The script engine keeps values in four-byte slots of its stack
    static_assert(alignof(T) <= 4, "script values can't need more than four-byte alignment");
    // Classes of floats up to 16 bytes travel in float registers. Larger ones go through memory,
    // which the script engine handles for return values by itself; without the flag it refuses
    // natives that would take them by value, whose arguments it would pass wrongly.
    constexpr asQWORD floatRegisters =
        sizeof(T) <= 16 ? static_cast<asQWORD>(asOBJ_APP_CLASS_ALLFLOATS) : 0;
    return engine->RegisterObjectType(
        name, sizeof(T), asOBJ_VALUE | asOBJ_POD | floatRegisters | asGetTypeTraits<T>());
}

template <class T>
void* ConstantAddress(const T& value) {
    // Registered as const, so scripts can't write through it
    return const_cast<T*>(&value);
}

void Vector3Construct(void* memory, float x, float y, float z) {
    new (memory) bs::Vector3(x, y, z);
}

void Vector4Construct(void* memory, float x, float y, float z, float w) {
    new (memory) bs::Vector4(x, y, z, w);
}

void ColorConstruct(void* memory, float r, float g, float b, float a) {
    new (memory) bs::Color(r, g, b, a);
}

void ColorFromVector4(void* memory, const bs::Vector4& values) {
    new (memory) bs::Color(values.x, values.y, values.z, values.w);
}

void QuaternionConstruct(void* memory, float w, float x, float y, float z) {
    new (memory) bs::Quaternion(w, x, y, z);
}

void QuaternionFromAngleAxis(void* memory, const bs::Radian& angle, const bs::Vector3& axis) {
    new (memory) bs::Quaternion(bs::Quaternion::fromAxisAngle(axis, angle));
}

void QuaternionFromAxisAngle(void* memory, const bs::Vector3& axis, const bs::Radian& angle) {
    new (memory) bs::Quaternion(bs::Quaternion::fromAxisAngle(axis, angle));
}

void RadianConstruct(void* memory, float radians) {
    new (memory) bs::Radian(radians);
}

void RadianFromDegree(void* memory, const bs::Degree& degree) {
    new (memory) bs::Radian(degree);
}

void DegreeConstruct(void* memory, float degrees) {
    new (memory) bs::Degree(degrees);
}

void DegreeFromRadian(void* memory, const bs::Radian& radian) {
    new (memory) bs::Degree(radian);
}

bs::Degree RadianToDegree(const bs::Radian* self) {
    return bs::Degree(*self);
}

bs::Radian DegreeToRadian(const bs::Degree* self) {
    return bs::Radian(*self);
}

void Matrix4SetTRS(bs::Matrix4* self, const bs::Vector3& translation, const bs::Vector3& scale,
                   const bs::Quaternion& orientation) {
    self->setTRS(translation, orientation, scale);
}

void Matrix4Construct(void* memory, const bs::Vector3& translation, const bs::Vector3& scale,
                      const bs::Quaternion& orientation) {
    Matrix4SetTRS(new (memory) bs::Matrix4(), translation, scale, orientation);
}

void PlaneConstruct(void* memory, const bs::Vector3& normal, float distance) {
    new (memory) bs::Plane(normal, distance);
}

void RayConstruct(void* memory, const bs::Vector3& origin, const bs::Vector3& direction) {
    new (memory) bs::Ray(origin, direction);
}

bool RayIntersects(const bs::Ray* self, const bs::Plane& plane, float* distance) {
    const auto [hit, at] = self->intersects(plane);
    *distance = at;
    return hit;
}

// ------------------------------------ //
// Handles

template <class Handle>
struct IsGameObjectHandle : std::false_type {};
template <class T>
struct IsGameObjectHandle<bs::GameObjectHandle<T>> : std::true_type {};

template <class Handle>
void HandleConstruct(void* memory) {
    new (memory) Handle();
}

template <class Handle>
void HandleCopy(void* memory, const Handle& other) {
    new (memory) Handle(other);
}

template <class Handle>
void HandleDestruct(Handle* self) {
    self->~Handle();
}

template <class Handle>
void HandleReset(Handle* self) {
    if constexpr (IsGameObjectHandle<Handle>::value) {
        *self = Handle();
    } else {
        self->releaseRef();
    }
}

template <class Handle>
bool HandleValid(const Handle* self) {
    return !self->isDestroyed(false);
}

//! Sets a script exception that the script can catch
void RaiseInScript(const char* message) {
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException(message, true);
}

//! Constructs the handle that make gives; when it is not set, the script exception is raised.
//! An empty handle is in place before make runs, so that whatever fails nothing uninitialised
//! is ever destroyed.
template <class Handle, class Make>
void ConstructOrRaise(void* memory, Make make, const char* failure) {
    Handle* handle = new (memory) Handle();
    *handle = make();
    if (!*handle)
        RaiseInScript(failure);
}

Graphics* RunningGraphics() {
    const Engine* engine = Engine::Get();
    return engine ? engine->GetGraphics() : nullptr;
}

void TextureFromName(void* memory, const std::string& name) {
    ConstructOrRaise<bs::HTexture>(
        memory,
        [&name] {
            Graphics* graphics = RunningGraphics();
            return graphics ? graphics->LoadTextureByName(name) : bs::HTexture();
        },
        "no texture could be loaded with the specified name");
}

void ShaderFromName(void* memory, const std::string& name) {
    ConstructOrRaise<bs::HShader>(
        memory,
        [&name] {
            Graphics* graphics = RunningGraphics();
            return graphics ? graphics->LoadShaderByName(name) : bs::HShader();
        },
        "no shader could be loaded with the specified name");
}

void ShaderFromBuiltin(void* memory, bs::BuiltinShader type) {
    ConstructOrRaise<bs::HShader>(
        memory, [type] { return bs::gBuiltinResources().getBuiltinShader(type); },
        "invalid inbuilt shader");
}

void MaterialFromShader(void* memory, const bs::HShader& shader) {
    ConstructOrRaise<bs::HMaterial>(
        memory, [&shader] { return bs::Material::create(shader); },
        "failed to create a material from the shader");
}

//! The material of a handle that is set and not destroyed; null, with the script exception
//! set, otherwise
bs::Material* UsableMaterial(const bs::HMaterial& material) {
    if (!material) {
        RaiseInScript("method called on invalid HMaterial instance");
        return nullptr;
    }
    material.throwIfNotLoaded();
    if (material->isDestroyed()) {
        RaiseInScript("method called on invalid HMaterial instance");
        return nullptr;
    }
    return material.get();
}

void MaterialSetTexture(bs::HMaterial* self, const std::string& name, const bs::HTexture* texture) {
    if (bs::Material* material = UsableMaterial(*self))
        material->setTexture(name, *texture, bs::TextureSurface::COMPLETE);
}

void MaterialSetVec4(bs::HMaterial* self, const std::string& name, const bs::Vector4* value) {
    if (bs::Material* material = UsableMaterial(*self))
        material->setVec4(name, *value, 0);
}

//! The scene object of a handle that refers to one
//! \exception InvalidState for an empty handle
//! \exception bs::InternalErrorException when the object was destroyed
bs::SceneObject& UsableSceneObject(const bs::HSceneObject& handle) {
    if (!handle)
        throw InvalidState("Invalid bsf object handle");
    handle.throwIfDestroyed();
    return *handle.get();
}

void SceneObjectSetParent(bs::HSceneObject* self, const bs::HSceneObject& parent,
                          bool keepWorldTransform) {
    UsableSceneObject(*self).setParent(parent, keepWorldTransform);
}

void SceneObjectRemoveFromParent(bs::HSceneObject* self) {
    UsableSceneObject(*self).setParent(bs::HSceneObject(), false);
}

void SceneObjectSetPosition(bs::HSceneObject* self, const bs::Vector3& position) {
    UsableSceneObject(*self).setPosition(position);
}

bs::Vector3 SceneObjectGetPosition(const bs::HSceneObject* self) {
    return UsableSceneObject(*self).getPosition();
}

void SceneObjectSetRotation(bs::HSceneObject* self, const bs::Quaternion& rotation) {
    UsableSceneObject(*self).setRotation(rotation);
}

//! Registers a renderer handle as a script value type with its lifetime behaviours, "reset" and,
//! for scene-object handles, "valid"
template <class Handle>
bool BindHandleType(const char* name, asIScriptEngine* engine) {
    static_assert(alignof(Handle) <= 4, "script values can't need more than four-byte alignment");
    const std::string type(name);

    KORVANESH_BIND(
        engine->RegisterObjectType(name, sizeof(Handle), asOBJ_VALUE | asGetTypeTraits<Handle>()));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f()",
                                                   asFUNCTION(HandleConstruct<Handle>),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        name, asBEHAVE_CONSTRUCT, ("void f(" + type + " &in other)").c_str(),
        asFUNCTION(HandleCopy<Handle>), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(name, asBEHAVE_DESTRUCT, "void f()",
                                                   asFUNCTION(HandleDestruct<Handle>),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        name, (type + "& opAssign(" + type + " &in other)").c_str(),
        asMETHODPR(Handle, operator=, (const Handle&), Handle&), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        name, "void reset()", asFUNCTION(HandleReset<Handle>), asCALL_CDECL_OBJFIRST));
    if constexpr (IsGameObjectHandle<Handle>::value) {
        KORVANESH_BIND(engine->RegisterObjectMethod(
            name, "bool valid() const", asFUNCTION(HandleValid<Handle>), asCALL_CDECL_OBJFIRST));
    }
    return true;
}

} // namespace

bool BindSceneTypedef(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterTypedef("Scene", "int32"));
    return true;
}

bool BindVector3(asIScriptEngine* engine) {
    KORVANESH_BIND(RegisterValueType<bs::Vector3>(engine, "Vector3"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Vector3", asBEHAVE_CONSTRUCT, "void f(float x, float y, float z)",
        asFUNCTION(Vector3Construct), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectProperty("Vector3", "float x", asOFFSET(bs::Vector3, x)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Vector3", "float y", asOFFSET(bs::Vector3, y)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Vector3", "float z", asOFFSET(bs::Vector3, z)));

    return BindInNamespace(engine, "Vector3", [engine] {
        KORVANESH_BIND(engine->RegisterGlobalProperty("const bs::Vector3 UNIT_X",
                                                      ConstantAddress(bs::Vector3::UNIT_X)));
        KORVANESH_BIND(engine->RegisterGlobalProperty("const bs::Vector3 UNIT_Y",
                                                      ConstantAddress(bs::Vector3::UNIT_Y)));
        KORVANESH_BIND(engine->RegisterGlobalProperty("const bs::Vector3 UNIT_Z",
                                                      ConstantAddress(bs::Vector3::UNIT_Z)));
        return true;
    });
}

bool BindVector4(asIScriptEngine* engine) {
    KORVANESH_BIND(RegisterValueType<bs::Vector4>(engine, "Vector4"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Vector4", asBEHAVE_CONSTRUCT, "void f(float x, float y, float z, float w)",
        asFUNCTION(Vector4Construct), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectProperty("Vector4", "float x", asOFFSET(bs::Vector4, x)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Vector4", "float y", asOFFSET(bs::Vector4, y)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Vector4", "float z", asOFFSET(bs::Vector4, z)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Vector4", "float w", asOFFSET(bs::Vector4, w)));
    return true;
}

bool BindColor(asIScriptEngine* engine) {
    KORVANESH_BIND(RegisterValueType<bs::Color>(engine, "Color"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("Color", asBEHAVE_CONSTRUCT,
                                                   "void f(float r, float g, float b, "
                                                   "float a = 1.0)",
                                                   asFUNCTION(ColorConstruct),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Color", asBEHAVE_CONSTRUCT, "void f(const Vector4 &in values)",
        asFUNCTION(ColorFromVector4), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectProperty("Color", "float r", asOFFSET(bs::Color, r)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Color", "float g", asOFFSET(bs::Color, g)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Color", "float b", asOFFSET(bs::Color, b)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Color", "float a", asOFFSET(bs::Color, a)));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Color", "void getHSB(float &out hue, float &out saturation, float &out brightness) const",
        asMETHOD(bs::Color, getHSB), asCALL_THISCALL));

    return BindInNamespace(engine, "Color", [engine] {
        KORVANESH_BIND(engine->RegisterGlobalFunction(
            "bs::Color fromHSB(float hue, float saturation, float brightness)",
            asFUNCTION(bs::Color::fromHSB), asCALL_CDECL));
        return true;
    });
}

bool BindAnglesAndQuaternion(asIScriptEngine* engine) {
    // The three name each other, so all exist before any of their members
    KORVANESH_BIND(RegisterValueType<bs::Radian>(engine, "Radian"));
    KORVANESH_BIND(RegisterValueType<bs::Degree>(engine, "Degree"));
    KORVANESH_BIND(RegisterValueType<bs::Quaternion>(engine, "Quaternion"));

    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Quaternion", asBEHAVE_CONSTRUCT, "void f(float w, float x, float y, float z)",
        asFUNCTION(QuaternionConstruct), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod("Quaternion", "Vector3 xAxis() const",
                                                asMETHOD(bs::Quaternion, xAxis), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Quaternion", "Vector3 yAxis() const",
                                                asMETHOD(bs::Quaternion, yAxis), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Quaternion", "Vector3 zAxis() const",
                                                asMETHOD(bs::Quaternion, zAxis), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Quaternion", "Quaternion inverse() const",
                                                asMETHOD(bs::Quaternion, inverse),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Quaternion",
                                                "Vector3 opMul(const Vector3 &in vec) const",
                                                asMETHOD(bs::Quaternion, rotate), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Quaternion",
                                                "Vector3 rotate(const Vector3 &in vec) const",
                                                asMETHOD(bs::Quaternion, rotate), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Quaternion", "Quaternion opMul(const Quaternion &in vec) const",
        asMETHODPR(bs::Quaternion, operator*, (const bs::Quaternion&) const, bs::Quaternion),
        asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Quaternion", "Quaternion& opAssign(const Quaternion &in quat)",
        asMETHODPR(bs::Quaternion, operator=, (const bs::Quaternion&), bs::Quaternion&),
        asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("Quaternion", "float x", asOFFSET(bs::Quaternion, x)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("Quaternion", "float y", asOFFSET(bs::Quaternion, y)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("Quaternion", "float z", asOFFSET(bs::Quaternion, z)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("Quaternion", "float w", asOFFSET(bs::Quaternion, w)));
    KORVANESH_BIND_ALL(BindInNamespace(engine, "Quaternion", [engine] {
        KORVANESH_BIND(engine->RegisterGlobalProperty("const bs::Quaternion IDENTITY",
                                                      ConstantAddress(bs::Quaternion::IDENTITY)));
        return true;
    }));

    KORVANESH_BIND(
        engine->RegisterObjectBehaviour("Radian", asBEHAVE_CONSTRUCT, "void f(float radians)",
                                        asFUNCTION(RadianConstruct), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Radian", asBEHAVE_CONSTRUCT, "void f(const Degree &in degree)",
        asFUNCTION(RadianFromDegree), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(
        engine->RegisterObjectBehaviour("Degree", asBEHAVE_CONSTRUCT, "void f(float degrees)",
                                        asFUNCTION(DegreeConstruct), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Degree", asBEHAVE_CONSTRUCT, "void f(const Radian &in radian)",
        asFUNCTION(DegreeFromRadian), asCALL_CDECL_OBJFIRST));

    KORVANESH_BIND(engine->RegisterObjectMethod("Radian", "Degree opImplConv() const",
                                                asFUNCTION(RadianToDegree), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod("Radian", "float valueDegrees() const",
                                                asMETHOD(bs::Radian, valueDegrees),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Radian", "float valueRadians() const",
                                                asMETHOD(bs::Radian, valueRadians),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Radian", "float valueAngleUnits() const",
                                                asMETHOD(bs::Radian, valueRadians),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Degree", "Radian opImplConv() const",
                                                asFUNCTION(DegreeToRadian), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod("Degree", "float valueDegrees() const",
                                                asMETHOD(bs::Degree, valueDegrees),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Degree", "float valueRadians() const",
                                                asMETHOD(bs::Degree, valueRadians),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Degree", "float valueAngleUnits() const",
                                                asMETHOD(bs::Degree, valueDegrees),
                                                asCALL_THISCALL));

    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Quaternion", asBEHAVE_CONSTRUCT,
        "void f(const Radian &in radian, const Vector3 &in vector)",
        asFUNCTION(QuaternionFromAngleAxis), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Quaternion", asBEHAVE_CONSTRUCT,
        "void f(const Vector3 &in vector, const Radian &in radian)",
        asFUNCTION(QuaternionFromAxisAngle), asCALL_CDECL_OBJFIRST));
    return true;
}

bool BindMatrix4(asIScriptEngine* engine) {
    KORVANESH_BIND(RegisterValueType<bs::Matrix4>(engine, "Matrix4"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Matrix4", asBEHAVE_CONSTRUCT,
        "void f(const Vector3 &in trans, const Vector3 &in scale = bs::Vector3(1, 1, 1), "
        "const Quaternion &in orientation = bs::Quaternion::IDENTITY)",
        asFUNCTION(Matrix4Construct), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Matrix4",
        "void setTRS(const Vector3 &in trans, const Vector3 &in scale = bs::Vector3(1, 1, 1), "
        "const Quaternion &in orientation = bs::Quaternion::IDENTITY)",
        asFUNCTION(Matrix4SetTRS), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod("Matrix4", "Vector3 getTranslation() const",
                                                asMETHOD(bs::Matrix4, getTranslation),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Matrix4",
        "void decomposition(Vector3 &out position, Quaternion &out rotation, Vector3 &out scale) "
        "const",
        asMETHOD(bs::Matrix4, decomposition), asCALL_THISCALL));

    return BindInNamespace(engine, "Matrix4", [engine] {
        KORVANESH_BIND(engine->RegisterGlobalProperty("const bs::Matrix4 IDENTITY",
                                                      ConstantAddress(bs::Matrix4::IDENTITY)));
        return true;
    });
}

bool BindPlane(asIScriptEngine* engine) {
    KORVANESH_BIND(RegisterValueType<bs::Plane>(engine, "Plane"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Plane", asBEHAVE_CONSTRUCT, "void f(const Vector3 &in normal, float f)",
        asFUNCTION(PlaneConstruct), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("Plane", "Vector3 normal", asOFFSET(bs::Plane, normal)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Plane", "float dy", asOFFSET(bs::Plane, d)));
    return true;
}

bool BindRay(asIScriptEngine* engine) {
    KORVANESH_BIND(RegisterValueType<bs::Ray>(engine, "Ray"));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "Ray", asBEHAVE_CONSTRUCT, "void f(const Vector3 &in origin, const Vector3 &in direction)",
        asFUNCTION(RayConstruct), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Ray", "bool intersects(const Plane &in plane, float &out distance) const",
        asFUNCTION(RayIntersects), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod("Ray", "Vector3 getPoint(float t) const",
                                                asMETHOD(bs::Ray, getPoint), asCALL_THISCALL));
    return true;
}

bool BindTexture(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindHandleType<bs::HTexture>("HTexture", engine));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("HTexture", asBEHAVE_CONSTRUCT,
                                                   "void f(const string &in name)",
                                                   KORVANESH_GENERIC_OBJFIRST(TextureFromName)));
    return true;
}

bool BindShaderAndMaterial(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterEnum("BuiltinShader"));
    KORVANESH_BIND(engine->RegisterEnumValue("BuiltinShader", "Standard",
                                             static_cast<int>(bs::BuiltinShader::Standard)));
    KORVANESH_BIND(engine->RegisterEnumValue("BuiltinShader", "Transparent",
                                             static_cast<int>(bs::BuiltinShader::Transparent)));
    KORVANESH_BIND(engine->RegisterEnumValue("BuiltinShader", "ParticlesUnlit",
                                             static_cast<int>(bs::BuiltinShader::ParticlesUnlit)));
    KORVANESH_BIND(engine->RegisterEnumValue("BuiltinShader", "ParticlesLit",
                                             static_cast<int>(bs::BuiltinShader::ParticlesLit)));
    KORVANESH_BIND(
        engine->RegisterEnumValue("BuiltinShader", "ParticlesLitOpaque",
                                  static_cast<int>(bs::BuiltinShader::ParticlesLitOpaque)));
    KORVANESH_BIND(engine->RegisterEnumValue("BuiltinShader", "Decal",
                                             static_cast<int>(bs::BuiltinShader::Decal)));

    KORVANESH_BIND_ALL(BindHandleType<bs::HShader>("HShader", engine));
    KORVANESH_BIND(engine->RegisterObjectBehaviour("HShader", asBEHAVE_CONSTRUCT,
                                                   "void f(const string &in name)",
                                                   KORVANESH_GENERIC_OBJFIRST(ShaderFromName)));
    KORVANESH_BIND(
        engine->RegisterObjectBehaviour("HShader", asBEHAVE_CONSTRUCT, "void f(BuiltinShader type)",
                                        asFUNCTION(ShaderFromBuiltin), asCALL_CDECL_OBJFIRST));

    KORVANESH_BIND_ALL(BindHandleType<bs::HMaterial>("HMaterial", engine));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        "HMaterial", asBEHAVE_CONSTRUCT, "void f(const HShader &in shader)",
        asFUNCTION(MaterialFromShader), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "HMaterial", "void setTexture(const string &in name, const HTexture &in texture)",
        KORVANESH_GENERIC_OBJFIRST(MaterialSetTexture)));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "HMaterial", "void setVec4(const string &in name, const Vector4 &in value)",
        KORVANESH_GENERIC_OBJFIRST(MaterialSetVec4)));
    return true;
}

bool BindMesh(asIScriptEngine* engine) {
    return BindHandleType<bs::HMesh>("HMesh", engine);
}

bool BindSceneObject(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindHandleType<bs::HSceneObject>("HSceneObject", engine));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "HSceneObject", "void setParent(const HSceneObject &in parent, bool keepWorldTransform)",
        asFUNCTION(SceneObjectSetParent), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod("HSceneObject", "void removeFromParent()",
                                                asFUNCTION(SceneObjectRemoveFromParent),
                                                asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(
        engine->RegisterObjectMethod("HSceneObject", "void setPosition(const Vector3 &in pos)",
                                     asFUNCTION(SceneObjectSetPosition), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod("HSceneObject", "Vector3 getPosition() const",
                                                asFUNCTION(SceneObjectGetPosition),
                                                asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "HSceneObject", "void setOrientation(const Quaternion &in quaterion)",
        asFUNCTION(SceneObjectSetRotation), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "HSceneObject", "void setRotation(const Quaternion &in quaterion)",
        asFUNCTION(SceneObjectSetRotation), asCALL_CDECL_OBJFIRST));
    return BindHandleType<bs::HRenderable>("HRenderable", engine);
}

bool BindBSF(asIScriptEngine* engine) {
    return BindInNamespace(engine, "bs", [engine] {
        KORVANESH_BIND_ALL(BindSceneTypedef(engine));
        KORVANESH_BIND_ALL(BindVector3(engine));
        KORVANESH_BIND_ALL(BindVector4(engine));
        KORVANESH_BIND_ALL(BindColor(engine));
        KORVANESH_BIND_ALL(BindAnglesAndQuaternion(engine));
        KORVANESH_BIND_ALL(BindMatrix4(engine));
        KORVANESH_BIND_ALL(BindPlane(engine));
        KORVANESH_BIND_ALL(BindRay(engine));
        KORVANESH_BIND_ALL(BindTexture(engine));
        KORVANESH_BIND_ALL(BindShaderAndMaterial(engine));
        KORVANESH_BIND_ALL(BindMesh(engine));
        KORVANESH_BIND_ALL(BindSceneObject(engine));
        return true;
    });
}

} // namespace Korvanesh
