#pragma once
// The rigid-body simulation of one entity world
#include "Physics/PhysicsBody.h"
#include "Physics/PhysicsShape.h"

#include <boost/intrusive_ptr.hpp>

#include <memory>
#include <vector>

class btBroadphaseInterface;
class btCollisionDispatcher;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btPersistentManifold;
class btSequentialImpulseConstraintSolver;

namespace Korvanesh {

class GameWorld;
class KorvaneshPhysicsOverlapFilter;
class PhysicsMaterialManager;
class PhysicsPositionProvider;
struct PhysMaterialDataPair;

//! The physics of one GameWorld on Bullet: makes shapes and bodies, steps the simulation once
//! per world tick with a fixed internal step of 1/60 s, and lets the pairs of the bodies'
//! materials veto collisions and hear of contacts.
//!
//! Main thread only. Bullet calls the material callbacks synchronously inside SimulateWorld;
//! they must not destroy bodies.
class PhysicalWorld {
public:
    //! The material manager may be null (no callbacks at all); it is not owned and must outlive
    //! the world
    PhysicalWorld(GameWorld* owner, PhysicsMaterialManager* physicsMaterials);
    //! Logs and detaches bodies that were not destroyed
    ~PhysicalWorld();

    PhysicalWorld(const PhysicalWorld&) = delete;
    PhysicalWorld& operator=(const PhysicalWorld&) = delete;

    //! Advances the simulation by timeStep seconds in internal steps of 1/60 s, at most
    //! maxSubSteps of them; time left over is carried to the next call
    void SimulateWorld(float timeStep, int maxSubSteps);

    //! A new body in this world. A mass of 0 makes it static. The position source gives the
    //! start transform and receives the simulated one; it may be null. A material id of -1 means
    //! none; an unknown one is logged and becomes -1.
    //! \returns null for a null shape
    boost::intrusive_ptr<PhysicsBody>
    CreateBodyFromCollision(const boost::intrusive_ptr<PhysicsShape>& shape, float mass,
                            PhysicsPositionProvider* positionSource, int physicsMaterialID);
    //! Gives a body of this world another shape
    //! \returns false for null arguments, a detached body, or (logged) a body of another world
    //! \exception InvalidState during SimulateWorld (from a material callback, a script's among
    //! them), which walks the bodies' contacts
    bool ChangeBodyShape(const boost::intrusive_ptr<PhysicsBody>& body,
                         const boost::intrusive_ptr<PhysicsShape>& shape);
    //! Takes the body out of the world and detaches it
    //! \returns false (logged) for a body that is not in this world or is held by constraints
    //! \exception InvalidState during SimulateWorld, as ChangeBodyShape
    bool DestroyBody(PhysicsBody* body);

    //! A box with these half extents
    boost::intrusive_ptr<PhysicsShape> CreateBox(float x, float y, float z);
    boost::intrusive_ptr<PhysicsShape> CreateSphere(float radius);
    //! An empty compound; its children are added with PhysicsShape::AddChildShape
    boost::intrusive_ptr<PhysicsShape> CreateCompound();

    GameWorld* GetGameWorld() { return OwningWorld; }
    PhysicsMaterialManager* GetMaterials() { return PhysicsMaterials; }

    //! The pair of the two materials, formed on either of them; the one on the first wins when
    //! both have one. Each unknown id is logged. Null in a world without materials.
    PhysMaterialDataPair* GetMaterialPair(int firstMaterial, int secondMaterial);

    //! Bodies created here and not yet destroyed, in creation order
    const std::vector<boost::intrusive_ptr<PhysicsBody>>& GetBodies() const {
        return PhysicsBodies;
    }

    //! Tells the pair of a penetrating manifold's bodies
    void OnPhysicsContact(const btPersistentManifold& contact);

private:
    //! Takes an attached body out of Bullet and the list
    void _RemoveBody(std::vector<boost::intrusive_ptr<PhysicsBody>>::iterator body);
    //! \exception InvalidState naming the operation while the world steps
    void _RefuseDuringUpdate(const char* operation) const;

    GameWorld* const OwningWorld;
    PhysicsMaterialManager* const PhysicsMaterials;

    //! True while Bullet steps
    bool InPhysicsUpdate = false;

    std::unique_ptr<btDefaultCollisionConfiguration> CollisionConfiguration;
    std::unique_ptr<btCollisionDispatcher> Dispatcher;
    std::unique_ptr<btBroadphaseInterface> OverlappingPairs;
    std::unique_ptr<btSequentialImpulseConstraintSolver> Solver;
    std::unique_ptr<btDiscreteDynamicsWorld> DynamicsWorld;

    std::unique_ptr<KorvaneshPhysicsOverlapFilter> OverlapFilter;

    //! A body is here exactly while its rigid body is in DynamicsWorld
    std::vector<boost::intrusive_ptr<PhysicsBody>> PhysicsBodies;
};

} // namespace Korvanesh
