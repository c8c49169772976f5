/*
 * Keeps compound clouds in a three by three grid around the player and gives access to the
 * densities dissolved in them. Registered compounds are split into groups of four, and a group has
 * one cloud entity at each of the nine places, with a density grid per compound. On an
 * authoritative world Run respawns or moves clouds as needed, hands their grids to the simulation
 * and then uploads the densities as textures. World positions passed to the add, take and query
 * calls are turned into a cloud and a cell in it. The map managedClouds is the shared state:
 * spawning fills it, and a cloud's destructor removes its own entry through its owner pointer.
 * Init has to run before the types are registered, because a cloud picks up the graphics and the
 * plane mesh when it is spawned.
 */
#include "microbe_stage/compound_cloud_system.h"

#include "ZoviraGame.h"
#include "generated/cell_stage_world.h"
#include "microbe_stage/fluid_system.h"
#include "microbe_stage/player_data.h"

#include "Application/Engine.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Entities/Components.h"
#include "Rendering/GeometryHelpers.h"
#include "Rendering/Graphics.h"
#include "Utility/ComplainOnce.h"

#include "bsf/Shader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace zovira {

using namespace Korvanesh;

namespace {

// The simulation gets this fixed step on each Run, not a measured frame time.
constexpr int TICK_MILLISECONDS = 50;

//! The renderer when the engine draws, else null: no engine counts as no graphics
Graphics* RunningGraphics() {
    const Engine* engine = Engine::Get();
    if (!engine || engine->GetNoGui())
        return nullptr;
    return engine->GetGraphics();
}

// Sums the three axis differences. For coordinates of one unit or more, neighbouring floats
// already lie further apart than 1e-8, so this is equality in effect. It works because cloud
// positions are copied from calculateGridPositions and compared with its results again.
bool SamePosition(const Float3& a, const Float3& b) {
    return std::abs(a.X - b.X) + std::abs(a.Y - b.Y) + std::abs(a.Z - b.Z) < 1e-8f;
}

bs::Vector4 ToVector(const Float4& colour) {
    return bs::Vector4(colour.X, colour.Y, colour.Z, colour.W);
}

} // namespace

// ------------------------------------ //
// CompoundCloudComponent

CompoundCloudComponent::CompoundCloudComponent(CompoundCloudSystem& system, const Compound* first,
                                               const Compound* second, const Compound* third,
                                               const Compound* fourth)
    : Component(TYPE), owner(&system) {
    // The first compound is required because slot 0 identifies the cloud's group: isServed and the
    // search for spare clouds compare only that id.
    if (!first)
        throw std::runtime_error("CompoundCloudComponent needs at least one Compound type");

    // The index in this list becomes the slot number, which also selects the density grid, the
    // colour and the texture channel. A null entry leaves its slot at the default id and colour.
    const std::array<const Compound*, 4> given{first, second, third, fourth};
    for (size_t slot = 0; slot < given.size(); ++slot) {
        if (given[slot]) {
            compoundIds[slot] = static_cast<CompoundId>(given[slot]->id);
            colours[slot] = given[slot]->colour;
        }
    }
}

// Release has to come before destruction, as it resets both scene handles. The owner is null when
// the system was destroyed first, and then there is no map left to report to.
CompoundCloudComponent::~CompoundCloudComponent() {
    KORVANESH_ASSERT(sceneNode.isDestroyed() && renderable.isDestroyed(),
                     "CompoundCloudComponent not Released");
    if (owner)
        owner->cloudReportDestroyed(this);
}

// Allocates the grids and, when the engine draws, builds the scene object. The position must be
// set beforehand, since the scene node is placed from it here.
void CompoundCloudComponent::initialize(int sceneLayer) {
    // The grids come before the graphics check because the simulation also runs without a
    // renderer. Unused slots get no grids, so later loops have to skip them by their id.
    for (size_t slot = 0; slot < compoundIds.size(); ++slot) {
        if (compoundIds[slot] != NO_COMPOUND) {
            densities[slot].allocate();
            oldDensities[slot].allocate();
        }
    }
    initialized = true;

    // Without graphics the texture stays null, which is what Run tests before it uploads.
    Graphics* graphics = owner ? owner->graphics : nullptr;
    if (!graphics)
        return;

    sceneNode = bs::SceneObject::create("cloud");
    renderable = sceneNode->addComponent<bs::CRenderable>();
    renderable->setLayer(SceneLayerMask(sceneLayer));
    renderable->setMesh(owner->planeMesh);
    sceneNode->setPosition(bs::Vector3(position.X, 0, position.Z));

    KORVANESH_ASSERT(bs::PixelUtil::getNumElemBytes(bs::PF_RGBA8) == 4,
                     "Pixel format bytes has changed");
    textureData =
        bs::PixelData::create(CLOUD_SIMULATION_WIDTH, CLOUD_SIMULATION_HEIGHT, 1, bs::PF_RGBA8);
    // Channels of unused slots are not written by uploadTexture, so this zero fill is what keeps
    // them empty for the cloud's whole life.
    std::fill(textureData->getData().begin(), textureData->getData().end(), 0);
    texture = bs::Texture::create(textureData, bs::TU_DYNAMIC, false);

    const bs::HMaterial material =
        bs::Material::create(graphics->LoadShaderByName("compound_cloud.bsl"));
    if (material) {
        material->setTexture("gDensityTex", texture);
        material->setVec4("gCloudColour1", ToVector(colours[0]));
        material->setVec4("gCloudColour2", ToVector(colours[1]));
        material->setVec4("gCloudColour3", ToVector(colours[2]));
        material->setVec4("gCloudColour4", ToVector(colours[3]));
        material->setTexture("gNoiseTex", owner->perlinNoise);
        // Where no compound is dissolved the cloud is wholly transparent, so the renderer
        // draws the plane only over the densities
        material->setCoverageTexture("gDensityTex");
    }
    renderable->setMaterial(material);
}

// Destroys the scene object and then resets the handles that the destructor asserts on. The
// density grids are left as they are.
void CompoundCloudComponent::Release(int*) {
    if (!sceneNode.isDestroyed())
        sceneNode->destroy();
    sceneNode = bs::HSceneObject();
    renderable = bs::HRenderable();
    initialized = false;
}

// Reuses the cloud at another place without a new entity, mesh or texture. Whatever was dissolved
// in it is dropped, since those densities belonged to the old place.
void CompoundCloudComponent::recycleToPosition(const Float3& newPosition) {
    position = newPosition;
    if (sceneNode)
        sceneNode->setPosition(bs::Vector3(position.X, 0, position.Z));

    for (size_t slot = 0; slot < compoundIds.size(); ++slot) {
        densities[slot].clear();
        oldDensities[slot].clear();
    }
}

// Throws when no slot matches, so callers check handlesCompound first, as findCloud does for the
// system's calls.
size_t CompoundCloudComponent::getSlotForCompound(CompoundId compound) const {
    for (size_t slot = 0; slot < compoundIds.size(); ++slot) {
        if (compoundIds[slot] == compound)
            return slot;
    }
    throw std::runtime_error("This cloud doesn't contain the used CompoundId");
}

bool CompoundCloudComponent::handlesCompound(CompoundId compound) const {
    return std::find(compoundIds.begin(), compoundIds.end(), compound) != compoundIds.end();
}

void CompoundCloudComponent::addCloud(CompoundId compound, float amount, size_t x, size_t y) {
    densities[getSlotForCompound(compound)].at(x, y) += amount;
}

// Takes a whole number of units and leaves the fraction in the cell: 10.5 at rate 0.5 gives 5 and
// leaves 5.5.
int CompoundCloudComponent::takeCompound(CompoundId compound, size_t x, size_t y, float rate) {
    float& cell = densities[getSlotForCompound(compound)].at(x, y);
    const int amount = static_cast<int>(cell * rate);
    cell -= amount;
    // A remainder below one unit is discarded, even when nothing was taken. A cell of 1.5 at rate
    // 1 yields 1, and the 0.5 left over becomes 0.
    if (cell < 1)
        cell = 0;
    return amount;
}

// Uses the same product and truncation as takeCompound but leaves the cell alone, so it tells what
// a take at this rate would return if the density doesn't change in between.
int CompoundCloudComponent::amountAvailable(CompoundId compound, size_t x, size_t y,
                                            float rate) const {
    return static_cast<int>(rate * densities[getSlotForCompound(compound)].at(x, y));
}

// Appends without clearing the list, so the system can collect several clouds' compounds into one
// result.
void CompoundCloudComponent::getCompoundsAt(
    size_t x, size_t y, std::vector<std::pair<CompoundId, float>>& result) const {
    for (size_t slot = 0; slot < compoundIds.size(); ++slot) {
        if (compoundIds[slot] == NO_COMPOUND)
            continue;
        const float amount = densities[slot].at(x, y);
        if (amount > 0)
            result.emplace_back(compoundIds[slot], amount);
    }
}

// Appends pointers to this cloud's own grids. They are good only while the cloud lives, which is
// why the system rebuilds its list every tick.
void CompoundCloudComponent::listSlotGrids(size_t place, std::vector<CloudSlotGrids>& slots) {
    for (size_t slot = 0; slot < compoundIds.size(); ++slot) {
        if (compoundIds[slot] != NO_COMPOUND)
            slots.push_back({&densities[slot], &oldDensities[slot], place});
    }
}

// Writes the densities into the pixel buffer and queues it for the texture. The caller must make
// sure that a texture exists and that the buffer isn't locked by an earlier upload.
void CompoundCloudComponent::uploadTexture() {
    KORVANESH_ASSERT(compoundIds[0] != NO_COMPOUND, "cloud with not even the first compound");

    // Rows are stepped by the buffer's own pitch in bytes, which need not equal four times the
    // width.
    const size_t rowPitch = textureData->getRowPitch();
    uint8_t* pixels = textureData->getData().data();
    for (size_t slot = 0; slot < compoundIds.size(); ++slot) {
        if (compoundIds[slot] != NO_COMPOUND)
            CompoundCloudSystem::fillCloudChannel(densities[slot], slot, rowPitch, pixels);
    }

    // The whole image is sent to the first face and mip level, so the old contents may be
    // discarded.
    texture->writeData(textureData, 0, 0, true);
}

// ------------------------------------ //
// CompoundCloudSystem

CompoundCloudSystem::~CompoundCloudSystem() {
    // Clouds belong to the world's entities and may outlive the system. Clearing the owner stops
    // their destructors from calling into a system that is gone.
    for (const auto& [id, cloud] : managedClouds)
        cloud->owner = nullptr;
}

void CompoundCloudSystem::Init(CellStageWorld&) {
    graphics = RunningGraphics();
    if (!graphics)
        return;

    planeMesh = GeometryHelpers::CreateXZPlane(CLOUD_X_EXTENT, CLOUD_Y_EXTENT);
    perlinNoise = graphics->LoadTextureByName("PerlinNoise.jpg");
    // A texture of the data folder, which a damaged install lacks
    if (!perlinNoise) {
        ComplainOnce::PrintErrorOnce("perlin noise texture",
                                     "CompoundCloudSystem: failed to load perlin noise texture, "
                                     "clouds are drawn without it");
    }
}

// Destroying an entity runs the cloud's destructor, which erases its entry through
// cloudReportDestroyed. The loop therefore takes the first entry anew each round instead of
// holding an iterator, and copies the id before the entry disappears.
void CompoundCloudSystem::Release(CellStageWorld& world) {
    while (!managedClouds.empty()) {
        const ObjectID id = managedClouds.begin()->first;
        world.DestroyEntity(id);
        // A cloud destroyed outside the world's pool would never leave the map
        KORVANESH_ASSERT(!managedClouds.count(id),
                         "CompoundCloudSystem: destroying a cloud's entity left the cloud");
    }
    planeMesh = bs::HMesh();
    perlinNoise = bs::HTexture();
    graphics = nullptr;
}

// Stores the compounds and spawns the clouds around the origin straight away, so densities can be
// added before the first Run. The order of the list decides which four compounds share a cloud.
void CompoundCloudSystem::registerCloudTypes(CellStageWorld& world,
                                             const std::vector<Compound>& clouds) {
    // A caller may pass the system's own list back, and then there is nothing to copy.
    if (&clouds != &cloudTypes)
        cloudTypes = clouds;
    doSpawnCycle(world, Float3(0.f));
}

void CompoundCloudSystem::Run(CellStageWorld& world) {
    if (!world.GetNetworkSettings().IsAuthoritative)
        return;

    // This goes first because it settles gridCenter and puts the clouds on the grid, and the
    // places below are computed from that centre.
    doSpawnCycle(world, playerPosition(world));

    const std::array<Float3, 9> places = calculateGridPositions(gridCenter);
    std::array<Float2, 9> placeCentres;
    for (size_t place = 0; place < places.size(); ++place)
        placeCentres[place] = Float2(places[place].X, places[place].Z);

    // Clouds may have been destroyed or respawned since the last tick, so no pointers are carried
    // over.
    slotGrids.clear();
    for (const auto& entry : managedClouds) {
        CompoundCloudComponent* cloud = entry.second;
        KORVANESH_ASSERT(cloud->initialized,
                         "CompoundCloudSystem spawned a cloud that it didn't initialize");
        // The index found here must match the order of placeCentres, as the simulation uses it to
        // pick the current for the slots. Index 0 is the centre of the grid.
        const auto place = std::find_if(places.begin(), places.end(), [&](const Float3& at) {
            return SamePosition(at, cloud->position);
        });
        KORVANESH_ASSERT(place != places.end(), "CompoundCloudSystem: a cloud is off its grid");
        cloud->listSlotGrids(static_cast<size_t>(place - places.begin()), slotGrids);
    }

    simulation.step(slotGrids, placeCentres, world.GetFluidSystem(), TICK_MILLISECONDS);

    // The previous upload of a cloud may still read its pixels
    for (const auto& entry : managedClouds) {
        CompoundCloudComponent* cloud = entry.second;
        // A cloud whose buffer is still locked skips this upload and shows its older picture until
        // a later tick finds the buffer free.
        if (cloud->texture && !cloud->textureData->isLocked())
            cloud->uploadTexture();
    }
}

// Falls back to the origin when there is no game, no active creature or no position component, so
// the clouds go on being simulated without a player.
Float3 CompoundCloudSystem::playerPosition(CellStageWorld& world) const {
    ZoviraGame* game = ZoviraGame::Get();
    if (!game)
        return Float3(0.f);

    const ObjectID player = game->playerData().activeCreature();
    if (player == NULL_OBJECT) {
        Logger::Log().Warning("CompoundCloudSystem: Run: playerData().activeCreature() is "
                              "NULL_OBJECT. Using default position");
        return Float3(0.f);
    }

    if (const Position* position = world.GetComponentPtr_Position(player))
        return position->_Position;

    Logger::Log().Warning("CompoundCloudSystem: Run: playerEntity(" + std::to_string(player) +
                          ") has no position");
    return Float3(0.f);
}

// Brings the set of clouds and their places in line with the types and the player. Missing clouds
// are spawned on the old grid first, then the grid moves, so a new cloud is recycled like the
// others in the same call.
void CompoundCloudSystem::doSpawnCycle(CellStageWorld& world, const Float3& playerPos) {
    // Rounds up to whole groups of four: five compounds give (5 + 3) / 4 = 2 groups and so 18
    // clouds, while an empty list gives none.
    const size_t groups = (cloudTypes.size() + 3) / 4;
    if (managedClouds.empty()) {
        gridCenter = Float3(0.f);
        spawnedGroups = groups;
        spawnMissingClouds(world);
    } else if (managedClouds.size() < spawnedGroups * 9) {
        // Something else destroyed a cloud's entity (a script can): a new cloud takes its place
        Logger::Log().Warning("CompoundCloudSystem: a cloud's entity was destroyed, making a new "
                              "cloud in its place");
        spawnMissingClouds(world);
    }

    // The count is checked against the current type list, so the number of groups has to stay the
    // same while clouds exist.
    KORVANESH_ASSERT(managedClouds.size() == groups * 9,
                     "A CompoundCloud entity has mysteriously been destroyed");

    const Float3 center = calculateGridCenterForPlayerPos(playerPos);
    // Exact comparison is enough, because the centre is snapped to whole steps and doesn't change
    // while the player stays within one step.
    if (!(center == gridCenter)) {
        gridCenter = center;
        applyNewCloudPositioning();
    }
}

// Fills the gaps for spawnedGroups around gridCenter and leaves clouds already in place untouched,
// so it serves both the first spawn and later repairs.
void CompoundCloudSystem::spawnMissingClouds(CellStageWorld& world) {
    const std::array<Float3, 9> places = calculateGridPositions(gridCenter);
    for (size_t group = 0; group < spawnedGroups; ++group) {
        for (const Float3& place : places) {
            if (!isServed(static_cast<CompoundId>(cloudTypes[group * 4].id), place))
                spawnCloud(world, place, group * 4);
        }
    }
}

void CompoundCloudSystem::spawnCloud(CellStageWorld& world, const Float3& place,
                                     size_t groupStart) {
    // Gives null past the end of the list. With six compounds the second group starts at 4 and
    // gets compounds 4 and 5 plus two empty slots.
    const auto type = [&](size_t offset) -> const Compound* {
        const size_t index = groupStart + offset;
        return index < cloudTypes.size() ? &cloudTypes[index] : nullptr;
    };

    const ObjectID entity = world.CreateEntity();
    CompoundCloudComponent& cloud =
        world.Create_CompoundCloudComponent(entity, *this, type(0), type(1), type(2), type(3));
    // The cloud is entered in the map here by hand, since its constructor doesn't do so, though
    // its destructor does remove the entry.
    managedClouds[entity] = &cloud;
    cloud.position = place;
    cloud.initialize(world.GetScene());
}

// Moves clouds that fell off the grid to the places that became free, group by group. When the
// centre shifts one step along one axis, six clouds of a group stay with their densities and three
// are recycled; a diagonal step recycles five. Old and new places coincide only if both extents
// are the same whole number.
void CompoundCloudSystem::applyNewCloudPositioning() {
    const std::array<Float3, 9> places = calculateGridPositions(gridCenter);
    const auto isOnGrid = [&](const Float3& position) {
        return std::any_of(places.begin(), places.end(),
                           [&](const Float3& place) { return SamePosition(place, position); });
    };

    // Sized for the case that every cloud is too far away. Entries from farCount on may be left
    // from an earlier move, so the searches below stop at farCount.
    tooFarAwayClouds.resize(managedClouds.size());
    size_t farCount = 0;
    for (const auto& [id, cloud] : managedClouds) {
        if (isOnGrid(cloud->position))
            continue;
        KORVANESH_ASSERT(farCount < tooFarAwayClouds.size(),
                         "CompoundCloudSystem: Logic error in calculating far away clouds that "
                         "need to move");
        tooFarAwayClouds[farCount++] = cloud;
    }

    for (size_t start = 0; start < cloudTypes.size(); start += 4) {
        const auto groupId = static_cast<CompoundId>(cloudTypes[start].id);
        for (const Float3& place : places) {
            if (isServed(groupId, place))
                continue;

            // The spare must come from the same group, because a cloud's compounds are fixed when
            // it is constructed. Used entries are set to null so that they aren't picked twice.
            const auto spare =
                std::find_if(tooFarAwayClouds.begin(), tooFarAwayClouds.begin() + farCount,
                             [&](const CompoundCloudComponent* cloud) {
                                 return cloud && cloud->compoundIds[0] == groupId;
                             });
            KORVANESH_ASSERT(spare != tooFarAwayClouds.begin() + farCount,
                             "CompoundCloudSystem: Logic error in moving far clouds, didn't find "
                             "any to use for needed pos");
            (*spare)->recycleToPosition(place);
            *spare = nullptr;
        }
    }

    KORVANESH_ASSERT(std::all_of(tooFarAwayClouds.begin(), tooFarAwayClouds.begin() + farCount,
                                 [](const CompoundCloudComponent* cloud) { return !cloud; }),
                     "CompoundCloudSystem: Logic error in moving far clouds, a cloud that should "
                     "have been moved wasn't moved");
}

// Recognises a group by its first compound, so no two groups may begin with the same id.
bool CompoundCloudSystem::isServed(CompoundId groupId, const Float3& place) const {
    return std::any_of(managedClouds.begin(), managedClouds.end(), [&](const auto& entry) {
        return entry.second->compoundIds[0] == groupId &&
               SamePosition(entry.second->position, place);
    });
}

// Finds the cloud that covers the position and has a slot for the compound, and sets cell to the
// density cell there. On null the cell is left unset: either no cloud matched, or the conversion
// threw and the failure text was logged.
CompoundCloudComponent* CompoundCloudSystem::findCloud(CompoundId compound,
                                                       const Float3& worldPosition,
                                                       std::pair<size_t, size_t>& cell,
                                                       const char* failure) {
    for (const auto& [id, cloud] : managedClouds) {
        if (!cloudContainsPosition(cloud->position, worldPosition) ||
            !cloud->handlesCompound(compound))
            continue;

        try {
            cell = convertWorldToCloudLocal(cloud->position, worldPosition);
            return cloud;
        } catch (const InvalidArgument& error) {
            Logger::Log().Error(failure);
            error.PrintToLog();
            return nullptr;
        }
    }
    return nullptr;
}

bool CompoundCloudSystem::addCloud(CompoundId compound, float density,
                                   const Float3& worldPosition) {
    std::pair<size_t, size_t> cell;
    CompoundCloudComponent* cloud = findCloud(
        compound, worldPosition, cell,
        "CompoundCloudSystem: can't place cloud because the cloud math is wrong, exception:");
    if (!cloud)
        return false;
    cloud->addCloud(compound, density, cell.first, cell.second);
    return true;
}

// Returns 0 both when no cloud matches and when the cell holds too little for one whole unit at
// this rate.
int CompoundCloudSystem::takeCompound(CompoundId compound, const Float3& worldPosition,
                                      float rate) {
    std::pair<size_t, size_t> cell;
    CompoundCloudComponent* cloud = findCloud(
        compound, worldPosition, cell,
        "CompoundCloudSystem: can't take from cloud because the cloud math is wrong, exception:");
    return cloud ? cloud->takeCompound(compound, cell.first, cell.second, rate) : 0;
}

int CompoundCloudSystem::amountAvailable(CompoundId compound, const Float3& worldPosition,
                                         float rate) {
    std::pair<size_t, size_t> cell;
    CompoundCloudComponent* cloud =
        findCloud(compound, worldPosition, cell,
                  "CompoundCloudSystem: can't get available compounds from cloud because the "
                  "cloud math is wrong, exception:");
    return cloud ? cloud->amountAvailable(compound, cell.first, cell.second, rate) : 0;
}

std::vector<std::pair<CompoundId, float>>
CompoundCloudSystem::getCompoundsAt(const Float3& worldPosition) {
    std::vector<std::pair<CompoundId, float>> result;
    // The clouds of different groups lie on top of each other at a place, so the search goes on
    // after a match. A failed conversion is logged and skips just that cloud.
    for (const auto& [id, cloud] : managedClouds) {
        if (!cloudContainsPosition(cloud->position, worldPosition))
            continue;

        try {
            const auto [x, y] = convertWorldToCloudLocal(cloud->position, worldPosition);
            cloud->getCompoundsAt(x, y, result);
        } catch (const InvalidArgument& error) {
            Logger::Log().Error("CompoundCloudSystem: can't get available compounds from cloud "
                                "because the cloud math is wrong, exception:");
            error.PrintToLog();
        }
    }
    return result;
}

// Looks the cloud up by pointer, as the component doesn't pass its entity id. It returns right
// after the erase, which invalidates the iterator.
void CompoundCloudSystem::cloudReportDestroyed(CompoundCloudComponent* cloud) {
    for (auto entry = managedClouds.begin(); entry != managedClouds.end(); ++entry) {
        if (entry->second == cloud) {
            managedClouds.erase(entry);
            return;
        }
    }
    Logger::Log().Warning("CompoundCloudSystem: non-registered CompoundCloudComponent reported "
                          "that it was destroyed");
}

// ------------------------------------ //
// Cloud geometry

Float3 CompoundCloudSystem::calculateGridCenterForPlayerPos(const Float3& pos) {
    // Rounds to the nearest whole number of steps, with halves going away from zero: 1.4 extents
    // snap to 1, 1.5 to 2 and -1.5 to -2. The integer product keeps the centre free of fractions.
    const auto snap = [](float value) {
        return static_cast<float>(static_cast<int>(std::round(value / CLOUD_X_EXTENT)) *
                                  static_cast<int>(CLOUD_X_EXTENT));
    };
    return Float3(snap(pos.X), 0, snap(pos.Z));
}

std::array<Float3, 9> CompoundCloudSystem::calculateGridPositions(const Float3& center) {
    return {center,
            center + Float3(-CLOUD_X_EXTENT, 0, -CLOUD_Y_EXTENT),
            center + Float3(0, 0, -CLOUD_Y_EXTENT),
            center + Float3(CLOUD_X_EXTENT, 0, -CLOUD_Y_EXTENT),
            center + Float3(-CLOUD_X_EXTENT, 0, 0),
            center + Float3(CLOUD_X_EXTENT, 0, 0),
            center + Float3(-CLOUD_X_EXTENT, 0, CLOUD_Y_EXTENT),
            center + Float3(0, 0, CLOUD_Y_EXTENT),
            center + Float3(CLOUD_X_EXTENT, 0, CLOUD_Y_EXTENT)};
}

// The low edges count as inside and the high edges don't, so a point on the border where two
// clouds meet isn't claimed by both.
bool CompoundCloudSystem::cloudContainsPosition(const Float3& cloudPosition,
                                                const Float3& worldPosition) {
    return cloudPosition.X - CLOUD_WIDTH <= worldPosition.X &&
           worldPosition.X < cloudPosition.X + CLOUD_WIDTH &&
           cloudPosition.Z - CLOUD_HEIGHT <= worldPosition.Z &&
           worldPosition.Z < cloudPosition.Z + CLOUD_HEIGHT;
}

// Grows the position to a square of half side radius and tests for overlap, so near a corner it
// can accept a circle that doesn't quite touch the cloud.
bool CompoundCloudSystem::cloudContainsPositionWithRadius(const Float3& cloudPosition,
                                                          const Float3& worldPosition,
                                                          float radius) {
    return !(cloudPosition.X - CLOUD_WIDTH > worldPosition.X + radius ||
             worldPosition.X - radius >= cloudPosition.X + CLOUD_WIDTH ||
             cloudPosition.Z - CLOUD_HEIGHT > worldPosition.Z + radius ||
             worldPosition.Z - radius >= cloudPosition.Z + CLOUD_HEIGHT);
}

// Measures from the cloud's low corner in cells. Flooring keeps positions outside recognisable:
// half a cell below the corner gives -1, where a plain cast would give the valid cell 0.
std::pair<float, float>
CompoundCloudSystem::convertWorldToCloudLocalUnchecked(const Float3& cloudPosition,
                                                       const Float3& worldPosition) {
    return {std::floor((worldPosition.X - (cloudPosition.X - CLOUD_WIDTH)) / CLOUD_RESOLUTION),
            std::floor((worldPosition.Z - (cloudPosition.Z - CLOUD_HEIGHT)) / CLOUD_RESOLUTION)};
}

std::pair<size_t, size_t>
CompoundCloudSystem::convertWorldToCloudLocal(const Float3& cloudPosition,
                                              const Float3& worldPosition) {
    const auto [x, y] = convertWorldToCloudLocalUnchecked(cloudPosition, worldPosition);
    const auto inside = [](float value, size_t size) {
        return value >= 0 && value < static_cast<float>(size);
    };
    // The range is checked while the values are still floats, because casting a negative one to
    // size_t is undefined. NaN fails the comparisons too and is rejected.
    if (!inside(x, CLOUD_SIMULATION_WIDTH) || !inside(y, CLOUD_SIMULATION_HEIGHT))
        throw InvalidArgument("position not within cloud");
    return {static_cast<size_t>(x), static_cast<size_t>(y)};
}

// Writes one byte in every four, so the slots of a cloud can fill the same buffer one after
// another without disturbing each other.
void CompoundCloudSystem::fillCloudChannel(const DensityGrid& density, size_t channel,
                                           size_t rowPitch, uint8_t* pixels) {
    // Most cells are empty and the dense ones saturate, so atan is needed only between: from
    // about 182 on the channel is full, and at 200 it is well past that
    constexpr float FULL_FROM = 200.f;
    for (size_t y = 0; y < CLOUD_SIMULATION_HEIGHT; ++y) {
        for (size_t x = 0; x < CLOUD_SIMULATION_WIDTH; ++x) {
            const float cell = density.at(x, y);
            uint8_t value = 0;
            if (cell >= FULL_FROM) {
                value = 255;
            } else if (cell > 0.f) {
                // The curve rises by about 1.5 per unit at first and then flattens: a density of 1
                // gives 1, and 100 gives atan(0.3) * 510, about 148. The clamp catches results
                // above 255 just below FULL_FROM, which would wrap around in a byte.
                value = static_cast<uint8_t>(
                    std::clamp(static_cast<int>(std::atan(cell * 0.003f) * 510), 0, 255));
            }
            pixels[y * rowPitch + x * 4 + channel] = value;
        }
    }
}

} // namespace zovira
