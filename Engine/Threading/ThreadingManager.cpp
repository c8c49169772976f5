#include "Threading/ThreadingManager.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/Services.h"
#include "Statistics/TimingMonitor.h"
#include "Threading/QueuedTask.h"
#include "Threading/TaskThread.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <typeinfo>
#include <utility>

namespace Korvanesh {
namespace {

//! The longest the queuer sleeps; also the granularity of delayed and conditional tasks
constexpr auto QueuerWakeInterval = std::chrono::milliseconds(100);

//! How often a worker that found nothing looks again before it sleeps: a few microseconds, in
//! which a steady stream of tasks keeps it awake
constexpr int IdleLookRounds = 64;

// The fields of IdleWorkers
constexpr uint64_t OneSearching = 1;
constexpr uint64_t OneSleeping = uint64_t(1) << 32;

uint64_t Searching(uint64_t idle) {
    return idle & (OneSleeping - 1);
}

uint64_t Sleeping(uint64_t idle) {
    return idle >> 32;
}

//! Lets the other hardware thread of the core run while a worker looks for work
void RelaxWhileLooking() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

//! Whether the task can run whenever a worker is free: its kind has no condition, delay or order
//! of its own, so it needs no judging by the queuer
bool NeedsNoJudging(const QueuedTask& task) {
    const std::type_info& kind = typeid(task);
    return kind == typeid(QueuedTask) || kind == typeid(RepeatCountedTask);
}

} // namespace

ThreadingManager::ThreadingManager(int basethreadspercore, Clock clock)
    : TimeSource(std::move(clock)),
      WantedThreadCount(
          std::max(0, basethreadspercore * static_cast<int>(std::thread::hardware_concurrency()))),
      ReadyTasks(static_cast<size_t>(WantedThreadCount)),
      UsableThreads(
          std::make_unique<std::shared_ptr<TaskThread>[]>(static_cast<size_t>(WantedThreadCount))) {
    if (!TimeSource)
        throw InvalidArgument("ThreadingManager: no clock given");
    Registration.Register(this);
}

ThreadingManager::~ThreadingManager() {
    KORVANESH_ASSERT(!WorkQueueHandler.joinable(),
                     "ThreadingManager should have been released before destructor");

    // Every worker is told first and joined next, as a worker that reports its last run may
    // still look at the others to wake one
    const size_t workers = _WorkerCount();
    for (size_t i = 0; i < workers; ++i)
        UsableThreads[i]->NotifyKill();
    for (size_t i = 0; i < workers; ++i)
        UsableThreads[i]->GetInternalThreadObject().join();
    StartedWorkers.store(0);
    for (size_t i = 0; i < workers; ++i)
        UsableThreads[i].reset();
}

bool ThreadingManager::Init() {
    Lock guard(Mutex);
    if (WorkQueueHandler.joinable() || _WorkerCount() > 0)
        throw InvalidState("ThreadingManager: Init: already initialized");

    WorkQueueHandler = std::thread(&ThreadingManager::QueuerThreadMain, this);

    for (size_t i = 0; i < static_cast<size_t>(WantedThreadCount); ++i) {
        UsableThreads[i] = std::make_shared<TaskThread>(*this, i);
        StartedWorkers.store(i + 1, std::memory_order_release);
    }
    return true;
}

bool ThreadingManager::CheckInit() {
    Lock guard(Mutex);
    const size_t workers = _WorkerCount();

    std::this_thread::yield();
    for (int loop = 0;; ++loop) {
        const bool started = std::any_of(UsableThreads.get(), UsableThreads.get() + workers,
                                         [](const auto& worker) { return worker->HasStarted(); });
        if (started) {
            for (size_t i = 0; i < workers; ++i)
                UsableThreads[i]->NameThreadForDebugger("Kor_Task_" + std::to_string(i));
            return true;
        }

        if (loop >= 1000)
            break;
        if (loop > 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            std::this_thread::yield();
        }
    }

    Logger::Log().Error("ThreadingManager: CheckInit: no threads have started, after 1000 loops");
    return false;
}

void ThreadingManager::Release() {
    {
        Lock guard(Mutex);
        AllowStartTasksFromQueue.store(false);
        StopProcessing = true;
        TaskQueueNotify.notify_all();
    }

    WorkQueueHandler.join();

    for (size_t i = 0; i < _WorkerCount(); ++i)
        UsableThreads[i]->NotifyKill();
}

// ------------------------------------ //
void ThreadingManager::QueueTask(std::shared_ptr<QueuedTask> task) {
    if (!task)
        throw InvalidArgument("ThreadingManager: QueueTask: task is null");

    // Counted before any worker can take it, so that the count never drops below its tasks
    UnfinishedTasks.fetch_add(1);
    _Append(std::move(task), _ProducerRing());
}

void ThreadingManager::QueueTask(QueuedTask* task) {
    QueueTask(std::shared_ptr<QueuedTask>(task));
}

void ThreadingManager::NotifyQueuerThread() {
    Lock guard(Mutex);
    PassWanted = true;
    TaskQueueNotify.notify_all();
}

void ThreadingManager::NotifyTaskFinished(TaskThread& worker,
                                          const std::shared_ptr<QueuedTask>& task) {
    // Asked exactly once per run, outside the lock
    const bool repeat = task->IsRepeating() && AllowRepeats.load();
    worker.CurrentRun.store(nullptr);

    if (NeedsNoJudging(*task)) {
        // The copy that ran becomes a waiting copy in the same step, so the count stays
        const bool removalAsked = TaskQueues::EndRun(*task, repeat);
        if (repeat && !removalAsked) {
            ReadyTasks.PushCounted(task, worker.Index);
            _WakeSleeper();
            return;
        }
        _CountFinished(1);
        if (removalAsked) {
            Lock guard(Mutex);
            TasksChangedNotify.notify_all();
        }
        return;
    }

    // Under the lock, so that a removal finds the task either running or back in the list
    Lock guard(Mutex);
    const bool removalAsked = TaskQueues::EndRun(*task, false);
    if (repeat && !removalAsked) {
        WaitingTasks.push_back(task);
        PassWanted = true;
        TaskQueueNotify.notify_all();
    } else {
        _CountFinished(guard, 1);
    }
    if (removalAsked)
        TasksChangedNotify.notify_all();
}

bool ThreadingManager::RemoveFromQueue(const std::shared_ptr<QueuedTask>& task) {
    Lock guard(Mutex);

    const auto judged = std::find(WaitingTasks.begin(), WaitingTasks.end(), task);
    if (judged != WaitingTasks.end()) {
        WaitingTasks.erase(judged);
        _CountFinished(guard, 1);
        return true;
    }

    switch (TaskQueues::Remove(*task)) {
    case TaskQueues::Removal::TakenOut:
        _CountFinished(guard, 1);
        return true;
    case TaskQueues::Removal::NotFound:
        return false;
    case TaskQueues::Removal::Running:
        break;
    }

    // A task may remove itself during its own run, which cannot end while this waits
    const TaskThread* caller = _CallingWorker();
    if (caller && caller->IsRunningTask(task.get()))
        return true;

    TasksChangedNotify.wait(guard, [&] { return !TaskQueues::IsRunning(*task); });
    return true;
}

void ThreadingManager::RemoveTasksFromQueue(std::vector<std::shared_ptr<QueuedTask>>& tasks) {
    for (const auto& task : tasks)
        RemoveFromQueue(task);
    tasks.clear();
}

void ThreadingManager::DiscardWaitingTasks() {
    // Declared first, so destroyed after the lock is given back: a callable may hold anything
    TaskList judged;
    std::vector<std::shared_ptr<QueuedTask>> ready;

    Lock guard(Mutex);
    judged.swap(WaitingTasks);
    size_t readyCopies = 0;
    ready = ReadyTasks.Clear(readyCopies);
    _CountFinished(guard, judged.size() + readyCopies);
}

// ------------------------------------ //
void ThreadingManager::FlushActiveThreads() {
    Lock guard(Mutex);
    AllowStartTasksFromQueue.store(false);
    WaitForWorkersToEmpty(guard);
}

void ThreadingManager::WaitForWorkersToEmpty(Lock& guard) {
    CheckLockHeld(guard);

    // Counted before looking, so that a worker that becomes idle after the look wakes this
    FlushWaiters.fetch_add(1);
    TasksChangedNotify.wait(guard, [this] {
        return std::none_of(UsableThreads.get(), UsableThreads.get() + _WorkerCount(),
                            [](const auto& worker) { return worker->Busy.load(); });
    });
    FlushWaiters.fetch_sub(1);
}

void ThreadingManager::WaitForAllTasksToFinish() {
    Lock guard(Mutex);

    // A pass at once, so that runnable tasks start and discarded ones go without waiting for
    // the queuer's timer
    PassWanted = true;
    TaskQueueNotify.notify_all();

    DrainWaiters.fetch_add(1);
    TasksChangedNotify.wait(guard, [this] { return UnfinishedTasks.load() == 0; });
    DrainWaiters.fetch_sub(1);
}

void ThreadingManager::MakeThreadsWorkWithOgre() {
    ScopeTimer timer("Korvanesh::ThreadingManager::MakeThreadsWorkWithOgre");

    AllowStartTasksFromQueue.store(false);
    FlushActiveThreads();
    FlushActiveThreads();

    Lock guard(Mutex);
    _ResumeHandOut(guard);
}

void ThreadingManager::UnregisterGraphics() {
    FlushActiveThreads();

    Lock guard(Mutex);
    _ResumeHandOut(guard);
}

void ThreadingManager::SetDiscardConditionalTasks(bool discard) {
    Lock guard(Mutex);
    WaitForConditionalTasks = !discard;
}

void ThreadingManager::SetDisallowRepeatingTasks(bool disallow) {
    AllowRepeats.store(!disallow);
}

ThreadingManager* ThreadingManager::Get() {
    return Services::Get<ThreadingManager>();
}

// ------------------------------------ //
void ThreadingManager::QueuerThreadMain() {
    Lock guard(Mutex);

    while (!StopProcessing) {
        TaskQueueNotify.wait_for(guard, QueuerWakeInterval,
                                 [this] { return PassWanted || StopProcessing; });
        PassWanted = false;

        if (!AllowStartTasksFromQueue.load() || WaitingTasks.empty())
            continue;

        _HandOutTasks(guard);
    }
}

std::shared_ptr<QueuedTask> ThreadingManager::_TakeTask(TaskThread& worker) {
    // Counted in IdleWorkers as searching
    bool searching = false;

    while (!worker.KillFlag.load()) {
        // Marked busy before the hand-out flag is read, so that a flush that clears the flag
        // either finds this worker busy or is seen by it
        worker.Busy.store(true);

        for (int round = 0; AllowStartTasksFromQueue.load() && !worker.KillFlag.load(); ++round) {
            if (auto task = _TakeRunnable(worker)) {
                if (searching)
                    _StopSearching();
                return task;
            }
            if (round == IdleLookRounds)
                break;
            if (!searching) {
                IdleWorkers.fetch_add(OneSearching, std::memory_order_acq_rel);
                searching = true;
            }
            RelaxWhileLooking();
        }

        _EndBusy(worker);
        _WaitForWork(worker, searching);
        searching = true;
    }

    if (searching)
        IdleWorkers.fetch_sub(OneSearching, std::memory_order_acq_rel);
    // Busy still from its last run
    _EndBusy(worker);
    return nullptr;
}

std::shared_ptr<QueuedTask> ThreadingManager::_TakeRunnable(TaskThread& worker) {
    while (std::shared_ptr<QueuedTask> task = ReadyTasks.Pop(worker.Index)) {
        // A removed copy is dropped here
        if (TaskQueues::Claim(*task)) {
            worker.CurrentRun.store(task.get());
            return task;
        }
    }
    return nullptr;
}

void ThreadingManager::_WaitForWork(TaskThread& worker, bool searching) {
    worker.Asleep.store(true);
    // A task appended before this change is seen below; one appended after it finds no searcher
    // and wakes a sleeper
    IdleWorkers.fetch_add(searching ? OneSleeping - OneSearching : OneSleeping,
                          std::memory_order_acq_rel);

    const bool workWaits = AllowStartTasksFromQueue.load() && ReadyTasks.HasEntries();
    if (!workWaits)
        worker._Sleep();

    // Whoever cleared the flag first counted the worker as searching again
    if (worker.Asleep.exchange(false))
        IdleWorkers.fetch_add(OneSearching - OneSleeping, std::memory_order_acq_rel);
}

void ThreadingManager::_WakeSleeper() {
    // A read that also writes, so that it is ordered after the append that came before it and
    // against the workers' changes of the counts
    const uint64_t idle = IdleWorkers.fetch_add(0, std::memory_order_acq_rel);
    if (Searching(idle) == 0 && Sleeping(idle) > 0)
        _WakeOne(WakeRotation.fetch_add(1, std::memory_order_relaxed));
}

void ThreadingManager::_WakeOne(size_t start) {
    const size_t workers = _WorkerCount();
    for (size_t i = 0; i < workers; ++i) {
        TaskThread& worker = *UsableThreads[(start + i) % workers];
        if (worker.Asleep.load() && worker.Asleep.exchange(false)) {
            // Counted as searching before it wakes, so that further tasks wake no one else
            IdleWorkers.fetch_add(OneSearching - OneSleeping, std::memory_order_acq_rel);
            worker._Notify();
            return;
        }
    }
}

void ThreadingManager::_WakeAllSleepers() {
    for (size_t i = 0; i < _WorkerCount(); ++i)
        _WakeOne(i);
}

void ThreadingManager::_StopSearching() {
    const uint64_t before = IdleWorkers.fetch_sub(OneSearching, std::memory_order_acq_rel);
    if (Searching(before) == 1 && Sleeping(before) > 0 && ReadyTasks.HasEntries())
        _WakeOne(WakeRotation.fetch_add(1, std::memory_order_relaxed));
}

void ThreadingManager::_EndBusy(TaskThread& worker) {
    worker.Busy.store(false);
    if (FlushWaiters.load() > 0) {
        Lock guard(Mutex);
        TasksChangedNotify.notify_all();
    }
}

void ThreadingManager::_Append(std::shared_ptr<QueuedTask> task, size_t ring) {
    if (NeedsNoJudging(*task)) {
        ReadyTasks.Push(std::move(task), ring);
        _WakeSleeper();
        return;
    }

    Lock guard(Mutex);
    WaitingTasks.push_back(std::move(task));
    PassWanted = true;
    TaskQueueNotify.notify_all();
}

size_t ThreadingManager::_ProducerRing() const {
    if (const TaskThread* worker = _CallingWorker())
        return worker->Index;

    // Other threads spread their tasks over the workers' queues in turn
    thread_local size_t next = 0;
    return next++;
}

void ThreadingManager::_CountFinished(size_t count) {
    if (count == 0)
        return;
    if (UnfinishedTasks.fetch_sub(count) == count && DrainWaiters.load() > 0) {
        Lock guard(Mutex);
        TasksChangedNotify.notify_all();
    }
}

void ThreadingManager::_CountFinished(Lock& guard, size_t count) {
    CheckLockHeld(guard);
    if (count > 0 && UnfinishedTasks.fetch_sub(count) == count)
        TasksChangedNotify.notify_all();
}

void ThreadingManager::_ResumeHandOut(Lock& guard) {
    CheckLockHeld(guard);
    AllowStartTasksFromQueue.store(true);
    PassWanted = true;
    TaskQueueNotify.notify_all();
    _WakeAllSleepers();
}

void ThreadingManager::_HandOutTasks(Lock& guard) {
    CheckLockHeld(guard);

    // Every task of the pass is judged against the same instant
    const QueuedTaskCheckValues checkvalues(TimeSource());
    const size_t waitingBefore = WaitingTasks.size();
    size_t handedOut = 0;

    // The scan position carries over from one task to the next, so tasks go out in queue order,
    // the first to the first worker's queue, the next to the second's
    auto scan = WaitingTasks.begin();
    while (!WaitingTasks.empty()) {
        std::shared_ptr<QueuedTask> task = _ChooseTask(guard, scan, checkvalues);
        if (!task)
            break;
        ReadyTasks.Push(std::move(task), handedOut++);
        _WakeSleeper();
    }

    // What left the list without going to a worker was discarded
    _CountFinished(guard, waitingBefore - WaitingTasks.size() - handedOut);
}

std::shared_ptr<QueuedTask>
ThreadingManager::_ChooseTask(Lock& guard, TaskList::iterator& scan,
                              const QueuedTaskCheckValues& checkvalues) {
    // Tasks before the scan position survive this scan, so the one just before it marks where
    // the second scan starts even when the first scan dropped tasks
    const bool fromFront = scan == WaitingTasks.begin();
    const auto beforeStart = fromFront ? WaitingTasks.end() : std::prev(scan);

    auto task = _TakeFirstTask(guard, scan, [&](QueuedTask& candidate) {
        return candidate.MustBeRanBefore(TaskQueueOrdering) && candidate.CanBeRan(&checkvalues);
    });
    if (task)
        return task;

    scan = fromFront ? WaitingTasks.begin() : std::next(beforeStart);
    return _TakeFirstTask(guard, scan,
                          [&](QueuedTask& candidate) { return candidate.CanBeRan(&checkvalues); });
}

template <class Test>
std::shared_ptr<QueuedTask> ThreadingManager::_TakeFirstTask(Lock& guard, TaskList::iterator& scan,
                                                             Test test) {
    CheckLockHeld(guard);

    while (scan != WaitingTasks.end()) {
        if (test(**scan)) {
            std::shared_ptr<QueuedTask> task = std::move(*scan);
            scan = WaitingTasks.erase(scan);
            return task;
        }

        if (WaitForConditionalTasks) {
            ++scan;
        } else {
            scan = WaitingTasks.erase(scan);
        }
    }
    return nullptr;
}

TaskThread* ThreadingManager::_CallingWorker() const {
    const ThreadSpecificData* data = TaskThread::GetThreadSpecificThreadObject();
    if (!data || &data->ThreadObject->Owner != this)
        return nullptr;
    return data->ThreadObject;
}

// ------------------------------------ //
void RegisterOgreOnThread() {}

void UnregisterOgreOnThread() {}

} // namespace Korvanesh
