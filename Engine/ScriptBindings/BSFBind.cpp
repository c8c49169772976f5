/*
 * Gives scripts the bsf types they work with: maths values, colours, resource handles and scene
 * objects, under the script namespace "bs". BindBSF runs one binding function after another, in an
 * order set by the script declarations, since a declaration can name just types that are already
 * registered. Maths types are registered as plain bytes with direct access to their fields, while
 * handles get constructors, a destructor and assignment so that their references are counted. The
 * small native functions adapt argument order, pointers and results between the script engine and
 * bsf. Material and loading failures mostly become script exceptions, whereas scene object
 * failures are thrown as C++ exceptions.
 */
#include "ScriptBindings/BSFBind.h"

#include "Common/Exceptions.h"
#include "Common/Services.h"
#include "Rendering/Graphics.h"
#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"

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

//! The flags of a value type that scripts copy as plain bytes
template <class T>
asQWORD PlainValueFlags() {
    // Classes of floats up to 16 bytes travel in float registers. Larger ones go through memory,
    // which the script engine handles for return values by itself; without the flag it refuses
    // natives that would take them by value, whose arguments it would pass wrongly.
    constexpr asQWORD floatRegisters =
        sizeof(T) <= 16 ? static_cast<asQWORD>(asOBJ_APP_CLASS_ALLFLOATS) : 0;
    // asOBJ_POD lets the script engine copy the bytes and drop a value without a destructor, so T
    // must not own anything. Vector3 with 12 bytes and Vector4 with 16 get the float register
    // flag; Ray with 24 and Matrix4 with 64 do not.
    return asOBJ_VALUE | asOBJ_POD | floatRegisters | asGetTypeTraits<T>();
}

// As in the other construct functions, memory is raw storage that belongs to the script engine.
// Placement new builds the value there, and nothing here may free it.
void Vector3Construct(void* memory, float x, float y, float z) {
    new (memory) bs::Vector3(x, y, z);
}

void Vector4Construct(void* memory, float x, float y, float z, float w) {
    new (memory) bs::Vector4(x, y, z, w);
}

void ColorConstruct(void* memory, float r, float g, float b, float a) {
    new (memory) bs::Color(r, g, b, a);
}

// Components map by position, x to r through w to a, without clamping: (2, 0, 0, 1) becomes a red
// of 2 with alpha 1.
void ColorFromVector4(void* memory, const bs::Vector4& values) {
    new (memory) bs::Color(values.x, values.y, values.z, values.w);
}

// w comes first, both in scripts and in bsf, although the properties are listed as x, y, z, w. The
// identity rotation is therefore written (1, 0, 0, 0).
void QuaternionConstruct(void* memory, float w, float x, float y, float z) {
    new (memory) bs::Quaternion(w, x, y, z);
}

// Scripts may give angle and axis in either order. This function and QuaternionFromAxisAngle both
// end in the same bsf call, which takes the axis first, so the two overloads give equal rotations.
void QuaternionFromAngleAxis(void* memory, const bs::Radian& angle, const bs::Vector3& axis) {
    new (memory) bs::Quaternion(bs::Quaternion::fromAxisAngle(axis, angle));
}

void QuaternionFromAxisAngle(void* memory, const bs::Vector3& axis, const bs::Radian& angle) {
    new (memory) bs::Quaternion(bs::Quaternion::fromAxisAngle(axis, angle));
}

// A bare number is taken as radians. Degrees have to arrive as a Degree, which the overload below
// converts: Degree(180) becomes about 3.14159.
void RadianConstruct(void* memory, float radians) {
    new (memory) bs::Radian(radians);
}

void RadianFromDegree(void* memory, const bs::Degree& degree) {
    new (memory) bs::Radian(degree);
}

// A bare number is taken as degrees here, so the same float means different angles to Radian and
// Degree.
void DegreeConstruct(void* memory, float degrees) {
    new (memory) bs::Degree(degrees);
}

void DegreeFromRadian(void* memory, const bs::Radian& radian) {
    new (memory) bs::Degree(radian);
}

// Serves as the implicit conversion on the script side, with DegreeToRadian as its counterpart.
// Both return a new value and leave the source as it is.
bs::Degree RadianToDegree(const bs::Radian* self) {
    return bs::Degree(*self);
}

bs::Radian DegreeToRadian(const bs::Degree* self) {
    return bs::Radian(*self);
}

// Scripts pass scale before orientation, but bsf wants the rotation before the scale, so the last
// two arguments change places in the call. The script order allows a scale to be given while the
// orientation keeps its default.
void Matrix4SetTRS(bs::Matrix4* self, const bs::Vector3& translation, const bs::Vector3& scale,
                   const bs::Quaternion& orientation) {
    self->setTRS(translation, orientation, scale);
}

void Matrix4Construct(void* memory, const bs::Vector3& translation, const bs::Vector3& scale,
                      const bs::Quaternion& orientation) {
    // The matrix has to exist before setTRS can be called on it. Going through Matrix4SetTRS keeps
    // the argument order of the constructor and of the script method the same.
    Matrix4SetTRS(new (memory) bs::Matrix4(), translation, scale, orientation);
}

void PlaneConstruct(void* memory, const bs::Vector3& normal, float distance) {
    new (memory) bs::Plane(normal, distance);
}

void RayConstruct(void* memory, const bs::Vector3& origin, const bs::Vector3& direction) {
    new (memory) bs::Ray(origin, direction);
}

// bsf returns the hit flag and the distance as a pair, which scripts get as a return value and an
// out parameter. For a ray from the origin along (0, 0, 1) and a plane lying at z = 5 the result
// is true with distance 5.
bool RayIntersects(const bs::Ray* self, const bs::Plane& plane, float* distance) {
    const auto [hit, at] = self->intersects(plane);
    *distance = at;
    // The distance has been written on a miss too, so a script must test the result before it uses
    // the number.
    return hit;
}

// ------------------------------------ //
// Handles

template <class Handle>
struct IsGameObjectHandle : std::false_type {};
// Matches scene object and component handles such as HSceneObject and HRenderable. Resource
// handles such as HTexture fall to the false case above. The answer decides how HandleReset works
// and whether a type gets "valid".
template <class T>
struct IsGameObjectHandle<bs::GameObjectHandle<T>> : std::true_type {};

// The branch is chosen at compile time, so a handle type needs to support just the operation of
// its own branch: assignment of an empty handle for game objects, releaseRef for resources.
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
    // With false, an object that is merely queued for destruction still counts as valid; the
    // answer changes once it is really destroyed.
    return !self->isDestroyed(false);
}

//! Sets a script exception that the script can catch
void RaiseInScript(const char* message) {
    // Without a running script there is no context, and the message is dropped. SetException does
    // not unwind C++ code: it returns here, so the calling native must itself stop before it
    // touches the bad object.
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
    // An empty handle is how make reports failure. Makers can thus return one for a missing
    // service as well as for a failed load, and the script sees one message for both.
    if (!*handle)
        RaiseInScript(failure);
}

// The result can be null, which both loaders below test before they use it.
Graphics* RunningGraphics() {
    return Services::Get<Graphics>();
}

void TextureFromName(void* memory, const std::string& name) {
    // The lambda may hold name by reference because ConstructOrRaise runs it before returning and
    // does not keep it.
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
            // Without graphics the empty handle goes back to ConstructOrRaise, which raises the
            // same exception as for a name that does not load.
            return graphics ? graphics->LoadShaderByName(name) : bs::HShader();
        },
        "no shader could be loaded with the specified name");
}

// Needs no Graphics service: the shader comes straight from bsf's built-in resources, and an empty
// result raises the exception.
void ShaderFromBuiltin(void* memory, bs::BuiltinShader type) {
    ConstructOrRaise<bs::HShader>(
        memory, [type] { return bs::gBuiltinResources().getBuiltinShader(type); },
        "invalid inbuilt shader");
}

// Scripts can default-construct an HShader, so shader may be empty here. It is handed on
// unchecked, and the outcome is judged by whether the created material handle is set.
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
    // This check has to come before the first dereference of the handle. Unlike the two checks
    // around it, it reports by throwing a C++ exception, so control does not come back to the
    // caller.
    material.throwIfNotLoaded();
    if (material->isDestroyed()) {
        RaiseInScript("method called on invalid HMaterial instance");
        return nullptr;
    }
    return material.get();
}

// UsableMaterial has already set the script exception when it returns null, so the method just
// does nothing then. COMPLETE binds the whole texture rather than a part of its mip levels or
// faces.
void MaterialSetTexture(bs::HMaterial* self, const std::string& name, const bs::HTexture* texture) {
    if (bs::Material* material = UsableMaterial(*self))
        material->setTexture(name, *texture, bs::TextureSurface::COMPLETE);
}

void MaterialSetVec4(bs::HMaterial* self, const std::string& name, const bs::Vector4* value) {
    // The 0 is the array index, so for a parameter that is an array the first element is set.
    if (bs::Material* material = UsableMaterial(*self))
        material->setVec4(name, *value, 0);
}

//! The scene object of a handle that refers to one
//! \exception InvalidState for an empty handle
//! \exception bs::InternalErrorException when the object was destroyed
bs::SceneObject& UsableSceneObject(const bs::HSceneObject& handle) {
    // Emptiness is tested first so that a handle that never referred to an object gets an error of
    // its own, apart from that of a destroyed object. Both leave as C++ exceptions, so callers can
    // use the reference without a test.
    if (!handle)
        throw InvalidState("Invalid bsf object handle");
    handle.throwIfDestroyed();
    return *handle.get();
}

// Only the object being moved is checked here; the parent handle goes to bsf as the script gave
// it.
void SceneObjectSetParent(bs::HSceneObject* self, const bs::HSceneObject& parent,
                          bool keepWorldTransform) {
    UsableSceneObject(*self).setParent(parent, keepWorldTransform);
}

void SceneObjectRemoveFromParent(bs::HSceneObject* self) {
    // An empty parent handle detaches the object. With false the world transform is not held: a
    // child at local (1, 0, 0) under an unrotated, unscaled parent at (10, 0, 0) is not kept at
    // (11, 0, 0).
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
//! for scene-object handles, "valid"; the binder goes on with the handle's own members
template <class Handle>
ClassBinder<Handle> BindHandleType(asIScriptEngine* engine, const char* name) {
    // The type's name is built into the declarations below: for "HMesh" the copy constructor reads
    // "void f(const HMesh &in other)" in effect, declared without the const, and the assignment
    // reads "HMesh& opAssign(HMesh &in other)".
    const std::string type(name);
    // asOBJ_POD is left out on purpose of reference counting: copying a handle as bytes would
    // bypass its count, so construction, copy and destruction must run the C++ code.
    ClassBinder<Handle> handle(engine, name, ValueType, asOBJ_VALUE | asGetTypeTraits<Handle>());
    handle.template Constructor<>("void f()");
    handle.template Constructor<const Handle&>(("void f(" + type + " &in other)").c_str());
    handle.Destructor();
    // The cast picks the copy assignment from the overloads of operator=, whose plain address
    // would be ambiguous.
    handle.template Method<static_cast<Handle& (Handle::*)(const Handle&)>(&Handle::operator=)>(
        (type + "& opAssign(" + type + " &in other)").c_str());
    handle.Method("void reset()", asFUNCTION(HandleReset<Handle>), asCALL_CDECL_OBJFIRST);
    if constexpr (IsGameObjectHandle<Handle>::value) {
        handle.Method("bool valid() const", asFUNCTION(HandleValid<Handle>), asCALL_CDECL_OBJFIRST);
    }
    // Done has not been called yet. The caller has to call it after adding its own members, or
    // failed registrations go unnoticed.
    return handle;
}

} // namespace

// A typedef makes no new type: scripts can mix Scene and int32 freely, and functions cannot be
// overloaded on the difference.
bool BindSceneTypedef(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterTypedef("Scene", "int32"));
    return true;
}

bool BindVector3(asIScriptEngine* engine) {
    ClassBinder<bs::Vector3> vector(engine, "Vector3", ValueType, PlainValueFlags<bs::Vector3>());
    vector.Constructor("void f(float x, float y, float z)", asFUNCTION(Vector3Construct));
    // Properties are bound by byte offset, so scripts read and write the C++ field directly, with
    // no function in between that could check a value.
    vector.Property("float x", asOFFSET(bs::Vector3, x));
    vector.Property("float y", asOFFSET(bs::Vector3, y));
    vector.Property("float z", asOFFSET(bs::Vector3, z));
    if (!vector.Done())
        return false;

    // The type must be registered before constants of that type can be declared. The namespace
    // nests in "bs", so scripts write bs::Vector3::UNIT_X. The engine keeps the address, not a
    // copy, so the constant has to outlive it.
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
    ClassBinder<bs::Vector4> vector(engine, "Vector4", ValueType, PlainValueFlags<bs::Vector4>());
    vector.Constructor("void f(float x, float y, float z, float w)", asFUNCTION(Vector4Construct));
    vector.Property("float x", asOFFSET(bs::Vector4, x));
    vector.Property("float y", asOFFSET(bs::Vector4, y));
    vector.Property("float z", asOFFSET(bs::Vector4, z));
    vector.Property("float w", asOFFSET(bs::Vector4, w));
    return vector.Done();
}

bool BindColor(asIScriptEngine* engine) {
    ClassBinder<bs::Color> color(engine, "Color", ValueType, PlainValueFlags<bs::Color>());
    // The script compiler fills in the default, so ColorConstruct still receives four floats:
    // Color(1, 0, 0) arrives as (1, 0, 0, 1), which is opaque.
    color.Constructor("void f(float r, float g, float b, float a = 1.0)",
                      asFUNCTION(ColorConstruct));
    color.Constructor("void f(const Vector4 &in values)", asFUNCTION(ColorFromVector4));
    color.Property("float r", asOFFSET(bs::Color, r));
    color.Property("float g", asOFFSET(bs::Color, g));
    color.Property("float b", asOFFSET(bs::Color, b));
    color.Property("float a", asOFFSET(bs::Color, a));
    color.Method<&bs::Color::getHSB>(
        "void getHSB(float &out hue, float &out saturation, float &out brightness) const");
    if (!color.Done())
        return false;

    return BindInNamespace(engine, "Color", [engine] {
        // A static function becomes a global one in a namespace named after the type, which lets
        // scripts call bs::Color::fromHSB as they would in C++.
        KORVANESH_BIND(engine->RegisterGlobalFunction(
            "bs::Color fromHSB(float hue, float saturation, float brightness)",
            asFUNCTION(bs::Color::fromHSB), asCALL_CDECL));
        return true;
    });
}

// Works in stages on three open binders: first the bare types, then the members of Quaternion,
// then the angle constructors, conversions and readers, and last the quaternion constructors that
// take an angle. Done is asked after each stage, so a failure ends the work before the next one.
// Vector3 must be registered beforehand.
bool BindAnglesAndQuaternion(asIScriptEngine* engine) {
    // The three name each other, so all exist before any of their members
    ClassBinder<bs::Radian> radian(engine, "Radian", ValueType, PlainValueFlags<bs::Radian>());
    if (!radian.Done())
        return false;
    ClassBinder<bs::Degree> degree(engine, "Degree", ValueType, PlainValueFlags<bs::Degree>());
    if (!degree.Done())
        return false;
    ClassBinder<bs::Quaternion> quaternion(engine, "Quaternion", ValueType,
                                           PlainValueFlags<bs::Quaternion>());

    quaternion.Constructor("void f(float w, float x, float y, float z)",
                           asFUNCTION(QuaternionConstruct));
    quaternion.Method<&bs::Quaternion::xAxis>("Vector3 xAxis() const");
    quaternion.Method<&bs::Quaternion::yAxis>("Vector3 yAxis() const");
    quaternion.Method<&bs::Quaternion::zAxis>("Vector3 zAxis() const");
    quaternion.Method<&bs::Quaternion::inverse>("Quaternion inverse() const");
    // The same function is bound under two names, so q * v and q.rotate(v) give the same vector.
    quaternion.Method<&bs::Quaternion::rotate>("Vector3 opMul(const Vector3 &in vec) const");
    quaternion.Method<&bs::Quaternion::rotate>("Vector3 rotate(const Vector3 &in vec) const");
    // The macro names the full signature to choose the quaternion product among the overloads of
    // operator*. In a * b the rotation b acts first: (a * b) * v equals a * (b * v).
    quaternion.Method(
        "Quaternion opMul(const Quaternion &in vec) const",
        asMETHODPR(bs::Quaternion, operator*, (const bs::Quaternion&) const, bs::Quaternion),
        asCALL_THISCALL);
    quaternion.Method(
        "Quaternion& opAssign(const Quaternion &in quat)",
        asMETHODPR(bs::Quaternion, operator=, (const bs::Quaternion&), bs::Quaternion&),
        asCALL_THISCALL);
    quaternion.Property("float x", asOFFSET(bs::Quaternion, x));
    quaternion.Property("float y", asOFFSET(bs::Quaternion, y));
    quaternion.Property("float z", asOFFSET(bs::Quaternion, z));
    quaternion.Property("float w", asOFFSET(bs::Quaternion, w));
    if (!quaternion.Done())
        return false;
    KORVANESH_BIND_ALL(BindInNamespace(engine, "Quaternion", [engine] {
        KORVANESH_BIND(engine->RegisterGlobalProperty("const bs::Quaternion IDENTITY",
                                                      ConstantAddress(bs::Quaternion::IDENTITY)));
        return true;
    }));

    radian.Constructor("void f(float radians)", asFUNCTION(RadianConstruct));
    radian.Constructor("void f(const Degree &in degree)", asFUNCTION(RadianFromDegree));
    if (!radian.Done())
        return false;
    degree.Constructor("void f(float degrees)", asFUNCTION(DegreeConstruct));
    degree.Constructor("void f(const Radian &in radian)", asFUNCTION(DegreeFromRadian));
    if (!degree.Done())
        return false;

    // Together with its counterpart on Degree this lets a script pass either angle type where the
    // other is expected, such as a Degree for the Radian that a Quaternion constructor takes.
    radian.Method("Degree opImplConv() const", asFUNCTION(RadianToDegree), asCALL_CDECL_OBJFIRST);
    radian.Method<&bs::Radian::valueDegrees>("float valueDegrees() const");
    radian.Method<&bs::Radian::valueRadians>("float valueRadians() const");
    // Bound to the type's own unit: for Radian it equals valueRadians, while Degree binds the same
    // name to valueDegrees. Degree(180) gives 180 here, and the Radian made from it about 3.14159.
    radian.Method<&bs::Radian::valueRadians>("float valueAngleUnits() const");
    if (!radian.Done())
        return false;
    degree.Method("Radian opImplConv() const", asFUNCTION(DegreeToRadian), asCALL_CDECL_OBJFIRST);
    degree.Method<&bs::Degree::valueDegrees>("float valueDegrees() const");
    degree.Method<&bs::Degree::valueRadians>("float valueRadians() const");
    degree.Method<&bs::Degree::valueDegrees>("float valueAngleUnits() const");
    if (!degree.Done())
        return false;

    quaternion.Constructor("void f(const Radian &in radian, const Vector3 &in vector)",
                           asFUNCTION(QuaternionFromAngleAxis));
    quaternion.Constructor("void f(const Vector3 &in vector, const Radian &in radian)",
                           asFUNCTION(QuaternionFromAxisAngle));
    return quaternion.Done();
}

// The defaults are script expressions that name bs::Vector3 and bs::Quaternion::IDENTITY, so both
// types and that constant must be bound. Matrix4(trans) alone means scale (1, 1, 1) and no
// rotation.
bool BindMatrix4(asIScriptEngine* engine) {
    ClassBinder<bs::Matrix4> matrix(engine, "Matrix4", ValueType, PlainValueFlags<bs::Matrix4>());
    matrix.Constructor(
        "void f(const Vector3 &in trans, const Vector3 &in scale = bs::Vector3(1, 1, 1), "
        "const Quaternion &in orientation = bs::Quaternion::IDENTITY)",
        asFUNCTION(Matrix4Construct));
    matrix.Method(
        "void setTRS(const Vector3 &in trans, const Vector3 &in scale = bs::Vector3(1, 1, 1), "
        "const Quaternion &in orientation = bs::Quaternion::IDENTITY)",
        asFUNCTION(Matrix4SetTRS), asCALL_CDECL_OBJFIRST);
    matrix.Method<&bs::Matrix4::getTranslation>("Vector3 getTranslation() const");
    // The results come as position, rotation, scale, whereas setTRS takes translation, scale,
    // orientation. A script that rebuilds a matrix from the parts has to swap the last two.
    matrix.Method<&bs::Matrix4::decomposition>(
        "void decomposition(Vector3 &out position, Quaternion &out rotation, Vector3 &out scale) "
        "const");
    if (!matrix.Done())
        return false;

    return BindInNamespace(engine, "Matrix4", [engine] {
        KORVANESH_BIND(engine->RegisterGlobalProperty("const bs::Matrix4 IDENTITY",
                                                      ConstantAddress(bs::Matrix4::IDENTITY)));
        return true;
    });
}

bool BindPlane(asIScriptEngine* engine) {
    ClassBinder<bs::Plane> plane(engine, "Plane", ValueType, PlainValueFlags<bs::Plane>());
    plane.Constructor("void f(const Vector3 &in normal, float f)", asFUNCTION(PlaneConstruct));
    plane.Property("Vector3 normal", asOFFSET(bs::Plane, normal));
    // Scripts see the field d under the name dy; renaming it would break scripts that use it.
    plane.Property("float dy", asOFFSET(bs::Plane, d));
    return plane.Done();
}

bool BindRay(asIScriptEngine* engine) {
    ClassBinder<bs::Ray> ray(engine, "Ray", ValueType, PlainValueFlags<bs::Ray>());
    ray.Constructor("void f(const Vector3 &in origin, const Vector3 &in direction)",
                    asFUNCTION(RayConstruct));
    // The declaration names Plane, which is why BindPlane has to run first.
    ray.Method("bool intersects(const Plane &in plane, float &out distance) const",
               asFUNCTION(RayIntersects), asCALL_CDECL_OBJFIRST);
    // Turns a distance from intersects into a position: with origin (0, 0, 0) and direction (0, 0,
    // 1), getPoint(5) is (0, 0, 5).
    ray.Method<&bs::Ray::getPoint>("Vector3 getPoint(float t) const");
    return ray.Done();
}

bool BindTexture(asIScriptEngine* engine) {
    ClassBinder<bs::HTexture> texture = BindHandleType<bs::HTexture>(engine, "HTexture");
    // Needs the script type "string" to be registered before this binding runs. Natives here that
    // take a string are registered through this generic wrapper, unlike the others, which are
    // bound directly.
    texture.Constructor("void f(const string &in name)",
                        KORVANESH_GENERIC_OBJFIRST(TextureFromName));
    return texture.Done();
}

bool BindShaderAndMaterial(asIScriptEngine* engine) {
    // The values are taken from the bsf enum, so a script's value can be passed on unchanged. The
    // enum must exist before the HShader constructor that names it.
    KORVANESH_BIND_ALL(
        BindEnum(engine, "BuiltinShader",
                 {{"Standard", static_cast<int>(bs::BuiltinShader::Standard)},
                  {"Transparent", static_cast<int>(bs::BuiltinShader::Transparent)},
                  {"ParticlesUnlit", static_cast<int>(bs::BuiltinShader::ParticlesUnlit)},
                  {"ParticlesLit", static_cast<int>(bs::BuiltinShader::ParticlesLit)},
                  {"ParticlesLitOpaque", static_cast<int>(bs::BuiltinShader::ParticlesLitOpaque)},
                  {"Decal", static_cast<int>(bs::BuiltinShader::Decal)}}));

    ClassBinder<bs::HShader> shader = BindHandleType<bs::HShader>(engine, "HShader");
    shader.Constructor("void f(const string &in name)", KORVANESH_GENERIC_OBJFIRST(ShaderFromName));
    shader.Constructor("void f(BuiltinShader type)", asFUNCTION(ShaderFromBuiltin));
    if (!shader.Done())
        return false;

    // Comes after HShader, which its constructor names. setTexture and setVec4 also rely on
    // HTexture and Vector4 from earlier bindings.
    ClassBinder<bs::HMaterial> material = BindHandleType<bs::HMaterial>(engine, "HMaterial");
    material.Constructor("void f(const HShader &in shader)", asFUNCTION(MaterialFromShader));
    material.Method("void setTexture(const string &in name, const HTexture &in texture)",
                    KORVANESH_GENERIC_OBJFIRST(MaterialSetTexture));
    material.Method("void setVec4(const string &in name, const Vector4 &in value)",
                    KORVANESH_GENERIC_OBJFIRST(MaterialSetVec4));
    return material.Done();
}

// Adds no members to the common handle behaviour, so a script can hold, copy, assign and reset a
// mesh handle but cannot load a mesh through it.
bool BindMesh(asIScriptEngine* engine) {
    return BindHandleType<bs::HMesh>(engine, "HMesh").Done();
}

bool BindSceneObject(asIScriptEngine* engine) {
    ClassBinder<bs::HSceneObject> object = BindHandleType<bs::HSceneObject>(engine, "HSceneObject");
    object.Method("void setParent(const HSceneObject &in parent, bool keepWorldTransform)",
                  asFUNCTION(SceneObjectSetParent), asCALL_CDECL_OBJFIRST);
    object.Method("void removeFromParent()", asFUNCTION(SceneObjectRemoveFromParent),
                  asCALL_CDECL_OBJFIRST);
    object.Method("void setPosition(const Vector3 &in pos)", asFUNCTION(SceneObjectSetPosition),
                  asCALL_CDECL_OBJFIRST);
    object.Method("Vector3 getPosition() const", asFUNCTION(SceneObjectGetPosition),
                  asCALL_CDECL_OBJFIRST);
    // setOrientation and setRotation share one native function, so a change to it affects both
    // script names.
    object.Method("void setOrientation(const Quaternion &in quaterion)",
                  asFUNCTION(SceneObjectSetRotation), asCALL_CDECL_OBJFIRST);
    object.Method("void setRotation(const Quaternion &in quaterion)",
                  asFUNCTION(SceneObjectSetRotation), asCALL_CDECL_OBJFIRST);
    if (!object.Done())
        return false;
    // HRenderable is a game object handle like HSceneObject, so it also gets "valid", but no
    // members beyond the common ones.
    return BindHandleType<bs::HRenderable>(engine, "HRenderable").Done();
}

// Keep the order when adding a binding: Vector4 precedes Color, Vector3 precedes the quaternion,
// both precede Matrix4 and the scene object, and the texture precedes the material. Nothing here
// takes back earlier registrations when a later one fails, so an engine for which this returns
// false is left partly bound.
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
