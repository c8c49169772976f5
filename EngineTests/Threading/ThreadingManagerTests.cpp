/*
 * Runs real pools through their life: Init and CheckInit start one, QueueTask gives it work,
 * removal, flushing and discarding are tried while workers are busy, and Release ends it. Tasks
 * report to the test thread through Counter, and Gate keeps workers in place until the test has
 * built the state it wants to look at. Calls that are expected to block run on a second thread
 * through std::async, where a short timeout shows that they are still waiting. Waits on Counter
 * and Gate give up after a deadline, so a missing task shows as a failed check and not as a hang
 * there.
 */
#include "Threading/ThreadingManager.h"

#include "Common/Exceptions.h"
#include "Threading/QueuedTask.h"
#include "Threading/TaskThread.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace std::chrono_literals;

namespace {

//! Long enough for any machine; only a failing test ever waits this long
constexpr auto Deadline = 10s;

PreciseTimePoint Now() {
    return Time::GetThreadSafeSteadyTimePoint();
}

//! A count that tasks raise and the test waits for
class Counter {
public:
    // Notifies while the lock is held, so a waiter cannot see the new value, return and destroy
    // the condition variable before notify_all is done with it.
    void Add() {
        std::lock_guard<std::mutex> guard(Mutex);
        ++Value;
        Changed.notify_all();
    }

    int Get() const {
        std::lock_guard<std::mutex> guard(Mutex);
        return Value;
    }

    //! True once the count reached the number, false when the time ran out first
    bool WaitFor(int count, std::chrono::milliseconds timeout = Deadline) {
        // The predicate is tested before the first wait, so a count that was reached earlier
        // returns at once. After a timeout the result is the predicate's last answer.
        std::unique_lock<std::mutex> guard(Mutex);
        return Changed.wait_for(guard, timeout, [&] { return Value >= count; });
    }

private:
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    int Value = 0;
};

//! Holds tasks back until the test opens it; gives up after the deadline so that a failing
//! test still ends
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> guard(Mutex);
        // The gate stays open from here on, so a task that arrives later passes without waiting.
        IsOpen = true;
        Opened.notify_all();
    }

    void Pass() {
        std::unique_lock<std::mutex> guard(Mutex);
        // The result is dropped: a task that gave up goes on as if the gate had opened, and the
        // test has to notice the failure through its own checks.
        Opened.wait_for(guard, Deadline, [&] { return IsOpen; });
    }

private:
    std::mutex Mutex;
    std::condition_variable Opened;
    bool IsOpen = false;
};

int HardwareThreads() {
    return static_cast<int>(std::thread::hardware_concurrency());
}

//! A started pool with at least the given number of workers, released at the end
class Pool {
public:
    // Rounds the wanted number up to a whole multiple of the hardware threads. For two workers,
    // one hardware thread gives (2 + 0) / 1 = 2, and eight give (2 + 7) / 8 = 1, which makes a
    // pool of eight.
    explicit Pool(int minimumWorkers = 1)
        : Multiplier((minimumWorkers + HardwareThreads() - 1) / HardwareThreads()),
          Manager(Multiplier) {
        Started = Manager.Init() && Manager.CheckInit();
    }

    ~Pool() { Manager.Release(); }

    int Workers() const { return Multiplier * HardwareThreads(); }

    // Has to stay declared before Manager: members are initialised in the order of their
    // declaration, and Manager is built from this value.
    const int Multiplier;
    ThreadingManager Manager;
    // A constructor has no result to check, so the outcome of Init and CheckInit is kept here and
    // a test requires it before it queues anything.
    bool Started = false;
};

template <class Function>
std::shared_ptr<QueuedTask> Task(Function function) {
    return std::make_shared<QueuedTask>(std::move(function));
}

//! Gives every worker a task at the same time and returns the workers' thread names; fewer
//! names than workers means that some worker took no task
std::set<std::string> NamesOfAllWorkers(Pool& pool) {
    Counter running;
    Gate release;
    std::mutex namesMutex;
    std::set<std::string> names;

    for (int i = 0; i < pool.Workers(); ++i) {
        pool.Manager.QueueTask(Task([&] {
            // Linux limits a thread name to 16 bytes with its terminating zero, so a full name
            // fits.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof(name));
            {
                std::lock_guard<std::mutex> guard(namesMutex);
                names.insert(name);
            }
            running.Add();
            // Each worker keeps its task until all have one, so no worker takes two
            release.Pass();
        }));
    }
    // The result is not needed: if a worker takes no task, the wait times out, the gate opens and
    // the set comes back with fewer names than workers.
    running.WaitFor(pool.Workers());
    release.Open();
    // The tasks refer to this function's locals, so it must not return while one of them is still
    // on its way out of the gate.
    pool.Manager.WaitForAllTasksToFinish();
    return names;
}

//! A task that runs on the pool until it is let go, and tells whether it finished
class HeldTask {
public:
    // The queued task keeps a pointer to this object, so the object must stay in place and alive
    // until the task has ended. The destructor does not wait for that; a test calls LetGo and then
    // waits through the pool.
    explicit HeldTask(Pool& pool) {
        pool.Manager.QueueTask(Task([this] {
            Started.Add();
            Release.Pass();
            Finished = true;
        }));
    }

    //! Whether the task began to run
    bool WaitUntilRunning() { return Started.WaitFor(1); }

    void LetGo() { Release.Open(); }

    bool HasFinished() const { return Finished.load(); }

private:
    Counter Started;
    Gate Release;
    std::atomic<bool> Finished{false};
};

} // namespace

TEST_CASE("ThreadingManager names its workers and gives them tasks", "[threading]") {
    Pool pool(2);
    REQUIRE(pool.Started);
    CHECK(ThreadingManager::Get() == &pool.Manager);

    std::set<std::string> expected;
    for (int i = 0; i < pool.Workers(); ++i)
        expected.insert("Kor_Task_" + std::to_string(i));
    CHECK(NamesOfAllWorkers(pool) == expected);

    SECTION("a task finds its worker's data and itself") {
        std::promise<bool> found;
        // The function refers to the variable task instead of copying it. A copy would be taken
        // before the assignment and be null, and a shared pointer to the task inside its own
        // function would keep it alive for good.
        std::shared_ptr<QueuedTask> task = Task([&] {
            const ThreadSpecificData* data = TaskThread::GetThreadSpecificThreadObject();
            found.set_value(data && data->ThreadObject && data->CurrentTask == task);
        });
        pool.Manager.QueueTask(task);
        auto result = found.get_future();
        REQUIRE(result.wait_for(Deadline) == std::future_status::ready);
        CHECK(result.get());
        // The data belongs to a worker thread. The test thread is none, so the same call that
        // found the data inside the task gives null here.
        CHECK(TaskThread::GetThreadSpecificThreadObject() == nullptr);
        pool.Manager.WaitForAllTasksToFinish();
        task.reset();
    }

    SECTION("a null task is refused, and a pool without a clock") {
        CHECK_THROWS_AS(pool.Manager.QueueTask(std::shared_ptr<QueuedTask>()), InvalidArgument);
        CHECK_THROWS_AS(ThreadingManager(1, ThreadingManager::Clock()), InvalidArgument);
    }
}

TEST_CASE("ThreadingManager runs each task kind by its rules", "[threading]") {
    Pool pool;
    REQUIRE(pool.Started);

    SECTION("a delayed task runs not before its delay") {
        // Read before the task is built, so the measured time covers the whole delay, whether that
        // is counted from the construction or from the queueing.
        const auto queued = Now();
        std::promise<PreciseTimePoint> ran;
        pool.Manager.QueueTask(std::make_shared<DelayedTask>([&] { ran.set_value(Now()); }, 250ms));
        auto result = ran.get_future();
        REQUIRE(result.wait_for(Deadline) == std::future_status::ready);
        CHECK(result.get() - queued >= 250ms);
    }

    SECTION("a counted task runs its maximum") {
        std::vector<uint64_t> counts;
        std::vector<bool> lastFlags;
        RepeatCountedTask* self = nullptr;
        auto task = std::make_shared<RepeatCountedTask>(
            [&] {
                counts.push_back(self->GetRepeatCount());
                lastFlags.push_back(self->IsThisLastRepeat());
            },
            3);
        // Set before the task is queued, because a worker may run it at once and the function
        // reads this pointer.
        self = task.get();
        pool.Manager.QueueTask(task);
        pool.Manager.WaitForAllTasksToFinish();
        CHECK(counts == std::vector<uint64_t>{0, 1, 2});
        CHECK(lastFlags == std::vector<bool>{false, false, true});
    }

    SECTION("a repeating delayed task stops itself through its worker's data") {
        std::atomic<int> runs{0};
        pool.Manager.QueueTask(std::make_shared<RepeatingDelayedTask>(
            [&] {
                // The first two runs return here. The third raises the count to 3 and clears the
                // status, so the task is not queued a fourth time.
                if (++runs < 3)
                    return;
                auto* own = dynamic_cast<RepeatingDelayedTask*>(
                    TaskThread::GetThreadSpecificThreadObject()->CurrentTask.get());
                REQUIRE(own);
                own->SetRepeatStatus(false);
            },
            1ms));
        pool.Manager.WaitForAllTasksToFinish();
        CHECK(runs == 3);
    }

    SECTION("a counted delayed task waits its interval after each run") {
        std::vector<std::pair<PreciseTimePoint, PreciseTimePoint>> runs;
        pool.Manager.QueueTask(std::make_shared<RepeatCountedDelayedTask>(
            [&] {
                const auto start = Now();
                runs.emplace_back(start, Now());
            },
            1ms, 20ms, 4));
        pool.Manager.WaitForAllTasksToFinish();
        REQUIRE(runs.size() == 4);
        // Compares the start of a run with the end of the one before it, so four runs give three
        // gaps. A run that ends at 5 ms lets the next one start at 25 ms at the earliest.
        for (size_t i = 1; i < runs.size(); ++i)
            CHECK(runs[i].first - runs[i - 1].second >= 20ms);
    }

    SECTION("conditional tasks run once their condition holds") {
        std::atomic<bool> allowed{false};
        Counter asked;
        Counter ran;
        const auto condition = [&] {
            asked.Add();
            return allowed.load();
        };
        // Catch2 goes through the section once for each value, with a new pool each time, so both
        // conditional kinds face the same checks.
        const bool delayed = GENERATE(false, true);
        if (delayed) {
            pool.Manager.QueueTask(
                std::make_shared<ConditionalDelayedTask>([&] { ran.Add(); }, condition, 1ms));
        } else {
            pool.Manager.QueueTask(
                std::make_shared<ConditionalTask>([&] { ran.Add(); }, condition));
        }

        // The second question shows that a false answer leaves the task in the queue to be asked
        // again. Up to this point the condition has not held, so nothing may have run.
        REQUIRE(asked.WaitFor(2));
        CHECK(ran.Get() == 0);
        allowed = true;
        CHECK(ran.WaitFor(1));
        pool.Manager.WaitForAllTasksToFinish();
        CHECK(ran.Get() == 1);
    }
}

TEST_CASE("ThreadingManager removes and stops tasks", "[threading]") {
    Pool pool;
    REQUIRE(pool.Started);

    SECTION("a queued task is removed once") {
        std::atomic<bool> ran{false};
        // The condition stays false, so no worker can run the task between the queueing and the
        // removal, and the first answer does not depend on timing.
        auto task = std::make_shared<ConditionalTask>([&] { ran = true; }, [] { return false; });
        pool.Manager.QueueTask(task);
        CHECK(pool.Manager.RemoveFromQueue(task));
        CHECK_FALSE(pool.Manager.RemoveFromQueue(task));
        pool.Manager.WaitForAllTasksToFinish();
        CHECK_FALSE(ran);

        CHECK_FALSE(pool.Manager.RemoveFromQueue(Task([] {})));

        std::vector<std::shared_ptr<QueuedTask>> tasks{
            std::make_shared<DelayedTask>([&] { ran = true; }, 1h), Task([] {})};
        // The second task of the list is left unqueued on purpose: the call has to cope with both
        // kinds and still empty the list. If the first one stayed queued, the wait below would
        // last its hour.
        pool.Manager.QueueTask(tasks[0]);
        pool.Manager.RemoveTasksFromQueue(tasks);
        CHECK(tasks.empty());
        pool.Manager.WaitForAllTasksToFinish();
        CHECK_FALSE(ran);
    }

    SECTION("a running task is waited for and not queued again") {
        Counter started;
        Gate release;
        std::atomic<bool> finished{false};
        // Queued again, it would wait an hour, so a removal that starts late still finds it
        auto task = std::make_shared<RepeatCountedDelayedTask>(
            [&] {
                started.Add();
                release.Pass();
                finished = true;
            },
            0us, 1h, 5);
        pool.Manager.QueueTask(task);
        REQUIRE(started.WaitFor(1));

        // The removal has to block while the task runs, so it gets its own thread. The finished
        // flag is read after RemoveFromQueue returns, so the result is true when the run ended
        // before the return and false if the call came back early.
        auto removed = std::async(std::launch::async, [&] {
            return pool.Manager.RemoveFromQueue(task) && finished.load();
        });
        CHECK(removed.wait_for(50ms) == std::future_status::timeout);
        release.Open();
        CHECK(removed.get());
        // Neither queued nor running any more
        CHECK_FALSE(pool.Manager.RemoveFromQueue(task));

        pool.Manager.WaitForAllTasksToFinish();
        // Five runs were allowed and one happened, because the removal also cancelled the repeat.
        CHECK(started.Get() == 1);
    }

    SECTION("a task removes itself from its own run") {
        std::atomic<int> runs{0};
        std::atomic<bool> removed{false};
        std::shared_ptr<RepeatCountedTask> task;
        task = std::make_shared<RepeatCountedTask>(
            [&] {
                ++runs;
                // A removal from another thread waits for the run to end, which this one cannot do
                // since it is part of that run. It returns true at once, and the four runs that
                // were left are dropped.
                removed = pool.Manager.RemoveFromQueue(task);
            },
            5);
        pool.Manager.QueueTask(task);
        pool.Manager.WaitForAllTasksToFinish();
        CHECK(runs == 1);
        CHECK(removed);
    }

    SECTION("disallowing repeats lets a repeating task run at most once more") {
        Counter runs;
        pool.Manager.QueueTask(std::make_shared<RepeatCountedTask>(
            [&] { runs.Add(); }, std::numeric_limits<uint64_t>::max()));
        REQUIRE(runs.WaitFor(3));

        pool.Manager.SetDisallowRepeatingTasks(true);
        // Read after the switch, so it counts the runs that finished before it. A run that was
        // already under way may still add itself, which is the one extra run allowed below.
        const int runsWhenDisallowed = runs.Get();
        pool.Manager.WaitForAllTasksToFinish();
        CHECK(runs.Get() <= runsWhenDisallowed + 1);
    }

    SECTION("discarding drops waiting tasks and still runs the ones after them") {
        std::atomic<bool> conditionalRan{false};
        Counter ran;
        // Neither this task nor the delayed one after it can finish during the test: the condition
        // stays false and the delay is an hour. The wait below ends in time if both are dropped,
        // and the plain task queued behind them still has to run.
        pool.Manager.QueueTask(std::make_shared<ConditionalTask>([&] { conditionalRan = true; },
                                                                 [] { return false; }));
        pool.Manager.QueueTask(std::make_shared<DelayedTask>([&] { conditionalRan = true; }, 1h));
        pool.Manager.QueueTask(Task([&] { ran.Add(); }));

        pool.Manager.SetDiscardConditionalTasks(true);
        pool.Manager.WaitForAllTasksToFinish();
        CHECK(ran.Get() == 1);
        CHECK_FALSE(conditionalRan);
    }
}

TEST_CASE("ThreadingManager logs a throwing task and its worker goes on", "[threading]") {
    Pool pool;
    REQUIRE(pool.Started);

    const auto [kind, expected] = GENERATE(table<std::string, std::vector<std::string>>({
        {"standard", {"[ERROR] TaskThread: task threw a generic exception: ", "\t> disk on fire"}},
        {"engine",
         {"[ERROR] TaskThread: task threw a Korvanesh exception: ", "[EXCEPTION] no engine"}},
        {"empty",
         {"[ERROR] TaskThread: task threw a generic exception: ", "\t> bad_function_call"}},
    }));
    // An empty function fails when it is called
    std::function<void()> throwing;
    if (kind == "standard") {
        throwing = [] { throw std::runtime_error("disk on fire"); };
    } else if (kind == "engine") {
        throwing = [] { throw InvalidState("no engine"); };
    }

    // Marks the place in the log before the task is queued, so the comparison covers the lines
    // written from here on and nothing from earlier tests.
    const size_t mark = TestLog().Mark();
    pool.Manager.QueueTask(Task(throwing));
    pool.Manager.WaitForAllTasksToFinish();
    CHECK(TestLog().LinesSince(mark) == expected);

    // A repeating task that throws is still queued again
    const size_t repeatMark = TestLog().Mark();
    pool.Manager.QueueTask(std::make_shared<RepeatCountedTask>(throwing, 2));
    pool.Manager.WaitForAllTasksToFinish();
    // A failed run logs two lines, so two runs of the task make four.
    CHECK(TestLog().LinesSince(repeatMark).size() == 4);

    // Three runs have thrown by now. If an exception had ended a worker, its name would be missing
    // from this set.
    CHECK(NamesOfAllWorkers(pool).size() == static_cast<size_t>(pool.Workers()));
}

TEST_CASE("ThreadingManager flushing waits for running tasks and holds queued ones",
          "[threading]") {
    Pool pool;
    REQUIRE(pool.Started);

    HeldTask running(pool);
    REQUIRE(running.WaitUntilRunning());

    auto flushed = std::async(std::launch::async, [&] {
        pool.Manager.FlushActiveThreads();
        return running.HasFinished();
    });
    CHECK(flushed.wait_for(50ms) == std::future_status::timeout);
    running.LetGo();
    // HasFinished was read on the other thread right after the flush returned, so true means that
    // the flush outlasted the held task.
    CHECK(flushed.get());

    Counter later;
    pool.Manager.QueueTask(Task([&] { later.Add(); }));
    // Waking the queue shows that the task is held back and not just unnoticed. The wait that
    // follows is expected to fail and uses up its whole timeout, which is why it gets 300 ms
    // instead of the deadline.
    pool.Manager.NotifyQueuerThread();
    CHECK_FALSE(later.WaitFor(1, 300ms));

    // Ends the hold that the flush began, and the task queued during it runs without being queued
    // again.
    pool.Manager.UnregisterGraphics();
    CHECK(later.WaitFor(1));
}

TEST_CASE("ThreadingManager MakeThreadsWorkWithOgre waits for running tasks, then hands out again",
          "[threading]") {
    Pool pool;
    REQUIRE(pool.Started);

    HeldTask running(pool);
    REQUIRE(running.WaitUntilRunning());

    const size_t mark = TestLog().Mark();
    auto paused = std::async(std::launch::async, [&] {
        pool.Manager.MakeThreadsWorkWithOgre();
        return running.HasFinished();
    });
    CHECK(paused.wait_for(50ms) == std::future_status::timeout);
    running.LetGo();
    CHECK(paused.get());

    const auto lines = TestLog().LinesSince(mark);
    REQUIRE(lines.size() == 1);
    // Compares the start of the line alone, because the elapsed time at its end differs from run
    // to run.
    CHECK_THAT(lines[0], Catch::StartsWith("[INFO] ScopeTimer: "
                                           "Korvanesh::ThreadingManager::MakeThreadsWorkWithOgre "
                                           "Stopped elapsed: "));

    // Unlike after FlushActiveThreads, a new task runs here with no further call to lift a hold.
    Counter later;
    pool.Manager.QueueTask(Task([&] { later.Add(); }));
    CHECK(later.WaitFor(1));
}

TEST_CASE("ThreadingManager runs the tasks queued behind one that cannot run yet", "[threading]") {
    Pool pool;
    REQUIRE(pool.Started);

    // Every worker is busy while the queue builds up behind a task that cannot run yet
    Counter started;
    Gate release;
    for (int i = 0; i < pool.Workers(); ++i) {
        pool.Manager.QueueTask(Task([&] {
            started.Add();
            release.Pass();
        }));
    }
    // Until all workers are in the gate, a free one could run tasks as they arrive and no queue
    // would build up behind the conditional task.
    REQUIRE(started.WaitFor(pool.Workers()));

    std::atomic<bool> allowed{false};
    std::atomic<bool> conditionalRan{false};
    pool.Manager.QueueTask(std::make_shared<ConditionalTask>([&] { conditionalRan = true; },
                                                             [&] { return allowed.load(); }));
    constexpr int TaskCount = 2000;
    Counter ran;
    for (int i = 0; i < TaskCount; ++i)
        pool.Manager.QueueTask(Task([&] { ran.Add(); }));
    release.Open();
    // The condition is still false here, so all 2000 tasks have to get past the refused one that
    // was queued ahead of them.
    CHECK(ran.WaitFor(TaskCount));
    CHECK_FALSE(conditionalRan);

    // Has to come before the wait, since the conditional task still counts as unfinished and
    // cannot run while this is false.
    allowed = true;
    pool.Manager.WaitForAllTasksToFinish();
    CHECK(conditionalRan);
    CHECK(ran.Get() == TaskCount);
}

TEST_CASE("ThreadingManager Release leaves queued tasks unrun and lets running ones end",
          "[threading]") {
    Counter started;
    Gate release;
    std::atomic<int> finished{0};
    std::atomic<bool> queuedRan{false};
    std::weak_ptr<QueuedTask> queued;
    int workers = 0;
    {
        ThreadingManager manager;
        REQUIRE(manager.Init());
        REQUIRE(manager.CheckInit());
        // Takes a default manager to have one worker for each hardware thread. With more workers
        // than this, one would be free and run the task that is meant to stay queued.
        workers = HardwareThreads();

        for (int i = 0; i < workers; ++i) {
            manager.QueueTask(Task([&] {
                started.Add();
                release.Pass();
                ++finished;
            }));
        }
        REQUIRE(started.WaitFor(workers));

        // Every worker is busy, so this one stays queued
        auto task = Task([&] { queuedRan = true; });
        // The weak pointer is taken before the task is moved into the pool. After the move the
        // test owns nothing, so an expired pointer below means that the pool let go of the task.
        queued = task;
        manager.QueueTask(std::move(task));

        // Called while the workers are still in the gate, so that running tasks end after the
        // release and the queued one has no free worker before it.
        manager.Release();
        release.Open();

        // Ended workers are not busy
        auto flushed = std::async(std::launch::async, [&] { manager.FlushActiveThreads(); });
        CHECK(flushed.wait_for(Deadline) == std::future_status::ready);
    }
    // The manager has been destroyed at the end of the block and its workers joined, so no task
    // can change these values any more.
    CHECK(finished == workers);
    CHECK_FALSE(queuedRan);
    CHECK(queued.expired());
    CHECK(ThreadingManager::Get() == nullptr);
}

TEST_CASE("ThreadingManager CheckInit without workers reports that none started", "[threading]") {
    ThreadingManager manager(0);
    // Init succeeds even with no workers to start; the failure shows first in CheckInit, which
    // gives up after its loops and logs the line compared below.
    REQUIRE(manager.Init());

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(manager.CheckInit());
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[ERROR] ThreadingManager: CheckInit: no threads have started, after 1000 loops"});
    manager.Release();
}

namespace {

//! The scheduler's state letter of each of the process's threads whose name starts with the
//! prefix ('S' while it sleeps in the kernel)
std::vector<char> ThreadStates(const std::string& prefix) {
    std::vector<char> states;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream commFile(entry.path() / "comm");
        std::string name;
        std::getline(commFile, name);
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a prefix test. A thread that ended after the listing leaves the name empty
        // and is skipped too.
        if (name.rfind(prefix, 0) != 0)
            continue;

        // The state follows the name in parentheses, which may itself hold spaces
        std::ifstream statFile(entry.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        // Looks for the last parenthesis, since the name may contain one itself. In "4711
        // (Kor_Task_0) S 1" it stands at index 16, and the state letter two places further, at 18.
        const size_t nameEnd = stat.rfind(')');
        if (nameEnd != std::string::npos && nameEnd + 2 < stat.size())
            states.push_back(stat[nameEnd + 2]);
    }
    return states;
}

//! True once every worker of the pool sleeps in the kernel, false when the deadline passed first
bool WaitUntilWorkersSleep(Pool& pool) {
    const auto giveUp = Now() + Deadline;
    while (Now() < giveUp) {
        const auto states = ThreadStates("Kor_Task_");
        // The count is compared first because all_of is true for an empty list, and a pool whose
        // threads are not all listed would otherwise pass as asleep.
        if (states.size() == static_cast<size_t>(pool.Workers()) &&
            std::all_of(states.begin(), states.end(), [](char state) { return state == 'S'; }))
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

} // namespace

TEST_CASE("ThreadingManager runs every task exactly once while many threads queue and remove",
          "[threading]") {
    Pool pool(2);
    REQUIRE(pool.Started);

    constexpr size_t Producers = 6;
    constexpr size_t PerProducer = 4000;
    constexpr uint64_t CountedRuns = 3;
    std::vector<std::atomic<int>> runs(Producers * PerProducer);
    // Written by one producer each, read after they are joined
    std::vector<std::shared_ptr<QueuedTask>> tasks(runs.size());
    std::vector<bool> removed(runs.size(), false);
    std::vector<int> runsWhenRemoved(runs.size(), -1);

    std::vector<std::thread> producers;
    producers.reserve(Producers);
    for (size_t p = 0; p < Producers; ++p) {
        producers.emplace_back([&, p] {
            for (size_t i = 0; i < PerProducer; ++i) {
                const size_t index = p * PerProducer + i;
                // The tasks keep this reference after the loop has moved on. It stays valid
                // because the vector is not resized while the pool runs.
                std::atomic<int>& count = runs[index];
                // The counted tasks and the removed ones overlap, first at i = 31, where 31 % 5 is
                // 1 and 31 % 7 is 3. So repeating tasks are removed as well as plain ones.
                if (i % 5 == 1) {
                    tasks[index] =
                        std::make_shared<RepeatCountedTask>([&count] { ++count; }, CountedRuns);
                } else {
                    tasks[index] = Task([&count] { ++count; });
                }
                pool.Manager.QueueTask(tasks[index]);
                // Some are taken back at once, found queued or running or already gone
                if (i % 7 == 3) {
                    removed[index] = pool.Manager.RemoveFromQueue(tasks[index]);
                    runsWhenRemoved[index] = count.load();
                }
            }
        });
    }
    for (auto& producer : producers)
        producer.join();
    pool.Manager.WaitForAllTasksToFinish();

    int lost = 0;
    int extra = 0;
    int ranAfterRemoval = 0;
    int stillQueued = 0;
    for (size_t index = 0; index < runs.size(); ++index) {
        // Works out the task's kind again from its index: 8001 % 4000 gives i = 1, and 1 % 5 is 1,
        // so this one was a counted task with three runs.
        const int expected = index % PerProducer % 5 == 1 ? static_cast<int>(CountedRuns) : 1;
        const int ran = runs[index].load();
        // A removal that found the task queued or running cut its runs short; one that found
        // neither came after the last run
        lost += ran < expected && !removed[index];
        extra += ran > expected;
        // The count was read right after the removal returned. Any later change means that the
        // task ran after its removal had been confirmed.
        ranAfterRemoval += removed[index] && ran != runsWhenRemoved[index];
        stillQueued += pool.Manager.RemoveFromQueue(tasks[index]);
    }
    CHECK(lost == 0);
    CHECK(extra == 0);
    CHECK(ranAfterRemoval == 0);
    CHECK(stillQueued == 0);
}

TEST_CASE("ThreadingManager lets an idle worker take a task from a busy worker's queue",
          "[threading]") {
    Pool pool(2);
    REQUIRE(pool.Started);

    std::thread::id outer;
    std::thread::id inner;
    Counter innerRan;
    bool ranWhileOuterWaited = false;
    // Queued from a worker, the inner task goes to that worker's own queue, and the worker waits
    // for it: only another worker can run it
    pool.Manager.QueueTask(Task([&] {
        outer = std::this_thread::get_id();
        pool.Manager.QueueTask(Task([&] {
            inner = std::this_thread::get_id();
            innerRan.Add();
        }));
        // If no other worker takes the inner task, this wait ends at the deadline with false. The
        // outer task then returns and the test fails on the check instead of blocking the pool.
        ranWhileOuterWaited = innerRan.WaitFor(1);
    }));
    pool.Manager.WaitForAllTasksToFinish();

    CHECK(ranWhileOuterWaited);
    CHECK(inner != outer);
}

TEST_CASE("ThreadingManager wakes every sleeping worker that new tasks need", "[threading]") {
    Pool pool(2);
    REQUIRE(pool.Started);

    // Each round starts with all workers asleep and needs all of them at once
    for (int round = 0; round < 20; ++round) {
        CAPTURE(round);
        // A worker that is still awake would find the new tasks by itself and hide a missing
        // wake-up, so the round begins once all of them sleep.
        REQUIRE(WaitUntilWorkersSleep(pool));
        // If one worker is not woken, its task stays in the queue until the gate gives up, and the
        // set has one name too few.
        CHECK(NamesOfAllWorkers(pool).size() == static_cast<size_t>(pool.Workers()));
    }

    SECTION("a task queued by a task wakes a sleeper") {
        REQUIRE(WaitUntilWorkersSleep(pool));
        Counter ran;
        // One sleeper is woken for this task and queues as many more as there are workers, so the
        // later tasks come from inside the pool and not from the test thread.
        pool.Manager.QueueTask(Task([&] {
            for (int i = 0; i < pool.Workers(); ++i)
                pool.Manager.QueueTask(Task([&] { ran.Add(); }));
        }));
        CHECK(ran.WaitFor(pool.Workers()));
        pool.Manager.WaitForAllTasksToFinish();
    }
}

TEST_CASE("ThreadingManager with more queued tasks than its queues hold", "[threading]") {
    constexpr int Queued = 10000;
    Counter ran;
    // Every task holds the token, so its use count tells how many tasks are still alive
    const auto token = std::make_shared<int>(0);
    const bool releaseFirst = GENERATE(false, true);
    CAPTURE(releaseFirst);
    {
        // Declared before the pool, whose end joins the workers that may still be leaving the
        // gate after a release
        Counter held;
        Gate letGo;
        // At least two workers
        ThreadingManager manager(HardwareThreads() > 1 ? 1 : 2);
        REQUIRE(manager.Init());
        REQUIRE(manager.CheckInit());
        const int workers = HardwareThreads() * (HardwareThreads() > 1 ? 1 : 2);

        // All workers are held, the last one after it queued the tasks on its own queue, which
        // cannot hold them all
        for (int i = 0; i < workers - 1; ++i) {
            manager.QueueTask(Task([&] {
                held.Add();
                letGo.Pass();
            }));
        }
        // With the other workers in the gate, the next task can go to the last free worker alone,
        // and the 10000 tasks it queues find nobody to run them.
        REQUIRE(held.WaitFor(workers - 1));
        manager.QueueTask(Task([&] {
            for (int i = 0; i < Queued; ++i)
                manager.QueueTask(Task([&ran, token] { ran.Add(); }));
            // Comes after the loop, so when the count reaches the number of workers, all the tasks
            // are already queued.
            held.Add();
            letGo.Pass();
        }));
        REQUIRE(held.WaitFor(workers));

        if (releaseFirst) {
            // The queued tasks never run, and go with the pool
            manager.Release();
            letGo.Open();
        } else {
            // The gate has to open before the wait, because the tasks held in it count as
            // unfinished and the queued ones need their workers.
            letGo.Open();
            manager.WaitForAllTasksToFinish();
            CHECK(ran.Get() == Queued);
            manager.Release();
        }
    }
    // Checked after the block, when the manager has joined its workers. Released first, none of
    // the 10000 tasks ran; waited for, all did. In both cases their copies of the token must be
    // gone, which leaves the test's own.
    CHECK(ran.Get() == (releaseFirst ? 0 : Queued));
    CHECK(token.use_count() == 1);
}
