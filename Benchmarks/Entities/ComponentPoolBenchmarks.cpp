#include "BenchmarkTiming.h"
#include "SmokeRun.h"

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

const ObjectID ComponentCount = Benchmarks::Amount<ObjectID>(1000000, 1000);
//! Operations timed between two untimed steps that bring the pool back to its size
constexpr int BatchSize = 1000;

//! About the size of a position component
struct BenchComponent {
    //! Left unset, for the reference's pages, which take their components by assignment
    BenchComponent() = default;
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

// The pool beside a reference sparse set laid out as EnTT's storage, doing the same work at 10,000
// and at a million components. Each iteration runs the operation on both, each side timed by this
// thread's processor time; "ratio" is the reference's time over the pool's, so 1 means as fast
// and 0.5 half as fast. Each loop holds both sides once, as a view or a system's loop holds its
// storage.

//! Components made, found and destroyed in one tick of the same-tick comparison
const ObjectID TickCount = Benchmarks::Amount<ObjectID>(10000, 100);

//! The reference: a sparse set as EnTT stores a component type. The sparse table, in pages of
//! 4096 ids made as ids reach them, holds each id's place in the packed vector of ids and in the
//! packed components; the components lie in pages of 1024, so that growing never moves them and
//! the last page is all that stands unused. Removal moves the last component into the hole.
class ReferenceRegistry {
public:
    BenchComponent* Create(ObjectID id, float x) {
        uint32_t& entry = SparseEntry(id);
        if (entry != NONE)
            throw std::logic_error("the entity has a component already");

        const auto place = static_cast<uint32_t>(Ids.size());
        if ((place >> PAGE_BITS) == Pages.size())
            Pages.push_back(std::make_unique_for_overwrite<BenchComponent[]>(PAGE_SIZE));
        BenchComponent* component = &At(place);
        *component = BenchComponent(x);
        Ids.push_back(id);
        entry = place;
        return component;
    }

    BenchComponent* Find(ObjectID id) {
        const uint32_t* entry = FindEntry(id);
        if (!entry || *entry == NONE)
            return nullptr;
        return &At(*entry);
    }

    bool Destroy(ObjectID id) {
        uint32_t* entry = FindEntry(id);
        if (!entry || *entry == NONE)
            return false;
        const uint32_t place = *entry;
        const auto last = static_cast<uint32_t>(Ids.size() - 1);
        const ObjectID lastId = Ids[last];
        At(place) = At(last);
        Ids[place] = lastId;
        *FindEntry(lastId) = place;
        Ids.pop_back();
        *entry = NONE;
        return true;
    }

    //! Forgets every component, keeping the memory for the ones to come
    void Clear() {
        for (auto& page : Sparse) {
            if (page)
                std::fill_n(page.get(), SPARSE_PAGE_SIZE, NONE);
        }
        Ids.clear();
    }

    //! Page by page, as EnTT's storage walks its components
    template <class Visit>
    void Each(Visit&& visit) {
        const size_t count = Ids.size();
        for (size_t first = 0; first < count; first += PAGE_SIZE) {
            const BenchComponent* page = Pages[first >> PAGE_BITS].get();
            const size_t end = std::min<size_t>(PAGE_SIZE, count - first);
            for (size_t i = 0; i < end; ++i)
                visit(Ids[first + i], page[i]);
        }
    }

private:
    static constexpr uint32_t NONE = 0xFFFFFFFF;
    static constexpr uint32_t PAGE_BITS = 10;
    static constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;
    static constexpr uint32_t SPARSE_PAGE_BITS = 12;
    static constexpr uint32_t SPARSE_PAGE_SIZE = 1u << SPARSE_PAGE_BITS;

    BenchComponent& At(uint32_t place) {
        return Pages[place >> PAGE_BITS][place & (PAGE_SIZE - 1)];
    }

    //! The id's entry, null when its page was never made
    uint32_t* FindEntry(ObjectID id) {
        const auto key = static_cast<uint32_t>(id);
        const uint32_t page = key >> SPARSE_PAGE_BITS;
        if (page >= Sparse.size() || !Sparse[page])
            return nullptr;
        return &Sparse[page][key & (SPARSE_PAGE_SIZE - 1)];
    }

    //! The id's entry, its page made when missing
    uint32_t& SparseEntry(ObjectID id) {
        const auto key = static_cast<uint32_t>(id);
        const uint32_t page = key >> SPARSE_PAGE_BITS;
        if (page >= Sparse.size())
            Sparse.resize(page + 1);
        if (!Sparse[page]) {
            Sparse[page] = std::make_unique_for_overwrite<uint32_t[]>(SPARSE_PAGE_SIZE);
            std::fill_n(Sparse[page].get(), SPARSE_PAGE_SIZE, NONE);
        }
        return Sparse[page][key & (SPARSE_PAGE_SIZE - 1)];
    }

    std::vector<std::unique_ptr<uint32_t[]>> Sparse;
    std::vector<ObjectID> Ids;
    std::vector<std::unique_ptr<BenchComponent[]>> Pages;
};

using Pool = ComponentPool<BenchComponent>;

//! The number of components of a comparison, its argument
ObjectID CountOf(const benchmark::State& state) {
    return static_cast<ObjectID>(state.range(0));
}

//! Both sides with the same components, and the ids they hold in a fixed random order
struct Filled {
    explicit Filled(ObjectID count)
        : Count(count), Engine(std::make_unique<Pool>()),
          Reference(std::make_unique<ReferenceRegistry>()) {
        for (ObjectID id = 1; id <= Count; ++id) {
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

        ObjectID next = Count + 1;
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

    const ObjectID Count;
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

//! The components made on both sides. Each side keeps the memory of a first, untimed round, as a
//! running game keeps what it freed, so that no first touch of a fresh page is timed. The bytes
//! per component are those the first round holds: for the pool, those it holds once the making
//! is some ticks past and its list of what was added gave its room back ("pool_bytes/component",
//! which "memory_ratio" gives over the reference's), and those it held at the end of the making
//! tick, that list among them ("pool_tick_bytes/component").
void ComponentPoolVsReferenceCreate(benchmark::State& state) {
    KeepFreedMemory();
    const ObjectID count = CountOf(state);
    Pool engine;
    ReferenceRegistry reference;

    double before = HeapBytes();
    for (ObjectID id = 1; id <= count; ++id)
        engine.ConstructNew(id, 1.f);
    const double engineTickBytes = HeapBytes() - before;
    // The making tick ends, and the ticks after it make nothing
    for (int tick = 0; tick < 10; ++tick)
        engine.ClearAdded();
    const double engineBytes = HeapBytes() - before;
    // A round that leaves the pool's added list with the room the timed rounds take
    engine.Clear();
    for (ObjectID id = 1; id <= count; ++id)
        engine.ConstructNew(id, 1.f);
    before = HeapBytes();
    for (ObjectID id = 1; id <= count; ++id)
        reference.Create(id, 1.f);
    const double referenceBytes = HeapBytes() - before;

    Times times;
    for (auto _ : state) {
        state.PauseTiming();
        engine.Clear();
        reference.Clear();
        state.ResumeTiming();

        Timed(times.Engine, [&] {
            for (ObjectID id = 1; id <= count; ++id)
                benchmark::DoNotOptimize(engine.ConstructNew(id, 1.f));
            return 0;
        });
        Timed(times.Reference, [&] {
            for (ObjectID id = 1; id <= count; ++id)
                benchmark::DoNotOptimize(reference.Create(id, 1.f));
            return 0;
        });
    }
    Report(state, times, count);
    state.counters["pool_bytes/component"] = engineBytes / count;
    state.counters["pool_tick_bytes/component"] = engineTickBytes / count;
    state.counters["reference_bytes/component"] = referenceBytes / count;
    state.counters["memory_ratio"] = engineBytes / referenceBytes;
}
BENCHMARK(ComponentPoolVsReferenceCreate)
    ->Arg(Benchmarks::Amount<int64_t>(10000, 100))
    ->Arg(ComponentCount)
    ->Unit(benchmark::kMillisecond);

//! The components made on both sides, each in a new pool and a new reference that are made and
//! destroyed untimed around the making, so that the growth of every list and table is timed
//! (ComponentPoolVsReferenceCreate keeps it from round to round). Freed memory stays with the
//! allocator, so that a round takes pages touched before rather than new ones from the system.
void ComponentPoolVsReferenceCreateFresh(benchmark::State& state) {
    KeepFreedMemory();
    const ObjectID count = CountOf(state);
    Times times;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Pool>();
        auto reference = std::make_unique<ReferenceRegistry>();
        state.ResumeTiming();

        Timed(times.Engine, [&] {
            for (ObjectID id = 1; id <= count; ++id)
                benchmark::DoNotOptimize(engine->ConstructNew(id, 1.f));
            return 0;
        });
        Timed(times.Reference, [&] {
            for (ObjectID id = 1; id <= count; ++id)
                benchmark::DoNotOptimize(reference->Create(id, 1.f));
            return 0;
        });

        state.PauseTiming();
        engine.reset();
        reference.reset();
        state.ResumeTiming();
    }
    Report(state, times, count);
}
BENCHMARK(ComponentPoolVsReferenceCreateFresh)
    ->Arg(Benchmarks::Amount<int64_t>(10000, 100))
    ->Arg(ComponentCount)
    ->Unit(benchmark::kMillisecond);

void FindAll(benchmark::State& state, Filled& filled) {
    const Pool& engine = *filled.Engine;
    ReferenceRegistry& reference = *filled.Reference;
    const std::vector<ObjectID>& live = filled.Live;
    Times times;
    for (auto _ : state) {
        Timed(times.Engine, [&] {
            for (const ObjectID id : live)
                benchmark::DoNotOptimize(engine.Find(id));
            return 0;
        });
        Timed(times.Reference, [&] {
            for (const ObjectID id : live)
                benchmark::DoNotOptimize(reference.Find(id));
            return 0;
        });
    }
    Report(state, times, static_cast<int64_t>(live.size()));
}

//! Visits every component the way a system does, reading its id and a field
void IterateAll(benchmark::State& state, Filled& filled) {
    const Pool::IndexType& engine = filled.Engine->GetIndex();
    ReferenceRegistry& reference = *filled.Reference;
    Times times;
    for (auto _ : state) {
        const float engineSum = Timed(times.Engine, [&] {
            float sum = 0;
            for (const auto& [id, component] : engine)
                sum += component->Position[0] + static_cast<float>(id);
            return sum;
        });
        const float referenceSum = Timed(times.Reference, [&] {
            float sum = 0;
            reference.Each([&](ObjectID id, const BenchComponent& component) {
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
    Filled filled(CountOf(state));
    FindAll(state, filled);
}
BENCHMARK(ComponentPoolVsReferenceFind)
    ->Arg(Benchmarks::Amount<int64_t>(10000, 100))
    ->Arg(ComponentCount)
    ->Unit(benchmark::kMillisecond);

void ComponentPoolVsReferenceIterate(benchmark::State& state) {
    Filled filled(CountOf(state));
    IterateAll(state, filled);
}
BENCHMARK(ComponentPoolVsReferenceIterate)
    ->Arg(Benchmarks::Amount<int64_t>(10000, 100))
    ->Arg(ComponentCount)
    ->Unit(benchmark::kMillisecond);

void ComponentPoolVsReferenceFindAfterChurn(benchmark::State& state) {
    Filled filled(CountOf(state));
    filled.Churn();
    FindAll(state, filled);
}
BENCHMARK(ComponentPoolVsReferenceFindAfterChurn)
    ->Arg(Benchmarks::Amount<int64_t>(10000, 100))
    ->Arg(ComponentCount)
    ->Unit(benchmark::kMillisecond);

void ComponentPoolVsReferenceIterateAfterChurn(benchmark::State& state) {
    Filled filled(CountOf(state));
    filled.Churn();
    IterateAll(state, filled);
}
BENCHMARK(ComponentPoolVsReferenceIterateAfterChurn)
    ->Arg(Benchmarks::Amount<int64_t>(10000, 100))
    ->Arg(ComponentCount)
    ->Unit(benchmark::kMillisecond);

//! Destroys every live component on both sides in the order of Live, recording them as removed
//! as worlds do, and ends the tick
void DestroyLive(Times& times, Filled& filled) {
    Pool& engine = *filled.Engine;
    ReferenceRegistry& reference = *filled.Reference;
    Timed(times.Engine, [&] {
        for (const ObjectID id : filled.Live)
            benchmark::DoNotOptimize(engine.Destroy(id, true));
        return 0;
    });
    Timed(times.Reference, [&] {
        for (const ObjectID id : filled.Live)
            benchmark::DoNotOptimize(reference.Destroy(id));
        return 0;
    });
    filled.EndTick();
}

//! Every component destroyed in a random order. A first, untimed round leaves both sides
//! holding the memory that destroying takes (the removed list, freed pages of the id table), and
//! both are filled again between rounds, so that only the destroying is timed.
void ComponentPoolVsReferenceDestroy(benchmark::State& state) {
    KeepFreedMemory();
    Filled filled(CountOf(state));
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
    Report(state, times, filled.Count);
}
BENCHMARK(ComponentPoolVsReferenceDestroy)
    ->Arg(Benchmarks::Amount<int64_t>(10000, 100))
    ->Arg(ComponentCount)
    ->Unit(benchmark::kMillisecond);

//! Beside the components, new ones made, found and destroyed before the tick ends, as
//! short-lived entities are; the pool's lists are emptied at the end as a world does. Every tick
//! takes the same ids: the pool keeps nothing for an id that left (its page of the id table goes
//! when the page's last id does), so ids used before give it the work that new ones would, and the
//! reference's id table stays the size it is: the result does not depend on how long it runs.
void ComponentPoolVsReferenceSameTick(benchmark::State& state) {
    KeepFreedMemory();
    Filled filled(CountOf(state));
    Pool& engine = *filled.Engine;
    ReferenceRegistry& reference = *filled.Reference;
    const ObjectID first = filled.Count + 1;
    const ObjectID end = first + TickCount;
    Times times;
    for (auto _ : state) {
        Timed(times.Engine, [&] {
            for (ObjectID id = first; id < end; ++id)
                engine.ConstructNew(id, 1.f);
            for (ObjectID id = first; id < end; ++id)
                benchmark::DoNotOptimize(engine.Find(id));
            for (ObjectID id = first; id < end; ++id)
                engine.Destroy(id, true);
            filled.EndTick();
            return 0;
        });
        Timed(times.Reference, [&] {
            for (ObjectID id = first; id < end; ++id)
                reference.Create(id, 1.f);
            for (ObjectID id = first; id < end; ++id)
                benchmark::DoNotOptimize(reference.Find(id));
            for (ObjectID id = first; id < end; ++id)
                reference.Destroy(id);
            return 0;
        });
    }
    Report(state, times, TickCount);
}
BENCHMARK(ComponentPoolVsReferenceSameTick)
    ->Arg(Benchmarks::Amount<int64_t>(10000, 100))
    ->Arg(ComponentCount)
    ->Unit(benchmark::kMillisecond);

} // namespace
