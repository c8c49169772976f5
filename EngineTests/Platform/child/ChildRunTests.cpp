/*
 * Forks children through RunInChild, gives them work that succeeds, fails or never ends, and
 * checks the outcome: the report, the signal or exit status, or the limit that was passed. The
 * helpers before the cases supply the ways to fail, and RunAndReap wraps most runs to check that
 * no child is left over. Work runs in the child's copy of memory, so the returned report is the
 * way results come back to the test. The later cases cover output, locks held at the fork, the
 * death of the waiting program, and forks among busy threads.
 */
#include "platform/ChildRun.h"

#include "Support/ChildProcess.h"
#include "Support/TempFolder.h"

#include <catch2/catch.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using platform::ChildLimits;
using platform::ChildOutcome;
using platform::RunInChild;
using Ending = ChildOutcome::Ending;
using namespace std::chrono_literals;

namespace {

//! Time to spare for a child that ends by itself, on a busy machine
const ChildLimits ROOMY{60s, size_t{256} << 20};

//! Runs the work in a child and checks that the child is reaped, whatever its end
ChildOutcome RunAndReap(const std::function<std::string()>& work, const ChildLimits& limits) {
    // Children that were already there are noted first, so that the loop below blames the run just
    // for those that it added.
    const std::vector<pid_t> before = Korvanesh::Test::ChildrenOf(getpid());
    ChildOutcome outcome = RunInChild(work, limits);
    for (const pid_t child : Korvanesh::Test::ChildrenOf(getpid())) {
        CAPTURE(child);
        CHECK(std::find(before.begin(), before.end(), child) != before.end());
    }
    return outcome;
}

//! Writes to a page that may not be written; not through null, so that no check of the
//! compiler's catches it first
[[noreturn]] void WriteToProtectedMemory() {
    void* const page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    // Reached just if the write did not fault. It keeps the promise not to return, and its SIGABRT
    // would fail a test that expects SIGSEGV.
    std::abort();
}

//! Read by Recurse, so that the compiler cannot tell that it never ends
volatile bool Deeper = true;

//! Calls itself without end, each call holding a page of the stack
size_t Recurse(size_t depth) {
    volatile char page[4096];
    page[depth % sizeof(page)] = static_cast<char>(depth);
    // Adding page[0] after the call returns keeps this from being a tail call, which could be
    // turned into a loop that uses no more stack.
    return Deeper ? Recurse(depth + 1) + page[0] : 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

//! Checks the condition until it holds or ten seconds have passed
bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        // The deadline is looked at after the condition has failed, so the condition is tried at
        // least once, even on a machine that stalls.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

//! Released by the parent's side of the next fork, while a test sets it
std::atomic<std::binary_semaphore*> ReleasedAfterFork{nullptr};

void ReleaseAfterFork() {
    // The exchange takes the pointer out as it reads it, so one fork releases the semaphore and
    // later forks find null and do nothing.
    if (std::binary_semaphore* semaphore = ReleasedAfterFork.exchange(nullptr))
        semaphore->release();
}

void RunForever() {
    // Volatile, so that the loop has a visible effect and cannot be removed as one that never
    // ends.
    volatile bool running = true;
    while (running) {
    }
}

} // namespace

TEST_CASE("A child's report comes back whole, and what the child changes stays in the child",
          "[child]") {
    // The length 14 is given because a text built from the bare literal would stop at its first
    // zero. The empty report must count as reported too, not as a child that ended without a word.
    std::string report =
        GENERATE(as<std::string>{}, "", "compiled", std::string("with\0nul\0bytes", 14),
                 // More than the pipe holds at once
                 std::string(3 << 20, 'x'));
    int changed = 0;
    const ChildOutcome outcome = RunAndReap(
        [&] {
            // Writes to the child's copy of the variable; the parent's must still be 0 after the
            // run.
            changed = 1;
            return report;
        },
        ROOMY);

    CHECK(outcome.How == Ending::Reported);
    CHECK(outcome.Report == report);
    CHECK(outcome.Describe() == "reported");
    CHECK(changed == 0);
}

TEST_CASE("A child that crashes, aborts or exits before reporting is reported as such", "[child]") {
    // Each row expects either a signal or an exit status, and the other one stays 0.
    const auto [name, work, signal, exitStatus, description] =
        GENERATE(table<std::string, std::function<std::string()>, int, int, std::string>({
            {"a write to protected memory",
             [] {
                 // The return after it is never reached; it gives the lambda the result type that
                 // the table asks for.
                 WriteToProtectedMemory();
                 return std::string();
             },
             SIGSEGV, 0, "ended by signal 11 (Segmentation fault)"},
            {"a stack overflow", [] { return std::to_string(Recurse(0)); }, SIGSEGV, 0,
             "ended by signal 11 (Segmentation fault)"},
            {"an abort",
             [] {
                 std::abort();
                 return std::string();
             },
             SIGABRT, 0, "ended by signal 6 (Aborted)"},
            {"an exception that leaves the work",
             []() -> std::string { throw std::runtime_error("left"); }, SIGABRT, 0,
             "ended by signal 6 (Aborted)"},
            {"an exit",
             [] {
                 _exit(3);
                 return std::string();
             },
             0, 3, "ended with exit status 3 before reporting"},
        }));
    CAPTURE(name);

    const ChildOutcome outcome = RunAndReap(work, ROOMY);
    CHECK(outcome.How == Ending::Crashed);
    CHECK(outcome.Signal == signal);
    CHECK(outcome.ExitStatus == exitStatus);
    CHECK(outcome.Describe() == description);
}

TEST_CASE("A child that runs past its time or its memory is ended and reported as such",
          "[child]") {
    const auto [name, work, limits, ending, description] =
        GENERATE(table<std::string, std::function<std::string()>, ChildLimits, Ending,
                       std::string>({
            {"a loop without end",
             [] {
                 RunForever();
                 return std::string();
             },
             ChildLimits{300ms, size_t{256} << 20}, Ending::TimedOut, "ran longer than 300 ms"},
            {"a loop without end, given seconds",
             [] {
                 // The same loop as above with a limit of whole seconds, which the description
                 // gives as "1 s" and not as "1000 ms".
                 RunForever();
                 return std::string();
             },
             ChildLimits{1s, size_t{256} << 20}, Ending::TimedOut, "ran longer than 1 s"},
            {"memory taken a megabyte at a time",
             [] {
                 // Bounded, so that a child left running cannot take the machine's memory
                 std::vector<std::unique_ptr<char[]>> blocks;
                 // Up to 1024 blocks of 1 MB, so at most 1 GB, against a limit of 64 MB. The limit
                 // should strike after some 64 blocks.
                 for (int block = 0; block < 1024; ++block) {
                     blocks.emplace_back(new char[1 << 20]);
                     // Writing to the block makes its pages resident; memory that is just reserved
                     // might not count as held.
                     std::memset(blocks.back().get(), block, 1 << 20);
                 }
                 RunForever();
                 return std::string();
             },
             ChildLimits{60s, size_t{64} << 20}, Ending::OutOfMemory, "held more than 64 MB"},
            {"a report longer than the memory limit", [] { return std::string(16 << 20, 'r'); },
             ChildLimits{60s, size_t{1} << 20}, Ending::OutOfMemory, "held more than 1 MB"},
        }));
    CAPTURE(name);

    const ChildOutcome outcome = RunAndReap(work, limits);
    CHECK(outcome.How == ending);
    CHECK(outcome.Report.empty());
    CHECK(outcome.Describe() == description);
}

TEST_CASE("What a child prints, also a sanitizer's report in it, stays out of the parent's output",
          "[child]") {
    Korvanesh::Test::TempFolder folder("ChildOutput");
    const std::string path = folder.File("output.txt");

    // The parent's standard output and error go to the file while the child runs
    std::fflush(stdout);
    // Text still buffered would otherwise land in the file once the descriptors are switched, and
    // the fork would hand the child a copy of it to print again.
    std::fflush(stderr);
    // These copies are the one way back to the real output, so they are made before dup2 replaces
    // the descriptors.
    const int output = dup(STDOUT_FILENO);
    const int errors = dup(STDERR_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Stands before the switch on purpose: a REQUIRE that fails leaves the test at once, and after
    // dup2 the output would stay redirected for the rest of the run.
    REQUIRE(file >= 0);
    dup2(file, STDOUT_FILENO);
    dup2(file, STDERR_FILENO);
    close(file);

    // Calls RunInChild directly, as the checks in RunAndReap would print their failures into the
    // file.
    const ChildOutcome printed = RunInChild(
        [] {
            std::printf("to standard output\n");
            std::fflush(stdout);
            std::cerr << "to standard error" << std::endl;
            if (ADDRESS_SANITIZER) {
                // A read past the end of a block, which the sanitizer reports, ending the child
                const auto block = std::make_unique<volatile char[]>(16);
                // The valid indexes are 0 to 15. Volatile hides the value from the compiler, so
                // the read happens at run time.
                volatile size_t past = 16;
                return std::string(1, block[past]);
            }
            return std::string("printed");
        },
        ROOMY);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(output, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    close(output);
    close(errors);

    CHECK(Korvanesh::Test::ReadWholeFile(path).empty());
    if (ADDRESS_SANITIZER) {
        CHECK(printed.How == Ending::Crashed);
        // The sanitizer ends the process by exiting with status 1, so there is no signal to
        // report, although the outcome still counts as a crash.
        CHECK(printed.Signal == 0);
        CHECK(printed.Describe() == "ended with exit status 1 before reporting");
    } else {
        CHECK(printed.Report == "printed");
    }
}

TEST_CASE("A child stuck on a lock that was held at its fork is started again, within its time",
          "[child]") {
    // A fork handler cannot be taken back, so the static registers it once for the process. It
    // stays in place for the forks of other tests, where the null pointer makes it do nothing.
    static const int registered = pthread_atfork(nullptr, ReleaseAfterFork, nullptr);
    REQUIRE(registered == 0);

    // Held at the first fork, released in the parent right after it: the first child waits on it
    // for good, the next one takes it
    std::binary_semaphore heldAtFirstFork{0};
    // The count is 0 when the first child is forked, and the release after it changes the parent's
    // memory alone. The second child is forked from a count of 1, so its acquire succeeds.
    ReleasedAfterFork = &heldAtFirstFork;
    const ChildOutcome released = RunAndReap(
        [&] {
            heldAtFirstFork.acquire();
            return std::string("went on");
        },
        ROOMY);
    // Clears the pointer in case no fork took it, since the semaphore lives just as long as this
    // test.
    ReleasedAfterFork = nullptr;
    CHECK(released.How == Ending::Reported);
    CHECK(released.Report == "went on");

    std::binary_semaphore neverReleased{0};
    const ChildOutcome stuck = RunAndReap(
        [&] {
            neverReleased.acquire();
            return std::string("went on");
        },
        ChildLimits{1s, size_t{256} << 20});
    // Every child started here gets stuck, so starting again must not renew the time: the limit of
    // 1 s covers all the tries together.
    CHECK(stuck.How == Ending::TimedOut);
}

TEST_CASE("A child ends with the program that waits for it", "[child]") {
    // A process in between plays the program, so that it can be killed without ending the tests.
    const pid_t program = fork();
    REQUIRE(program >= 0);
    if (program == 0) {
        // Limits that the child does not reach before its program is killed
        (void)RunInChild(
            [] {
                RunForever();
                return std::string();
            },
            ChildLimits{5min, size_t{1} << 30});
        // Leaves without returning into the test runner, of which this process holds a copy.
        _exit(0);
    }

    pid_t child = 0;
    const bool started = Eventually([&] {
        const std::vector<pid_t> children = Korvanesh::Test::ChildrenOf(program);
        // The program was just forked and starts with no children, so the first one seen is the
        // one that RunInChild made.
        child = children.empty() ? 0 : children.front();
        return child != 0;
    });
    // SIGKILL leaves the program no chance to clean up, so the child's end cannot depend on code
    // that the program runs. It also comes before the REQUIRE, so that a failure there leaves no
    // program behind.
    kill(program, SIGKILL);
    int status = 0;
    waitpid(program, &status, 0);

    REQUIRE(started);
    CHECK(Eventually([&] { return Korvanesh::Test::HasEnded(child); }));
    // Not left running when the check failed
    kill(child, SIGKILL);
}

TEST_CASE("Children forked while other threads allocate and hold locks run and report",
          "[child][threading]") {
    std::atomic<bool> stop{false};
    std::mutex shared;
    std::vector<std::string> kept;
    constexpr int THREADS = 4;
    std::vector<std::thread> threads;
    threads.reserve(THREADS);
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (size_t round = 0; !stop; ++round) {
                // Lengths run 0, 61, 122 and so on below 4096, to vary the sizes asked of the
                // allocator. The text is made outside the lock and stored under it, so a fork can
                // meet a thread in either state.
                std::string text(round * 61 % 4096, 'a');
                const std::lock_guard<std::mutex> lock(shared);
                kept.push_back(std::move(text));
                // Keeps memory bounded however long the threads run, and frees many blocks at
                // once.
                if (kept.size() > 64)
                    kept.clear();
            }
        });
    }

    int reported = 0;
    constexpr int RUNS = 40;
    for (int run = 0; run < RUNS; ++run) {
        const ChildOutcome outcome = RunInChild(
            [run] {
                // Allocates and frees as a compiler does, without the threads' lock
                constexpr int PIECES = 1000;
                std::vector<std::string> pieces;
                pieces.reserve(PIECES);
                for (int piece = 0; piece < PIECES; ++piece)
                    pieces.push_back(std::to_string(run * piece) + std::string(100, 'p'));
                return pieces.back();
            },
            ROOMY);
        CAPTURE(run, outcome.Describe());
        // A CHECK and not a REQUIRE: leaving the test here would destroy threads that are not
        // joined, which ends the whole program.
        CHECK(outcome.How == Ending::Reported);
        reported += outcome.How == Ending::Reported ? 1 : 0;
    }
    // Has to come before the joins, as the threads loop until they see it.
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    CHECK(reported == RUNS);
}
