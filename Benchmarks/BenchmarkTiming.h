#pragma once
// Timing for benchmarks that compare several ways of doing the same work inside one iteration,
// or that time parts of one

#include <ctime>

namespace Korvanesh::Benchmarks {

//! The calling thread's processor time in seconds. Counting only this thread keeps the other
//! programs of a busy machine out of the comparison.
inline double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

//! The processor time of the whole process so far in seconds, all its threads together (the
//! thread pool's workers and the GL's drawing threads among them)
inline double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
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
