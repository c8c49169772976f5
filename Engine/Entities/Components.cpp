/*
 * Implements how the standard components take hold of outside resources and give them up again: a
 * body in the physical world, a scene object in the renderer, or a renderable or animation on that
 * scene object. RenderNode comes first on the graphics side, since Model and Animated attach to
 * its Node. On the physics side the body keeps the address of the component's Position, reads its
 * start from it and writes moves back through it. Sendable's connections keep a list of sent
 * updates and turn succeeded ones into the state that later updates can be based on.
 */
#include "Entities/Components.h"

#include "Common/Define.h"
#include "Common/DeliveryRecord.h"
#include "Common/Logger.h"
#include "Common/MainLoop.h"
#include "Common/Services.h"
#include "Physics/PhysicalWorld.h"
#include "Rendering/Graphics.h"

#include "bsf/Mesh.h"
#include "bsf/Renderable.h"
#include "bsf/Shader.h"

namespace Korvanesh {
namespace {

//! Whether the renderer's scene is to be used: not without an engine nor in no-GUI mode
bool HasGraphics() {
    const MainLoop* engine = Services::Get<MainLoop>();
    return engine && !engine->GetNoGui();
}

} // namespace

uint64_t SceneLayerMask(int scene) {
    // Unsigned modulo equals the mathematical one here, since 32 divides 2^32
    const auto bit = static_cast<int32_t>(1u << (static_cast<uint32_t>(scene) % 32));
    // Scene 33 gives 33 % 32 = 1 and so the mask 2, the same as scene 1. Scene -1 becomes
    // 0xFFFFFFFF, whose remainder is 31, so it shares the sign-extended mask 0xFFFFFFFF80000000
    // with scene 31.
    return static_cast<uint64_t>(static_cast<int64_t>(bit));
}

// ------------------------------------ //
// Position

Position::Position(const Float3& position, const Float4& orientation)
    : ComponentWithStates<PositionState>(TYPE), _Position(position), _Orientation(orientation) {}

void Position::ApplyState(const PositionState& state) {
    _Position = state._Position;
    _Orientation = state._Orientation;
    Marked = true;
}

void Position::GetPositionDataForPhysics(const Float3*& position,
                                         const Float4*& orientation) const {
    // The caller gets pointers into this component, not copies, so they show later changes and
    // must not outlive it.
    position = &_Position;
    orientation = &_Orientation;
}

void Position::SetPositionDataFromPhysics(const Float3& position, const Float4& orientation) {
    _Position = position;
    _Orientation = orientation;
    Marked = true;
}

// ------------------------------------ //
// Physics

Physics::Physics(const Arguments& arguments)
    : Component(TYPE), ThisEntity(arguments.id), UpdatePosition(arguments.updatepos) {}

Physics::~Physics() {
    // The body was created with the address of UpdatePosition, so one that outlived the component
    // could write to a Position that is gone.
    KORVANESH_ASSERT(!Body, "Physics: Release not called before destructor!");
}

boost::intrusive_ptr<PhysicsBody>
Physics::CreatePhysicsBody(PhysicalWorld* world, const boost::intrusive_ptr<PhysicsShape>& shape,
                           float mass, int physicsmaterialid) {
    if (!world || !shape)
        return nullptr;

    // The old body goes before the new one is made, as both would otherwise move the same
    // UpdatePosition.
    if (Body)
        world->DestroyBody(Body.get());

    // When creation fails Body is left empty, so the component then has no body at all, not the
    // former one.
    Body = world->CreateBodyFromCollision(shape, mass, &UpdatePosition, physicsmaterialid);
    if (!Body)
        return nullptr;

    Body->SetOwningEntity(ThisEntity);
    return Body;
}

bool Physics::ChangeShape(PhysicalWorld* world, const boost::intrusive_ptr<PhysicsShape>& shape) {
    if (!world || !shape)
        return false;
    return world->ChangeBodyShape(Body, shape);
}

void Physics::JumpTo(Position& positiontosync) {
    if (Body)
        Body->SetPosition(positiontosync._Position, positiontosync._Orientation);
}

void Physics::Release(PhysicalWorld* world) {
    if (!Body)
        return;
    // A world that refuses (another world's, one that is stepping) leaves the body with the
    // component, whose own world destroys it later: a body left in a world would go on moving
    // the component's Position
    if (world && !world->DestroyBody(Body.get()))
        return;
    // Others may still hold a reference to the body, so its owner is cleared before this reference
    // is dropped.
    Body->SetOwningEntity(NULL_OBJECT);
    Body.reset();
}

// ------------------------------------ //
// RenderNode

RenderNode::RenderNode(int* scene) : Component(TYPE), Scene(*scene) {
    Marked = false;

    if (HasGraphics())
        Node = bs::SceneObject::create("");
}

RenderNode::RenderNode(const Test::TestComponentCreation&) : Component(TYPE) {
    Marked = false;
}

void RenderNode::Release(int*) {
    // An empty handle counts as destroyed too, so nodes made without graphics pass through here
    // unharmed.
    if (!Node.isDestroyed())
        Node->destroy();
    Node = bs::HSceneObject();
}

// ------------------------------------ //
// Model

Model::Model(int* scene, RenderNode& parent, const std::string& meshName,
             const bs::HMaterial& material)
    : Component(TYPE), MeshName(meshName), Material(material) {
    Marked = false;

    // GraphicalObject stays empty here, so ApplyMeshName must not be called on such a model.
    if (parent.Node.isDestroyed())
        return;

    GraphicalObject = parent.Node->addComponent<bs::CRenderable>();
    GraphicalObject->setLayer(SceneLayerMask(*scene));
    ApplyMeshName();
    GraphicalObject->setMaterial(Material);
}

void Model::ApplyMeshName() {
    bs::HMesh mesh;
    if (!MeshName.empty()) {
        if (Graphics* graphics = Services::Get<Graphics>())
            mesh = graphics->LoadMeshByName(MeshName);
    }
    // The mesh is set even when it is empty, so clearing MeshName takes the former mesh off the
    // renderable.
    GraphicalObject->setMesh(mesh);
}

void Model::Release() {
    if (!GraphicalObject.isDestroyed())
        GraphicalObject->destroy();
}

// ------------------------------------ //
// Animated

Animated::Animated(RenderNode& parent)
    : Component(TYPE), Animation(parent.Node->addComponent<bs::CAnimation>()) {}

void Animated::Release() {
    if (!Animation.isDestroyed())
        Animation->destroy();
    Animation = bs::GameObjectHandle<bs::CAnimation>();
}

// ------------------------------------ //
// Sendable

void Sendable::ActiveConnection::CheckReceivedPackets() {
    // Newest first, so that of the confirmed records the newest one wins
    for (size_t i = SentPackets.size(); i-- > 0;) {
        // This refers into SentPackets, so the erase at the end of the loop body must stay the
        // last use of it.
        const SentPacket& packet = SentPackets[i];
        // Status is loaded once, so that both tests below judge the same value.
        const int32_t status = packet.Sent->Status.load(std::memory_order_acquire);
        if (status == DeliveryRecord::STATUS_WAITING)
            continue;

        // With tick 4 confirmed and 5, 6 and 7 sent, where 6 still waits and the others succeeded,
        // 7 is confirmed first. Record 6 stays, and 5 is dropped without effect because 5 > 7 is
        // false.
        if (status == DeliveryRecord::STATUS_SUCCEEDED && packet.Tick > LastConfirmedTickNumber) {
            LastConfirmedTickNumber = packet.Tick;
            LastConfirmedData = packet.State;
        }
        // Erasing shifts just the records behind i, which the backward walk has already visited,
        // so no record is skipped.
        SentPackets.erase(SentPackets.begin() + static_cast<std::ptrdiff_t>(i));
    }

    // Capacity is tested instead of size because a vector keeps its storage after erases.
    if (SentPackets.capacity() > MAX_SENT_PACKETS_CAPACITY) {
        Logger::Log().Warning(
            "Sendable::ActiveConnection: SentPackets has space for over 10 sent packets");
        SentPackets.shrink_to_fit();
    }
}

void Sendable::ActiveConnection::AddSentPacket(int32_t tick,
                                               const std::shared_ptr<EntityState>& state,
                                               std::shared_ptr<DeliveryRecord> sent) {
    // A closed connection sends nothing, so there is nothing to hear back about
    if (!sent)
        return;
    // The record shares the state and may later make it LastConfirmedData, so the state must not
    // be changed once it was sent.
    SentPackets.push_back(SentPacket{std::move(sent), state, tick});
}

} // namespace Korvanesh
