#pragma once
// A rigid body of a physical world
#include "Common/ObjectID.h"
#include "Common/ReferenceCounted.h"
#include "Common/Types/Types.h"
#include "Physics/PhysicsShape.h"

#include <boost/intrusive_ptr.hpp>

#include <memory>

class btRigidBody;

namespace Korvanesh {

class PhysicalMaterial;
class PhysicalWorld;
class PhysicsDataBridge;

//! One Bullet rigid body with its mass, shape, material id and owning entity. Made by a
//! PhysicalWorld, which keeps it attached until PhysicalWorld::DestroyBody; a detached body keeps
//! only its plain fields, and its motion operations throw InvalidArgument.
//!
//! Values pass to Bullet unconverted: world units, units per second, radians per second, and
//! orientations as quaternions. Setters that take vectors or a mass refuse NaN and infinite
//! values (logged and thrown) before anything reaches Bullet.
class PhysicsBody : public ReferenceCounted {
    friend PhysicalWorld;

protected:
    //! Sets itself as the rigid body's user pointer
    //! \exception InvalidArgument for a null rigid body
    PhysicsBody(std::unique_ptr<btRigidBody>&& body, float mass,
                const boost::intrusive_ptr<PhysicsShape>& shape,
                std::unique_ptr<PhysicsDataBridge>&& motionState, int physicsMaterialID);

public:
    //! A body still attached to a world is logged and detached
    ~PhysicsBody() override;

    //! Null once detached
    btRigidBody* GetBody() { return Body.get(); }
    float GetMass() const { return Mass; }
    ObjectID GetOwningEntity() const { return OwningEntity; }
    void SetOwningEntity(ObjectID owner) { OwningEntity = owner; }
    int GetPhysicalMaterialID() const { return PhysicsMaterialID; }
    void SetPhysicalMaterialID(int id) { PhysicsMaterialID = id; }
    //! Null once detached
    PhysicsShape* GetShape() const { return Shape.get(); }

    // The motion operations throw InvalidArgument "PhysicsBody has no longer an internal
    // physics engine body" on a detached body, and InvalidArgument (also logged) for
    // non-finite values, changing nothing

    Float3 GetVelocity() const;
    void SetVelocity(const Float3& velocity);
    Float3 GetAngularVelocity() const;
    void SetAngularVelocity(const Float3& omega);
    //! Stops the body and drops the force and torque not yet applied
    void ClearVelocity();
    //! The torque gathered and not yet applied by a step
    Float3 GetTorque() const;
    void ApplyTorque(const Float3& torque);
    //! Changes the velocity by deltaspeed, applied at the point relative to the centre of mass;
    //! nothing for a body of mass 0
    void GiveImpulse(const Float3& deltaspeed, const Float3& point = Float3(0.f));
    //! 0 makes the body immovable
    //! \exception InvalidArgument (also logged) for a negative or non-finite mass
    void SetMass(float mass);
    //! Bullet clamps both to 0..1
    void SetDamping(float linear, float angular);
    void SetFriction(float friction);
    //! Per-axis factors of movement and turning; 0 locks an axis, 1 frees it
    void ConstraintMovementAxises(const Float3& movement = Float3(1.f, 0.f, 1.f),
                                  const Float3& rotation = Float3(0.f, 1.f, 0.f));
    //! Moves the body at once
    //! \returns true
    bool SetPosition(const Float3& position, const Float4& orientation);
    //! Turns the body at once, keeping its place
    //! \returns true
    bool SetOnlyOrientation(const Float4& orientation);
    Float3 GetPosition() const;

    //! Checks only that the body is attached; a material sets no body property
    void ApplyMaterial(PhysicalMaterial& material);

protected:
    //! The rigid body takes the shape's Bullet shape and mass properties. Called while the rigid
    //! body is out of its dynamics world.
    void ApplyShapeChange(const boost::intrusive_ptr<PhysicsShape>& shape);
    //! Frees the rigid body, the motion state and the shape reference. Called after the rigid
    //! body left its dynamics world.
    void DetachResources();

private:
    //! The rigid body, or InvalidArgument when detached
    btRigidBody& Attached() const;
    //! The shape's inertia for Mass
    void ApplyMassProperties();

    std::unique_ptr<btRigidBody> Body;
    ObjectID OwningEntity = NULL_OBJECT;
    float Mass;
    boost::intrusive_ptr<PhysicsShape> Shape;
    std::unique_ptr<PhysicsDataBridge> MotionState;
    int PhysicsMaterialID;
};

} // namespace Korvanesh
