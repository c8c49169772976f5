#pragma once
// Timing for benchmarks that compare several ways of doing the same work inside one iteration

#include <ctime>

namespace Korvanesh::Benchmarks {

//! The calling thread's processor time in seconds. Counting only this thread keeps the other
//! programs of a busy machine out of the comparison.
inline double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

//! Runs the work, adds its processor seconds to total and returns what the work returned
template <class Work>
auto Timed(double& total, Work&& work) {
    const double start = ThreadSeconds();
    auto result = work();
    total += ThreadSeconds() - start;
    return result;
}

} // namespace Korvanesh::Benchmarks
