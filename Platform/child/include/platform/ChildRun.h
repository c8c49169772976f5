#pragma once
// Runs a piece of work in a forked child process, where a crash, an endless loop or a runaway
// allocation of an outside library ends only the child
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

//! How long and how much a child may take
struct ChildLimits {
    std::chrono::milliseconds Time;
    //! Growth of the child's resident memory over the parent's at the fork
    size_t MemoryBytes;
};

//! How a child ended, and what its function reported
struct ChildOutcome {
    enum class Ending { Reported, Crashed, TimedOut, OutOfMemory, NotStarted };
    Ending How;
    //! What the function returned, when How is Reported
    std::string Report;
    //! The signal that ended it, when Crashed by a signal (0 for a sanitizer's exit)
    int Signal = 0;
    //! The status it exited with, when Crashed without a signal
    int ExitStatus = 0;
    //! Why it could not be started (an errno value), when NotStarted
    int Error = 0;
    //! The limits it ran under
    ChildLimits Limits{};

    //! One clause for a log line: "ended by signal 11 (Segmentation fault)", "ran longer than
    //! 10 s", "held more than 512 MB", "ended with exit status 1 before reporting", ...
    [[nodiscard]] std::string Describe() const;
};

//! Runs the function in a fork of this process and returns what it returned. The child does
//! nothing else: it writes the report through a pipe and ends with _exit, never running the
//! parent's exit handlers; its standard input, output and error are the null device, so nothing
//! it or a sanitizer prints reaches the parent's output; the crash handlers of the parent (the
//! engine's, a sanitizer's, a fuzzer's) are reset in it, so a crash ends it by its signal. The
//! parent waits (on the pipe and on the child's end, looking at its memory at least every 10 ms),
//! ends the child with SIGKILL when it passes a limit, and always reaps it. The child is ended
//! with SIGKILL too when the thread that called this ends.
//!
//! The child holds a copy of this process's memory but only the calling thread. So the function
//! may compute, allocate, and call libraries whose state the calling thread alone uses; it must
//! not wait on other threads, take a lock that another thread may hold (the engine's log is one;
//! call nothing that logs) or a lock that the calling thread holds at the call (unless it is
//! recursive: the child is that thread, and holds it too), start threads, or write to files and
//! sockets that the parent shares.
//! It catches its own exceptions: one that leaves it ends the child as an abort does. A report
//! longer than the memory limit counts as passing that limit.
//!
//! A lock that another thread held at the fork stays held in the child for good; the allocator
//! of the address sanitizer is one such, which the child cannot help taking. A child seen waiting
//! on a lock for 50 ms is therefore ended and the function run again in a new fork, up to five
//! times in all within the time bound (the last one waits until the bound).
//!
//! Under ThreadSanitizer the child runs as in every other build: the sanitizer keeps its own
//! state whole across the fork, and the child starts no threads, which it would refuse.
[[nodiscard]] ChildOutcome RunInChild(const std::function<std::string()>& work,
                                      const ChildLimits& limits);

} // namespace platform
