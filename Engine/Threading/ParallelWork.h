#pragma once
// Splitting one piece of work over the calling thread and the thread pool
#include <cstddef>
#include <functional>

namespace Korvanesh {

//! Runs part(0) .. part(count - 1), each exactly once, and returns when all have run. The
//! calling thread takes parts itself while idle workers of the process's thread pool help; the
//! call never waits for a worker to become free, only for parts that a worker has already
//! started. Without a pool, or for a single part, everything runs on the calling thread in
//! order.
//!
//! Parts run at the same time, so each must touch only its own data or data that no part
//! writes. Everything the parts wrote is visible to the caller when the call returns. When parts
//! throw, the others still run, and the first exception caught is thrown on to the caller.
void RunInParallel(size_t count, const std::function<void(size_t part)>& part);

} // namespace Korvanesh
