#include "ScriptBindings/PhysicsBind.h"

#include "Physics/PhysicalWorld.h"
#include "Physics/PhysicsBody.h"
#include "Physics/PhysicsShape.h"
#include "ScriptBindings/BindHelpers.h"

#include <angelscript.h>

#include <boost/intrusive_ptr.hpp>

using namespace AngelScript;

namespace Korvanesh {
namespace {

// A handle that a native returns carries one reference for the script; a handle that a script
// passes in carries one reference, which the native takes over

//! The new compound, whose only reference goes to the script
PhysicsShape* PhysicalWorldCreateCompoundProxy(PhysicalWorld* self) {
    return self->CreateCompound().detach();
}

//! The new sphere, whose only reference goes to the script
PhysicsShape* PhysicalWorldCreateSphereProxy(PhysicalWorld* self, float radius) {
    return self->CreateSphere(radius).detach();
}

//! The body's shape with a reference for the script; null when the body has none
PhysicsShape* PhysicsBodyGetShapeProxy(const PhysicsBody* self) {
    PhysicsShape* shape = self->GetShape();
    if (shape)
        shape->AddRef();
    return shape;
}

bool PhysicsShapeRemoveChildShapeProxy(PhysicsShape* self, PhysicsShape* child) {
    // Released when done
    const boost::intrusive_ptr<PhysicsShape> taken(child, false);
    return self->RemoveChildShape(taken.get());
}

//! Registers a counted reference type with ReferenceCounted's AddRef and Release
template <class T>
bool BindCountedType(asIScriptEngine* engine, const char* name) {
    KORVANESH_BIND(engine->RegisterObjectType(name, 0, asOBJ_REF));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        name, asBEHAVE_ADDREF, "void f()", asMETHODPR(T, AddRef, () const, void), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(name, asBEHAVE_RELEASE, "void f()",
                                                   asMETHODPR(T, Release, () const, void),
                                                   asCALL_THISCALL));
    return true;
}

bool BindPhysicsShape(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindCountedType<PhysicsShape>(engine, "PhysicsShape"));
    KORVANESH_BIND(engine->RegisterObjectMethod("PhysicsShape",
                                                "bool AddChildShape(PhysicsShape@ child, "
                                                "const Float3 &in offset = Float3(0, 0, 0), "
                                                "const Float4 &in orientation = "
                                                "Float4::IdentityQuaternion)",
                                                asMETHOD(PhysicsShape, AddChildShapeWrapper),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "PhysicsShape", "bool RemoveChildShape(PhysicsShape@ child)",
        asFUNCTION(PhysicsShapeRemoveChildShapeProxy), asCALL_CDECL_OBJFIRST));
    return true;
}

bool BindPhysicsBody(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindCountedType<PhysicsBody>(engine, "PhysicsBody"));
    KORVANESH_BIND(engine->RegisterObjectMethod("PhysicsBody", "Float3 GetVelocity() const",
                                                asMETHOD(PhysicsBody, GetVelocity),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "PhysicsBody", "void SetVelocity(const Float3 &in velocity) const",
        asMETHOD(PhysicsBody, SetVelocity), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("PhysicsBody", "Float3 GetAngularVelocity() const",
                                                asMETHOD(PhysicsBody, GetAngularVelocity),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "PhysicsBody", "void SetAngularVelocity(const Float3 &in omega) const",
        asMETHOD(PhysicsBody, SetAngularVelocity), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("PhysicsBody", "void ClearVelocity() const",
                                                asMETHOD(PhysicsBody, ClearVelocity),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("PhysicsBody", "Float3 GetTorque() const",
                                                asMETHOD(PhysicsBody, GetTorque), asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectMethod("PhysicsBody", "void ApplyTorque(const Float3 &in torque)",
                                     asMETHOD(PhysicsBody, ApplyTorque), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("PhysicsBody", "void SetMass(float mass)",
                                                asMETHOD(PhysicsBody, SetMass), asCALL_THISCALL));
    // The script engine takes get_ methods as property accessors only with "property"
    KORVANESH_BIND(engine->RegisterObjectMethod("PhysicsBody", "float get_Mass() const property",
                                                asMETHOD(PhysicsBody, GetMass), asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectMethod("PhysicsBody", "PhysicsShape@ get_Shape() const property",
                                     asFUNCTION(PhysicsBodyGetShapeProxy), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod("PhysicsBody", "PhysicsShape@ GetShape() const",
                                                asFUNCTION(PhysicsBodyGetShapeProxy),
                                                asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "PhysicsBody", "bool SetPosition(const Float3 &in pos, const Float4 &in orientation)",
        asMETHOD(PhysicsBody, SetPosition), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("PhysicsBody", "Float3 GetPosition() const",
                                                asMETHOD(PhysicsBody, GetPosition),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "PhysicsBody", "bool SetOnlyOrientation(const Float4 &in orientation)",
        asMETHOD(PhysicsBody, SetOnlyOrientation), asCALL_THISCALL));
    // The default point is the body's centre
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "PhysicsBody",
        "void GiveImpulse(const Float3 &in deltaspeed, const Float3 &in point = Float3(0))",
        asMETHOD(PhysicsBody, GiveImpulse), asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectMethod("PhysicsBody", "void SetDamping(float linear, float angular)",
                                     asMETHOD(PhysicsBody, SetDamping), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("PhysicsBody", "void SetFriction(float friction)",
                                                asMETHOD(PhysicsBody, SetFriction),
                                                asCALL_THISCALL));
    // The defaults keep the body in the X-Z plane, turning about Y only
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "PhysicsBody",
        "void ConstraintMovementAxises(const Float3 &in movement = Float3(1, 0, 1), "
        "const Float3 &in rotation = Float3(0, 1, 0))",
        asMETHOD(PhysicsBody, ConstraintMovementAxises), asCALL_THISCALL));
    return true;
}

bool BindPhysicalWorld(asIScriptEngine* engine) {
    // A handle doesn't keep the world alive: its game world owns it
    KORVANESH_BIND(engine->RegisterObjectType("PhysicalWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectMethod("PhysicalWorld", "PhysicsShape@ CreateCompound()",
                                                asFUNCTION(PhysicalWorldCreateCompoundProxy),
                                                asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "PhysicalWorld", "PhysicsShape@ CreateSphere(float radius)",
        asFUNCTION(PhysicalWorldCreateSphereProxy), asCALL_CDECL_OBJFIRST));
    return true;
}

} // namespace

bool BindNewton(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindPhysicsShape(engine));
    KORVANESH_BIND_ALL(BindPhysicsBody(engine));
    KORVANESH_BIND_ALL(BindPhysicalWorld(engine));
    return true;
}

} // namespace Korvanesh
