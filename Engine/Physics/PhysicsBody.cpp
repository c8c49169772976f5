/*
 * Hands the motion operations of one rigid body to Bullet, refusing bad values in the setters that
 * test them. Public operations reach the rigid body through Attached, which turns a call on a
 * detached body into an exception. The mass is held both here and in Bullet, so
 * ApplyMassProperties runs after a change of mass or shape to bring Bullet in line.
 * DetachResources is final, since nothing here sets Body again.
 */
#include "Physics/PhysicsBody.h"

#include "Common/Convert.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Physics/PhysicsDataBridge.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>

namespace Korvanesh {
namespace {

//! Logs the message behind the prefix and throws it
[[noreturn]] void RefuseValue(const std::string& message, const char* prefix = "PhysicsBody: ") {
    Logger::Log().Error(prefix + message);
    throw InvalidArgument(message);
}

} // namespace

PhysicsBody::PhysicsBody(std::unique_ptr<btRigidBody>&& body, float mass,
                         const boost::intrusive_ptr<PhysicsShape>& shape,
                         std::unique_ptr<PhysicsDataBridge>&& motionState, int physicsMaterialID)
    : Body(std::move(body)), Mass(mass), Shape(shape), MotionState(std::move(motionState)),
      PhysicsMaterialID(physicsMaterialID) {
    if (!Body)
        throw InvalidArgument("null rigid body passed to PhysicsBody");
    Body->setUserPointer(this);
}

PhysicsBody::~PhysicsBody() {
    if (Body) {
        Logger::Log().Error("PhysicsBody: destroyed before being removed from a world");
        DetachResources();
    }
}

btRigidBody& PhysicsBody::Attached() const {
    if (!Body)
        throw InvalidArgument("PhysicsBody has no longer an internal physics engine body");
    return *Body;
}

Float3 PhysicsBody::GetVelocity() const {
    return Attached().getLinearVelocity();
}

void PhysicsBody::SetVelocity(const Float3& velocity) {
    btRigidBody& body = Attached();
    if (velocity.HasInvalidValues()) {
        RefuseValue("SetVelocity call had at least one value with non-finite value, velocities: " +
                    Convert::ToString(velocity));
    }
    body.setLinearVelocity(velocity);
}

Float3 PhysicsBody::GetAngularVelocity() const {
    return Attached().getAngularVelocity();
}

void PhysicsBody::SetAngularVelocity(const Float3& omega) {
    btRigidBody& body = Attached();
    if (omega.HasInvalidValues()) {
        RefuseValue(
            "SetAngularVelocity call had at least one value with non-finite value, velocities: " +
            Convert::ToString(omega));
    }
    body.setAngularVelocity(omega);
}

void PhysicsBody::ClearVelocity() {
    btRigidBody& body = Attached();
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
    // Without this, force gathered since the last step would set the stopped body moving again in
    // the next one.
    body.clearForces();
}

Float3 PhysicsBody::GetTorque() const {
    return Attached().getTotalTorque();
}

void PhysicsBody::ApplyTorque(const Float3& torque) {
    btRigidBody& body = Attached();
    if (torque.HasInvalidValues()) {
        RefuseValue("ApplyTorque call had at least one value with non-finite value, torque: " +
                    Convert::ToString(torque));
    }
    body.applyTorque(torque);
}

// Bullet multiplies the impulse by the inverse mass, so with free axes a deltaspeed of (10, 0, 0)
// on a body of mass 5 adds 2 units per second along x. An impulse whose line misses the centre of
// mass also adds spin.
void PhysicsBody::GiveImpulse(const Float3& deltaspeed, const Float3& point) {
    btRigidBody& body = Attached();
    if (deltaspeed.HasInvalidValues() || point.HasInvalidValues()) {
        RefuseValue("GiveImpulse call had at least one value with non-finite value, deltaspeed: " +
                    Convert::ToString(deltaspeed) + " point: " + Convert::ToString(point));
    }
    body.applyImpulse(deltaspeed, point);
}

void PhysicsBody::SetMass(float mass) {
    // Called only for its exception: ApplyMassProperties uses Body untested, and Mass must stay
    // unchanged on a detached body.
    Attached();
    // A negative mass would turn contact responses around and feed energy into the simulation
    if (!std::isfinite(mass) || mass < 0) {
        RefuseValue("SetMass mass is invalid value: " + Convert::ToString(mass) +
                        " (use 0 for immovable)",
                    "Physics: ");
    }

    Mass = mass;
    ApplyMassProperties();
}

void PhysicsBody::ApplyMassProperties() {
    btVector3 inertia(0, 0, 0);
    // Mass 0 keeps the inertia at zero, which Bullet takes as immovable. Otherwise the shape
    // decides: a sphere of radius 1 and mass 10 gets 0.4 * 10 * 1 = 4 on each axis.
    if (Mass > 0)
        Body->getCollisionShape()->calculateLocalInertia(Mass, inertia);
    Body->setMassProps(Mass, inertia);
}

void PhysicsBody::SetDamping(float linear, float angular) {
    Attached().setDamping(linear, angular);
}

void PhysicsBody::SetFriction(float friction) {
    Attached().setFriction(friction);
}

// The factors scale what forces and impulses add, not a velocity set directly. With the defaults a
// body is pushed only within the x-z plane and turned only about y.
void PhysicsBody::ConstraintMovementAxises(const Float3& movement, const Float3& rotation) {
    btRigidBody& body = Attached();
    body.setLinearFactor(movement);
    body.setAngularFactor(rotation);
}

bool PhysicsBody::SetPosition(const Float3& position, const Float4& orientation) {
    btRigidBody& body = Attached();
    if (position.HasInvalidValues() || orientation.HasInvalidValues()) {
        RefuseValue("SetPosition call had at least one value with non-finite value, pos: " +
                    Convert::ToString(position) +
                    " orientation: " + Convert::ToString(orientation));
    }

    btTransform transform;
    transform.setRotation(orientation);
    transform.setOrigin(position);
    body.setCenterOfMassTransform(transform);
    return true;
}

bool PhysicsBody::SetOnlyOrientation(const Float4& orientation) {
    btRigidBody& body = Attached();
    if (orientation.HasInvalidValues()) {
        RefuseValue(
            "SetOnlyOrientation call had at least one value with non-finite value, orientation: " +
            Convert::ToString(orientation));
    }

    // Working on a copy and handing it back lets Bullet also refresh its interpolation transform
    // and world inertia tensor.
    btTransform transform = body.getWorldTransform();
    transform.setRotation(orientation);
    body.setCenterOfMassTransform(transform);
    return true;
}

Float3 PhysicsBody::GetPosition() const {
    return Attached().getWorldTransform().getOrigin();
}

void PhysicsBody::ApplyMaterial(PhysicalMaterial&) {
    Attached();
}

void PhysicsBody::ApplyShapeChange(const boost::intrusive_ptr<PhysicsShape>& shape) {
    if (!shape)
        return;

    // The assignment to Shape may free the old shape, so the rigid body must point to the new one
    // first. The mass properties come last because the inertia is read from the shape the rigid
    // body then has.
    Body->setCollisionShape(shape->GetShape());
    Shape = shape;
    ApplyMassProperties();
}

void PhysicsBody::DetachResources() {
    Body->setUserPointer(nullptr);
    Body->setMotionState(nullptr);
    // The rigid body holds plain pointers to the motion state and the shape, so it goes first; the
    // members' own destruction, in reverse order of declaration, would free it last.
    Body.reset();
    MotionState.reset();
    Shape.reset();
}

} // namespace Korvanesh
