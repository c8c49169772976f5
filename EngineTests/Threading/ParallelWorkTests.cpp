#include "Threading/ParallelWork.h"

#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"

#include <catch2/catch.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace std::chrono_literals;

namespace {

//! Long enough for any machine; only a failing test ever waits this long
constexpr auto Deadline = 10s;

//! A started pool of one worker per processor, released at the end
class Pool {
public:
    Pool() { Started = Manager.Init() && Manager.CheckInit(); }
    ~Pool() { Manager.Release(); }

    ThreadingManager Manager;
    bool Started = false;
};

//! A flag that one thread raises and another waits for, giving up after the deadline
class Signal {
public:
    void Raise() {
        std::lock_guard<std::mutex> guard(Mutex);
        Raised = true;
        Changed.notify_all();
    }

    bool WaitFor(std::chrono::milliseconds timeout = Deadline) {
        std::unique_lock<std::mutex> guard(Mutex);
        return Changed.wait_for(guard, timeout, [this] { return Raised; });
    }

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Raised = false;
};

//! How often each part ran; each part writes only its own count
std::vector<int> RunCounted(size_t count) {
    std::vector<int> runs(count, 0);
    RunInParallel(count, [&](size_t part) { ++runs[part]; });
    return runs;
}

} // namespace

TEST_CASE("RunInParallel runs every part once, with or without a pool", "[threading]") {
    const bool withPool = GENERATE(false, true);
    CAPTURE(withPool);
    std::optional<Pool> pool;
    if (withPool) {
        pool.emplace();
        REQUIRE(pool->Started);
    }

    for (const size_t count : {0, 1, 2, 7, 1000}) {
        CAPTURE(count);
        // The counts are read without a lock: the call's return makes the parts' writes visible
        CHECK(RunCounted(count) == std::vector<int>(count, 1));
    }

    SECTION("a throwing part does not stop the others, and its exception reaches the caller") {
        std::vector<int> runs(50, 0);
        CHECK_THROWS_WITH(RunInParallel(runs.size(),
                                        [&](size_t part) {
                                            ++runs[part];
                                            if (part % 10 == 3)
                                                throw std::runtime_error("part failed");
                                        }),
                          "part failed");
        CHECK(runs == std::vector<int>(runs.size(), 1));
    }
}

TEST_CASE("RunInParallel shares the parts with the pool's workers", "[threading]") {
    Pool pool;
    REQUIRE(pool.Started);

    // Each part waits until the other has begun: one thread alone would never get past the first
    std::mutex mutex;
    std::condition_variable arrived;
    int arrivals = 0;
    std::vector<bool> metOther(2, false);
    std::vector<std::thread::id> threads(2);
    RunInParallel(2, [&](size_t part) {
        threads[part] = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard(mutex);
        ++arrivals;
        arrived.notify_all();
        metOther[part] = arrived.wait_for(guard, Deadline, [&] { return arrivals == 2; });
    });
    CHECK(metOther == std::vector<bool>{true, true});
    CHECK(threads[0] != threads[1]);
}

TEST_CASE("RunInParallel does not wait for a pool whose workers are all busy", "[threading]") {
    Pool pool;
    REQUIRE(pool.Started);

    // Every worker holds a task until the parts have run. Workers take tasks from their own
    // queues first, so tasks do not start in queue order: the parts begin once every worker holds
    // its task.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    Signal partsDone;
    std::mutex heldMutex;
    std::condition_variable heldChanged;
    unsigned held = 0;
    for (unsigned i = 0; i < workers; ++i) {
        pool.Manager.QueueTask(std::make_shared<QueuedTask>([&] {
            {
                std::lock_guard<std::mutex> guard(heldMutex);
                ++held;
                heldChanged.notify_all();
            }
            partsDone.WaitFor();
        }));
    }
    {
        std::unique_lock<std::mutex> guard(heldMutex);
        REQUIRE(heldChanged.wait_for(guard, Deadline, [&] { return held == workers; }));
    }

    std::vector<std::thread::id> threads(20);
    RunInParallel(threads.size(), [&](size_t part) { threads[part] = std::this_thread::get_id(); });
    partsDone.Raise();

    CHECK(threads == std::vector<std::thread::id>(threads.size(), std::this_thread::get_id()));
    pool.Manager.WaitForAllTasksToFinish();
}
