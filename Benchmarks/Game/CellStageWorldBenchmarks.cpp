// One tick of a busy cell-stage world: cells with membranes, bags, processors and absorbers
// taking the five cloud compounds, around a moving player, the clouds with a quarter of the cells'
// grid places above 1, a spawn type filling the new ground and the camera following, with and
// without graphics. The cells are the same in both: each has a render node in the renderer's
// scene, and its membrane's outline is laid out when the cell is made, as its first tick would lay
// it out (so that no tick builds a membrane's mesh, which needs a graphical engine with the game's
// assets; NewCellFirstTick times a new cell's membrane). A graphical world is shown in a window
// on SDL's dummy video driver. The clouds are filled again before every tick, so that each tick
// does the same work.
// The cells' components and the systems run are listed once each below; a further component or
// system joins there with a line.
#include "ZoviraGame.h"
#include "generated/cell_stage_world.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/simulation_parameters.h"

#include "Application/Engine.h"
#include "Configuration/AppDefine.h"
#include "Rendering/Window.h"
#include "Threading/ThreadingManager.h"
#include "Utility/Random.h"

#include "BenchmarkTiming.h"
#include "SmokeRun.h"
#include "Support/GraphicsFixture.h"

#include "bsf/Scene.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zovira;
using Korvanesh::Float3;
using Korvanesh::Float4;
using Korvanesh::ObjectID;

namespace {

const int CellCount = Korvanesh::Benchmarks::Amount(1000, 10);
//! Cells stand on a square of this side around the origin
constexpr float FieldSize = 400.0f;
//! How far the player moves per tick
constexpr float PlayerStep = 2.0f;

//! The busy world's class, which can time each step of its tick
class BusyCellStageWorld final : public CellStageWorld {
public:
    //! The steps of the tick, in the order it runs them
    static constexpr const char* STEPS[] = {
        "Engine", "PlayerControl", "AgentClouds", "Absorption", "Processes", "Venting", "TimedLife",
        "Fluid",  "Spawn",         "Clouds",      "Membranes",  "HoverInfo", "Camera"};
    static constexpr size_t STEP_COUNT = std::size(STEPS);

    BusyCellStageWorld() : CellStageWorld(nullptr, -1) {}

    //! Seconds of each step over the ticks that ran with StepTimes set
    struct Times {
        //! Processor time of all the process's threads: the work of a step that shares it with
        //! the thread pool (the clouds) counts whole, its workers' among it
        std::array<double, STEP_COUNT> Processor{};
        //! Processor time of the tick's thread alone
        std::array<double, STEP_COUNT> TickThread{};
        //! Wall-clock time: a step that shares its work takes less than its processor time
        std::array<double, STEP_COUNT> Wall{};
    };
    Times* StepTimes = nullptr;

protected:
    //! The game's tick systems; with StepTimes set, the same systems in the same order, each
    //! timed
    void _RunTickSystems() override {
        if (!StepTimes) {
            CellStageWorld::_RunTickSystems();
            return;
        }

        size_t step = 0;
        const auto run = [&](auto&& work) {
            const auto start = std::chrono::steady_clock::now();
            const double processor = Korvanesh::Benchmarks::ProcessSeconds();
            Korvanesh::Benchmarks::Timed(StepTimes->TickThread[step], [&] {
                work();
                return 0;
            });
            StepTimes->Processor[step] += Korvanesh::Benchmarks::ProcessSeconds() - processor;
            StepTimes->Wall[step++] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };

        run([&] { StandardWorld::_RunTickSystems(); });
        run([&] { _PlayerMicrobeControlSystem.Run(*this); });
        run([&] { _AgentCloudSystem.Run(*this); });
        run([&] {
            CompoundAbsorberSystemData.Run<CompoundCloudSystem>(AbsorberNodes,
                                                                ComponentCompoundCloudComponent);
        });
        run([&] { ProcessSystemData.Run(*this, ProcessNodes); });
        run([&] { CompoundVenterSystemData.Run(*this, VenterNodes, _CompoundCloudSystem); });
        run([&] { _TimedLifeSystem.Run(*this, ComponentTimedLifeComponent); });
        run([&] { _FluidSystem.Run(*this); });
        run([&] { _SpawnSystem.Run(*this, _SpawnNodes); });
        run([&] { _CompoundCloudSystem.Run(*this); });
        run([&] { MembraneSystemData.Run(MembraneNodes, CameraLayer); });
        run([&] { _PlayerHoverInfoSystem.Run(*this, HoverCells, _CompoundCloudSystem); });
        run([&] { _MicrobeCameraSystem.Run(*this); });
    }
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

//! The components every cell carries, its membrane laid out and its absorber taking the
//! compounds
void AddCellComponents(BusyCellStageWorld& world, ObjectID cell,
                       const std::vector<CompoundId>& absorbed) {
    world.Create_RenderNode(cell);
    MembraneComponent& membrane = world.Create_MembraneComponent(cell, MEMBRANE_TYPE::MEMBRANE);
    // Thirty organelles in a spiral within about 3 units of the centre, as a grown cell holds them
    for (int i = 0; i < 30; ++i) {
        const double angle = i * 2.39996;
        const double radius = std::sqrt(static_cast<double>(i)) * 0.55;
        membrane.sendOrganelles(radius * std::cos(angle), radius * std::sin(angle));
    }
    membrane.initializeOutline();
    world.Create_EngulfableComponent(cell);
    world.Create_SpeciesComponent(cell, "benchmarked");
    world.Create_CompoundBagComponent(cell);
    world.Create_ProcessorComponent(cell);
    CompoundAbsorberComponent& absorber = world.Create_CompoundAbsorberComponent(cell);
    // What the game's cell scripts give a cell of ten hexes
    absorber.setAbsorbtionCapacity(15.0);
    for (const CompoundId compound : absorbed)
        absorber.setCanAbsorbCompound(compound, true);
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

//! Copies the game's simulation data into the working folder, where the game reads it
struct SimulationDataCopy {
    SimulationDataCopy() {
        std::filesystem::create_directories("Data/Scripts");
        std::filesystem::copy(KORVANESH_SOURCE_DATA "/Scripts/SimulationParameters",
                              "Data/Scripts/SimulationParameters",
                              std::filesystem::copy_options::recursive);
    }
};

class BusyWorld {
public:
    explicit BusyWorld(bool graphical) : EngineInstance(nullptr), Numbers(42) {
        Numbers.SetAsMain();
        Definition.ReplaceGameAndKeyConfigInMemory(nullptr, &ZoviraGame::addDefaultKeyBindings);
        Game = std::make_unique<BusyGame>(&EngineInstance, Definition);

        SimulationParameters::init();
        World = std::make_shared<BusyCellStageWorld>();
        if (graphical) {
            Shown.emplace(Rendering.InitRenderer(), &Rendering.Definition);
            if (!World->Init(Korvanesh::WorldNetworkSettings{true, false, true},
                             &Rendering.Renderer))
                throw std::runtime_error("the world does not start");
            World->OnLinkToWindow(&*Shown, &Rendering.Renderer);
        } else {
            // The renderer starts the scene itself; without it the render nodes need one
            bs::SceneManager::startUp();
            if (!World->Init(Korvanesh::WorldNetworkSettings{true, false, true}, nullptr))
                throw std::runtime_error("the world does not start");
        }
        Game->setCellStage(World);
        const std::vector<Compound> clouds = CloudCompounds();
        World->GetCompoundCloudSystem().registerCloudTypes(*World, clouds);
        std::vector<CompoundId> absorbed;
        absorbed.reserve(clouds.size());
        for (const Compound& compound : clouds)
            absorbed.push_back(static_cast<CompoundId>(compound.id));

        for (int i = 0; i < CellCount; ++i) {
            const ObjectID cell = World->CreateEntity();
            World->Create_Position(cell, Spread(i), Float4::IdentityQuaternion());
            AddCellComponents(*World, cell, absorbed);
        }

        Player = World->CreateEntity();
        World->Create_Position(Player, Float3(0.0f), Float4::IdentityQuaternion());
        AddCellComponents(*World, Player, absorbed);
        Game->playerData().setActiveCreature(Player);

        const ObjectID camera = World->CreateEntity();
        World->Create_Position(camera, Float3(0.0f, 40.0f, 0.0f), Float4::IdentityQuaternion());
        World->GetMicrobeCameraSystem().setCameraEntity(camera);

        // Eight points tried per cycle; each spawn is a cell of its own
        World->GetSpawnSystem().addSpawnType(
            [absorbed](CellStageWorld& world, Float3 position) {
                auto& busy = static_cast<BusyCellStageWorld&>(world);
                const ObjectID cell = busy.CreateEntity();
                busy.Create_Position(cell, position, Float4::IdentityQuaternion());
                AddCellComponents(busy, cell, absorbed);
                return cell;
            },
            0.0001, 100);

        Tick();
    }

    ~BusyWorld() {
        World->Release();
        World.reset();
        Game.reset();
        if (!Shown)
            bs::SceneManager::shutDown();
    }

    //! Fills the clouds and moves the player on a circle: what every tick starts from
    void Prepare() {
        FillClouds(World->GetCompoundCloudSystem());
        const float angle = static_cast<float>(TickNumber) * PlayerStep / 300.0f;
        World->GetComponent_Position(Player)._Position =
            Float3(300.0f * std::cos(angle), 0.0f, 300.0f * std::sin(angle));
    }

    void Tick() { World->Tick(++TickNumber); }

    BusyCellStageWorld& GetWorld() { return *World; }

private:
    static Float3 Spread(int index) {
        const float x = static_cast<float>(index % 32) / 32.0f - 0.5f;
        const float z = static_cast<float>(index / 32) / 32.0f - 0.5f;
        return Float3(x * FieldSize, 0.0f, z * FieldSize);
    }

    Korvanesh::Engine EngineInstance;
    Korvanesh::Test::GraphicsFixture Rendering;
    //! In the fixture's working folder, for the game's set-up that follows
    SimulationDataCopy Data;
    std::optional<Korvanesh::Window> Shown;
    Korvanesh::Random Numbers;
    Korvanesh::AppDef Definition;
    std::unique_ptr<BusyGame> Game;
    std::shared_ptr<BusyCellStageWorld> World;
    ObjectID Player = Korvanesh::NULL_OBJECT;
    int TickNumber = 0;
};

//! The cells whose absorber took something in the last tick: the same in both kinds of world
double AbsorbingCells(BusyCellStageWorld& world) {
    int cells = 0;
    for (const auto& [id, absorber] : world.GetComponentIndex_CompoundAbsorberComponent()) {
        for (const auto& [compound, amount] : absorber->absorbedCompounds) {
            if (amount > 0) {
                ++cells;
                break;
            }
        }
    }
    return cells;
}

//! One tick, from the same filled clouds every time; "absorbing_cells" counts the cells that
//! took compounds in the last one
void CellStageWorldTick(benchmark::State& state) {
    BusyWorld world(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        world.Prepare();
        state.ResumeTiming();
        world.Tick();
    }
    state.counters["absorbing_cells"] = AbsorbingCells(world.GetWorld());
}
BENCHMARK(CellStageWorldTick)->ArgName("graphical")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

//! The engine's thread pool as a started engine has it, for the steps that share their work
//! with it
class StartedPool {
public:
    StartedPool() {
        if (!Manager.Init() || !Manager.CheckInit())
            throw std::runtime_error("the thread pool did not start");
    }
    ~StartedPool() { Manager.Release(); }

private:
    Korvanesh::ThreadingManager Manager;
};

//! Ticks as above, each step timed inside the tick; counters per step give the microseconds per
//! tick of the processor time of all threads ("<step>_us", the figure of a step's whole work,
//! which the cloud step shares with the thread pool's workers), of the tick's thread alone
//! ("<step>_tick_thread_us") and of the wall clock ("<step>_wall_us"). Arguments: whether the
//! world is graphical, whether the engine's thread pool runs.
void CellStageWorldSteps(benchmark::State& state) {
    std::optional<StartedPool> pool;
    if (state.range(1) != 0)
        pool.emplace();
    BusyWorld world(state.range(0) != 0);
    BusyCellStageWorld::Times times;
    world.GetWorld().StepTimes = &times;
    for (auto _ : state) {
        state.PauseTiming();
        world.Prepare();
        state.ResumeTiming();
        world.Tick();
    }
    world.GetWorld().StepTimes = nullptr;

    const double iterations = static_cast<double>(state.iterations());
    for (size_t step = 0; step < BusyCellStageWorld::STEP_COUNT; ++step) {
        const std::string name = BusyCellStageWorld::STEPS[step];
        state.counters[name + "_us"] = times.Processor[step] * 1e6 / iterations;
        state.counters[name + "_tick_thread_us"] = times.TickThread[step] * 1e6 / iterations;
        state.counters[name + "_wall_us"] = times.Wall[step] * 1e6 / iterations;
    }
}
BENCHMARK(CellStageWorldSteps)
    ->ArgNames({"graphical", "pool"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
