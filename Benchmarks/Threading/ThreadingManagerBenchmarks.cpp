#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace Korvanesh;

namespace {

constexpr int TaskCount = 100000;

//! What a user would write instead: one mutex, one condition variable, workers pulling tasks
class PlainPool {
public:
    explicit PlainPool(int workers) {
        for (int i = 0; i < workers; ++i)
            Workers.emplace_back([this] { WorkerMain(); });
    }

    ~PlainPool() {
        {
            std::lock_guard<std::mutex> guard(Mutex);
            Stop = true;
        }
        TaskAdded.notify_all();
        for (auto& worker : Workers)
            worker.join();
    }

    void Queue(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> guard(Mutex);
            Tasks.push_back(std::move(task));
            ++Unfinished;
        }
        TaskAdded.notify_one();
    }

    void WaitForAll() {
        std::unique_lock<std::mutex> guard(Mutex);
        AllDone.wait(guard, [this] { return Unfinished == 0; });
    }

private:
    void WorkerMain() {
        std::unique_lock<std::mutex> guard(Mutex);
        while (true) {
            TaskAdded.wait(guard, [this] { return Stop || !Tasks.empty(); });
            if (Tasks.empty())
                return;
            std::function<void()> task = std::move(Tasks.front());
            Tasks.pop_front();
            guard.unlock();
            task();
            guard.lock();
            if (--Unfinished == 0)
                AllDone.notify_all();
        }
    }

    std::mutex Mutex;
    std::condition_variable TaskAdded;
    std::condition_variable AllDone;
    std::deque<std::function<void()>> Tasks;
    int Unfinished = 0;
    bool Stop = false;
    std::vector<std::thread> Workers;
};

//! Context switches of the whole process, voluntary and forced
long ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

struct Measured {
    double Seconds = 0;
    long Switches = 0;
};

//! Runs and adds its time and context switches to total; returns the seconds of this run
template <class Run>
double Measure(Measured& total, Run run) {
    const long switchesBefore = ContextSwitches();
    const auto start = std::chrono::steady_clock::now();
    run();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total.Seconds += seconds;
    total.Switches += ContextSwitches() - switchesBefore;
    return seconds;
}

//! 100,000 tiny tasks queued, then waited for, on the engine's pool and on a plain pool with as
//! many workers; both run in every iteration. "ratio" is the plain pool's time over the engine's
//! for the whole run (above 1, the engine's pool is faster); the lowest, median and highest ratio
//! of single iterations show how far outside load moved it; a few slow iterations barely move
//! the median. Repetitions give the mean, median and spread of each.
void ThreadPoolTinyTasks(benchmark::State& state) {
    ThreadingManager manager;
    if (!manager.Init() || !manager.CheckInit()) {
        state.SkipWithError("the pool did not start");
        manager.Release();
        return;
    }
    PlainPool plain(static_cast<int>(std::thread::hardware_concurrency()));

    std::atomic<int> ran{0};
    Measured engine;
    Measured reference;
    std::vector<double> ratios;

    for (auto _ : state) {
        const double engineSeconds = Measure(engine, [&] {
            for (int i = 0; i < TaskCount; ++i)
                manager.QueueTask(std::make_shared<QueuedTask>([&] { ++ran; }));
            manager.WaitForAllTasksToFinish();
        });
        const double referenceSeconds = Measure(reference, [&] {
            for (int i = 0; i < TaskCount; ++i)
                plain.Queue([&] { ++ran; });
            plain.WaitForAll();
        });
        ratios.push_back(referenceSeconds / engineSeconds);
    }
    manager.Release();

    if (ran != 2 * TaskCount * static_cast<int>(state.iterations()))
        state.SkipWithError("tasks were lost");

    const double tasks = static_cast<double>(TaskCount) * static_cast<double>(state.iterations());
    state.counters["pool_tasks/s"] = tasks / engine.Seconds;
    state.counters["plain_tasks/s"] = tasks / reference.Seconds;
    state.counters["ratio"] = reference.Seconds / engine.Seconds;
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
    state.counters["pool_switches/task"] = static_cast<double>(engine.Switches) / tasks;
    state.counters["plain_switches/task"] = static_cast<double>(reference.Switches) / tasks;
}

} // namespace

// Two seconds or more a repetition, so that one slow iteration does not decide it
BENCHMARK(ThreadPoolTinyTasks)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Repetitions(5);
