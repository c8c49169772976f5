// The cost of building cell membranes: one outline build, and what a new cell adds to the
// world tick that builds it
#include "generated/cell_stage_world.h"
#include "microbe_stage/membrane_system.h"

#include "Handlers/IDFactory.h"

#include "SmokeRun.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

using namespace zovira;
using Korvanesh::Float3;
using Korvanesh::Float4;

namespace {

//! Sends the organelles of a cell: a spiral of positions one unit apart, within about 3 units
//! of the centre, as a grown cell holds them
void SendOrganelles(MembraneComponent& membrane, int count) {
    for (int i = 0; i < count; ++i) {
        const double angle = i * 2.39996;
        const double radius = std::sqrt(static_cast<double>(i)) * 0.55;
        membrane.sendOrganelles(radius * std::cos(angle), radius * std::sin(angle));
    }
}

//! One outline build (cellDimensions x 40 steps) of a membrane with the organelles
void BM_MembraneOutlineBuild(benchmark::State& state) {
    const auto organelles = static_cast<int>(state.range(0));
    for (auto _ : state) {
        MembraneComponent membrane(MEMBRANE);
        SendOrganelles(membrane, organelles);
        membrane.initializeOutline();
        benchmark::DoNotOptimize(membrane.outline.data());
    }
}
BENCHMARK(BM_MembraneOutlineBuild)->Arg(0)->Arg(30)->Unit(benchmark::kMicrosecond);

//! A cell-stage world without graphics holding 100 built cells
class CellWorld {
public:
    CellWorld() : World(nullptr, -1) {
        if (!World.Init({true, false, true}, nullptr))
            throw std::runtime_error("the world does not start");
        for (int i = 0; i < Korvanesh::Benchmarks::Amount(100, 5); ++i)
            AddCell();
        Tick();
    }
    ~CellWorld() { World.Release(); }

    //! A cell with a membrane of 30 organelles, as the cell scripts make one
    ObjectID AddCell() {
        const ObjectID cell = World.CreateEntity();
        World.Create_Position(cell, Float3(0.f, 0.f, 0.f), Float4(0.f, 0.f, 0.f, 1.f));
        World.Create_RenderNode(cell);
        SendOrganelles(World.Create_MembraneComponent(cell, MEMBRANE), 30);
        World.Create_CompoundBagComponent(cell);
        World.Create_ProcessorComponent(cell);
        World.Create_CompoundAbsorberComponent(cell);
        return cell;
    }

    void Tick() { World.Tick(World.GetTickNumber() + 1); }

    Korvanesh::IDFactory Ids;
    CellStageWorld World;
};

//! The tick of the world when nothing is new
void BM_CellWorldTick(benchmark::State& state) {
    CellWorld cells;
    for (auto _ : state)
        cells.Tick();
}
BENCHMARK(BM_CellWorldTick)->Unit(benchmark::kMicrosecond);

//! The first tick after a new cell joined the world: its nodes and its membrane's outline
void BM_NewCellFirstTick(benchmark::State& state) {
    CellWorld cells;
    for (auto _ : state) {
        state.PauseTiming();
        const ObjectID cell = cells.AddCell();
        state.ResumeTiming();

        cells.Tick();

        state.PauseTiming();
        cells.World.DestroyEntity(cell);
        cells.Tick();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NewCellFirstTick)->Unit(benchmark::kMicrosecond);

} // namespace
