#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"

#include "SmokeRun.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;

namespace {

const int TaskCount = Benchmarks::Amount(100000, 1000);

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

//! A textbook work-stealing pool: each worker has a queue with its own mutex, tasks go to the
//! queues in turn, a worker takes from the front of its own queue and steals from the back of
//! the others', and workers that find nothing wait on one condition variable
class StealingPool {
public:
    explicit StealingPool(int workers) : Queues(static_cast<size_t>(workers)) {
        for (int i = 0; i < workers; ++i)
            Workers.emplace_back([this, i] { WorkerMain(static_cast<size_t>(i)); });
    }

    ~StealingPool() {
        {
            std::lock_guard<std::mutex> guard(IdleMutex);
            Stop = true;
        }
        Idle.notify_all();
        for (auto& worker : Workers)
            worker.join();
    }

    void Queue(std::function<void()> task) {
        ++Unfinished;
        WorkerQueue& queue = Queues[NextQueue++ % Queues.size()];
        {
            std::lock_guard<std::mutex> guard(queue.Mutex);
            queue.Tasks.push_back(std::move(task));
        }
        ++Queued;
        if (Sleeping.load() > 0) {
            std::lock_guard<std::mutex> guard(IdleMutex);
            Idle.notify_one();
        }
    }

    void WaitForAll() {
        std::unique_lock<std::mutex> guard(DoneMutex);
        AllDone.wait(guard, [this] { return Unfinished.load() == 0; });
    }

private:
    struct WorkerQueue {
        std::mutex Mutex;
        std::deque<std::function<void()>> Tasks;
    };

    bool TryTake(size_t self, std::function<void()>& task) {
        for (size_t i = 0; i < Queues.size(); ++i) {
            WorkerQueue& queue = Queues[(self + i) % Queues.size()];
            std::lock_guard<std::mutex> guard(queue.Mutex);
            if (queue.Tasks.empty())
                continue;
            if (i == 0) {
                task = std::move(queue.Tasks.front());
                queue.Tasks.pop_front();
            } else {
                task = std::move(queue.Tasks.back());
                queue.Tasks.pop_back();
            }
            --Queued;
            return true;
        }
        return false;
    }

    void WorkerMain(size_t self) {
        std::function<void()> task;
        while (true) {
            if (TryTake(self, task)) {
                task();
                task = nullptr;
                if (--Unfinished == 0) {
                    std::lock_guard<std::mutex> guard(DoneMutex);
                    AllDone.notify_all();
                }
                continue;
            }

            std::unique_lock<std::mutex> guard(IdleMutex);
            ++Sleeping;
            Idle.wait(guard, [this] { return Stop || Queued.load() > 0; });
            --Sleeping;
            if (Stop)
                return;
        }
    }

    std::vector<WorkerQueue> Queues;
    size_t NextQueue = 0;
    std::atomic<int> Queued{0};
    std::atomic<int> Unfinished{0};
    std::atomic<int> Sleeping{0};
    std::mutex IdleMutex;
    std::condition_variable Idle;
    bool Stop = false;
    std::mutex DoneMutex;
    std::condition_variable AllDone;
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

//! The lowest, median and highest of the ratios, under the name and its suffixes
void ReportSpread(benchmark::State& state, const std::string& name, std::vector<double> ratios) {
    std::sort(ratios.begin(), ratios.end());
    state.counters[name + "_min"] = ratios.front();
    state.counters[name + "_median"] = ratios[ratios.size() / 2];
    state.counters[name + "_max"] = ratios.back();
}

//! 100,000 tiny tasks queued from one thread, then waited for, on the engine's pool, on a plain
//! pool and on a textbook work-stealing pool with as many workers; all three run in every
//! iteration. "ratio" is the plain pool's time over the engine's for the whole run and
//! "stealing_ratio" the work-stealing pool's (above 1, the engine's pool is faster); the lowest,
//! median and highest ratio of single iterations show how far outside load moved them; a few
//! slow iterations barely move the median. Context switches per task are those of the whole
//! process (getrusage) while each pool ran. Repetitions give the mean, median and spread of each.
void ThreadPoolTinyTasks(benchmark::State& state) {
    ThreadingManager manager;
    if (!manager.Init() || !manager.CheckInit()) {
        state.SkipWithError("the pool did not start");
        manager.Release();
        return;
    }
    const int workers = static_cast<int>(std::thread::hardware_concurrency());
    PlainPool plain(workers);
    StealingPool stealing(workers);

    std::atomic<int> ran{0};
    Measured engine;
    Measured reference;
    Measured stealingTotal;
    std::vector<double> ratios;
    std::vector<double> stealingRatios;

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
        const double stealingSeconds = Measure(stealingTotal, [&] {
            for (int i = 0; i < TaskCount; ++i)
                stealing.Queue([&] { ++ran; });
            stealing.WaitForAll();
        });
        ratios.push_back(referenceSeconds / engineSeconds);
        stealingRatios.push_back(stealingSeconds / engineSeconds);
    }
    manager.Release();

    if (ran != 3 * TaskCount * static_cast<int>(state.iterations()))
        state.SkipWithError("tasks were lost");

    const double tasks = static_cast<double>(TaskCount) * static_cast<double>(state.iterations());
    state.counters["pool_tasks/s"] = tasks / engine.Seconds;
    state.counters["plain_tasks/s"] = tasks / reference.Seconds;
    state.counters["stealing_tasks/s"] = tasks / stealingTotal.Seconds;
    state.counters["ratio"] = reference.Seconds / engine.Seconds;
    state.counters["stealing_ratio"] = stealingTotal.Seconds / engine.Seconds;
    ReportSpread(state, "ratio", ratios);
    ReportSpread(state, "stealing_ratio", stealingRatios);
    state.counters["pool_switches/task"] = static_cast<double>(engine.Switches) / tasks;
    state.counters["plain_switches/task"] = static_cast<double>(reference.Switches) / tasks;
    state.counters["stealing_switches/task"] = static_cast<double>(stealingTotal.Switches) / tasks;
}

} // namespace

// Two seconds or more a repetition, so that one slow iteration does not decide it
BENCHMARK(ThreadPoolTinyTasks)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(Benchmarks::MinSeconds(2.0))
    ->Repetitions(Benchmarks::Repetitions(5));
