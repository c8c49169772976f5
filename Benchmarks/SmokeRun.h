#pragma once
// The smoke run: every benchmark once, one short iteration each, to show that each still runs to
// its end without an error. Its figures mean nothing. CI runs it under the sanitizers.

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace Korvanesh::Benchmarks {

//! Whether this is a smoke run: the environment variable KORVANESH_BENCHMARK_SMOKE is set and
//! not empty. Read before main, as the benchmarks are registered.
inline bool IsSmokeRun() {
    static const bool smoke = [] {
        const char* value = std::getenv("KORVANESH_BENCHMARK_SMOKE");
        return value && *value;
    }();
    return smoke;
}

//! The amount of work that a benchmark is made of (components, cells, messages, ...): amount, or
//! the smaller smoke amount in a smoke run, which still takes every step of the benchmark
template <class Count>
Count Amount(Count amount, Count smoke) {
    return IsSmokeRun() ? smoke : amount;
}

// For a registration that sets its own length, which the smoke run's shortest time does not cut

//! count iterations, 1 in a smoke run
inline benchmark::IterationCount Iterations(benchmark::IterationCount count) {
    return IsSmokeRun() ? 1 : count;
}

//! At least the seconds, next to none in a smoke run (a single iteration)
inline double MinSeconds(double seconds) {
    return IsSmokeRun() ? 1e-9 : seconds;
}

//! count repetitions, 1 in a smoke run
inline int Repetitions(int count) {
    return IsSmokeRun() ? 1 : count;
}

} // namespace Korvanesh::Benchmarks
