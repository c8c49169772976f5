// What compiling a shader pass in a child process adds to compiling it in this process, for the
// game's shaders: each iteration compiles the shader's first technique's first pass both ways
#include "ShaderCompiler.h"
#include "ShaderParser.h"

#include "SmokeRun.h"

#include "bsf/Shader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

//! The shader of the data folder's file, parsed but not compiled
std::shared_ptr<bs::Shader> ReadShader(const std::string& file) {
    std::ifstream in(std::string(KORVANESH_SOURCE_DATA) + "/Shaders/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return bs::ParseShader(text.str(), [](const std::string& name) -> std::string {
        throw std::runtime_error("no include: " + name);
    });
}

//! Wall-clock milliseconds of the pass compiled in this process, in a child, and their difference
//! (the child's processor time is not this thread's, so wall-clock time is what compares)
void ShaderPass(benchmark::State& state, const std::string& file) {
    bs::Technique onePass = ReadShader(file)->getTechniques().at(0);
    onePass.passes.resize(1);
    const std::string& code = onePass.passes[0].code;

    // glslang makes its tables of built-in names at its first compilation in a process, as it did
    // when it compiled in the program: that start is left out of both figures
    bs::CompilePassInThisProcess(code, onePass.variation);

    double here = 0;
    double inChild = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        bs::Shader shader("", {onePass}, {});
        bs::CompileShader(shader);
        const auto compiledInChild = Clock::now();
        benchmark::DoNotOptimize(bs::CompilePassInThisProcess(code, onePass.variation));
        const auto end = Clock::now();
        inChild += Milliseconds(compiledInChild - start);
        here += Milliseconds(end - compiledInChild);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["in_process_ms"] = here / iterations;
    state.counters["in_child_ms"] = inChild / iterations;
    state.counters["added_ms"] = (inChild - here) / iterations;
}

const int Registered = [] {
    for (const char* file : {"CoreShaders/ScreenSpaceGUI.bsl", "background.bsl", "chunk.bsl",
                             "compound_cloud.bsl", "membrane.bsl"}) {
        benchmark::RegisterBenchmark(("ShaderPass/" + std::string(file)).c_str(), ShaderPass,
                                     std::string(file))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(Korvanesh::Benchmarks::Iterations(50));
    }
    return 0;
}();

} // namespace
