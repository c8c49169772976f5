/*
 * Measures what component lookups in a world cost from a script compared with C++. A world is
 * filled with entities first, then the script's Setup stores the world and its id array in module
 * globals, and the timed functions read those globals without arguments. Every iteration runs five
 * rounds: the bare script loop, then the single lookup and the index lookup, each in script and in
 * C++. All rounds are divided by the same EntityCount, so each must make exactly that many passes.
 */
#include "Generated/StandardWorld.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptModule.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "BenchmarkTiming.h"
#include "SmokeRun.h"

#include <benchmark/benchmark.h>

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <stdexcept>
#include <vector>

using namespace Korvanesh;
using Korvanesh::Benchmarks::Timed;

namespace {

// Both the number of entities created and the divisor of every round, so the script loops, which
// run to ids.length(), match it only while each entity has one Position.
const int EntityCount = Benchmarks::Amount(1000, 10);

//! The world's lookups from a script: each function makes one call per entity (or the loop
//! alone, to show what the loop costs by itself)
const char* const LookupScript = R"(
    StandardWorld@ world;
    array<ObjectID>@ ids;

    void Setup(GameWorld@ given) {
        @world = cast<StandardWorld>(given);
        @ids = world.GetComponentIndex_Position();
    }

    int LoopOnly() {
        int found = 0;
        for (uint i = 0; i < ids.length(); ++i)
            found += ids[i] != 0 ? 1 : 0;
        return found;
    }

    int Lookups() {
        int found = 0;
        for (uint i = 0; i < ids.length(); ++i)
            found += world.GetComponent_Position(ids[i]) !is null ? 1 : 0;
        return found;
    }

    int Indexes() {
        int total = 0;
        for (uint i = 0; i < ids.length(); ++i)
            total += world.GetComponentIndex_Position().length();
        return total;
    }
)";

//! Runs the module's function without arguments on the context and gives its int result
int RunOnContext(AngelScript::asIScriptContext* context, AngelScript::asIScriptFunction* function) {
    // A context must be prepared again before each execution; reusing one context keeps its
    // creation out of the timing.
    context->Prepare(function);
    context->Execute();
    return static_cast<int>(context->GetReturnDWord());
}

//! Processor nanoseconds per lookup of the round of EntityCount lookups
template <class Round>
double NanosecondsPerCall(Round round, int64_t& sum) {
    double seconds = 0;
    // Adding the round's result to sum keeps the lookups from being dropped as unused work.
    sum += Timed(seconds, round);
    // With 1000 entities, a round of 0.00005 seconds gives 50 ns per call.
    return seconds * 1e9 / EntityCount;
}

//! "GetComponent_Position" and "GetComponentIndex_Position" called from a script over a world
//! of 1,000 entities with a Position, beside the same lookups in C++
//! (GetComponentPtr_Position, GetComponentIndexWrapper_Position); the script loop without the
//! call is timed too
void ScriptWorldLookups(benchmark::State& state) {
    // Declared first and so destroyed last, after the executor and the world.
    IDFactory ids;
    ScriptExecutor executor{EngineScriptBinders()};
    StandardWorld world(nullptr, 1);
    if (!world.Init(WorldNetworkSettings{true, false, true}, nullptr))
        throw std::runtime_error("the world does not start");
    std::vector<ObjectID> entities;
    for (int i = 0; i < EntityCount; ++i) {
        entities.push_back(world.CreateEntity());
        // Positions must exist before Setup runs, as the script takes its id array there.
        world.Create_Position(entities.back(), Float3(static_cast<float>(i), 0.f, 0.f),
                              Float4::IdentityQuaternion());
    }

    auto module = executor.CreateNewModule("Bench", "lookups.as", 1).lock();
    module->AddScriptSegment("lookups.as", 1, LookupScript);
    ScriptRunningSetup setup("Setup");
    // Untimed, and needed before the other functions, which would otherwise find null handles. The
    // cast gives the argument the type that Setup declares; the script casts it back to
    // StandardWorld.
    if (executor.RunScript<void>(module, setup, static_cast<GameWorld*>(&world)).Status !=
        SCRIPT_CALL_STATUS::Success) {
        state.SkipWithError("the script did not run");
        world.Release();
        return;
    }
    AngelScript::asIScriptModule* built = module->GetModule();
    AngelScript::asIScriptFunction* loopOnly = built->GetFunctionByName("LoopOnly");
    AngelScript::asIScriptFunction* lookups = built->GetFunctionByName("Lookups");
    AngelScript::asIScriptFunction* indexes = built->GetFunctionByName("Indexes");
    // Made from the engine directly, so the timed rounds do not pass through RunScript.
    AngelScript::asIScriptContext* context = executor.GetASEngine()->CreateContext();

    int64_t sum = 0;
    double scriptLoop = 0;
    double scriptLookup = 0;
    double nativeLookup = 0;
    double scriptIndex = 0;
    double nativeIndex = 0;
    for (auto _ : state) {
        // This loop also reads ids[i] and compares it, as the lookup loop does apart from the
        // call. If it takes 20 ns and the lookup 60 ns, the call itself costs about 40 ns.
        scriptLoop += NanosecondsPerCall([&] { return RunOnContext(context, loopOnly); }, sum);
        scriptLookup += NanosecondsPerCall([&] { return RunOnContext(context, lookups); }, sum);
        nativeLookup += NanosecondsPerCall(
            [&] {
                int found = 0;
                for (const ObjectID id : entities)
                    found += world.GetComponentPtr_Position(id) != nullptr ? 1 : 0;
                return found;
            },
            sum);
        scriptIndex += NanosecondsPerCall([&] { return RunOnContext(context, indexes); }, sum);
        nativeIndex += NanosecondsPerCall(
            [&] {
                int total = 0;
                for (int i = 0; i < EntityCount; ++i) {
                    AngelScript::CScriptArray* index = world.GetComponentIndexWrapper_Position();
                    total += static_cast<int>(index->GetSize());
                    // Each wrapper call hands over a reference that must be given back, or every
                    // pass would leak one. The release stays inside the timed round, since the
                    // script also drops its handle there.
                    index->Release();
                }
                return total;
            },
            sum);
    }
    // The reference from CreateContext is given back while the executor still exists.
    context->Release();
    benchmark::DoNotOptimize(sum);
    world.Release();

    // The totals are already per call, so only the number of iterations is left to divide by:
    // rounds of 50 and 70 ns report 60.
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["script_loop_ns"] = scriptLoop / iterations;
    state.counters["script_get_ns"] = scriptLookup / iterations;
    state.counters["cpp_get_ns"] = nativeLookup / iterations;
    state.counters["script_index_ns"] = scriptIndex / iterations;
    state.counters["cpp_index_ns"] = nativeIndex / iterations;
}

} // namespace

BENCHMARK(ScriptWorldLookups)->Unit(benchmark::kMillisecond);
