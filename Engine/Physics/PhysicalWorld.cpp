/*
 * Runs a Bullet dynamics world and lets the materials of two bodies decide what happens when they
 * meet. Bodies are built from shapes, held in PhysicsBodies, and leave through DestroyBody or the
 * destructor. Bullet asks the overlap filter about new bounding box overlaps and runs the tick
 * callback after an internal step; both find the material pair through GetMaterialPair.
 * InPhysicsUpdate is set while SimulateWorld steps, and ChangeBodyShape and DestroyBody throw
 * during that time, so material callbacks run by a step cannot use them.
 */
#include "Physics/PhysicalWorld.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Physics/PhysicalMaterial.h"
#include "Physics/PhysicsDataBridge.h"
#include "Physics/PhysicsMaterialManager.h"
#include "Physics/PhysicsPositionProvider.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <string>

namespace Korvanesh {

//! Asks the pair of two bodies' materials whether their bounding boxes, now overlapping, may
//! lead to a collision. Missing objects, user pointers, materials or pairs mean collide.
class KorvaneshPhysicsOverlapFilter : public btOverlapFilterCallback {
public:
    explicit KorvaneshPhysicsOverlapFilter(PhysicalWorld* world) : World(world) {}

    bool needBroadphaseCollision(btBroadphaseProxy* proxy0,
                                 btBroadphaseProxy* proxy1) const override {
        // Bullet's own group and mask rule comes first
        if ((proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) == 0 ||
            (proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) == 0) {
            // Bullet skips its default test once a filter callback is set, so the rule is repeated
            // here. Both directions must match: group 2 with mask 3 and group 1 with mask 1 stay
            // apart, because 2 & 1 is 0.
            return false;
        }

        const auto* object0 = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
        const auto* object1 = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
        if (!object0 || !object1) {
            Logger::Log().Error("Physics btCollisionObject doesn't exist");
            return true;
        }

        auto* body0 = static_cast<PhysicsBody*>(object0->getUserPointer());
        auto* body1 = static_cast<PhysicsBody*>(object1->getUserPointer());
        if (!body0 || !body1) {
            Logger::Log().Error("Physics body doesn't have user pointer");
            return true;
        }

        // A negative id means a body without a material. Leaving here keeps such bodies out of the
        // lookup, which logs ids it cannot find.
        if (body0->GetPhysicalMaterialID() < 0 || body1->GetPhysicalMaterialID() < 0 ||
            !World->GetMaterials()) {
            return true;
        }

        const PhysMaterialDataPair* pair =
            World->GetMaterialPair(body0->GetPhysicalMaterialID(), body1->GetPhysicalMaterialID());
        if (!pair)
            return true;
        // Comes before the callback, which is therefore not asked about a pair that is not
        // collidable.
        if (!pair->Collidable)
            return false;
        if (!pair->AABBCallback)
            return true;
        // The bodies come in Bullet's proxy order, so body0 may belong to either material of the
        // pair.
        return pair->AABBCallback(*World, *body0, *body1);
    }

private:
    PhysicalWorld* const World;
};

namespace {

//! Run by Bullet after every internal step: tells each penetrating manifold once
void PhysicsTickCallback(btDynamicsWorld* dynamicsWorld, btScalar) {
    auto* world = static_cast<PhysicalWorld*>(dynamicsWorld->getWorldUserInfo());
    if (!world->GetMaterials())
        return;

    btDispatcher* dispatcher = dynamicsWorld->getDispatcher();
    const int manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        if (!manifold->getBody0() || !manifold->getBody1())
            continue;

        for (int point = 0; point < manifold->getNumContacts(); ++point) {
            // Bullet also keeps contact points of bodies that are close but apart: a distance of
            // 0.01 is passed over, -0.01 is penetration. The break stops further points from
            // reporting the same manifold again.
            if (manifold->getContactPoint(point).getDistance() < 0) {
                world->OnPhysicsContact(*manifold);
                break;
            }
        }
    }
}

//! Bullet's fixed internal step
constexpr btScalar INTERNAL_STEP = btScalar(1.) / btScalar(60.);

} // namespace

PhysicalWorld::PhysicalWorld(GameWorld* owner, PhysicsMaterialManager* physicsMaterials)
    : OwningWorld(owner), PhysicsMaterials(physicsMaterials),
      OverlapFilter(std::make_unique<KorvaneshPhysicsOverlapFilter>(this)) {
    // The dynamics world keeps raw pointers to the parts made here and to the overlap filter, so
    // they must outlive it.
    btDefaultCollisionConstructionInfo info;
    CollisionConfiguration = std::make_unique<btDefaultCollisionConfiguration>(info);
    Dispatcher = std::make_unique<btCollisionDispatcher>(CollisionConfiguration.get());
    OverlappingPairs = std::make_unique<btDbvtBroadphase>();
    Solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    DynamicsWorld = std::make_unique<btDiscreteDynamicsWorld>(
        Dispatcher.get(), OverlappingPairs.get(), Solver.get(), CollisionConfiguration.get());

    DynamicsWorld->setInternalTickCallback(&PhysicsTickCallback, nullptr, false);
    OverlappingPairs->getOverlappingPairCache()->setOverlapFilterCallback(OverlapFilter.get());
    DynamicsWorld->setGravity(btVector3(0, -9.81f, 0));
    // Must follow setInternalTickCallback, which stores its own user info argument, here null, in
    // the same place. PhysicsTickCallback needs this pointer to find the world.
    DynamicsWorld->setWorldUserInfo(this);
}

// A body that others still hold outlives the world, so leftover bodies are taken out and detached,
// not just dropped from the list.
PhysicalWorld::~PhysicalWorld() {
    if (!PhysicsBodies.empty()) {
        Logger::Log().Error("PhysicalWorld: not all bodies have been destroyed, alive count: " +
                            std::to_string(PhysicsBodies.size()));
    }

    // Constraints on a body would be refused by DestroyBody; nothing makes them, and the
    // dynamics world goes now anyway, so every body is detached
    while (!PhysicsBodies.empty())
        _RemoveBody(PhysicsBodies.end() - 1);
}

// Bullet cuts the time into steps of 1/60 and carries a remainder over: 0.04 gives two steps. With
// maxSubSteps 4, a time of 0.11 gives four steps instead of six, and the time of the other two is
// lost.
void PhysicalWorld::SimulateWorld(float timeStep, int maxSubSteps) {
    InPhysicsUpdate = true;
    DynamicsWorld->stepSimulation(timeStep, maxSubSteps, INTERNAL_STEP);
    InPhysicsUpdate = false;
}

boost::intrusive_ptr<PhysicsBody>
PhysicalWorld::CreateBodyFromCollision(const boost::intrusive_ptr<PhysicsShape>& shape, float mass,
                                       PhysicsPositionProvider* positionSource,
                                       int physicsMaterialID) {
    if (!shape)
        return nullptr;

    btTransform start;
    start.setIdentity();
    if (positionSource)
        positionSource->getWorldTransform(start);

    btVector3 inertia(0, 0, 0);
    // Mass 0 makes a static body in Bullet, which keeps zero inertia.
    if (mass > 0)
        shape->GetShape()->calculateLocalInertia(mass, inertia);

    std::unique_ptr<PhysicsDataBridge> motionState;
    if (positionSource)
        motionState = std::make_unique<PhysicsDataBridge>(positionSource);

    btRigidBody::btRigidBodyConstructionInfo info(mass, motionState.get(), shape->GetShape(),
                                                  inertia);
    info.m_startWorldTransform = start;

    // btRigidBody points to the shape and motion state without owning them, so PhysicsBody
    // receives both. The false makes the pointer adopt the reference the new object starts with
    // instead of adding one.
    boost::intrusive_ptr<PhysicsBody> body(new PhysicsBody(std::make_unique<btRigidBody>(info),
                                                           mass, shape, std::move(motionState),
                                                           physicsMaterialID),
                                           false);

    if (physicsMaterialID != -1 && PhysicsMaterials) {
        PhysicalMaterial* material = PhysicsMaterials->GetMaterial(physicsMaterialID);
        if (material) {
            body->ApplyMaterial(*material);
        } else {
            Logger::Log().Error(
                "PhysicalWorld: CreateBodyFromCollision: can't find physics material id: " +
                std::to_string(physicsMaterialID));
            // The body stays usable with an unknown id: -1 makes it collide like a body without a
            // material.
            body->SetPhysicalMaterialID(-1);
        }
    }

    // Bullet will not put the body to sleep when it rests, so later forces act without waking it
    // first.
    body->GetBody()->setActivationState(DISABLE_DEACTIVATION);
    DynamicsWorld->addRigidBody(body->GetBody());
    // This reference keeps the body alive when the caller drops the returned one.
    PhysicsBodies.push_back(body);
    return body;
}

bool PhysicalWorld::ChangeBodyShape(const boost::intrusive_ptr<PhysicsBody>& body,
                                    const boost::intrusive_ptr<PhysicsShape>& shape) {
    _RefuseDuringUpdate("ChangeBodyShape");
    if (!body || !shape || !body->GetBody())
        return false;

    if (std::find(PhysicsBodies.begin(), PhysicsBodies.end(), body) == PhysicsBodies.end()) {
        Logger::Log().Error("PhysicalWorld: ChangeBodyShape: passed body not part of this world");
        return false;
    }

    // Taking the body out drops its cached overlaps and contacts, and adding it again registers
    // the bounding box of the new shape, so the overlap filter is asked afresh.
    DynamicsWorld->removeRigidBody(body->GetBody());
    body->ApplyShapeChange(shape);
    DynamicsWorld->addRigidBody(body->GetBody());
    return true;
}

bool PhysicalWorld::DestroyBody(PhysicsBody* body) {
    _RefuseDuringUpdate("DestroyBody");

    // Compares addresses without touching the body, so null or a body of another world ends in the
    // error below.
    const auto found = std::find_if(PhysicsBodies.begin(), PhysicsBodies.end(),
                                    [body](const auto& entry) { return entry.get() == body; });
    if (found == PhysicsBodies.end()) {
        Logger::Log().Error(
            "PhysicalWorld: DestroyBody: called with body that wasn't in this world");
        return false;
    }

    // A constraint points at its bodies and would be left with a dangling pointer.
    if (body->GetBody()->getNumConstraintRefs() > 0) {
        Logger::Log().Error(
            "PhysicalWorld: DestroyBody: body has undestroyed constraints, can't safely destroy");
        return false;
    }

    // May release the last reference, so body must not be used after this.
    _RemoveBody(found);
    return true;
}

// Bullet walks its bodies and manifolds during a step, and removing a body from a callback would
// change them underneath it.
void PhysicalWorld::_RefuseDuringUpdate(const char* operation) const {
    if (InPhysicsUpdate) {
        throw InvalidState(std::string("PhysicalWorld: ") + operation +
                           ": called while physics update is in progress");
    }
}

// The order matters: Bullet lets go of the rigid body first, then its resources are detached, and
// erasing drops the world's reference last.
void PhysicalWorld::_RemoveBody(std::vector<boost::intrusive_ptr<PhysicsBody>>::iterator body) {
    DynamicsWorld->removeRigidBody((*body)->GetBody());
    (*body)->DetachResources();
    PhysicsBodies.erase(body);
}

// Bullet takes half extents: 1, 2, 3 makes a box of 2 by 4 by 6.
boost::intrusive_ptr<PhysicsShape> PhysicalWorld::CreateBox(float x, float y, float z) {
    return boost::intrusive_ptr<PhysicsShape>(
        new PhysicsShape(std::unique_ptr<btCollisionShape>(new btBoxShape(btVector3(x, y, z)))),
        false);
}

boost::intrusive_ptr<PhysicsShape> PhysicalWorld::CreateSphere(float radius) {
    return boost::intrusive_ptr<PhysicsShape>(
        new PhysicsShape(std::unique_ptr<btCollisionShape>(new btSphereShape(radius))), false);
}

boost::intrusive_ptr<PhysicsShape> PhysicalWorld::CreateCompound() {
    return boost::intrusive_ptr<PhysicsShape>(new PhysicsShape(std::make_unique<btCompoundShape>()),
                                              false);
}

// A pair is stored on one material only, so both sides are asked. With a pair formed on material 1
// for 2, the call (2, 1) finds nothing on 2 and then finds it on 1. If both hold one, the first
// argument's wins. An unknown first id is logged, and the second is still tried.
PhysMaterialDataPair* PhysicalWorld::GetMaterialPair(int firstMaterial, int secondMaterial) {
    if (!PhysicsMaterials)
        return nullptr;

    PhysicalMaterial* first = PhysicsMaterials->GetMaterial(firstMaterial);
    if (first) {
        if (PhysMaterialDataPair* pair = first->GetPairWith(secondMaterial))
            return pair;
    } else {
        Logger::Log().Error("PhysicsBody has invalid material ID: " +
                            std::to_string(firstMaterial));
    }

    PhysicalMaterial* second = PhysicsMaterials->GetMaterial(secondMaterial);
    if (!second) {
        Logger::Log().Error("PhysicsBody has invalid material ID: " +
                            std::to_string(secondMaterial));
        return nullptr;
    }
    return second->GetPairWith(firstMaterial);
}

void PhysicalWorld::OnPhysicsContact(const btPersistentManifold& contact) {
    auto* body0 = static_cast<PhysicsBody*>(contact.getBody0()->getUserPointer());
    auto* body1 = static_cast<PhysicsBody*>(contact.getBody1()->getUserPointer());
    if (!body0 || !body1)
        return;

    if (body0->GetPhysicalMaterialID() < 0 || body1->GetPhysicalMaterialID() < 0)
        return;

    // Collidable is not looked at here, since the overlap filter acts on it before contacts arise.
    const PhysMaterialDataPair* pair =
        GetMaterialPair(body0->GetPhysicalMaterialID(), body1->GetPhysicalMaterialID());
    if (pair && pair->ContactCallback)
        pair->ContactCallback(*this, *body0, *body1);
}

} // namespace Korvanesh
