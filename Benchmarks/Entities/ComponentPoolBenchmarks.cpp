#include "BenchmarkTiming.h"

#include "Entities/ComponentPool.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

using namespace Korvanesh;
using Korvanesh::Benchmarks::Timed;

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

// The pool beside a minimal textbook sparse-set registry doing the same work on a million
// components. Each iteration runs the operation on both, each side timed by this thread's
// processor time; "ratio" is the reference's time over the pool's, so 1 means as fast and 0.5
// half as fast.

//! Components made, found and destroyed in one tick of the same-tick comparison
constexpr ObjectID TickCount = 10000;

//! The reference: a textbook sparse set. Ids index the sparse vector directly, which holds the
//! component's place in the dense vectors; removal moves the last component into the hole.
class ReferenceRegistry {
public:
    BenchComponent* Create(ObjectID id, float x) {
        const auto key = static_cast<uint32_t>(id);
        if (key >= Sparse.size())
            Sparse.resize(key + 1, NONE);
        if (Sparse[key] != NONE)
            throw std::logic_error("the entity has a component already");
        Sparse[key] = static_cast<uint32_t>(Dense.size());
        Ids.push_back(id);
        return &Dense.emplace_back(x);
    }

    BenchComponent* Find(ObjectID id) {
        const auto key = static_cast<uint32_t>(id);
        if (key >= Sparse.size() || Sparse[key] == NONE)
            return nullptr;
        return &Dense[Sparse[key]];
    }

    bool Destroy(ObjectID id) {
        const auto key = static_cast<uint32_t>(id);
        if (key >= Sparse.size() || Sparse[key] == NONE)
            return false;
        const uint32_t place = Sparse[key];
        const ObjectID last = Ids.back();
        Dense[place] = Dense.back();
        Ids[place] = last;
        Sparse[static_cast<uint32_t>(last)] = place;
        Dense.pop_back();
        Ids.pop_back();
        Sparse[key] = NONE;
        return true;
    }

    //! Forgets every component, keeping the memory for the ones to come
    void Clear() {
        std::fill(Sparse.begin(), Sparse.end(), NONE);
        Ids.clear();
        Dense.clear();
    }

    template <class Visit>
    void Each(Visit&& visit) {
        for (size_t i = 0; i < Dense.size(); ++i)
            visit(Ids[i], Dense[i]);
    }

private:
    static constexpr uint32_t NONE = 0xFFFFFFFF;

    std::vector<uint32_t> Sparse;
    std::vector<ObjectID> Ids;
    std::vector<BenchComponent> Dense;
};

using Pool = ComponentPool<BenchComponent>;

//! Both sides with the same components, and the ids they hold in a fixed random order
struct Filled {
    Filled() : Engine(std::make_unique<Pool>()), Reference(std::make_unique<ReferenceRegistry>()) {
        for (ObjectID id = 1; id <= ComponentCount; ++id) {
            Engine->ConstructNew(id, static_cast<float>(id));
            Reference->Create(id, static_cast<float>(id));
            Live.push_back(id);
        }
        EndTick();
        Shuffle();
    }

    //! Destroys a random half, then makes as many new components, as a world churns
    void Churn() {
        const size_t half = Live.size() / 2;
        for (size_t i = 0; i < half; ++i) {
            Engine->Destroy(Live[i], true);
            Reference->Destroy(Live[i]);
        }
        EndTick();

        ObjectID next = ComponentCount + 1;
        for (size_t i = 0; i < half; ++i) {
            Engine->ConstructNew(next, static_cast<float>(next));
            Reference->Create(next, static_cast<float>(next));
            Live[i] = next++;
        }
        EndTick();
        Shuffle();
    }

    //! Makes the live components again on both sides, after all were destroyed
    void Refill() {
        for (const ObjectID id : Live) {
            Engine->ConstructNew(id, static_cast<float>(id));
            Reference->Create(id, static_cast<float>(id));
        }
        EndTick();
    }

    //! What a world does after its systems took the lists in
    void EndTick() {
        Engine->ClearAdded();
        Engine->ClearRemoved();
    }

    void Shuffle() { std::shuffle(Live.begin(), Live.end(), std::mt19937(42)); }

    std::unique_ptr<Pool> Engine;
    std::unique_ptr<ReferenceRegistry> Reference;
    std::vector<ObjectID> Live;
};

//! The two sides' processor seconds over the iterations
struct Times {
    double Engine = 0;
    double Reference = 0;
};

void Report(benchmark::State& state, const Times& times, int64_t operationsPerIteration) {
    const double operations =
        static_cast<double>(state.iterations()) * static_cast<double>(operationsPerIteration);
    state.counters["pool_ns/op"] = times.Engine * 1e9 / operations;
    state.counters["reference_ns/op"] = times.Reference * 1e9 / operations;
    state.counters["ratio"] = times.Reference / times.Engine;
}

//! Lets the allocator keep freed memory instead of handing it back to the system, so that
//! memory a round freed is already touched when the next round takes it again
void KeepFreedMemory() {
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

//! Heap bytes in use, from the allocator's own count (small and mapped blocks)
double HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

//! A million components made on both sides. Each side keeps the memory of a first, untimed
//! round, as a running game keeps what it freed, so that no first touch of a fresh page is
//! timed; the bytes per component are those the first round took.
void ComponentPoolVsReferenceCreate(benchmark::State& state) {
    KeepFreedMemory();
    Pool engine;
    ReferenceRegistry reference;

    double before = HeapBytes();
    for (ObjectID id = 1; id <= ComponentCount; ++id)
        engine.ConstructNew(id, 1.f);
    const double engineBytes = HeapBytes() - before;
    before = HeapBytes();
    for (ObjectID id = 1; id <= ComponentCount; ++id)
        reference.Create(id, 1.f);
    const double referenceBytes = HeapBytes() - before;

    Times times;
    for (auto _ : state) {
        state.PauseTiming();
        engine.Clear();
        reference.Clear();
        state.ResumeTiming();

        Timed(times.Engine, [&] {
            for (ObjectID id = 1; id <= ComponentCount; ++id)
                benchmark::DoNotOptimize(engine.ConstructNew(id, 1.f));
            return 0;
        });
        Timed(times.Reference, [&] {
            for (ObjectID id = 1; id <= ComponentCount; ++id)
                benchmark::DoNotOptimize(reference.Create(id, 1.f));
            return 0;
        });
    }
    Report(state, times, ComponentCount);
    state.counters["pool_bytes/component"] = engineBytes / ComponentCount;
    state.counters["reference_bytes/component"] = referenceBytes / ComponentCount;
}
BENCHMARK(ComponentPoolVsReferenceCreate)->Unit(benchmark::kMillisecond);

void FindAll(benchmark::State& state, Filled& filled) {
    Times times;
    for (auto _ : state) {
        Timed(times.Engine, [&] {
            for (const ObjectID id : filled.Live)
                benchmark::DoNotOptimize(filled.Engine->Find(id));
            return 0;
        });
        Timed(times.Reference, [&] {
            for (const ObjectID id : filled.Live)
                benchmark::DoNotOptimize(filled.Reference->Find(id));
            return 0;
        });
    }
    Report(state, times, static_cast<int64_t>(filled.Live.size()));
}

//! Visits every component the way a system does, reading its id and a field
void IterateAll(benchmark::State& state, Filled& filled) {
    Times times;
    for (auto _ : state) {
        const float engineSum = Timed(times.Engine, [&] {
            float sum = 0;
            for (const auto& [id, component] : filled.Engine->GetIndex())
                sum += component->Position[0] + static_cast<float>(id);
            return sum;
        });
        const float referenceSum = Timed(times.Reference, [&] {
            float sum = 0;
            filled.Reference->Each([&](ObjectID id, const BenchComponent& component) {
                sum += component.Position[0] + static_cast<float>(id);
            });
            return sum;
        });
        benchmark::DoNotOptimize(engineSum);
        benchmark::DoNotOptimize(referenceSum);
    }
    Report(state, times, static_cast<int64_t>(filled.Live.size()));
}

void ComponentPoolVsReferenceFind(benchmark::State& state) {
    Filled filled;
    FindAll(state, filled);
}
BENCHMARK(ComponentPoolVsReferenceFind)->Unit(benchmark::kMillisecond);

void ComponentPoolVsReferenceIterate(benchmark::State& state) {
    Filled filled;
    IterateAll(state, filled);
}
BENCHMARK(ComponentPoolVsReferenceIterate)->Unit(benchmark::kMillisecond);

void ComponentPoolVsReferenceFindAfterChurn(benchmark::State& state) {
    Filled filled;
    filled.Churn();
    FindAll(state, filled);
}
BENCHMARK(ComponentPoolVsReferenceFindAfterChurn)->Unit(benchmark::kMillisecond);

void ComponentPoolVsReferenceIterateAfterChurn(benchmark::State& state) {
    Filled filled;
    filled.Churn();
    IterateAll(state, filled);
}
BENCHMARK(ComponentPoolVsReferenceIterateAfterChurn)->Unit(benchmark::kMillisecond);

//! Destroys every live component on both sides in the order of Live, recording them as removed
//! as worlds do, and ends the tick
void DestroyLive(Times& times, Filled& filled) {
    Timed(times.Engine, [&] {
        for (const ObjectID id : filled.Live)
            benchmark::DoNotOptimize(filled.Engine->Destroy(id, true));
        return 0;
    });
    Timed(times.Reference, [&] {
        for (const ObjectID id : filled.Live)
            benchmark::DoNotOptimize(filled.Reference->Destroy(id));
        return 0;
    });
    filled.EndTick();
}

//! Every component destroyed in a random order. A first, untimed round leaves both sides
//! holding the memory that destroying takes (the removed list, freed pages of the id table), and
//! both are filled again between rounds, so that only the destroying is timed.
void ComponentPoolVsReferenceDestroy(benchmark::State& state) {
    KeepFreedMemory();
    Filled filled;
    Times warmUp;
    DestroyLive(warmUp, filled);
    filled.Refill();

    Times times;
    for (auto _ : state) {
        DestroyLive(times, filled);

        state.PauseTiming();
        filled.Refill();
        state.ResumeTiming();
    }
    Report(state, times, ComponentCount);
}
BENCHMARK(ComponentPoolVsReferenceDestroy)->Unit(benchmark::kMillisecond)->Iterations(5);

//! Beside a million components, new ones made, found and destroyed before the tick ends, as
//! short-lived entities are; the pool's lists are emptied at the end as a world does. Every tick
//! takes the same ids: the pool keeps nothing for an id that left (its page of the id table goes
//! when the page's last id does), so ids used before give it the work that new ones would, and the
//! reference's id table stays the size it is: the result does not depend on how long it runs.
void ComponentPoolVsReferenceSameTick(benchmark::State& state) {
    KeepFreedMemory();
    Filled filled;
    constexpr ObjectID first = ComponentCount + 1;
    constexpr ObjectID end = first + TickCount;
    Times times;
    for (auto _ : state) {
        Timed(times.Engine, [&] {
            for (ObjectID id = first; id < end; ++id)
                filled.Engine->ConstructNew(id, 1.f);
            for (ObjectID id = first; id < end; ++id)
                benchmark::DoNotOptimize(filled.Engine->Find(id));
            for (ObjectID id = first; id < end; ++id)
                filled.Engine->Destroy(id, true);
            filled.EndTick();
            return 0;
        });
        Timed(times.Reference, [&] {
            for (ObjectID id = first; id < end; ++id)
                filled.Reference->Create(id, 1.f);
            for (ObjectID id = first; id < end; ++id)
                benchmark::DoNotOptimize(filled.Reference->Find(id));
            for (ObjectID id = first; id < end; ++id)
                filled.Reference->Destroy(id);
            return 0;
        });
    }
    Report(state, times, TickCount);
}
BENCHMARK(ComponentPoolVsReferenceSameTick)->Unit(benchmark::kMillisecond);

} // namespace
