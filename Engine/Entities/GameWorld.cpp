/*
 * Runs a world's life cycle: it sets up graphics and physics, advances ticks, creates and destroys
 * entities and shuts everything down in a fixed order. Each tick that is not skipped first carries
 * out queued destructions, lets the systems catch up with added and removed components, then steps
 * physics and runs the systems. Destroying an entity releases its components and follows the
 * parent links to its children. The base versions of the virtual operations serve script systems
 * and script components, or report that a more derived world should have done the work.
 * Implementation is gone after Release, which is why many methods test it first.
 */
#include "Entities/GameWorld.h"

#include "Common/Define.h"
#include "Common/Logger.h"
#include "Common/MainLoop.h"
#include "Common/Services.h"
#include "Common/Time.h"
#include "Entities/Components.h"
#include "Entities/GameWorldImpl.h"
#include "Handlers/IDFactory.h"
#include "Physics/PhysicalWorld.h"
#include "Physics/PhysicsMaterialManager.h"
#include "Rendering/Window.h"

#include "bsf/RenderTarget.h"

#include <algorithm>
#include <string>

namespace Korvanesh {
namespace {

// World ids and entity ids are both drawn from this one source.
int ProduceID() {
    IDFactory* ids = IDFactory::Get();
    KORVANESH_ASSERT(ids, "GameWorld needs an IDFactory");
    return ids->ProduceID();
}

//! Milliseconds since the engine's last game tick began
int TimeSinceLastTick() {
    const MainLoop* engine = Services::Get<MainLoop>();
    KORVANESH_ASSERT(engine, "GameWorld: the tick clock needs the engine");
    return static_cast<int>(engine->GetTimeSinceLastTick());
}

//! Ids of entities that a world which is not authoritative makes for itself
constexpr uint32_t LOCAL_ENTITY_BIT = 0x80000000u;

//! One world tick of physics, in seconds, and the most internal steps it may take
constexpr float PHYSICS_TICK_SECONDS = 0.05f;
constexpr int PHYSICS_MAX_SUBSTEPS = 4;

} // namespace

// Systems are dropped before the component holders are examined. A reference count of 1 is the
// world's own entry in the map; a higher one means that something else will keep the holder alive,
// so it is detached while the world's data still exists.
GameWorld::Impl::~Impl() {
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

WorldNetworkSettings WorldNetworkSettings::GetSettingsForHybrid() {
    return WorldNetworkSettings{true, true, true};
}

// A negative worldId asks for a fresh id, while 0 and above are taken as given.
GameWorld::GameWorld(int worldType, const std::shared_ptr<PhysicsMaterialManager>& physicsMaterials,
                     int worldId)
    : Implementation(std::make_unique<Impl>()), PhysicsMaterials(physicsMaterials),
      ID(worldId < 0 ? ProduceID() : worldId), WorldType(worldType) {}

GameWorld::~GameWorld() {
    // Release empties Entities through ClearEntities, so a world that had entities must be
    // released before it is destroyed.
    KORVANESH_ASSERT(Entities.empty(),
                     "GameWorld: Entities not empty in destructor. Was Release called?");
    // A graphical world destroyed without Release frees its layer here
    _FreeCameraLayer();
}

// Rendering resources and the physical world are made before _DoSystemsInit, so that an override
// of it can already use them. A null graphics selects a world without rendering.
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

    // Without a material manager there is no physical world, and Tick then leaves out the
    // simulation.
    if (PhysicsMaterials)
        _PhysicalWorld = std::make_shared<PhysicalWorld>(this, PhysicsMaterials.get());

    _DoSystemsInit();
    return true;
}

// The order matters: systems stop before the components they work on are released, and components
// go while the physical world still exists, since a Physics component needs it to destroy its
// body. ReceivingPlayers is already empty when ClearEntities reports the destructions.
// Implementation goes last because the steps before it still use it.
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

// Just sets a flag; the next Tick that is not skipped does the clearing before its systems run, so
// this can be called in the middle of a tick.
void GameWorld::MarkForClear() {
    ClearAtNextTick = true;
}

void GameWorld::Tick(int tick) {
    // A skipped tick leaves TickNumber as it was, and queued destructions keep waiting.
    if (InBackground && !RunInBackground && GraphicalMode)
        return;

    TickNumber = tick;

    // Must come before TickInProgress is set, because destroying children goes through
    // DestroyEntity, which throws during a tick.
    _HandleDelayedDelete();

    // The systems read the added and removed lists here, so the lists may be cleared only
    // afterwards. In the other order systems would miss new components and keep nodes for removed
    // ones.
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

    // Freezing stops just the simulation; the tick systems below still run. Physics goes first, so
    // that they see the positions of this tick.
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

// Carries whole overdue ticks over into the tick number. If TICKSPEED were 50, then 120 ms after
// the start of tick 7 the result would be tick 9 and 20 ms, from 120 / 50 = 2 and 120 % 50 = 20.
std::tuple<int, int> GameWorld::GetTickAndTime() {
    const int elapsed = TimeSinceLastTick();
    if (elapsed < TICKSPEED)
        return {TickNumber, elapsed};
    return {TickNumber + elapsed / TICKSPEED, elapsed % TICKSPEED};
}

float GameWorld::GetTickProgress() const {
    const float progress = static_cast<float>(TimeSinceLastTick()) / static_cast<float>(TICKSPEED);
    // A late tick would give a value above 1, so progress stops at 1 until the next tick begins,
    // unlike GetTickAndTime, which counts on.
    return std::clamp(progress, 0.f, 1.f);
}

// ------------------------------------ //
// Entities

ObjectID GameWorld::CreateEntity() {
    ObjectID id = ProduceID();
    // Setting the top bit turns id 5 into 0x80000005, which keeps local entities apart from ids
    // without that bit.
    if (!NetworkSettings.IsAuthoritative)
        id = static_cast<ObjectID>(static_cast<uint32_t>(id) | LOCAL_ENTITY_BIT);

    Entities.push_back(id);

    // The entity is already listed in Entities when its Sendable is created.
    if (NetworkSettings.IsAuthoritative && NetworkSettings.AutoCreateNetworkComponents)
        _CreateSendableComponentForEntity(id);

    return id;
}

// A null id or a call during a tick throws, while an unknown id is just logged. Children linked
// through SetEntitysParent are destroyed as well.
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

    // The id leaves Entities before _DoDestroy runs, so anything called from there already sees
    // the entity as gone.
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
    // An id queued twice is stored once.
    if (std::find(DelayedEntityDestruction.begin(), DelayedEntityDestruction.end(), id) ==
        DelayedEntityDestruction.end()) {
        DelayedEntityDestruction.push_back(id);
    }
}

// Empties the world without walking the parent links, since every entity goes anyway. Systems are
// reset before the components are released, so that they hold no nodes to released components.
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

// Adds a link without checking either id. A child may have several links, and destroying any one
// of its parents destroys it.
void GameWorld::SetEntitysParent(ObjectID child, ObjectID parent) {
    Parents.emplace_back(child, parent);
}

bool GameWorld::DoesEntityExist(ObjectID id) const {
    return std::find(Entities.begin(), Entities.end(), id) != Entities.end();
}

void GameWorld::_HandleDelayedDelete() {
    // A full clear makes the queue pointless, as the entities it names are gone, so it is emptied
    // too.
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
        // If entity 3 and its child 7 are both queued, destroying 3 also destroys 7, and the
        // lookup for 7 then finds nothing. Going through DestroyEntity instead would log an error
        // for it.
        if (found == Entities.end())
            continue;

        Entities.erase(found);
        _DoDestroy(id);
    }
}

// Expects the caller to have removed id from Entities. It releases the entity's own components
// first and then destroys its children, each of which comes back here through DestroyEntity and
// takes its own children along.
void GameWorld::_DoDestroy(ObjectID id) {
    if (NetworkSettings.IsAuthoritative)
        _ReportEntityDestruction(id);

    DestroyAllIn(id);

    // Each child's destruction changes the links, so the walk starts over after one
    for (size_t i = 0; i < Parents.size();) {
        // Copies the pair, because the slot is overwritten below while child and parent are still
        // needed.
        const auto [child, parent] = Parents[i];
        if (parent != id && child != id) {
            ++i;
            continue;
        }

        // The last link fills the gap, as the order of links has no meaning. The index stays, so
        // that the moved link is examined next. The link goes before the child is destroyed, so
        // the nested walk does not meet it again.
        Parents[i] = Parents.back();
        Parents.pop_back();

        // With links (7, 3) and (3, 1), destroying 3 destroys 7 but just removes the link to 1,
        // which lives on. A link where id is the child needs no restart, since nothing else
        // changed.
        if (parent == id) {
            DestroyEntity(child);
            i = 0;
        }
    }
}

// ------------------------------------ //
// Physics

int GameWorld::GetPhysicalMaterial(const std::string& name) {
    // CreatePhysicsBody takes -1 as no material, so this result can be passed straight on.
    if (!PhysicsMaterials)
        return -1;
    return PhysicsMaterials->GetMaterialID(name);
}

void GameWorld::SetWorldPhysicsFrozenState(bool frozen) {
    // Setting the state it already has sends nothing to the players.
    if (frozen == WorldFrozen)
        return;

    WorldFrozen = frozen;
    if (!ReceivingPlayers.empty()) {
        SendToAllPlayers(WorldFrozenData{ID, frozen, TickNumber});
    }
}

// ------------------------------------ //
// Base behaviour of the virtual operations

void GameWorld::DestroyAllIn(ObjectID id) {
    // The calls below go to script components; a world with native components has to release those
    // in its own override.
    if (!Implementation)
        return;
    for (const auto& [name, holder] : Implementation->RegisteredScriptComponents)
        holder->ReleaseComponent(id);
}

// The base world answers for no native type, so both the pointer and the flag say that nothing was
// found.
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

// Nothing is written to the packet, which matches the returned 0.
uint32_t GameWorld::CaptureEntityStaticState(ObjectID, sf::Packet&) const {
    return 0;
}

void GameWorld::OnUnLinkedFromWindow(Window* window, Graphics*) {
    if (!LinkedToWindow) {
        Logger::Log().Warning(
            "GameWorld: unlink from window called while this wasn't linked to a window");
        return;
    }

    // Checked before anything changes, so a call with the wrong window leaves the link and the
    // camera as they were.
    if (window != LinkedToWindow) {
        throw InvalidArgument(
            "GameWorld attempted to be unlinked from window that wasn't the one it was linked to");
    }

    // The viewport lets go of the window's render target, so the camera stops drawing to a window
    // that the world no longer belongs to.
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

    // Moving to another window takes an OnUnLinkedFromWindow first. Both checks come before any
    // change, so a refused link leaves the world untouched.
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

// The map is emptied after the systems' release, so the _ResetSystems call that follows within
// GameWorld::Release has no script systems left to clear.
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

// CreateEntity gets here when an authoritative world creates network components automatically but
// its class does not override this method. The entity then exists without a Sendable.
void GameWorld::_CreateSendableComponentForEntity(ObjectID) {
    Logger::Log().Error("GameWorld: base version of _CreateSendableComponentForEntity, this "
                        "shouldn't happen with correct configuration");
}

void GameWorld::_CreateReceivedComponentForEntity(ObjectID) {
    Logger::Log().Error("GameWorld: base version of _CreateReceivedComponentForEntity, this "
                        "shouldn't happen with correct configuration");
}

// An override decodes the entries it knows and passes on the number that remain. Zero means that
// everything was decoded, so just a positive rest is an error.
void GameWorld::_CreateComponentsFromCreationMessage(ObjectID, sf::Packet&, int entriesLeft, int) {
    if (entriesLeft > 0) {
        Logger::Log().Error("GameWorld: entity static state decoding was not complete before "
                            "calling base GameWorld implementation. Received entity won't be "
                            "fully constructed");
    }
}

// Has no count of remaining entries to test, so reaching this version is itself reported as an
// error.
void GameWorld::_CreateStatesFromUpdateMessage(ObjectID, int32_t, sf::Packet&, int32_t, int) {
    Logger::Log().Error("GameWorld: entity component state decoding was not complete before "
                        "calling base GameWorld implementation. Not all states have been decoded");
}

void GameWorld::_ApplyLocalControlUpdateMessage(ObjectID, int32_t, sf::Packet&, int32_t, int) {
    Logger::Log().Error("GameWorld: entity component state decoding for local control was not "
                        "complete before calling base GameWorld implementation");
}

// Needs both a Position and a Physics component; an entity that lacks either is left alone.
void GameWorld::_OnLocalControlUpdatedEntity(ObjectID id, int32_t) {
    void* position = std::get<0>(GetComponent(id, Position::TYPE));
    void* physics = std::get<0>(GetComponent(id, Physics::TYPE));
    if (!position || !physics)
        return;

    // The void pointer must have been made from a Position pointer. Position has two base classes,
    // and a cast from void does not adjust the address if it came from one of them.
    auto& moved = *static_cast<Position*>(position);
    // Marked tells that the position was changed. The body has to follow it, or the simulation
    // would go on from the body's old place and write that back over the update.
    if (moved.Marked)
        static_cast<Physics*>(physics)->JumpTo(moved);
}

} // namespace Korvanesh
