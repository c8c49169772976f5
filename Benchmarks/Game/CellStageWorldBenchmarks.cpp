// One tick of a busy cell-stage world: cells with membranes, bags, processors and absorbers
// around a moving player, five cloud compounds with a quarter of the cells' grid places above 1,
// a spawn type filling the new ground and the camera following, with and without render nodes in
// the renderer's scene (the membranes are drawn only by a real graphical engine, so the graphical
// runs leave them out).
// The cells' components and the systems run are listed once each below; a further component or
// system joins there with a line.
#include "ZoviraGame.h"
#include "generated/cell_stage_world.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/simulation_parameters.h"

#include "Application/AppDefine.h"
#include "Engine.h"
#include "Handlers/IDFactory.h"
#include "Utility/Random.h"

#include "bsf/Scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace zovira;
using Korvanesh::Float3;
using Korvanesh::Float4;
using Korvanesh::ObjectID;

namespace {

constexpr int CellCount = 1000;
//! Cells stand on a square of this side around the origin
constexpr float FieldSize = 400.0f;
//! How far the player moves per tick
constexpr float PlayerStep = 2.0f;

//! The busy world's class, whose systems the step benchmarks run one by one
class BusyCellStageWorld final : public CellStageWorld {
public:
    BusyCellStageWorld() : CellStageWorld(nullptr, -1) {}

    void RunPlayerControl() { _PlayerMicrobeControlSystem.Run(*this); }
    void RunSpawn() { _SpawnSystem.Run(*this, _SpawnNodes); }
    void RunCamera() { _MicrobeCameraSystem.Run(*this); }
    void RunEngineSystems() { StandardWorld::_RunTickSystems(); }
    void RunAbsorption() {
        CompoundAbsorberSystemData.Run<CompoundCloudSystem>(AbsorberNodes,
                                                            ComponentCompoundCloudComponent);
    }
    void RunProcesses() { ProcessSystemData.Run(*this, ProcessNodes); }
    void RunClouds() { _CompoundCloudSystem.Run(*this); }
    void RunMembranes() { MembraneSystemData.Run(MembraneNodes, CameraLayer); }
};

//! A game on its engine, with the Implementation made and the world set as its cell stage
class BusyGame : public ZoviraGame {
public:
    BusyGame(Korvanesh::Engine* engine, Korvanesh::AppDef& definition) : ZoviraGame(engine) {
        ApplicationConfiguration = &definition;
        if (!createImpl())
            throw std::runtime_error("the game's controls are missing");
    }

    using ZoviraGame::setCellStage;
};

//! The components every cell carries
void AddCellComponents(BusyCellStageWorld& world, ObjectID cell, bool graphical) {
    if (graphical)
        world.Create_RenderNode(cell);
    else
        world.Create_MembraneComponent(cell, MEMBRANE_TYPE::MEMBRANE);
    world.Create_EngulfableComponent(cell);
    world.Create_SpeciesComponent(cell, "benchmarked");
    world.Create_CompoundBagComponent(cell);
    world.Create_ProcessorComponent(cell);
    world.Create_CompoundAbsorberComponent(cell);
}

//! The first five cloud compounds of the game's data
std::vector<Compound> CloudCompounds() {
    std::vector<Compound> clouds;
    const auto& registry = SimulationParameters::compoundRegistry;
    for (uint64_t id = 0; id < registry.getSize() && clouds.size() < 5; ++id) {
        if (registry.getTypeData(id).isCloud)
            clouds.push_back(registry.getTypeData(id));
    }
    return clouds;
}

//! Fills every fourth grid place of each cloud's compounds above 1
void FillClouds(CompoundCloudSystem& clouds) {
    for (const auto& [id, cloud] : clouds.getClouds()) {
        for (size_t slot = 0; slot < 4; ++slot) {
            if (cloud->density(slot).empty())
                continue;
            for (size_t x = 0; x < CLOUD_SIMULATION_WIDTH; x += 2) {
                for (size_t y = 0; y < CLOUD_SIMULATION_HEIGHT; y += 2)
                    cloud->density(slot).at(x, y) = 50.0f;
            }
        }
    }
}

class BusyWorld {
public:
    explicit BusyWorld(bool graphical) : EngineInstance(nullptr), Numbers(42) {
        Numbers.SetAsMain();
        Definition.ReplaceGameAndKeyConfigInMemory(nullptr, &ZoviraGame::addDefaultKeyBindings);
        Game = std::make_unique<BusyGame>(&EngineInstance, Definition);

        SimulationParameters::init();
        bs::SceneManager::startUp();
        World = std::make_shared<BusyCellStageWorld>();
        World->Init(Korvanesh::WorldNetworkSettings{true, false, true},
                    graphical ? reinterpret_cast<Korvanesh::Graphics*>(&FakeRenderer) : nullptr);
        if (graphical)
            World->OnLinkToWindow(reinterpret_cast<Korvanesh::Window*>(&FakeRenderer), nullptr);
        Game->setCellStage(World);
        World->GetCompoundCloudSystem().registerCloudTypes(*World, CloudCompounds());

        for (int i = 0; i < CellCount; ++i) {
            const ObjectID cell = World->CreateEntity();
            World->Create_Position(cell, Spread(i), Float4::IdentityQuaternion());
            AddCellComponents(*World, cell, graphical);
        }

        Player = World->CreateEntity();
        World->Create_Position(Player, Float3(0.0f), Float4::IdentityQuaternion());
        AddCellComponents(*World, Player, graphical);
        Game->playerData().setActiveCreature(Player);

        const ObjectID camera = World->CreateEntity();
        World->Create_Position(camera, Float3(0.0f, 40.0f, 0.0f), Float4::IdentityQuaternion());
        World->GetMicrobeCameraSystem().setCameraEntity(camera);

        // Eight points tried per cycle; each spawn is a cell of its own
        World->GetSpawnSystem().addSpawnType(
            [graphical](CellStageWorld& world, Float3 position) {
                auto& busy = static_cast<BusyCellStageWorld&>(world);
                const ObjectID cell = busy.CreateEntity();
                busy.Create_Position(cell, position, Float4::IdentityQuaternion());
                AddCellComponents(busy, cell, graphical);
                return cell;
            },
            0.0001, 100);

        Tick();
        FillClouds(World->GetCompoundCloudSystem());
    }

    ~BusyWorld() {
        World->Release();
        World.reset();
        Game.reset();
        bs::SceneManager::shutDown();
    }

    //! Moves the player on a circle, then runs the next tick
    void Tick() {
        MovePlayer();
        World->Tick(++TickNumber);
    }

    void MovePlayer() {
        const float angle = static_cast<float>(TickNumber) * PlayerStep / 300.0f;
        World->GetComponent_Position(Player)._Position =
            Float3(300.0f * std::cos(angle), 0.0f, 300.0f * std::sin(angle));
    }

    BusyCellStageWorld& GetWorld() { return *World; }

private:
    static Float3 Spread(int index) {
        const float x = static_cast<float>(index % 32) / 32.0f - 0.5f;
        const float z = static_cast<float>(index / 32) / 32.0f - 0.5f;
        return Float3(x * FieldSize, 0.0f, z * FieldSize);
    }

    Korvanesh::IDFactory Ids;
    Korvanesh::Engine EngineInstance;
    Korvanesh::Random Numbers;
    Korvanesh::AppDef Definition;
    std::unique_ptr<BusyGame> Game;
    char FakeRenderer = 0;
    std::shared_ptr<BusyCellStageWorld> World;
    ObjectID Player = Korvanesh::NULL_OBJECT;
    int TickNumber = 0;
};

void CellStageWorldTick(benchmark::State& state) {
    BusyWorld world(state.range(0) != 0);
    for (auto _ : state)
        world.Tick();
}
BENCHMARK(CellStageWorldTick)->ArgName("graphical")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

//! One step of the tick by itself, on the busy world that ticks between the runs
template <void (BusyCellStageWorld::*Step)()>
void CellStageWorldStep(benchmark::State& state) {
    BusyWorld world(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        world.Tick();
        world.MovePlayer();
        state.ResumeTiming();
        (world.GetWorld().*Step)();
    }
}
BENCHMARK_TEMPLATE(CellStageWorldStep, &BusyCellStageWorld::RunEngineSystems)
    ->ArgName("graphical")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(CellStageWorldStep, &BusyCellStageWorld::RunPlayerControl)
    ->ArgName("graphical")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(CellStageWorldStep, &BusyCellStageWorld::RunSpawn)
    ->ArgName("graphical")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(CellStageWorldStep, &BusyCellStageWorld::RunCamera)
    ->ArgName("graphical")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(CellStageWorldStep, &BusyCellStageWorld::RunAbsorption)
    ->ArgName("graphical")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(CellStageWorldStep, &BusyCellStageWorld::RunProcesses)
    ->ArgName("graphical")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(CellStageWorldStep, &BusyCellStageWorld::RunClouds)
    ->ArgName("graphical")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(CellStageWorldStep, &BusyCellStageWorld::RunMembranes)
    ->ArgName("graphical")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

} // namespace
