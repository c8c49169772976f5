#pragma once
// Dissolved compounds: density grids around the player that spread, drift and are drawn
#include "microbe_stage/compound_cloud_simulation.h"
#include "microbe_stage/compounds.h"

#include "Common/Types/Types.h"
#include "Entities/Component.h"
#include "Entities/EntityCommon.h"
#include "Script/ScriptTypeName.h"

#include "bsf/Forward.h"
#include "bsf/Mesh.h"
#include "bsf/Renderable.h"
#include "bsf/Scene.h"
#include "bsf/Texture.h"

#include <array>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Korvanesh {
class Graphics;
}

namespace zovira {

class CellStageWorld;
class CompoundCloudSystem;
class FluidSystem;

//! Half of a cloud's world extent on X and on Z
constexpr float CLOUD_WIDTH = 100;
constexpr float CLOUD_HEIGHT = 100;
//! A cloud's world extent on X and on Z, which is also the spacing of the cloud grid
constexpr float CLOUD_X_EXTENT = 200;
constexpr float CLOUD_Y_EXTENT = 200;
//! Cells of a cloud along X and along Z
constexpr size_t CLOUD_SIMULATION_WIDTH = 100;
constexpr size_t CLOUD_SIMULATION_HEIGHT = 100;
//! World units per cell
constexpr float CLOUD_RESOLUTION = 2;

//! One compound's densities over a cloud, indexed [x][y]: x from world X, y from world Z.
//! Empty (no cells) for an unused slot.
class DensityGrid {
public:
    void allocate() { Cells.assign(CLOUD_SIMULATION_WIDTH * CLOUD_SIMULATION_HEIGHT, 0.f); }
    void clear() { std::fill(Cells.begin(), Cells.end(), 0.f); }
    bool empty() const { return Cells.empty(); }

    float& at(size_t x, size_t y) { return Cells[x * CLOUD_SIMULATION_HEIGHT + y]; }
    float at(size_t x, size_t y) const { return Cells[x * CLOUD_SIMULATION_HEIGHT + y]; }
    //! The cells of row x, y = 0 .. 99 side by side; the rows follow each other
    [[nodiscard]] const float* row(size_t x) const { return &Cells[x * CLOUD_SIMULATION_HEIGHT]; }

private:
    std::vector<float> Cells;
};

//! One cloud entity: up to four compounds, each with its density grid and colour, and, with
//! graphics, a plane drawn with the densities as a texture. Slot 1 is always used.
//!
//! It is made by its CompoundCloudSystem, which must outlive it or cut the link first; the world
//! calls Release before destroying it.
class CompoundCloudComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10002);
    //! The id of an unused slot
    static constexpr CompoundId NO_COMPOUND = 65535;

    //! Each compound fills its slot; a null one leaves the slot unused
    //! \exception std::runtime_error "CompoundCloudComponent needs at least one Compound type"
    //!            for a null first
    CompoundCloudComponent(CompoundCloudSystem& system, const Compound* first,
                           const Compound* second, const Compound* third, const Compound* fourth);
    //! Ends the program when the cloud still has its scene object (Release was not called);
    //! otherwise tells the owner that it is gone
    ~CompoundCloudComponent();

    //! Allocates the grids of the used slots and, with graphics, makes the scene object with
    //! its renderable, density texture and material on the scene layer
    void initialize(int sceneLayer);
    //! Destroys the scene object; the argument is not used
    void Release(int* sceneLayer);

    //! Moves the cloud to the position and empties all its grids
    void recycleToPosition(const Korvanesh::Float3& position);

    //! Adds the density to the compound's cell
    //! \exception std::runtime_error "This cloud doesn't contain the used CompoundId"
    void addCloud(CompoundId compound, float density, size_t x, size_t y);
    //! Takes the whole part of cell * rate from the cell; a cell left below 1 becomes 0
    //! \returns the amount taken
    //! \exception std::runtime_error "This cloud doesn't contain the used CompoundId"
    int takeCompound(CompoundId compound, size_t x, size_t y, float rate);
    //! The whole part of cell * rate; nothing changes
    //! \exception std::runtime_error "This cloud doesn't contain the used CompoundId"
    int amountAvailable(CompoundId compound, size_t x, size_t y, float rate) const;
    //! Appends (compound, density) for each used slot, in slot order, whose cell is above 0
    void getCompoundsAt(size_t x, size_t y,
                        std::vector<std::pair<CompoundId, float>>& result) const;

    //! The first slot (0 .. 3) holding the compound
    //! \exception std::runtime_error "This cloud doesn't contain the used CompoundId"
    size_t getSlotForCompound(CompoundId compound) const;
    bool handlesCompound(CompoundId compound) const;

    CompoundId getCompoundId1() const { return compoundIds[0]; }
    CompoundId getCompoundId2() const { return compoundIds[1]; }
    CompoundId getCompoundId3() const { return compoundIds[2]; }
    CompoundId getCompoundId4() const { return compoundIds[3]; }

    const Korvanesh::Float3& getPosition() const { return position; }
    bool isInitialized() const { return initialized; }

    //! The slot's current densities (0 .. 3)
    DensityGrid& density(size_t slot) { return densities[slot]; }
    const DensityGrid& density(size_t slot) const { return densities[slot]; }

    //! Empty without graphics
    const bs::HSceneObject& getSceneNode() const { return sceneNode; }
    const bs::HRenderable& getRenderable() const { return renderable; }
    const bs::HTexture& getTexture() const { return texture; }
    const std::shared_ptr<bs::PixelData>& getTextureData() const { return textureData; }
    const Korvanesh::Float4& getColour(size_t slot) const { return colours[slot]; }

private:
    friend class CompoundCloudSystem;

    //! Adds the grids of each used slot to the list, with the grid place the cloud stands on
    void listSlotGrids(size_t place, std::vector<CloudSlotGrids>& slots);
    void uploadTexture();

    bs::HSceneObject sceneNode;
    bs::HRenderable renderable;
    bool initialized = false;
    bs::HTexture texture;
    std::shared_ptr<bs::PixelData> textureData;
    Korvanesh::Float3 position = Korvanesh::Float3(0.f);
    std::array<DensityGrid, 4> densities;
    std::array<DensityGrid, 4> oldDensities;
    std::array<Korvanesh::Float4, 4> colours{};
    std::array<CompoundId, 4> compoundIds{NO_COMPOUND, NO_COMPOUND, NO_COMPOUND, NO_COMPOUND};
    //! Null once the system has gone
    CompoundCloudSystem* owner;
};

//! Keeps a fixed set of cloud entities on the 3x3 grid of cloud places around the player's
//! cell: the cloud compounds in groups of four, nine clouds per group. When the player crosses
//! into another grid cell, the clouds that fell off the grid move, emptied, to the new places.
//! Runs the clouds' simulation once per tick in an authoritative world, sharing its work with the
//! engine's thread pool.
//!
//! Main thread only. Usable without a world's tick: registerCloudTypes and Run are all a caller
//! needs.
class CompoundCloudSystem {
public:
    CompoundCloudSystem() = default;
    //! Cuts the link of every cloud still alive, so that it does not report to a freed system
    ~CompoundCloudSystem();

    CompoundCloudSystem(const CompoundCloudSystem&) = delete;
    CompoundCloudSystem& operator=(const CompoundCloudSystem&) = delete;

    //! With graphics, makes the shared plane and loads the noise texture; without the texture
    //! (logged once) clouds are drawn without noise
    void Init(CellStageWorld& world);
    //! Destroys every cloud entity and drops the shared graphics
    void Release(CellStageWorld& world);

    //! Makes the clouds of the compounds, in groups of four, around the origin
    void registerCloudTypes(CellStageWorld& world, const std::vector<Compound>& clouds);

    //! Follows the player and simulates every cloud for one tick
    void Run(CellStageWorld& world);

    //! Adds the density at the position to the first cloud that holds the compound there
    //! \returns false when no cloud does
    bool addCloud(CompoundId compound, float density, const Korvanesh::Float3& worldPosition);
    //! Takes from the first cloud that holds the compound at the position
    //! \returns the amount taken, 0 when no cloud holds it there
    int takeCompound(CompoundId compound, const Korvanesh::Float3& worldPosition, float rate);
    //! What takeCompound would take; nothing changes
    int amountAvailable(CompoundId compound, const Korvanesh::Float3& worldPosition, float rate);
    //! The compounds of every cloud at the position, with their densities
    std::vector<std::pair<CompoundId, float>>
    getCompoundsAt(const Korvanesh::Float3& worldPosition);

    //! Drops the cloud from the managed ones; warns about one that is not managed
    void cloudReportDestroyed(CompoundCloudComponent* cloud);

    //! The centre of the grid cell of the position: X and Z rounded, halves away from zero, to a
    //! multiple of 200; Y 0
    static Korvanesh::Float3 calculateGridCenterForPlayerPos(const Korvanesh::Float3& pos);
    //! The nine cloud places around the centre: the centre first, then row by row from -200
    static std::array<Korvanesh::Float3, 9> calculateGridPositions(const Korvanesh::Float3& center);
    //! Left and top edges in, right and bottom edges out
    static bool cloudContainsPosition(const Korvanesh::Float3& cloudPosition,
                                      const Korvanesh::Float3& worldPosition);
    static bool cloudContainsPositionWithRadius(const Korvanesh::Float3& cloudPosition,
                                                const Korvanesh::Float3& worldPosition,
                                                float radius);
    //! The cell of the position in the cloud
    //! \exception Korvanesh::InvalidArgument "position not within cloud" outside 0 .. 99
    static std::pair<size_t, size_t>
    convertWorldToCloudLocal(const Korvanesh::Float3& cloudPosition,
                             const Korvanesh::Float3& worldPosition);
    //! The same without the range check
    static std::pair<float, float>
    convertWorldToCloudLocalUnchecked(const Korvanesh::Float3& cloudPosition,
                                      const Korvanesh::Float3& worldPosition);

    //! Writes the densities into one byte channel (0 .. 3) of the pixels, column x and row y
    //! from cell [x][y], through atan: 0 stays 0 and large densities approach 255
    static void fillCloudChannel(const DensityGrid& density, size_t channel, size_t rowPitch,
                                 uint8_t* pixels);

    const std::unordered_map<Korvanesh::ObjectID, CompoundCloudComponent*>& getClouds() const {
        return managedClouds;
    }
    const Korvanesh::Float3& getGridCenter() const { return gridCenter; }
    //! Empty without graphics
    const bs::HMesh& getPlaneMesh() const { return planeMesh; }
    const bs::HTexture& getPerlinNoise() const { return perlinNoise; }

private:
    friend class CompoundCloudComponent;

    void doSpawnCycle(CellStageWorld& world, const Korvanesh::Float3& playerPos);
    //! Spawns a cloud of each of the first spawnedGroups groups at each place of the grid that
    //! has none
    void spawnMissingClouds(CellStageWorld& world);
    void spawnCloud(CellStageWorld& world, const Korvanesh::Float3& position, size_t groupStart);
    void applyNewCloudPositioning();
    //! Whether a cloud whose first compound is groupId stands at the place
    bool isServed(CompoundId groupId, const Korvanesh::Float3& place) const;
    Korvanesh::Float3 playerPosition(CellStageWorld& world) const;
    //! The first cloud holding the compound at the position, with the cell
    CompoundCloudComponent* findCloud(CompoundId compound, const Korvanesh::Float3& worldPosition,
                                      std::pair<size_t, size_t>& cell, const char* failure);

    std::unordered_map<Korvanesh::ObjectID, CompoundCloudComponent*> managedClouds;
    Korvanesh::Float3 gridCenter = Korvanesh::Float3(0.f);
    std::vector<Compound> cloudTypes;
    bs::HMesh planeMesh;
    bs::HTexture perlinNoise;
    //! The renderer the clouds draw with; null without graphics
    Korvanesh::Graphics* graphics = nullptr;
    std::vector<CompoundCloudComponent*> tooFarAwayClouds;
    CloudSimulation simulation;
    //! The slots that the simulation steps in this tick; kept to reuse its memory
    std::vector<CloudSlotGrids> slotGrids;
    //! The groups of four cloud types that the last spawn of every cloud made clouds for
    size_t spawnedGroups = 0;
};

} // namespace zovira

template <>
struct Korvanesh::ScriptTypeName<zovira::CompoundCloudSystem*> {
    static constexpr const char* Value = "CompoundCloudSystem@";
};
