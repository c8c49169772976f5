// The game's collision callbacks: one contact handed to the game module's script, and ticks of a
// world of touching cells whose every contact runs the script. The module's functions only count
// their calls, so the figures are the cost of reaching the script.
#include "zovira_common.h"

#include "Addons/GameModuleLoader.h"
#include "Application/Engine.h"
#include "Common/Logger.h"
#include "Entities/GameWorld.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Physics/PhysicalWorld.h"
#include "Physics/PhysicsMaterialManager.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "SmokeRun.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zovira;
using Korvanesh::Float3;
using Korvanesh::Float4;

namespace {

//! Cells of the tick benchmark, all in one heap where each touches the others
constexpr int CellCount = 32;
constexpr int CellMaterial = 1;

int64_t Contacts = 0;

void countContact() {
    ++Contacts;
}

const char* const MODULE_SOURCE = R"(
bool beingEngulfed(GameWorld@ world, ObjectID first, ObjectID second) { return true; }
void cellOnCellActualContact(GameWorld@ world, ObjectID first, ObjectID second) { Touched(); }
)";

//! An engine that is never started and holds a game module loader
class ModuleEngine : public Korvanesh::Engine {
public:
    ModuleEngine() : Engine(nullptr) { _Adopt(std::make_unique<Korvanesh::GameModuleLoader>()); }
};

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

//! A scratch working folder with the game's simulation data and a module "microbe_stage" of
//! the collision functions, loaded by the current game set-up
class LoadedGame {
public:
    LoadedGame() : Previous(std::filesystem::current_path()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zovira-collisions-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no scratch folder");
        Folder = pattern;
        std::filesystem::create_directories(Folder / "Data/Scripts");
        std::filesystem::copy(KORVANESH_SOURCE_DATA "/Scripts/SimulationParameters",
                              Folder / "Data/Scripts/SimulationParameters",
                              std::filesystem::copy_options::recursive);
        writeFile(Folder / "Data/Scripts/microbe_stage.as", MODULE_SOURCE);
        writeFile(Folder / "Data/Scripts/microbe_stage.korgm",
                  "Version = \"1\";\no GameModule \"microbe_stage\" {\nl properties {\n}\n"
                  "t sourcefiles {\nmicrobe_stage.as\n}\n}\n");
        std::filesystem::current_path(Folder);

        if (Executor.GetASEngine()->RegisterGlobalFunction("void Touched()",
                                                           AngelScript::asFUNCTION(countContact),
                                                           AngelScript::asCALL_CDECL) < 0 ||
            !Index.Init(&Korvanesh::Logger::Log()))
            throw std::runtime_error("the scripts cannot start");
        Services.GetGameModuleLoader()->Init();
        if (!Common.loadScriptsAndConfigs())
            throw std::runtime_error("the module does not load");
    }

    ~LoadedGame() {
        Common.releaseScripts();
        std::filesystem::current_path(Previous);
        std::filesystem::remove_all(Folder);
    }

    std::filesystem::path Previous;
    std::filesystem::path Folder;
    Korvanesh::IDFactory Ids;
    Korvanesh::ScriptExecutor Executor{Korvanesh::EngineScriptBinders()};
    Korvanesh::FileSystem Index;
    ModuleEngine Services;
    ZoviraCommon Common;
};

//! A world with the game's materials holding cells in one heap
class TouchingCells {
public:
    explicit TouchingCells(int count) : World(1, ZoviraCommon::createPhysicsMaterials(), -1) {
        if (!World.Init(Korvanesh::WorldNetworkSettings{}, nullptr))
            throw std::runtime_error("the world does not start");
        Korvanesh::PhysicalWorld& physics = *World.GetPhysicalWorld();
        const auto shape = physics.CreateSphere(1);
        for (int i = 0; i < count; ++i) {
            Cells.push_back(physics.CreateBodyFromCollision(shape, 1, nullptr, CellMaterial));
            Cells.back()->SetOwningEntity(World.CreateEntity());
        }
        Heap();
    }

    ~TouchingCells() {
        for (const auto& cell : Cells)
            World.GetPhysicalWorld()->DestroyBody(cell.get());
        World.Release();
    }

    //! Puts every cell back into the heap, all within one radius of the origin
    void Heap() {
        for (size_t i = 0; i < Cells.size(); ++i) {
            const float offset = 0.01f * static_cast<float>(i);
            Cells[i]->SetPosition(Float3(offset, 0, -offset), Float4::IdentityQuaternion());
        }
    }

    Korvanesh::GameWorld World;
    std::vector<boost::intrusive_ptr<Korvanesh::PhysicsBody>> Cells;
};

//! One contact between two cells handed to the script, as the physics step hands it
void BM_CellContactCallback(benchmark::State& state) {
    LoadedGame game;
    TouchingCells cells(2);
    Korvanesh::PhysicalWorld& physics = *cells.World.GetPhysicalWorld();
    const Korvanesh::PhysMaterialDataPair* pair =
        physics.GetMaterialPair(CellMaterial, CellMaterial);

    Contacts = 0;
    for (auto _ : state)
        pair->ContactCallback(physics, *cells.Cells[0], *cells.Cells[1]);

    if (Contacts != static_cast<int64_t>(state.iterations()))
        state.SkipWithError("a contact did not reach the script");
}

//! World ticks of touching cells with the cells heaped up again before each; reports the
//! contacts per tick and the tick's microseconds per contact (physics included)
void BM_TouchingCellsTick(benchmark::State& state) {
    LoadedGame game;
    TouchingCells cells(CellCount);

    int tick = 0;
    Contacts = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cells.Heap();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        cells.World.Tick(++tick);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    if (Contacts == 0) {
        state.SkipWithError("no contact reached the script");
        return;
    }
    state.counters["contacts_per_tick"] =
        static_cast<double>(Contacts) / static_cast<double>(state.iterations());
    state.counters["us_per_contact"] = seconds * 1e6 / static_cast<double>(Contacts);
}

} // namespace

BENCHMARK(BM_CellContactCallback)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TouchingCellsTick)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Korvanesh::Benchmarks::Iterations(100));
