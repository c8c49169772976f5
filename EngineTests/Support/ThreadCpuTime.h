#pragma once
// What a step of the main loop costs its thread, for tests that bound the work hostile input
// puts on that thread: processor time, which the other work of a busy machine does not move
#include <ctime>

namespace Korvanesh::Test {

//! The processor time the calling thread has used, in milliseconds
inline double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace Korvanesh::Test
