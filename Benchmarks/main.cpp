#include "SmokeRun.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    char name[] = "benchmark";
    std::vector<char*> arguments(argv, argv + (argv ? argc : 0));
    if (arguments.empty())
        arguments.push_back(name);
    // A smoke run stops each benchmark that sets no length of its own after its first iteration;
    // options given after this one still count
    std::string shortest = "--benchmark_min_time=0";
    if (Korvanesh::Benchmarks::IsSmokeRun())
        arguments.insert(arguments.begin() + 1, shortest.data());
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);

    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
