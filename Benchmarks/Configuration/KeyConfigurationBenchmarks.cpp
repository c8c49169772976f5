#include "Common/Logger.h"
#include "Configuration/KeyConfiguration.h"

#include "Support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Korvanesh;

namespace {

//! Reads a key file of one good control and one of many keys whose names SDL does not know,
//! which the argument counts; the time should grow with the file, not with its square
void KeyFileOfUnknownKeys(benchmark::State& state) {
    // Each read logs a few lines, which go nowhere
    Logger log("/dev/null");
    Logger::SetOutputSink([](const std::string&) {});
    Test::TempFolder folder("KeyConfigurationBenchmark");
    const std::string path = folder.File("keys.txt");

    std::string text = "MoveForward = [\"Up\"];\nJump = [";
    for (int64_t i = 0; i < state.range(0); ++i)
        text += (i > 0 ? ", \"NoSuchKey" : "\"NoSuchKey") + std::to_string(i) + "\"";
    text += "];\n";
    Test::WriteWholeFile(path, text);

    for (auto _ : state) {
        KeyConfiguration keys(path);
        benchmark::DoNotOptimize(keys.Init(nullptr));
    }
    Logger::SetOutputSink(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

} // namespace

BENCHMARK(KeyFileOfUnknownKeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
