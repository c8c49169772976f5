/*
 * Runs one chain of vector arithmetic in a script and in C++, and reports the time of each per
 * operation and their ratio. The script text and the native function must keep the same constants
 * and statements, since the ratio compares them line for line. Each benchmark iteration adds one
 * round of each to running totals in seconds, which become nanoseconds only after the loop.
 */
#include "Common/Types/Types.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptModule.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "BenchmarkTiming.h"

#include <benchmark/benchmark.h>

using namespace Korvanesh;
using Korvanesh::Benchmarks::Timed;

namespace {

// A round is one script call of 20000 * 4 = 80000 operations, so the cost of entering the script
// is spread thin.
constexpr int StepsPerRound = 20000;
//! Each step adds, scales, normalises and takes a dot product
constexpr int OperationsPerStep = 4;

const char* const Float3Loop = R"(
    float run(int count) {
        Float3 position(1, 2, 3);
        const Float3 step(0.5f, -0.25f, 0.125f);
        float sum = 0;
        for (int i = 0; i < count; ++i) {
            position = (position + step) * 0.75f;
            sum += position.Normalize().Dot(step);
        }
        return sum;
    }
)";

float NativeFloat3Loop(int count) {
    Float3 position(1, 2, 3);
    const Float3 step(0.5f, -0.25f, 0.125f);
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        // The factor below 1 keeps position bounded however large count is.
        position = (position + step) * 0.75f;
        sum += position.Normalize().Dot(step);
        // Forces position to be produced at every step, so the compiler cannot fold the loop away.
        benchmark::DoNotOptimize(position);
    }
    return sum;
}

//! The same Float3 arithmetic in a script, through the value type bindings, and in C++; both run
//! in every iteration and report processor nanoseconds per vector operation
void Float3Arithmetic(benchmark::State& state) {
    ScriptExecutor executor{EngineScriptBinders()};
    auto module = executor.CreateNewModule("Bench", "bench.as", 1).lock();
    module->AddScriptSegment("bench.as", 1, Float3Loop);
    ScriptRunningSetup setup("run");
    // The function itself is not kept, because RunScript takes the module and setup; the lookup
    // only shows a failed build before timing starts.
    if (!executor.GetFunctionFromModule(module.get(), setup)) {
        state.SkipWithError("the script did not build");
        return;
    }

    double script = 0;
    double native = 0;
    float sums = 0;
    for (auto _ : state) {
        sums += Timed(
            script, [&] { return executor.RunScript<float>(module, setup, StepsPerRound).Value; });
        sums += Timed(native, [] { return NativeFloat3Loop(StepsPerRound); });
    }
    benchmark::DoNotOptimize(sums);

    const double operations =
        static_cast<double>(state.iterations()) * StepsPerRound * OperationsPerStep;
    state.counters["script_ns_per_op"] = script * 1e9 / operations;
    state.counters["native_ns_per_op"] = native * 1e9 / operations;
    state.counters["script_ratio"] = script / native;
}

} // namespace

BENCHMARK(Float3Arithmetic)->Unit(benchmark::kMillisecond);
