#include "Script/ScriptCalls.h"
#include "Script/ScriptModule.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "BenchmarkTiming.h"

#include <benchmark/benchmark.h>

#include <angelscript.h>
#include <angelscript/scriptarray.h>

using namespace Korvanesh;
using Korvanesh::Benchmarks::Timed;

namespace {

constexpr int CallsPerRound = 2000;

//! Processor nanoseconds per call of the round
template <class Call>
double TimeRound(Call call) {
    double seconds = 0;
    Timed(seconds, [&] {
        for (int i = 0; i < CallsPerRound; ++i)
            call(i);
        return 0;
    });
    return seconds * 1e9 / CallsPerRound;
}

//! `int add(int, int)` called through RunScript by name and with the function pointer, and
//! through the script engine directly on one reused context; all three run in every iteration
void ScriptCallAdd(benchmark::State& state) {
    ScriptExecutor executor{EngineScriptBinders()};
    auto module = executor.CreateNewModule("Bench", "bench.as", 1).lock();
    module->AddScriptSegment("bench.as", 1, "int add(int a, int b) { return a + b; }");

    ScriptRunningSetup setup("add");
    asIScriptFunction* function = executor.GetFunctionFromModule(module.get(), setup);
    if (!function) {
        state.SkipWithError("the script did not build");
        return;
    }
    asIScriptContext* context = executor.GetASEngine()->CreateContext();

    int64_t sum = 0;
    double raw = 0;
    double byPointer = 0;
    double byName = 0;
    for (auto _ : state) {
        raw += TimeRound([&](int i) {
            context->Prepare(function);
            context->SetArgDWord(0, static_cast<AngelScript::asDWORD>(i));
            context->SetArgDWord(1, 2);
            context->Execute();
            sum += static_cast<int>(context->GetReturnDWord());
        });
        byPointer += TimeRound(
            [&](int i) { sum += executor.RunScript<int>(function, module, setup, i, 2).Value; });
        byName +=
            TimeRound([&](int i) { sum += executor.RunScript<int>(module, setup, i, 2).Value; });
    }
    context->Release();
    benchmark::DoNotOptimize(sum);

    const auto iterations = static_cast<double>(state.iterations());
    state.counters["raw_ns"] = raw / iterations;
    state.counters["pointer_ns"] = byPointer / iterations;
    state.counters["name_ns"] = byName / iterations;
    state.counters["pointer_ratio"] = byPointer / raw;
    state.counters["name_ratio"] = byName / raw;
}

constexpr int LoopSteps = 200000;

//! A loop of short statements run on a context of the executor, whose time bound is told of
//! every statement, and on a context that the script engine makes itself, without the bound;
//! both run in every iteration and report processor nanoseconds per step
void ScriptTimeBound(benchmark::State& state) {
    ScriptExecutor executor{EngineScriptBinders()};
    auto module = executor.CreateNewModule("Bench", "bench.as", 1).lock();
    module->AddScriptSegment("bench.as", 1,
                             "int run(int count) {\n"
                             "    int sum = 0;\n"
                             "    for (int i = 0; i < count; ++i)\n"
                             "        sum += i & 7;\n"
                             "    return sum;\n"
                             "}\n");

    ScriptRunningSetup setup("run");
    asIScriptFunction* function = executor.GetFunctionFromModule(module.get(), setup);
    if (!function) {
        state.SkipWithError("the script did not build");
        return;
    }
    asIScriptContext* unbounded = executor.GetASEngine()->CreateContext();

    int64_t sum = 0;
    double bounded = 0;
    double bare = 0;
    for (auto _ : state) {
        sum += Timed(bounded, [&] {
            return executor.RunScript<int>(function, module, setup, LoopSteps).Value;
        });
        sum += Timed(bare, [&] {
            unbounded->Prepare(function);
            unbounded->SetArgDWord(0, LoopSteps);
            unbounded->Execute();
            return static_cast<int>(unbounded->GetReturnDWord());
        });
    }
    unbounded->Release();
    benchmark::DoNotOptimize(sum);

    const double steps = static_cast<double>(state.iterations()) * LoopSteps;
    state.counters["bounded_ns_per_step"] = bounded * 1e9 / steps;
    state.counters["bare_ns_per_step"] = bare * 1e9 / steps;
    state.counters["bound_ratio"] = bounded / bare;
}

//! Array work that goes through the functions the engine checks (insertLast, resize, sortDesc,
//! removeRange, the length constructor) and through the index
const char* const ArrayWork = "int run(int count) {\n"
                              "    array<int> a;\n"
                              "    for (int i = 0; i < count; ++i)\n"
                              "        a.insertLast(i & 1023);\n"
                              "    int sum = 0;\n"
                              "    for (uint i = 0; i < a.length(); ++i)\n"
                              "        sum += a[i];\n"
                              "    for (int i = 0; i < count / 64; ++i) {\n"
                              "        array<int> b(64);\n"
                              "        b.resize(32);\n"
                              "        b.sortDesc(0, 16);\n"
                              "        a.removeRange(a.length() - 2, 1);\n"
                              "    }\n"
                              "    return sum + int(a.length());\n"
                              "}\n";

//! Elements of the array work: the library's own array grows its buffer by one element at each
//! insertLast, so that its time grows with the square of this
constexpr int ArrayElements = 5000;

//! Sorts of objects by their opCmp, which the library's own array makes by insertion
const char* const ObjectSortWork =
    "class V { int v; V(int x) { v = x; } int opCmp(const V &in o) const { return v - o.v; } }\n"
    "int run(int count) {\n"
    "    array<V@> a(count);\n"
    "    for (int i = 0; i < count; ++i)\n"
    "        @a[i] = V((i * 7919) % count);\n"
    "    a.sortAsc();\n"
    "    a.sortDesc();\n"
    "    return a[0].v;\n"
    "}\n";

//! Elements of the objects sorted
constexpr int SortedObjects = 1000;

//! The array work (of the elements) on the executor's engine, with the checked add-on
//! functions, and on an engine with the add-on library's own array alone, both on a context of
//! their own without the time bound; both run in every iteration and report processor
//! nanoseconds per element
void ScriptArrayAddons(benchmark::State& state, const char* work, int elements) {
    ScriptExecutor executor{EngineScriptBinders()};
    auto module = executor.CreateNewModule("Bench", "bench.as", 1).lock();
    module->AddScriptSegment("bench.as", 1, work);
    ScriptRunningSetup setup("run");
    asIScriptFunction* checkedFunction = executor.GetFunctionFromModule(module.get(), setup);

    asIScriptEngine* plain = AngelScript::asCreateScriptEngine();
    AngelScript::RegisterScriptArray(plain, true);
    asIScriptModule* plainModule = plain->GetModule("bench", AngelScript::asGM_ALWAYS_CREATE);
    plainModule->AddScriptSection("bench.as", work);
    asIScriptFunction* plainFunction =
        plainModule->Build() >= 0 ? plainModule->GetFunctionByName("run") : nullptr;
    if (!checkedFunction || !plainFunction) {
        plain->ShutDownAndRelease();
        state.SkipWithError("the script did not build");
        return;
    }

    const auto run = [elements](asIScriptContext* context, asIScriptFunction* function) {
        context->Prepare(function);
        context->SetArgDWord(0, static_cast<AngelScript::asDWORD>(elements));
        context->Execute();
        return static_cast<int>(context->GetReturnDWord());
    };
    asIScriptContext* checkedContext = executor.GetASEngine()->CreateContext();
    asIScriptContext* plainContext = plain->CreateContext();

    int64_t sum = 0;
    double checked = 0;
    double library = 0;
    for (auto _ : state) {
        sum += Timed(checked, [&] { return run(checkedContext, checkedFunction); });
        sum += Timed(library, [&] { return run(plainContext, plainFunction); });
    }
    checkedContext->Release();
    plainContext->Release();
    plain->ShutDownAndRelease();
    benchmark::DoNotOptimize(sum);

    const double handled = static_cast<double>(state.iterations()) * elements;
    state.counters["checked_ns_per_element"] = checked * 1e9 / handled;
    state.counters["library_ns_per_element"] = library * 1e9 / handled;
    state.counters["checked_ratio"] = checked / library;
}

} // namespace

BENCHMARK(ScriptCallAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(ScriptTimeBound)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScriptArrayAddons, numbers, ArrayWork, ArrayElements)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScriptArrayAddons, objects, ObjectSortWork, SortedObjects)
    ->Unit(benchmark::kMillisecond);
