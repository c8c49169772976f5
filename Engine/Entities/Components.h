#pragma once
// The engine's nine standard component types and the animation entry
#include "Common/Types/Types.h"
#include "Entities/Component.h"
#include "Entities/ComponentStates.h"
#include "Physics/PhysicsBody.h"
#include "Physics/PhysicsPositionProvider.h"
#include "Script/ScriptValueText.h"

#include "bsf/Forward.h"
#include "bsf/Resource.h"
#include "bsf/Scene.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bs {
class CAnimation;
class CRenderable;
} // namespace bs

namespace Korvanesh {

class DeliveryRecord;
class GameWorld;
class PhysicalWorld;
class WorldConnection;

namespace Test {
//! Selects the constructors that test code uses to make components without a renderer
struct TestComponentCreation {};
} // namespace Test

//! The renderer layer mask of a world's scene number: bit (scene mod 32) of a signed 32-bit
//! value, widened with its sign, so scene 31 sets bits 31 to 63. A world's camera and the
//! renderables of its models share it, so that the camera sees only its own world.
uint64_t SceneLayerMask(int scene);

//! Where the entity is and how it is turned. Its states are captured for interpolation and
//! replication; the entity's physics body takes its start from it and moves it (the body's
//! Physics component hands it over as the body's position provider).
class Position : public ComponentWithStates<PositionState>, public PhysicsPositionProvider {
public:
    static constexpr COMPONENT_TYPE TYPE = COMPONENT_TYPE::Position;

    Position(const Float3& position, const Float4& orientation);

    //! Takes the state's position and orientation and marks the component
    void ApplyState(const PositionState& state);

    //! Points the arguments at _Position and _Orientation
    void GetPositionDataForPhysics(const Float3*& position,
                                   const Float4*& orientation) const override;
    //! Stores what the simulation computed and marks the component, so that state capture and
    //! replication see the move
    void SetPositionDataFromPhysics(const Float3& position, const Float4& orientation) override;

    Float3 _Position;
    //! A quaternion
    Float4 _Orientation;
};

//! The entity's scene object in the renderer, with its visibility and scale. Hidden and Scale
//! reach the scene object when Marked is set (RenderNodePropertiesSystem).
class RenderNode : public Component {
public:
    static constexpr COMPONENT_TYPE TYPE = COMPONENT_TYPE::RenderNode;

    //! Creates the scene object in the running scene, unless the engine runs without graphics
    //! (no engine at all counts as that)
    //! \param scene the world's scene number
    explicit RenderNode(int* scene);
    //! A node without a scene object
    explicit RenderNode(const Test::TestComponentCreation&);

    //! Destroys the scene object (at the renderer's next scene update) and empties Node. The
    //! argument is not used.
    void Release(int* scene);

    //! Empty when none was created
    bs::HSceneObject Node;
    bool Hidden = false;
    Float3 Scale = Float3(1.f, 1.f, 1.f);
    int Scene = 0;
};

//! Marks an entity that is sent to the world's receiving players (or, on a client world, to
//! its server), and keeps per connection what was sent and what the peer confirmed, so that
//! updates can be sent relative to a confirmed state
class Sendable : public Component {
public:
    static constexpr COMPONENT_TYPE TYPE = COMPONENT_TYPE::Sendable;

    //! What this entity sent to one connection
    class ActiveConnection {
    public:
        //! One sent update: its record, the state it carried and the tick it was sent in
        struct SentPacket {
            std::shared_ptr<DeliveryRecord> Sent;
            std::shared_ptr<EntityState> State;
            int32_t Tick;
        };

        //! Records older than this many ticks are too old to send deltas against
        static constexpr int32_t CONFIRMED_STATE_TICKS = 5;
        //! SentPackets' storage is given back when it grows past this
        static constexpr size_t MAX_SENT_PACKETS_CAPACITY = 10;

        explicit ActiveConnection(std::shared_ptr<WorldConnection> connection)
            : CorrespondingConnection(std::move(connection)) {}

        //! Drops the finished records; the newest succeeded one that is newer than the
        //! confirmed state becomes the confirmed state
        void CheckReceivedPackets();
        void AddSentPacket(int32_t tick, const std::shared_ptr<EntityState>& state,
                           std::shared_ptr<DeliveryRecord> sent);

        std::shared_ptr<WorldConnection> CorrespondingConnection;
        //! The newest state the peer is known to have; empty for none
        std::shared_ptr<EntityState> LastConfirmedData;
        //! The tick of LastConfirmedData; -1 for none
        int32_t LastConfirmedTickNumber = -1;
        //! In sending order
        std::vector<SentPacket> SentPackets;
    };

    Sendable() : Component(TYPE) {}

    //! One per connection the entity is sent to, in the order they were first served
    std::vector<ActiveConnection> UpdateReceivers;
};

//! Marks an entity received from a server
class Received : public Component {
public:
    static constexpr COMPONENT_TYPE TYPE = COMPONENT_TYPE::Received;

    Received() : Component(TYPE) {}
};

//! The entity's physics body, placed by its Position. Release must be called with the body's
//! physical world before the component is destroyed (the world does so).
class Physics : public Component {
public:
    static constexpr COMPONENT_TYPE TYPE = COMPONENT_TYPE::Physics;

    //! What a Physics component is built from; the world is not kept
    struct Arguments {
        ObjectID id;
        GameWorld* world;
        Position& updatepos;
    };

    explicit Physics(const Arguments& arguments);
    //! Ends the process when the component still has a body (Release was not called)
    ~Physics();

    //! A new body of the shape in the world, placed by and moving UpdatePosition, owned by this
    //! entity; a body the component had is destroyed in the same world first. A mass of 0 makes
    //! a static body; the material id -1 means none.
    //! \returns the body, empty for a null world or shape (nothing changes then)
    boost::intrusive_ptr<PhysicsBody>
    CreatePhysicsBody(PhysicalWorld* world, const boost::intrusive_ptr<PhysicsShape>& shape,
                      float mass, int physicsmaterialid = -1);
    //! Gives the body another shape
    //! \returns false for a null world or shape, or when the world refuses
    bool ChangeShape(PhysicalWorld* world, const boost::intrusive_ptr<PhysicsShape>& shape);
    //! Moves the body at once to the position's place and orientation; nothing without a body
    //! \exception InvalidArgument (also logged) for a position with non-finite values
    void JumpTo(Position& positiontosync);
    //! Destroys the body in its world, which must be the one that created it, and drops it;
    //! the body then names no owning entity. A world that does not hold the body changes
    //! nothing (logged).
    //! \exception InvalidState while the world steps (PhysicalWorld::DestroyBody)
    void Release(PhysicalWorld* world);

    //! Empty until CreatePhysicsBody
    boost::intrusive_ptr<PhysicsBody> Body;
    ObjectID ThisEntity;
    //! The position the body is placed from and moves
    Position& UpdatePosition;
};

//! A box size and a material name, for the game and its scripts; no engine system reads them
class BoxGeometry : public Component {
public:
    static constexpr COMPONENT_TYPE TYPE = COMPONENT_TYPE::BoxGeometry;

    BoxGeometry(const Float3& size, const std::string& material)
        : Component(TYPE), Size(size), Material(material) {}

    Float3 Size;
    std::string Material;
};

//! A renderable on the scene object of the entity's RenderNode, showing a mesh by name with a
//! material. Changes of MeshName and Material take effect when Marked is set
//! (ModelPropertiesSystem).
class Model : public Component {
public:
    static constexpr COMPONENT_TYPE TYPE = COMPONENT_TYPE::Model;

    //! Adds the renderable, in the scene's layer and with the mesh and material, when the
    //! parent has a live scene object; without one the model has no renderable
    Model(int* scene, RenderNode& parent, const std::string& meshName,
          const bs::HMaterial& material);

    //! Gives the renderable the mesh of MeshName, loaded through the engine's Graphics (an empty
    //! mesh for an empty name, without Graphics, or when the asset is missing)
    //! \exception bs::InternalErrorException when the model has no live renderable
    void ApplyMeshName();

    //! Destroys the renderable (at the renderer's next scene update); the handle stays
    void Release();

    //! Empty when the parent had no scene object
    bs::GameObjectHandle<bs::CRenderable> GraphicalObject;
    //! The base name of the mesh asset
    std::string MeshName;
    bs::HMaterial Material;
};

//! A camera entity's field of view and whether it hears sound
class Camera : public Component {
public:
    static constexpr COMPONENT_TYPE TYPE = COMPONENT_TYPE::Camera;

    Camera(uint16_t fov, bool soundperceiver)
        : Component(TYPE), FOV(fov), SoundPerceiver(soundperceiver) {}

    //! The horizontal field of view in degrees
    uint16_t FOV;
    //! The camera entity carries the sound listener
    bool SoundPerceiver;
};

//! One animation of an Animated entity, by name. A script value type, so its names are kept
//! without alignment needs.
struct SimpleAnimation {
    //! Both names set to name, not looping, at normal speed, playing
    explicit SimpleAnimation(const std::string& name) : Name(name), AlternativeName(name) {}

    const ScriptValueText Name;
    //! Nothing in the engine reads it
    ScriptValueText AlternativeName;
    bool Loop = false;
    float SpeedFactor = 1.f;
    bool Paused = false;
};

//! An animation component on the scene object of the entity's RenderNode, with the animations
//! to play. The entries are not applied to the animation component yet.
class Animated : public Component {
public:
    static constexpr COMPONENT_TYPE TYPE = COMPONENT_TYPE::Animated;

    //! \exception bs::InternalErrorException when the parent has no live scene object
    explicit Animated(RenderNode& parent);

    //! Appends a copy; Marked is not touched
    void AddAnimation(const SimpleAnimation& animation) { Animations.push_back(animation); }
    //! Null when index is not below the number of entries
    SimpleAnimation* GetAnimation(uint64_t index) {
        return index < Animations.size() ? &Animations[index] : nullptr;
    }

    //! Destroys the animation component (at the renderer's next scene update) and empties the
    //! handle
    void Release();

    //! Empty after Release
    bs::GameObjectHandle<bs::CAnimation> Animation;
    std::vector<SimpleAnimation> Animations;
};

} // namespace Korvanesh
