// What compiling script code first in a child process adds: a module's build and a console line,
// each compiled through the engine's path (in a child, then in this process) and straight through
// the script library in this process
#include "Handlers/IDFactory.h"
#include "Script/ScriptConsole.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "SmokeRun.h"

#include <benchmark/benchmark.h>

#include <angelscript.h>
#include <angelscript/scripthelper.h>

#include <chrono>
#include <string>

using namespace Korvanesh;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

//! A module of the size of the game's larger script files: a class, and functions with loops,
//! arrays, dictionaries and strings, about 1,500 lines
std::string ModuleCode() {
    std::string code = "class Counter {\n    int count = 0;\n    array<int> seen;\n"
                       "    void take(int value) { seen.insertLast(value); count += value; }\n}\n";
    for (int i = 0; i < 150; ++i) {
        const std::string n = std::to_string(i);
        code += "int work" + n +
                "(int limit) {\n    Counter counter;\n"
                "    dictionary names = {{'first', " +
                n +
                "}, {'second', limit}};\n"
                "    for (int i = 0; i < limit; ++i) {\n"
                "        if (i % 3 == 0) counter.take(i);\n"
                "        else counter.take(int(names['first']) + i);\n    }\n"
                "    string text = 'work " +
                n +
                " ' + counter.count;\n"
                "    return counter.count + int(text.length());\n}\n";
    }
    return code;
}

//! Wall-clock milliseconds of the module built as the engine builds it (first in a child) and
//! straight through the script library, and their difference
void ModuleBuild(benchmark::State& state) {
    ScriptExecutor executor{EngineScriptBinders()};
    AngelScript::asIScriptEngine* engine = executor.GetASEngine();
    const std::string code = ModuleCode();

    int id = 0;
    double here = 0;
    double inChild = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto module = executor.CreateNewModule("Bench", "bench.as", ++id).lock();
        module->AddScriptSegment("bench.as", 1, code);
        if (!module->GetModule()) {
            state.SkipWithError("the module did not build");
            return;
        }
        const auto built = Clock::now();
        AngelScript::asIScriptModule* direct =
            engine->GetModule("Direct", AngelScript::asGM_ALWAYS_CREATE);
        direct->AddScriptSection("bench.as", code.c_str(), code.size());
        benchmark::DoNotOptimize(direct->Build());
        const auto end = Clock::now();
        inChild += Milliseconds(built - start);
        here += Milliseconds(end - built);
        executor.DeleteModule(module.get());
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["in_process_ms"] = here / iterations;
    state.counters["in_child_ms"] = inChild / iterations;
    state.counters["added_ms"] = (inChild - here) / iterations;
}

//! Wall-clock milliseconds of a console line run by the console (compiled first in a child) and
//! straight through the script library, and their difference
void ConsoleLine(benchmark::State& state) {
    ScriptExecutor executor{EngineScriptBinders()};
    IDFactory ids;
    ScriptConsole console;
    if (!console.Init(&executor)) {
        state.SkipWithError("the console did not start");
        return;
    }
    AngelScript::asIScriptEngine* engine = executor.GetASEngine();
    AngelScript::asIScriptModule* module =
        engine->GetModule("Direct", AngelScript::asGM_ALWAYS_CREATE);
    AngelScript::asIScriptContext* context = engine->CreateContext();
    const std::string line = "array<int> values = {1, 2, 3}; int sum = 0; "
                             "for (uint i = 0; i < values.length(); ++i) sum += values[i];";

    double here = 0;
    double inChild = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!console.ExecuteStringInstruction(line)) {
            state.SkipWithError("the line did not run");
            break;
        }
        const auto ran = Clock::now();
        benchmark::DoNotOptimize(AngelScript::ExecuteString(engine, line.c_str(), module, context));
        const auto end = Clock::now();
        inChild += Milliseconds(ran - start);
        here += Milliseconds(end - ran);
    }
    context->Release();
    console.Release();
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["in_process_ms"] = here / iterations;
    state.counters["in_child_ms"] = inChild / iterations;
    state.counters["added_ms"] = (inChild - here) / iterations;
}

BENCHMARK(ModuleBuild)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Korvanesh::Benchmarks::Iterations(30));
BENCHMARK(ConsoleLine)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Korvanesh::Benchmarks::Iterations(100));

} // namespace
