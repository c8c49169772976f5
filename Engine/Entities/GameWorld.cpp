#include "Entities/GameWorld.h"

#include "Define.h"
#include "Engine.h"
#include "Entities/ComponentPool.h"
#include "Entities/Components.h"
#include "Entities/ScriptComponentHolder.h"
#include "Entities/ScriptSystemWrapper.h"
#include "Entities/StateHolder.h"
#include "Handlers/IDFactory.h"
#include "Logger.h"
#include "Networking/ConnectedPlayer.h"
#include "Networking/Connection.h"
#include "Networking/ResponseMessages.h"
#include "Physics/PhysicalWorld.h"
#include "Physics/PhysicsMaterialManager.h"
#include "Script/ScriptCalls.h"
#include "Sound/SoundDevice.h"
#include "Window.h"

#include "bsf/Light.h"
#include "bsf/RenderTarget.h"
#include "bsf/Scene.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <boost/intrusive_ptr.hpp>

#include <algorithm>
#include <bitset>
#include <map>
#include <string>

using namespace AngelScript;

namespace Korvanesh {
namespace {

int ProduceID() {
    IDFactory* ids = IDFactory::Get();
    KORVANESH_ASSERT(ids, "GameWorld needs an IDFactory");
    return ids->ProduceID();
}

//! Milliseconds since the engine's last game tick began
int TimeSinceLastTick() {
    const Engine* engine = Engine::Get();
    KORVANESH_ASSERT(engine, "GameWorld: the tick clock needs the engine");
    return static_cast<int>(engine->GetTimeSinceLastTick());
}

//! Ids of entities that a world which is not authoritative makes for itself
constexpr uint32_t LOCAL_ENTITY_BIT = 0x80000000u;

//! One world tick of physics, in seconds, and the most internal steps it may take
constexpr float PHYSICS_TICK_SECONDS = 0.05f;
constexpr int PHYSICS_MAX_SUBSTEPS = 4;

// Shared by every graphical world of the process, on the main thread
//! The renderer layers held by graphical worlds; a camera sees only the layer of its world
std::bitset<32> TakenCameraLayers;
//! Some world has the sun light
bool SunlightExists = false;

//! The component that the world must know and the entity must have, for SetCamera
void RequireComponent(const std::tuple<void*, bool>& lookup, const char* missing) {
    const auto [component, known] = lookup;
    if (!known)
        throw InvalidArgument("Unrecognized component type as template parameter");
    if (!component)
        throw InvalidArgument(missing);
}

} // namespace

struct GameWorld::Impl {
    Impl() = default;
    //! Drops the systems, then the holders. A holder still held elsewhere loses its
    //! components and its link to the world, which is going away.
    ~Impl() {
        RegisteredScriptSystems.clear();

        for (const auto& [name, holder] : RegisteredScriptComponents) {
            const int32_t count = holder->GetRefCount();
            if (count == 1)
                continue;

            Logger::Log().Error("GameWorld: ImplRelease: RegisteredScriptComponent (holder): has "
                                "external refs, count: " +
                                std::to_string(count));
            holder->DetachFromWorld();
        }
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    //! The world holds one reference to each
    std::map<std::string, boost::intrusive_ptr<ScriptComponentHolder>> RegisteredScriptComponents;
    std::map<std::string, std::unique_ptr<ScriptSystemWrapper>> RegisteredScriptSystems;

    // Empty until the world is initialised with graphics
    //! Named "Camera_World_" and the world id
    bs::HSceneObject CameraSceneObject;
    bs::HCamera CameraComponent;
    //! Set while this world has the sun light
    bs::HSceneObject SunSceneObject;
    bs::HLight SunLight;
};

WorldNetworkSettings WorldNetworkSettings::GetSettingsForHybrid() {
    return WorldNetworkSettings{true, true, true};
}

GameWorld::GameWorld(int worldType, const std::shared_ptr<PhysicsMaterialManager>& physicsMaterials,
                     int worldId)
    : Implementation(std::make_unique<Impl>()), PhysicsMaterials(physicsMaterials),
      ID(worldId < 0 ? ProduceID() : worldId), WorldType(worldType) {}

GameWorld::~GameWorld() {
    KORVANESH_ASSERT(Entities.empty(),
                     "GameWorld: Entities not empty in destructor. Was Release called?");
    // A graphical world destroyed without Release frees its layer here
    if (HoldsCameraLayer)
        TakenCameraLayers.reset(CameraLayer);
}

bool GameWorld::Init(const WorldNetworkSettings& network, Graphics* graphics) {
    NetworkSettings = network;

    if (graphics) {
        GraphicalMode = true;
        _CreateRenderingResources();
    } else {
        GraphicalMode = false;
        // Nothing will ever show a world without graphics, so it never waits for a window
        InBackground = false;
    }

    if (PhysicsMaterials)
        _PhysicalWorld = std::make_shared<PhysicalWorld>(this, PhysicsMaterials.get());

    _DoSystemsInit();
    return true;
}

void GameWorld::Release() {
    _DoSystemsRelease();
    ReceivingPlayers.clear();
    ClearEntities();

    if (GraphicalMode) {
        LinkedToWindow = nullptr;
        _DestroyRenderingResources();
    }

    _PhysicalWorld.reset();

    Implementation.reset();
}

void GameWorld::MarkForClear() {
    ClearAtNextTick = true;
}

void GameWorld::Tick(int tick) {
    if (InBackground && !RunInBackground && GraphicalMode)
        return;

    TickNumber = tick;

    _HandleDelayedDelete();

    HandleAddedAndDeleted();
    ClearAddedAndRemoved();

    _RemoveClosedPlayers();

    // Cleared however the tick systems end, so that a throwing system does not leave the
    // world refusing DestroyEntity for good
    struct TickScope {
        bool& InProgress;
        ~TickScope() { InProgress = false; }
    } scope{TickInProgress};
    TickInProgress = true;

    if (!WorldFrozen && _PhysicalWorld)
        _PhysicalWorld->SimulateWorld(PHYSICS_TICK_SECONDS, PHYSICS_MAX_SUBSTEPS);

    _RunTickSystems();
}

void GameWorld::Render(int, int tick, int timeInTick) {
    if (InBackground) {
        Logger::Log().Error(
            "GameWorld: Render: called while world is in the background (not attachedto a window)");
        return;
    }

    RunFrameRenderSystems(tick, timeInTick);

    if (ActiveCameraEntity != NULL_OBJECT)
        _UpdateCamera(tick, timeInTick);
}

void GameWorld::_UpdateCamera(int tick, int timeInTick) {
    try {
        Camera& camera = GetComponent<Camera>(ActiveCameraEntity);
        Position& position = GetComponent<Position>(ActiveCameraEntity);

        const auto [states, hasStates] = GetStatesFor(Position::TYPE);
        if (!hasStates) {
            throw InvalidArgument(
                "Unrecognized component type as template parameter for state holder");
        }

        const auto [interpolated, found] =
            GetInterpolatedPositionState(*static_cast<StateHolder<PositionState>*>(states),
                                         ActiveCameraEntity, position, tick, timeInTick);
        const PositionState& shown =
            found ? interpolated : PositionState(position._Position, position._Orientation);

        // A world without graphics has no renderer camera to move
        const bool hasCamera = Implementation && !Implementation->CameraComponent.isDestroyed();
        if (hasCamera) {
            Implementation->CameraSceneObject->setPosition(shown._Position);
            Implementation->CameraSceneObject->setRotation(shown._Orientation);
        }

        if (camera.SoundPerceiver) {
            const Engine* engine = Engine::Get();
            if (SoundDevice* sound = engine ? engine->GetSoundDevice() : nullptr)
                sound->SetSoundListenerPosition(position._Position, position._Orientation);
        }

        if (camera.Marked || &camera != AppliedCameraProperties) {
            AppliedCameraProperties = &camera;
            if (hasCamera)
                Implementation->CameraComponent->setHorzFOV(bs::Degree(camera.FOV));
            camera.Marked = false;
        }
    } catch (const Exception& error) {
        Logger::Log().Error(
            "GameWorld: Render: camera update failed. Was a component removed?, exception:");
        error.PrintToLog();
        ActiveCameraEntity = NULL_OBJECT;
    }
}

std::tuple<int, int> GameWorld::GetTickAndTime() {
    const int elapsed = TimeSinceLastTick();
    if (elapsed < Engine::TICKSPEED)
        return {TickNumber, elapsed};
    return {TickNumber + elapsed / Engine::TICKSPEED, elapsed % Engine::TICKSPEED};
}

float GameWorld::GetTickProgress() const {
    const float progress =
        static_cast<float>(TimeSinceLastTick()) / static_cast<float>(Engine::TICKSPEED);
    return std::clamp(progress, 0.f, 1.f);
}

// ------------------------------------ //
// Entities

ObjectID GameWorld::CreateEntity() {
    ObjectID id = ProduceID();
    if (!NetworkSettings.IsAuthoritative)
        id = static_cast<ObjectID>(static_cast<uint32_t>(id) | LOCAL_ENTITY_BIT);

    Entities.push_back(id);

    if (NetworkSettings.IsAuthoritative && NetworkSettings.AutoCreateNetworkComponents)
        _CreateSendableComponentForEntity(id);

    return id;
}

void GameWorld::DestroyEntity(ObjectID id) {
    if (id == NULL_OBJECT)
        throw InvalidArgument("Cannot destroy NULL_OBJECT");
    if (TickInProgress)
        throw InvalidState("Cannot DestroyEntity while ticking. Use QueueDestroyEntity instead");

    const auto found = std::find(Entities.begin(), Entities.end(), id);
    if (found == Entities.end()) {
        Logger::Log().Error("GameWorld: DestroyEntity: unknown entity id: " + std::to_string(id));
        return;
    }

    Entities.erase(found);
    _DoDestroy(id);
}

void GameWorld::QueueDestroyEntity(ObjectID id) {
    if (id == NULL_OBJECT)
        throw InvalidArgument("Cannot destroy NULL_OBJECT");

    if (!DoesEntityExist(id)) {
        Logger::Log().Error("GameWorld: QueueDestroyEntity: unknown entity id: " +
                            std::to_string(id));
        return;
    }

    std::lock_guard<std::mutex> guard(DeleteMutex);
    if (std::find(DelayedEntityDestruction.begin(), DelayedEntityDestruction.end(), id) ==
        DelayedEntityDestruction.end()) {
        DelayedEntityDestruction.push_back(id);
    }
}

void GameWorld::ClearEntities() {
    // Players that receive this world drop every entity with it
    if (NetworkSettings.IsAuthoritative) {
        for (const ObjectID id : Entities)
            _ReportEntityDestruction(id);
    }

    Entities.clear();
    Parents.clear();
    Parents.shrink_to_fit();

    _ResetSystems();
    _ResetOrReleaseComponents();
}

void GameWorld::SetEntitysParent(ObjectID child, ObjectID parent) {
    Parents.emplace_back(child, parent);
}

bool GameWorld::DoesEntityExist(ObjectID id) const {
    return std::find(Entities.begin(), Entities.end(), id) != Entities.end();
}

void GameWorld::_HandleDelayedDelete() {
    if (ClearAtNextTick) {
        ClearEntities();
        ClearAtNextTick = false;

        std::lock_guard<std::mutex> guard(DeleteMutex);
        DelayedEntityDestruction.clear();
        return;
    }

    // The queue is taken whole and the entities destroyed without the lock: a component's
    // release may queue another destruction, which then waits for the next tick
    std::vector<ObjectID> queued;
    {
        std::lock_guard<std::mutex> guard(DeleteMutex);
        queued.swap(DelayedEntityDestruction);
    }
    if (queued.empty())
        return;

    // In entity order. Ids whose entity is already gone are dropped: ids are never reused, so
    // kept ones would match nothing and only lengthen every later tick's walk.
    std::vector<ObjectID> toDestroy;
    for (const ObjectID id : Entities) {
        if (std::find(queued.begin(), queued.end(), id) != queued.end())
            toDestroy.push_back(id);
    }

    for (const ObjectID id : toDestroy) {
        // An earlier destruction may have taken this one with it as a child
        const auto found = std::find(Entities.begin(), Entities.end(), id);
        if (found == Entities.end())
            continue;

        Entities.erase(found);
        _DoDestroy(id);
    }
}

void GameWorld::_DoDestroy(ObjectID id) {
    if (NetworkSettings.IsAuthoritative)
        _ReportEntityDestruction(id);

    DestroyAllIn(id);

    // Each child's destruction changes the links, so the walk starts over after one
    for (size_t i = 0; i < Parents.size();) {
        const auto [child, parent] = Parents[i];
        if (parent != id && child != id) {
            ++i;
            continue;
        }

        Parents[i] = Parents.back();
        Parents.pop_back();

        if (parent == id) {
            DestroyEntity(child);
            i = 0;
        }
    }
}

// ------------------------------------ //
// Camera and light

void GameWorld::_CreateRenderingResources() {
    int layer = 0;
    while (layer < static_cast<int>(TakenCameraLayers.size()) && TakenCameraLayers[layer])
        ++layer;
    if (layer == static_cast<int>(TakenCameraLayers.size()))
        throw InvalidState("GameWorld: no renderer layer is free, at most 32 graphical worlds "
                           "can be alive at once");
    TakenCameraLayers.set(layer);
    CameraLayer = layer;
    HoldsCameraLayer = true;

    Implementation->CameraSceneObject =
        bs::SceneObject::create("Camera_World_" + std::to_string(ID), 0);
    Implementation->CameraComponent =
        Implementation->CameraSceneObject->addComponent<bs::CCamera>();

    bs::CCamera& camera = *Implementation->CameraComponent.get();
    camera.setHorzFOV(bs::Degree(90.f));
    camera.setLayers(SceneLayerMask(CameraLayer));
    camera.setFarClipDistance(5000.f);
    camera.setMSAACount(2);

    // Shadows on, so that the sun light's shadows show in the world's view
    const std::shared_ptr<bs::RenderSettings> settings = camera.getRenderSettings();
    settings->enableShadows = true;
    camera.setRenderSettings(settings);

    SetSunlight();
}

void GameWorld::_DestroyRenderingResources() {
    if (HoldsCameraLayer) {
        TakenCameraLayers.reset(CameraLayer);
        HoldsCameraLayer = false;
    }
    if (!Implementation)
        return;

    RemoveSunlight();

    if (!Implementation->CameraSceneObject.isDestroyed())
        Implementation->CameraSceneObject->destroy();
    Implementation->CameraSceneObject = bs::HSceneObject();
    Implementation->CameraComponent = bs::HCamera();
}

void GameWorld::SetCamera(ObjectID entity) {
    ActiveCameraEntity = entity;
    AppliedCameraProperties = nullptr;

    if (entity == NULL_OBJECT)
        return;

    RequireComponent(GetComponent(entity, Camera::TYPE),
                     "SetCamera object is missing a needed component (Camera)");
    RequireComponent(GetComponent(entity, Position::TYPE),
                     "SetCamera object is missing a needed component (Position)");
}

bs::HSceneObject GameWorld::GetCameraSceneObject() const {
    if (!Implementation)
        return {};
    return Implementation->CameraSceneObject;
}

bs::Ray GameWorld::CastRayFromCamera(int x, int y) const {
    if (ActiveCameraEntity == NULL_OBJECT)
        throw InvalidState("This world has no active CameraEntity");
    if (!Implementation || Implementation->CameraComponent.isDestroyed())
        throw InvalidState("This world has no initialized camera resources");

    return Implementation->CameraComponent->screenPointToRay(bs::Vector2I(x, y));
}

void GameWorld::SetSunlight() {
    // Checked first, so that the process-wide mark is never set without a light
    if (!GraphicalMode || !Implementation)
        throw InvalidState("GameWorld: SetSunlight: this world has no camera resources");

    if (SunlightExists) {
        Logger::Log().Write("TODO: multi scene support in BSF needed for separate world lights");
        return;
    }
    SunlightExists = true;

    if (Implementation->SunSceneObject.isDestroyed()) {
        Implementation->SunSceneObject = bs::SceneObject::create("Sunlight", 0);
        Implementation->SunLight = Implementation->SunSceneObject->addComponent<bs::CLight>();
    }

    bs::CLight& light = *Implementation->SunLight.get();
    light.setType(bs::LightType::Directional);
    light.setColor(bs::Color(1.f, 1.f, 1.f, 1.f));
    light.setIntensity(0.0001f);
    light.setSourceRadius(0.5f);
    light.setCastsShadow(true);

    Implementation->SunSceneObject->setPosition(bs::Vector3(-0.55f, 0.3f, -0.75f));
    Implementation->SunSceneObject->lookAt(bs::Vector3(0.f, 0.f, 0.f), bs::Vector3::UNIT_Y);
}

void GameWorld::RemoveSunlight() {
    // A light that the renderer's shutdown took with the scene still counts as this world's
    if (!Implementation || !Implementation->SunSceneObject)
        return;

    if (!Implementation->SunSceneObject.isDestroyed())
        Implementation->SunSceneObject->destroy();
    Implementation->SunSceneObject = bs::HSceneObject();
    Implementation->SunLight = bs::HLight();
    SunlightExists = false;
}

// ------------------------------------ //
// Physics

int GameWorld::GetPhysicalMaterial(const std::string& name) {
    if (!PhysicsMaterials)
        return -1;
    return PhysicsMaterials->GetMaterialID(name);
}

void GameWorld::SetWorldPhysicsFrozenState(bool frozen) {
    if (frozen == WorldFrozen)
        return;

    WorldFrozen = frozen;
    if (!ReceivingPlayers.empty()) {
        SendToAllPlayers(std::make_shared<ResponseWorldFrozen>(0, ID, frozen, TickNumber),
                         RECEIVE_GUARANTEE::Critical);
    }
}

// ------------------------------------ //
// Replication to players

void GameWorld::SetPlayerReceiveWorld(std::shared_ptr<ConnectedPlayer> player) {
    if (std::find(ReceivingPlayers.begin(), ReceivingPlayers.end(), player) !=
        ReceivingPlayers.end())
        return;

    Logger::Log().Info("GameWorld: player(\"" + player->GetNickname() +
                       "\") is now receiving world");
    ReceivingPlayers.push_back(player);

    if (player->IsConnectionClosed()) {
        Logger::Log().Error(
            "GameWorld: requested to sync with a player who has closed their connection");
        return;
    }

    player->GetConnection()->SendPacketToConnection(
        std::make_shared<ResponseStartWorldReceive>(0, ID, WorldType, ""),
        RECEIVE_GUARANTEE::Critical);

    Logger::Log().Info("Starting to send " + std::to_string(Entities.size()) + " to player");
}

bool GameWorld::ShouldPlayerReceiveEntity(Position&, Connection&) {
    return true;
}

bool GameWorld::IsConnectionInWorld(Connection& connection) const {
    return std::any_of(ReceivingPlayers.begin(), ReceivingPlayers.end(),
                       [&](const auto& player) { return player->IsConnectionYours(&connection); });
}

void GameWorld::SendToAllPlayers(const std::shared_ptr<NetworkResponse>& response,
                                 RECEIVE_GUARANTEE guarantee) const {
    for (const auto& player : ReceivingPlayers) {
        if (!player->IsConnectionClosed())
            player->GetConnection()->SendPacketToConnection(response, guarantee);
    }
}

void GameWorld::_ReportEntityDestruction(ObjectID id) {
    SendToAllPlayers(std::make_shared<ResponseEntityDestruction>(0, ID, id),
                     RECEIVE_GUARANTEE::Critical);
}

void GameWorld::_RemoveClosedPlayers() {
    for (auto player = ReceivingPlayers.begin(); player != ReceivingPlayers.end();) {
        if (!(*player)->IsConnectionClosed()) {
            ++player;
            continue;
        }

        Logger::Log().Info(
            "GameWorld: a player has diconnected, removing. TODO: release Sendable memory");
        player = ReceivingPlayers.erase(player);
    }
}

ObjectID GameWorld::HandleEntityPacket(ResponseEntityCreation& message) {
    if (NetworkSettings.IsAuthoritative) {
        Logger::Log().Warning("GameWorld: authoritative world is ignoring ResponseEntityCreation");
        return NULL_OBJECT;
    }

    if (message.ComponentCount > 1000) {
        Logger::Log().Error("GameWorld: HandleEntityPacket: entity has more than 1000 "
                            "components. Packet is likely corrupted / forged, ignoring");
        return NULL_OBJECT;
    }

    const ObjectID id = message.EntityId;
    // A second creation would meet the components of the first
    if (id == NULL_OBJECT || DoesEntityExist(id)) {
        Logger::Log().Warning("GameWorld: HandleEntityPacket: refusing creation of entity " +
                              std::to_string(id) + ", which is 0 or exists already");
        return NULL_OBJECT;
    }

    Entities.push_back(id);

    try {
        if (NetworkSettings.AutoCreateNetworkComponents)
            _CreateReceivedComponentForEntity(id);

        _CreateComponentsFromCreationMessage(id, message.InitialComponentData,
                                             static_cast<int>(message.ComponentCount), -1);
    } catch (const Exception& error) {
        Logger::Log().Error(
            "GameWorld: HandleEntityPacket: trying to load packet data caused an exception: ");
        error.PrintToLog();
        Logger::Log().Info("GameWorld: destroying invalid received entity: " + std::to_string(id));
        DestroyEntity(id);
        return NULL_OBJECT;
    }

    return id;
}

void GameWorld::HandleEntityPacket(ResponseEntityUpdate& message, Connection& connection) {
    const ObjectID id = message.EntityId;

    if (NetworkSettings.IsAuthoritative) {
        const auto controller = ActiveLocalControl.find(id);
        if (controller == ActiveLocalControl.end()) {
            Logger::Log().Warning(
                "GameWorld: didn't find local control entity for ResponseEntityUpdate, entity: " +
                std::to_string(id));
            return;
        }
        if (controller->second.lock().get() != &connection) {
            Logger::Log().Warning("GameWorld: wrong player sent local control message, entity: " +
                                  std::to_string(id));
            return;
        }

        _ApplyLocalControlUpdateMessage(id, message.TickNumber, message.UpdateData,
                                        message.ReferenceTick, -1);
        _OnLocalControlUpdatedEntity(id, message.TickNumber);
        return;
    }

    if (!DoesEntityExist(id)) {
        Logger::Log().Warning(
            "GameWorld: HandleEntityPacket: received update for non-existing entity, id: " +
            std::to_string(id) +
            " TODO: queue for later applying in case packets are out of order");
        return;
    }

    // This program is the source of that entity's states
    if (IsUnderOurLocalControl(id))
        return;

    try {
        _CreateStatesFromUpdateMessage(id, message.TickNumber, message.UpdateData,
                                       message.ReferenceTick, -1);
    } catch (const InvalidArgument& error) {
        Logger::Log().Error("GameWorld: HandleEntityPacket: trying to load update packet data "
                            "caused an exception: ");
        error.PrintToLog();
        Logger::Log().Info("GameWorld: note: entity may have partially updated states, id: " +
                           std::to_string(id));
    }
}

void GameWorld::HandleEntityPacket(ResponseEntityDestruction& message) {
    if (NetworkSettings.IsAuthoritative) {
        Logger::Log().Warning(
            "GameWorld: authoritative world is ignoring ResponseEntityDestruction");
        return;
    }

    if (DoesEntityExist(message.EntityId)) {
        DestroyEntity(message.EntityId);
    } else {
        Logger::Log().Warning("GameWorld: HandleEntityPacket: received destruction message for "
                              "unknown entity, TODO: queue");
    }
}

void GameWorld::HandleEntityPacket(ResponseEntityLocalControlStatus& message) {
    const ObjectID id = message.EntityId;
    const auto ours = std::find(OurActiveLocalControl.begin(), OurActiveLocalControl.end(), id);

    if (!message.Enabled) {
        if (ours == OurActiveLocalControl.end()) {
            Logger::Log().Warning("GameWorld: received disable local control message for entity "
                                  "that wasn't controlled by us");
        } else {
            OurActiveLocalControl.erase(ours);
        }
        return;
    }

    if (ours != OurActiveLocalControl.end())
        return;

    OurActiveLocalControl.push_back(id);

    if (!NetworkSettings.AutoCreateNetworkComponents)
        return;

    try {
        _CreateSendableComponentForEntity(id);
        Logger::Log().Info("GameWorld: created Sendable for locally controlled entity: " +
                           std::to_string(id));
    } catch (const Exception&) {
        // Such as a Sendable kept from an earlier time under our control
        Logger::Log().Warning(
            "GameWorld: couldn't create Sendable for now locally controlled entity:" +
            std::to_string(id));
    }
}

void GameWorld::SetLocalControl(ObjectID id, bool enabled,
                                const std::shared_ptr<Connection>& allowedConnection) {
    if (enabled) {
        ActiveLocalControl[id] = allowedConnection;
    } else if (ActiveLocalControl.erase(id) == 0) {
        Logger::Log().Error(
            "GameWorld: SetLocalControl: disable called on entity that wasn't being controlled");
    }

    if (allowedConnection) {
        allowedConnection->SendPacketToConnection(
            std::make_shared<ResponseEntityLocalControlStatus>(0, ID, id, enabled),
            RECEIVE_GUARANTEE::Critical);
    }
}

bool GameWorld::IsUnderOurLocalControl(ObjectID id) const {
    return std::find(OurActiveLocalControl.begin(), OurActiveLocalControl.end(), id) !=
           OurActiveLocalControl.end();
}

void GameWorld::SetServerForLocalControl(const std::shared_ptr<Connection>& connection) {
    ServerForLocalControl = connection;
}

// ------------------------------------ //
// Script component types and script systems

bool GameWorld::RegisterScriptComponentType(const std::string& name, asIScriptFunction* factory) {
    if (!Implementation || Implementation->RegisteredScriptComponents.count(name)) {
        if (factory)
            factory->Release();
        return false;
    }

    // The holder takes over the factory's reference, and the world the holder's first one
    boost::intrusive_ptr<ScriptComponentHolder> holder(
        new ScriptComponentHolder(name, factory, this), false);
    Implementation->RegisteredScriptComponents.emplace(name, std::move(holder));
    return true;
}

ScriptComponentHolder* GameWorld::GetScriptComponentHolder(const std::string& name) {
    if (!Implementation)
        return nullptr;

    const auto found = Implementation->RegisteredScriptComponents.find(name);
    if (found == Implementation->RegisteredScriptComponents.end())
        return nullptr;

    found->second->AddRef();
    return found->second.get();
}

bool GameWorld::RegisterScriptSystem(const std::string& name, asIScriptObject* system) {
    if (!system) {
        Logger::Log().Error("GameWorld: RegisterScriptSystem: passed null object as new system");
        return false;
    }

    if (!Implementation || Implementation->RegisteredScriptSystems.count(name)) {
        system->Release();
        return false;
    }

    const auto [added, inserted] = Implementation->RegisteredScriptSystems.emplace(
        name, std::make_unique<ScriptSystemWrapper>(name, system));
    added->second->Init(this);
    return true;
}

bool GameWorld::UnregisterScriptSystem(const std::string& name) {
    if (!Implementation)
        return false;

    auto& systems = Implementation->RegisteredScriptSystems;
    const auto found = systems.find(name);
    if (found == systems.end())
        return false;

    found->second->Release();
    systems.erase(found);
    return true;
}

asIScriptObject* GameWorld::GetScriptSystem(const std::string& name) {
    if (Implementation) {
        const auto found = Implementation->RegisteredScriptSystems.find(name);
        if (found != Implementation->RegisteredScriptSystems.end())
            return found->second->GetASImplementationObject();
    }

    Logger::Log().Error("GameWorld: GetScriptSystemDirect: world has no system called: " + name);
    return nullptr;
}

bool GameWorld::GetAddedForScriptDefined(
    const std::string& name,
    std::vector<std::tuple<asIScriptObject*, ObjectID, ScriptComponentHolder*>>& result) {
    if (!Implementation)
        return false;

    const auto found = Implementation->RegisteredScriptComponents.find(name);
    if (found == Implementation->RegisteredScriptComponents.end())
        return false;

    ScriptComponentHolder* holder = found->second.get();
    const auto& added = holder->GetAdded();
    result.reserve(result.size() + added.size());
    for (const auto& [object, id] : added)
        result.emplace_back(object, id, holder);
    return true;
}

bool GameWorld::GetRemovedForScriptDefined(
    const std::string& name, std::vector<std::tuple<asIScriptObject*, ObjectID>>& result) {
    if (!Implementation)
        return false;

    const auto found = Implementation->RegisteredScriptComponents.find(name);
    if (found == Implementation->RegisteredScriptComponents.end())
        return false;

    const auto& removed = found->second->GetRemoved();
    result.insert(result.end(), removed.begin(), removed.end());
    return true;
}

namespace {

//! Releases the array handed over by a script whatever way the helper ends
struct ConsumedArray {
    ~ConsumedArray() { Array->Release(); }
    CScriptArray* Array;
};

//! The ids of removed components as a new "array<ObjectID>" of the script engine
template <class Removed>
CScriptArray* RemovedIDsToScriptArray(asIScriptEngine* engine, const Removed& removed) {
    CScriptArray* ids = _CreateEmptyScriptArray(engine, "array<ObjectID>");
    if (!ids)
        return nullptr;

    ids->Reserve(static_cast<asUINT>(removed.size()));
    for (const auto& entry : removed)
        _AppendToScriptArray(ids, std::get<1>(entry));
    return ids;
}

} // namespace

CScriptArray* GameWorld::GetRemovedIDsForComponents(CScriptArray* types) {
    if (!types)
        return nullptr;

    const ConsumedArray consumed{types};
    asIScriptEngine* engine = types->GetArrayObjectType()->GetEngine();

    if (types->GetElementTypeId() !=
        ScriptTypeIdCache<uint16_t>::Get(ScriptExecutor::GetFromEngine(engine))) {
        Logger::Log().Error("GameWorld: GetRemovedIDsForComponents: given an array of wrong type");
        return nullptr;
    }

    std::vector<std::tuple<void*, ObjectID>> collected;
    for (asUINT i = 0; i < types->GetSize(); ++i) {
        const uint16_t type = *static_cast<const uint16_t*>(types->At(i));
        if (!GetRemovedFor(static_cast<COMPONENT_TYPE>(type), collected)) {
            Logger::Log().Warning(
                "GameWorld: GetRemovedIDsForComponents: unknown component type: " +
                std::to_string(type));
        }
    }

    return RemovedIDsToScriptArray(engine, collected);
}

CScriptArray* GameWorld::GetRemovedIDsForScriptComponents(CScriptArray* typeNames) {
    if (!typeNames)
        return nullptr;

    const ConsumedArray consumed{typeNames};
    asIScriptEngine* engine = typeNames->GetArrayObjectType()->GetEngine();

    if (typeNames->GetElementTypeId() !=
        ScriptTypeIdCache<std::string>::Get(ScriptExecutor::GetFromEngine(engine))) {
        Logger::Log().Error("GameWorld: GetRemovedIDsForScriptComponents: given an array of "
                            "wrong type (expected array<string>)");
        return nullptr;
    }

    std::vector<std::tuple<asIScriptObject*, ObjectID>> collected;
    for (asUINT i = 0; i < typeNames->GetSize(); ++i) {
        const auto& name = *static_cast<const std::string*>(typeNames->At(i));
        if (!GetRemovedForScriptDefined(name, collected)) {
            Logger::Log().Warning(
                "GameWorld: GetRemovedIDsForScriptComponents: unknown component type: " + name);
        }
    }

    return RemovedIDsToScriptArray(engine, collected);
}

// ------------------------------------ //
// Base behaviour of the virtual operations

void GameWorld::DestroyAllIn(ObjectID id) {
    if (!Implementation)
        return;
    for (const auto& [name, holder] : Implementation->RegisteredScriptComponents)
        holder->ReleaseComponent(id);
}

std::tuple<void*, bool> GameWorld::GetComponent(ObjectID, COMPONENT_TYPE) {
    return {nullptr, false};
}

std::tuple<void*, ComponentTypeInfo, bool> GameWorld::GetComponentWithType(ObjectID,
                                                                           COMPONENT_TYPE) {
    return {nullptr,
            ComponentTypeInfo(ComponentTypeInfo::NO_TYPE, ComponentTypeInfo::NO_SCRIPT_TYPE),
            false};
}

std::tuple<void*, bool> GameWorld::GetStatesFor(COMPONENT_TYPE) {
    return {nullptr, false};
}

bool GameWorld::GetRemovedFor(COMPONENT_TYPE, std::vector<std::tuple<void*, ObjectID>>&) {
    return false;
}

bool GameWorld::GetAddedFor(COMPONENT_TYPE,
                            std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>>&) {
    return false;
}

void GameWorld::CaptureEntityState(ObjectID, EntityState&) const {}

uint32_t GameWorld::CaptureEntityStaticState(ObjectID, sf::Packet&) const {
    return 0;
}

void GameWorld::OnUnLinkedFromWindow(Window* window, Graphics*) {
    if (!LinkedToWindow) {
        Logger::Log().Warning(
            "GameWorld: unlink from window called while this wasn't linked to a window");
        return;
    }

    if (window != LinkedToWindow) {
        throw InvalidArgument(
            "GameWorld attempted to be unlinked from window that wasn't the one it was linked to");
    }

    if (Implementation && !Implementation->CameraComponent.isDestroyed())
        Implementation->CameraComponent->getViewport()->setTarget(nullptr);
    LinkedToWindow = nullptr;

    if (!RunInBackground)
        _DoSuspendSystems();

    InBackground = true;
}

void GameWorld::OnLinkToWindow(Window* window, Graphics*) {
    if (!window)
        throw InvalidArgument("GameWorld attempted to be linked to a nullptr window");

    if (LinkedToWindow) {
        throw InvalidArgument(
            "GameWorld attempted to be linked to a window while it is already linked");
    }

    LinkedToWindow = window;
    if (Implementation && !Implementation->CameraComponent.isDestroyed())
        Implementation->CameraComponent->getViewport()->setTarget(window->GetBSFWindow());

    if (!RunInBackground)
        _DoResumeSystems();

    InBackground = false;
}

void GameWorld::SetRunInBackground(bool runInBackground) {
    RunInBackground = runInBackground;
}

void GameWorld::RunFrameRenderSystems(int, int) {}

void GameWorld::_RunTickSystems() {
    if (!Implementation)
        return;
    for (const auto& [name, system] : Implementation->RegisteredScriptSystems)
        system->Run();
}

void GameWorld::HandleAddedAndDeleted() {
    if (!Implementation)
        return;
    for (const auto& [name, system] : Implementation->RegisteredScriptSystems)
        system->CreateAndDestroyNodes();
}

void GameWorld::ClearAddedAndRemoved() {
    if (!Implementation)
        return;
    for (const auto& [name, holder] : Implementation->RegisteredScriptComponents)
        holder->ClearAddedAndRemoved();
}

void GameWorld::_ResetSystems() {
    if (!Implementation)
        return;
    for (const auto& [name, system] : Implementation->RegisteredScriptSystems)
        system->Clear();
}

void GameWorld::_ResetOrReleaseComponents() {
    if (!Implementation)
        return;
    for (const auto& [name, holder] : Implementation->RegisteredScriptComponents)
        holder->ReleaseAllComponents();
}

void GameWorld::_DoSystemsInit() {}

void GameWorld::_DoSystemsRelease() {
    if (!Implementation)
        return;
    for (const auto& [name, system] : Implementation->RegisteredScriptSystems)
        system->Release();
    Implementation->RegisteredScriptSystems.clear();
}

void GameWorld::_DoSuspendSystems() {
    if (!Implementation)
        return;
    for (const auto& [name, system] : Implementation->RegisteredScriptSystems)
        system->Suspend();
}

void GameWorld::_DoResumeSystems() {
    if (!Implementation)
        return;
    for (const auto& [name, system] : Implementation->RegisteredScriptSystems)
        system->Resume();
}

void GameWorld::_CreateSendableComponentForEntity(ObjectID) {
    Logger::Log().Error("GameWorld: base version of _CreateSendableComponentForEntity, this "
                        "shouldn't happen with correct configuration");
}

void GameWorld::_CreateReceivedComponentForEntity(ObjectID) {
    Logger::Log().Error("GameWorld: base version of _CreateReceivedComponentForEntity, this "
                        "shouldn't happen with correct configuration");
}

void GameWorld::_CreateComponentsFromCreationMessage(ObjectID, sf::Packet&, int entriesLeft, int) {
    if (entriesLeft > 0) {
        Logger::Log().Error("GameWorld: entity static state decoding was not complete before "
                            "calling base GameWorld implementation. Received entity won't be "
                            "fully constructed");
    }
}

void GameWorld::_CreateStatesFromUpdateMessage(ObjectID, int32_t, sf::Packet&, int32_t, int) {
    Logger::Log().Error("GameWorld: entity component state decoding was not complete before "
                        "calling base GameWorld implementation. Not all states have been decoded");
}

void GameWorld::_ApplyLocalControlUpdateMessage(ObjectID, int32_t, sf::Packet&, int32_t, int) {
    Logger::Log().Error("GameWorld: entity component state decoding for local control was not "
                        "complete before calling base GameWorld implementation");
}

void GameWorld::_OnLocalControlUpdatedEntity(ObjectID id, int32_t) {
    void* position = std::get<0>(GetComponent(id, Position::TYPE));
    void* physics = std::get<0>(GetComponent(id, Physics::TYPE));
    if (!position || !physics)
        return;

    auto& moved = *static_cast<Position*>(position);
    if (moved.Marked)
        static_cast<Physics*>(physics)->JumpTo(moved);
}

} // namespace Korvanesh
