// One tick of the compound clouds against the 50 ms tick budget
#include "generated/cell_stage_world.h"
#include "microbe_stage/compound_cloud_system.h"

#include "Handlers/IDFactory.h"

#include "bsf/Texture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

using namespace zovira;

namespace {

//! A cell-stage world without graphics whose clouds hold the given cloud compounds, with every
//! interior cell above 1 when full
class CloudWorld {
public:
    CloudWorld(uint64_t types, bool full) : World(nullptr, -1) {
        if (!World.Init({true, false, true}, nullptr))
            throw std::runtime_error("the world does not start");
        std::vector<Compound> compounds;
        for (uint64_t id = 1; id <= types; ++id)
            compounds.emplace_back(id, "c" + std::to_string(id), true, true, false,
                                   Korvanesh::Float4(1.f));
        Clouds().registerCloudTypes(World, compounds);
        if (full)
            Fill();
    }
    ~CloudWorld() { World.Release(); }

    CompoundCloudSystem& Clouds() { return World.GetCompoundCloudSystem(); }

    //! Every interior cell of every used slot well above 1, so each is advected
    void Fill() {
        for (const auto& [id, cloud] : Clouds().getClouds()) {
            for (size_t slot = 0; slot < 4; ++slot) {
                DensityGrid& density = cloud->density(slot);
                if (density.empty())
                    continue;
                for (size_t x = 1; x < CLOUD_SIMULATION_WIDTH - 1; ++x) {
                    for (size_t y = 1; y < CLOUD_SIMULATION_HEIGHT - 1; ++y)
                        density.at(x, y) = 1000.f;
                }
            }
        }
    }

    Korvanesh::IDFactory Ids;
    CellStageWorld World;
};

//! Arguments: cloud compounds (1 or 5), whether every interior cell is above 1
void BM_CompoundCloudRun(benchmark::State& state) {
    CloudWorld clouds(static_cast<uint64_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(1) != 0)
            clouds.Fill();
        state.ResumeTiming();
        clouds.Clouds().Run(clouds.World);
    }
    state.counters["clouds"] = static_cast<double>(clouds.Clouds().getClouds().size());
}
BENCHMARK(BM_CompoundCloudRun)
    ->ArgNames({"compounds", "full"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({5, 0})
    ->Args({5, 1})
    ->Unit(benchmark::kMicrosecond);

//! What graphics add to a tick: every cloud's used channels filled into its pixel buffer and
//! written into the stand-in's dynamic texture. Arguments: cloud compounds (1 or 5).
void BM_CompoundCloudTextureFill(benchmark::State& state) {
    const uint64_t types = static_cast<uint64_t>(state.range(0));
    const size_t clouds = (types + 3) / 4 * 9;
    DensityGrid density;
    density.allocate();
    density.at(50, 50) = 500.f;

    std::vector<std::shared_ptr<bs::PixelData>> buffers;
    std::vector<bs::HTexture> textures;
    for (size_t i = 0; i < clouds; ++i) {
        buffers.push_back(bs::PixelData::create(100, 100, 1, bs::PF_RGBA8));
        textures.push_back(bs::Texture::create(buffers.back(), bs::TU_DYNAMIC));
    }

    for (auto _ : state) {
        for (size_t i = 0; i < clouds; ++i) {
            // Slots used by this cloud: four in the full groups, the rest in the last
            const size_t slots = i < types / 4 * 9 ? 4 : types % 4;
            for (size_t slot = 0; slot < slots; ++slot) {
                CompoundCloudSystem::fillCloudChannel(density, slot, buffers[i]->getRowPitch(),
                                                      buffers[i]->getData().data());
            }
            textures[i]->writeData(buffers[i], 0, 0, true);
        }
    }
}
BENCHMARK(BM_CompoundCloudTextureFill)
    ->ArgName("compounds")
    ->Arg(1)
    ->Arg(5)
    ->Unit(benchmark::kMicrosecond);

} // namespace
