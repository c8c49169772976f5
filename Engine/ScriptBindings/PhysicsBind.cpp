#include "ScriptBindings/PhysicsBind.h"

#include "Physics/PhysicalWorld.h"
#include "Physics/PhysicsBody.h"
#include "Physics/PhysicsShape.h"
#include "Script/BindHelpers.h"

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

bool BindPhysicsShape(asIScriptEngine* engine) {
    ClassBinder<PhysicsShape> shape(engine, "PhysicsShape", asOBJ_REF);
    shape.ReferenceCounting();
    shape.Method<&PhysicsShape::AddChildShapeWrapper>(
        "bool AddChildShape(PhysicsShape@ child, const Float3 &in offset = Float3(0, 0, 0), "
        "const Float4 &in orientation = Float4::IdentityQuaternion)");
    shape.Method("bool RemoveChildShape(PhysicsShape@ child)",
                 asFUNCTION(PhysicsShapeRemoveChildShapeProxy), asCALL_CDECL_OBJFIRST);
    return shape.Done();
}

bool BindPhysicsBody(asIScriptEngine* engine) {
    ClassBinder<PhysicsBody> body(engine, "PhysicsBody", asOBJ_REF);
    body.ReferenceCounting();
    body.Method<&PhysicsBody::GetVelocity>("Float3 GetVelocity() const");
    body.Method<&PhysicsBody::SetVelocity>("void SetVelocity(const Float3 &in velocity) const");
    body.Method<&PhysicsBody::GetAngularVelocity>("Float3 GetAngularVelocity() const");
    body.Method<&PhysicsBody::SetAngularVelocity>(
        "void SetAngularVelocity(const Float3 &in omega) const");
    body.Method<&PhysicsBody::ClearVelocity>("void ClearVelocity() const");
    body.Method<&PhysicsBody::GetTorque>("Float3 GetTorque() const");
    body.Method<&PhysicsBody::ApplyTorque>("void ApplyTorque(const Float3 &in torque)");
    body.Method<&PhysicsBody::SetMass>("void SetMass(float mass)");
    // The script engine takes get_ methods as property accessors only with "property"
    body.Method<&PhysicsBody::GetMass>("float get_Mass() const property");
    body.Method("PhysicsShape@ get_Shape() const property", asFUNCTION(PhysicsBodyGetShapeProxy),
                asCALL_CDECL_OBJFIRST);
    body.Method("PhysicsShape@ GetShape() const", asFUNCTION(PhysicsBodyGetShapeProxy),
                asCALL_CDECL_OBJFIRST);
    body.Method<&PhysicsBody::SetPosition>(
        "bool SetPosition(const Float3 &in pos, const Float4 &in orientation)");
    body.Method<&PhysicsBody::GetPosition>("Float3 GetPosition() const");
    body.Method<&PhysicsBody::SetOnlyOrientation>(
        "bool SetOnlyOrientation(const Float4 &in orientation)");
    // The default point is the body's centre
    body.Method<&PhysicsBody::GiveImpulse>(
        "void GiveImpulse(const Float3 &in deltaspeed, const Float3 &in point = Float3(0))");
    body.Method<&PhysicsBody::SetDamping>("void SetDamping(float linear, float angular)");
    body.Method<&PhysicsBody::SetFriction>("void SetFriction(float friction)");
    // The defaults keep the body in the X-Z plane, turning about Y only
    body.Method<&PhysicsBody::ConstraintMovementAxises>(
        "void ConstraintMovementAxises(const Float3 &in movement = Float3(1, 0, 1), "
        "const Float3 &in rotation = Float3(0, 1, 0))");
    return body.Done();
}

bool BindPhysicalWorld(asIScriptEngine* engine) {
    // A handle doesn't keep the world alive: its game world owns it
    ClassBinder<PhysicalWorld> world(engine, "PhysicalWorld", asOBJ_REF | asOBJ_NOCOUNT);
    world.Method("PhysicsShape@ CreateCompound()", asFUNCTION(PhysicalWorldCreateCompoundProxy),
                 asCALL_CDECL_OBJFIRST);
    world.Method("PhysicsShape@ CreateSphere(float radius)",
                 asFUNCTION(PhysicalWorldCreateSphereProxy), asCALL_CDECL_OBJFIRST);
    return world.Done();
}

} // namespace

bool BindNewton(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindPhysicsShape(engine));
    KORVANESH_BIND_ALL(BindPhysicsBody(engine));
    KORVANESH_BIND_ALL(BindPhysicalWorld(engine));
    return true;
}

} // namespace Korvanesh
