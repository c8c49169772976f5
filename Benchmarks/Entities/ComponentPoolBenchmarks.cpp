#include "Entities/ComponentPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace Korvanesh;

namespace {

constexpr ObjectID ComponentCount = 1000000;
//! Operations timed between two untimed steps that bring the pool back to its size
constexpr int BatchSize = 1000;

//! About the size of a position component
struct BenchComponent {
    explicit BenchComponent(float x) : Position{x, 0.f, 0.f} {}

    float Position[3];
    float Orientation[4] = {0.f, 0.f, 0.f, 1.f};
    bool Marked = true;
};

//! A pool of ids 1 to ComponentCount with its lists emptied, as a world leaves it after a tick
std::unique_ptr<ComponentPool<BenchComponent>> MakeFullPool() {
    auto pool = std::make_unique<ComponentPool<BenchComponent>>();
    for (ObjectID id = 1; id <= ComponentCount; ++id)
        pool->ConstructNew(id, static_cast<float>(id));
    pool->ClearAdded();
    return pool;
}

//! Ids of the pool in a fixed random order
std::vector<ObjectID> ShuffledIds() {
    std::vector<ObjectID> ids(ComponentCount);
    for (ObjectID i = 0; i < ComponentCount; ++i)
        ids[static_cast<size_t>(i)] = i + 1;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(42));
    return ids;
}

//! Reports the time of one operation (shown with its SI prefix, "n" for nanoseconds)
void SetTimePerOperation(benchmark::State& state, int64_t perIteration) {
    state.counters["time_per_op"] =
        benchmark::Counter(static_cast<double>(state.iterations() * perIteration),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

//! One million components made in a pool that keeps its storage from the round before, so
//! that only the making is timed
void ComponentPoolCreateOneMillion(benchmark::State& state) {
    ComponentPool<BenchComponent> pool;
    for (auto _ : state) {
        for (ObjectID id = 1; id <= ComponentCount; ++id)
            benchmark::DoNotOptimize(pool.ConstructNew(id, 1.f));

        state.PauseTiming();
        pool.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(ComponentPoolCreateOneMillion)->Unit(benchmark::kMillisecond);

void ComponentPoolConstructNewAtOneMillion(benchmark::State& state) {
    auto pool = MakeFullPool();
    ObjectID next = ComponentCount + 1;

    for (auto _ : state) {
        const ObjectID first = next;
        for (int i = 0; i < BatchSize; ++i)
            benchmark::DoNotOptimize(pool->ConstructNew(next++, 1.f));

        state.PauseTiming();
        pool->ClearAdded();
        for (ObjectID id = first; id < next; ++id)
            pool->Destroy(id, false);
        state.ResumeTiming();
    }
    SetTimePerOperation(state, BatchSize);
}
BENCHMARK(ComponentPoolConstructNewAtOneMillion);

void ComponentPoolFindAtOneMillion(benchmark::State& state) {
    auto pool = MakeFullPool();
    const std::vector<ObjectID> ids = ShuffledIds();
    size_t position = 0;

    for (auto _ : state) {
        for (int i = 0; i < BatchSize; ++i) {
            benchmark::DoNotOptimize(pool->Find(ids[position]));
            position = (position + 1) % ids.size();
        }
    }
    SetTimePerOperation(state, BatchSize);
}
BENCHMARK(ComponentPoolFindAtOneMillion);

//! Destroys at a million components, within the tick that made them: every component is still
//! in the pool's added list, as in a world that made them all since its lists were last emptied
void ComponentPoolDestroyAtOneMillion(benchmark::State& state) {
    ComponentPool<BenchComponent> pool;
    for (ObjectID id = 1; id <= ComponentCount; ++id)
        pool.ConstructNew(id, static_cast<float>(id));
    const std::vector<ObjectID> ids = ShuffledIds();
    size_t position = 0;

    for (auto _ : state) {
        const size_t first = position;
        for (int i = 0; i < BatchSize; ++i) {
            benchmark::DoNotOptimize(pool.Destroy(ids[position], true));
            position = (position + 1) % ids.size();
        }

        state.PauseTiming();
        pool.ClearRemoved();
        for (size_t i = first; i != position; i = (i + 1) % ids.size())
            pool.ConstructNew(ids[i], 1.f);
        state.ResumeTiming();
    }
    SetTimePerOperation(state, BatchSize);
}
BENCHMARK(ComponentPoolDestroyAtOneMillion);

} // namespace
