#pragma once
// The base of every entity world
#include "Common/Exceptions.h"
#include "Entities/EntityCommon.h"
#include "Entities/WorldConnection.h"
#include "Script/AngelScriptFwd.h"

#include "bsf/Forward.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

class Camera;
class EntityState;
class Graphics;
class PhysicalWorld;
class PhysicsMaterialManager;
class Position;
class ScriptComponentHolder;
class Window;

//! How a world takes part in networking
struct WorldNetworkSettings {
    //! The world's own state is the true one (a server or a single-player world)
    bool IsAuthoritative = false;
    //! Every new entity gets what it needs to be sent to the world's receiving players
    bool AutoCreateNetworkComponents = false;
    //! Positions are interpolated between captured states when rendering
    bool DoInterpolation = true;

    //! All three on: a single-player world that may also serve players
    static WorldNetworkSettings GetSettingsForHybrid();
};

//! The base of every entity world. An entity is only an ObjectID; its components live in the
//! pools of the derived world classes, which add their component types through the virtual
//! operations. This class keeps the entity list, parent links, queued destruction, the tick
//! number, the background state, and the registries of script component types and script
//! systems, which the virtual operations walk in name order.
//!
//! Life: constructor, Init once, any number of ticks, renders and window link changes, Release,
//! destructor. Release must come before destruction.
//!
//! A world initialised with graphics has a camera in the renderer, which follows the chosen
//! camera entity each frame, draws into the window the world is linked to and sees only the
//! world's own renderer layer, and tries to make the program's one sun light.
//!
//! Threads: a world belongs to the main thread, which ticks and renders it; QueueDestroyEntity
//! too must be called there (its check of the entity list takes no lock). The only lock is
//! DeleteMutex, which guards the queue of delayed destruction.
//!
//! Worlds in other libraries derive from this class, so the order of the virtual operations is
//! part of the library's interface. The destructor is not virtual: a world is always destroyed
//! through its concrete type (shared pointers are made for the concrete class).
class GameWorld {
public:
    //! \param worldId the world's id; a negative value takes the next id of the IDFactory
    GameWorld(int worldType, const std::shared_ptr<PhysicsMaterialManager>& physicsMaterials,
              int worldId);
    //! Ends the process when the world still has entities (Release was not called)
    ~GameWorld();

    GameWorld(const GameWorld&) = delete;
    GameWorld& operator=(const GameWorld&) = delete;

    //! Fixes the network settings, makes the camera resources when given graphics (the
    //! renderer's scene must run), makes the physical world when the world has physics
    //! materials, and starts the systems. Without graphics the world runs without a window: it
    //! is in the foreground for good.
    //! \returns true
    [[nodiscard]] bool Init(const WorldNetworkSettings& network, Graphics* graphics);
    //! Takes the world apart: releases its systems, drops its receiving players, clears its
    //! entities, destroys its camera resources and sun light, drops its physical world and the
    //! script registries. Only destruction may follow. A script component holder that is still
    //! held elsewhere is logged and cut off from the world.
    void Release();

    //! The entities go at the start of the next tick that runs
    void MarkForClear();

    //! One world tick, run with the engine's tick number: delayed destruction, the systems'
    //! handling of added and removed components, dropping the receiving players whose
    //! connection closed, a physics step of 0.05 s (unless frozen), then the tick systems. A
    //! graphical world in the background stands still unless told to run in the background.
    void Tick(int tick);
    //! One frame at the tick and the milliseconds into it: the frame render systems, then the
    //! camera update, which moves the world camera to the camera entity's interpolated place,
    //! moves the sound listener when the entity's Camera perceives sound, and gives a changed
    //! or newly chosen Camera's field of view to the renderer. A failed camera update is logged
    //! and drops the camera entity. msPassed is not used.
    void Render(int msPassed, int tick, int timeInTick);

    //! The tick and the milliseconds into it for the present moment, by the engine's tick
    //! clock. The engine must exist.
    std::tuple<int, int> GetTickAndTime();
    //! How much of the present tick has passed, 0 to 1. The engine must exist.
    float GetTickProgress() const;

    //! The tick being run or last run; 0 before the first
    int GetTickNumber() const { return TickNumber; }
    int GetID() const { return ID; }
    int GetType() const { return WorldType; }
    const WorldNetworkSettings& GetNetworkSettings() const { return NetworkSettings; }
    //! The world's scene number, which its render nodes and models share
    int GetScene() const { return CameraLayer; }

    // ------------------------------------ //
    // Entities

    //! A new entity, with bit 31 set on a world that is not authoritative. The IDFactory must
    //! exist.
    ObjectID CreateEntity();
    //! Destroys the entity now, with its components and its children
    //! \exception InvalidArgument for NULL_OBJECT
    //! \exception InvalidState during the tick systems; use QueueDestroyEntity there
    void DestroyEntity(ObjectID id);
    //! True during the physics step and the tick systems, when entities may only be queued for
    //! destruction
    bool IsTickInProgress() const { return TickInProgress; }
    //! Destroys the entity at the start of the next tick; allowed at any time
    //! \exception InvalidArgument for NULL_OBJECT
    void QueueDestroyEntity(ObjectID id);
    //! Destroys every entity and resets the systems, without following parent links
    void ClearEntities();
    //! The child is destroyed when the parent is
    void SetEntitysParent(ObjectID child, ObjectID parent);

    bool DoesEntityExist(ObjectID id) const;
    //! The live entities in creation order
    const std::vector<ObjectID>& GetEntities() const { return Entities; }
    size_t GetEntityCount() const { return Entities.size(); }

    // ------------------------------------ //
    // Replication to players. An authoritative world sends its entities with a Sendable to its
    // receiving players (SendableSystem); a client world builds them from the messages, and
    // sends the states of the entities under its local control to its server. The networking
    // layer calls these with its players, connections and messages, which the world sees only
    // through the views and records of WorldConnection.h.

    //! The player starts receiving this world: it is told to make the world now, and gets each
    //! entity the next time the entity is sent. A player already receiving is left alone.
    void SetPlayerReceiveWorld(std::shared_ptr<WorldReceiver> player);
    //! Every receiving player gets every replicated entity
    bool ShouldPlayerReceiveEntity(Position& position, WorldConnection& connection);
    //! Whether the connection is that of a receiving player
    bool IsConnectionInWorld(WorldConnection& connection) const;
    //! Sends the message to each receiving player whose connection is open
    void SendToAllPlayers(const WorldMessage& message) const;
    //! Sends the response with the guarantee to each receiving player whose connection is open
    void SendToAllPlayers(const std::shared_ptr<NetworkResponse>& response,
                          RECEIVE_GUARANTEE guarantee) const;
    const std::vector<std::shared_ptr<WorldReceiver>>& GetReceivingPlayers() const {
        return ReceivingPlayers;
    }

    //! Client side: builds the received entity
    //! \returns the entity's id, NULL_OBJECT when nothing was built (an authoritative world,
    //! more than 1000 records, an id that is 0 or already in the world, or records that failed
    //! to decode, after which the entity is destroyed again)
    ObjectID HandleEntityPacket(EntityCreationData& message);
    //! Client side: stores the received states. Server side: applies a local-control update
    //! when it came from the connection that controls the entity.
    void HandleEntityPacket(EntityUpdateData& message, WorldConnection& connection);
    //! Client side: destroys the entity
    void HandleEntityPacket(EntityDestructionData& message);
    //! Client side: this program starts or stops controlling the entity
    void HandleEntityPacket(EntityLocalControlStatusData& message);

    //! Server side: allows or stops updates of the entity from the connection, and tells the
    //! connection
    void SetLocalControl(ObjectID id, bool enabled,
                         const std::shared_ptr<WorldConnection>& allowedConnection);
    //! The entities this program controls on a client world
    const std::vector<ObjectID>& GetOurLocalControl() const { return OurActiveLocalControl; }
    bool IsUnderOurLocalControl(ObjectID id) const;
    //! Client side: the server that receives the states of our locally controlled entities
    const std::shared_ptr<WorldConnection>& GetServerForLocalControl() const {
        return ServerForLocalControl;
    }
    void SetServerForLocalControl(const std::shared_ptr<WorldConnection>& connection);

    //! The entity's component of type T, which names its type number as T::TYPE. A derived
    //! world that overrides the virtual GetComponent brings this back with
    //! "using GameWorld::GetComponent;".
    //! \exception InvalidArgument "Unrecognized component type as template parameter" when the
    //! world does not know the type
    //! \exception NotFound "Component for entity with id was not found"
    template <class T>
    T& GetComponent(ObjectID id) {
        const auto [component, known] = GetComponent(id, T::TYPE);
        if (!known)
            throw InvalidArgument("Unrecognized component type as template parameter");
        if (!component)
            throw NotFound("Component for entity with id was not found");
        return *static_cast<T*>(component);
    }

    // ------------------------------------ //
    // Camera and light

    //! Chooses the entity that the world camera follows, NULL_OBJECT for none. The next frame
    //! gives its field of view to the renderer even when unchanged. The entity stays chosen when
    //! it lacks a component; the next frame then logs the failed update and drops it.
    //! \exception InvalidArgument "SetCamera object is missing a needed component (Camera)", or
    //! (Position), or "Unrecognized component type as template parameter" when the world does not
    //! know the type
    void SetCamera(ObjectID entity);
    //! The world camera's scene object; empty on a world without graphics and after Release
    bs::HSceneObject GetCameraSceneObject() const;
    //! The ray from the world camera, where the last frame put it, through the pixel of the
    //! window showing the world
    //! \exception InvalidState "This world has no active CameraEntity", or "This world has no
    //! initialized camera resources"
    //! \exception bs::InternalErrorException while no window shows the world
    bs::Ray CastRayFromCamera(int x, int y) const;
    //! Makes the program's one sun light, unless some world has it (then only logs)
    //! \exception InvalidState on a world without camera resources
    void SetSunlight();
    //! Destroys the sun light when this world has it, so that another world may make it
    void RemoveSunlight();

    // ------------------------------------ //
    // Physics

    //! Null when the world has no physics materials, and after Release
    PhysicalWorld* GetPhysicalWorld() { return _PhysicalWorld.get(); }
    //! The id of the named physics material, -1 when there is none or the world has no
    //! materials
    int GetPhysicalMaterial(const std::string& name);
    //! While frozen the world's physics is not stepped; its tick systems still run. A change
    //! is sent to the receiving players.
    void SetWorldPhysicsFrozenState(bool frozen);

    // ------------------------------------ //
    // Script component types and script systems

    //! Registers a script component type whose components the factory makes; takes over the
    //! caller's reference to the factory
    //! \returns false, the factory released, when the name is taken
    //! \exception InvalidArgument for a null factory
    bool RegisterScriptComponentType(const std::string& name,
                                     AngelScript::asIScriptFunction* factory);
    //! The holder of the type with a reference for the caller, null when there is none
    ScriptComponentHolder* GetScriptComponentHolder(const std::string& name);

    //! Registers a script system and runs its Init; takes over the caller's reference.
    //! Systems are registered and unregistered outside the calls of the world's systems: the
    //! world's walks over its systems do not expect the registry to change under them.
    //! \returns false, the system released, when the name is taken or the world is released;
    //! false (logged) for a null system
    bool RegisterScriptSystem(const std::string& name, AngelScript::asIScriptObject* system);
    //! Releases the system and drops it
    //! \returns false when there is none of that name
    bool UnregisterScriptSystem(const std::string& name);
    //! The system's script object with a reference for the caller, null (logged) when there is
    //! none
    AngelScript::asIScriptObject* GetScriptSystem(const std::string& name);

    //! Appends the components of the script type created since the lists were last cleared
    //! \returns false when there is no such type
    bool GetAddedForScriptDefined(
        const std::string& name,
        std::vector<std::tuple<AngelScript::asIScriptObject*, ObjectID, ScriptComponentHolder*>>&
            result);
    //! Appends the components of the script type released since the lists were last cleared
    //! \returns false when there is no such type
    bool GetRemovedForScriptDefined(
        const std::string& name,
        std::vector<std::tuple<AngelScript::asIScriptObject*, ObjectID>>& result);

    //! For scripts: the entities that lost a component of the types (an "array<uint16>")
    //! since the lists were last cleared, as a new "array<ObjectID>". Consumes the caller's
    //! reference to the given array and hands over the one of the result.
    //! \returns null (logged) for an array of another element type
    AngelScript::CScriptArray* GetRemovedIDsForComponents(AngelScript::CScriptArray* types);
    //! As GetRemovedIDsForComponents, for script component types named in an "array<string>"
    AngelScript::CScriptArray*
    GetRemovedIDsForScriptComponents(AngelScript::CScriptArray* typeNames);

    // ------------------------------------ //
    // Virtual operations, in their fixed order. Derived worlds answer the lookups for their own
    // component types and pass other types on to their base; the other operations run their
    // base's part first and then their own.

    //! Destroys every component of the entity
    virtual void DestroyAllIn(ObjectID id);
    //! The entity's component of the type, and whether the world knows the type at all. The
    //! base world knows none.
    virtual std::tuple<void*, bool> GetComponent(ObjectID id, COMPONENT_TYPE type);
    //! As GetComponent, with the component's type pair; (NO_TYPE, NO_SCRIPT_TYPE) without one
    virtual std::tuple<void*, ComponentTypeInfo, bool> GetComponentWithType(ObjectID id,
                                                                            COMPONENT_TYPE type);
    //! The state holder of the type, and whether the world has one
    virtual std::tuple<void*, bool> GetStatesFor(COMPONENT_TYPE type);
    //! Appends the components of the type removed since the lists were last cleared
    //! \returns whether the world knows the type
    virtual bool GetRemovedFor(COMPONENT_TYPE type,
                               std::vector<std::tuple<void*, ObjectID>>& result);
    //! Appends the components of the type added since the lists were last cleared
    //! \returns whether the world knows the type
    virtual bool GetAddedFor(COMPONENT_TYPE type,
                             std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>>& result);
    //! Appends the states of the entity's components
    virtual void CaptureEntityState(ObjectID id, EntityState& state) const;
    //! Writes the records that build the entity's components on a receiver
    //! \returns the number of records written
    virtual uint32_t CaptureEntityStaticState(ObjectID id, sf::Packet& packet) const;
    //! The window stops showing this world, which goes into the background; the world camera
    //! loses its target
    //! \exception InvalidArgument when the world is linked to another window
    virtual void OnUnLinkedFromWindow(Window* window, Graphics* graphics);
    //! The window starts showing this world, which comes out of the background; the world
    //! camera draws into the window's render window
    //! \exception InvalidArgument for a null window or when already linked
    virtual void OnLinkToWindow(Window* window, Graphics* graphics);
    //! Whether the world keeps running while no window shows it. Only stores the flag.
    virtual void SetRunInBackground(bool runInBackground);
    virtual void RunFrameRenderSystems(int tick, int timeInTick);

protected:
    virtual void _RunTickSystems();

public:
    //! The systems take the components added and removed since the last tick into their caches
    virtual void HandleAddedAndDeleted();
    //! Empties the added and removed lists of every component type
    virtual void ClearAddedAndRemoved();

protected:
    virtual void _ResetSystems();
    virtual void _ResetOrReleaseComponents();
    virtual void _DoSystemsInit();
    virtual void _DoSystemsRelease();
    virtual void _DoSuspendSystems();
    virtual void _DoResumeSystems();
    virtual void _CreateSendableComponentForEntity(ObjectID id);
    virtual void _CreateReceivedComponentForEntity(ObjectID id);
    //! Builds the entity's components from a creation message. decodedType is the type number
    //! a derived world read and could not handle (-1 for none); entriesLeft counts the records
    //! not yet decoded, that one included.
    virtual void _CreateComponentsFromCreationMessage(ObjectID id, sf::Packet& data,
                                                      int entriesLeft, int decodedType);
    virtual void _CreateStatesFromUpdateMessage(ObjectID id, int32_t tickNumber, sf::Packet& data,
                                                int32_t referenceTick, int decodedType);
    virtual void _ApplyLocalControlUpdateMessage(ObjectID id, int32_t tickNumber, sf::Packet& data,
                                                 int32_t referenceTick, int decodedType);
    //! Local control moved the entity: a marked Position moves the body of its Physics at once
    virtual void _OnLocalControlUpdatedEntity(ObjectID id, int32_t tickNumber);

    // ------------------------------------ //

    //! The queued entities that still exist go, in entity order, or every entity when the world
    //! is marked for clearing
    void _HandleDelayedDelete();
    //! Destroys an entity already taken out of Entities: its components, then its children
    void _DoDestroy(ObjectID id);

    //! Moves the world camera to the camera entity; drops the entity when that fails
    void _UpdateCamera(int tick, int timeInTick);

private:
    //! Tells the receiving players that the entity is gone
    void _ReportEntityDestruction(ObjectID id);
    //! Drops the receiving players whose connection closed
    void _RemoveClosedPlayers();

protected:
    //! True when Init was given graphics
    bool GraphicalMode = false;

    //! The script registries and the renderer handles; gone after Release
    struct Impl;
    std::unique_ptr<Impl> Implementation;

    //! The world's scene number: the index of its renderer layer bit
    int CameraLayer = 0;
    //! Whether CameraLayer is taken by this world, from its graphical Init to its Release
    bool HoldsCameraLayer = false;

    //! Not owned; null while no window shows the world
    Window* LinkedToWindow = nullptr;

    //! May be empty
    std::shared_ptr<PhysicsMaterialManager> PhysicsMaterials;
    //! Made by Init when PhysicsMaterials is set, dropped by Release
    std::shared_ptr<PhysicalWorld> _PhysicalWorld;
    //! While true the physics step is skipped
    bool WorldFrozen = false;

    bool ClearAtNextTick = false;

    //! The players this world is sent to
    std::vector<std::shared_ptr<WorldReceiver>> ReceivingPlayers;
    //! Authoritative world: which connection controls which entity. Not owned: a connection
    //! that is gone controls nothing, and no later connection takes its place.
    std::map<ObjectID, std::weak_ptr<WorldConnection>> ActiveLocalControl;
    //! Client world: the server that receives our local-control updates
    std::shared_ptr<WorldConnection> ServerForLocalControl;
    //! Client world: the entities this program controls
    std::vector<ObjectID> OurActiveLocalControl;

    WorldNetworkSettings NetworkSettings;

    //! The live entities in creation order; never holds NULL_OBJECT
    std::vector<ObjectID> Entities;
    //! (child, parent) pairs
    std::vector<std::pair<ObjectID, ObjectID>> Parents;

    int ID;
    int WorldType;

    int TickNumber = 0;

    //! The entity whose Camera and Position the world camera follows
    ObjectID ActiveCameraEntity = NULL_OBJECT;
    //! The Camera whose field of view the renderer camera has; only compared, never used
    Camera* AppliedCameraProperties = nullptr;

    //! Set during the physics step and the tick systems, when entities may only be queued for
    //! destruction
    bool TickInProgress = false;

    bool RunInBackground = false;
    bool InBackground = true;

    //! Guards DelayedEntityDestruction
    std::mutex DeleteMutex;
    //! Entities to destroy at the start of the next tick, each at most once
    std::vector<ObjectID> DelayedEntityDestruction;

private:
    //! Takes the lowest free renderer layer and makes the camera and the sun light
    //! \exception InvalidState when all 32 layers are taken by graphical worlds alive
    void _CreateRenderingResources();
    void _DestroyRenderingResources();
    //! Gives the renderer layer back when the world holds one
    void _FreeCameraLayer();
};

} // namespace Korvanesh
