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

template <class Container, class Value>
bool Contains(const Container& container, const Value& value) {
    return std::find(container.begin(), container.end(), value) != container.end();
}

//! Whether the task can run whenever a worker is free: its kind has no condition, delay or order
//! of its own, so any thread may hand it out without asking it
bool NeedsNoJudging(const QueuedTask& task) {
    const std::type_info& kind = typeid(task);
    return kind == typeid(QueuedTask) || kind == typeid(RepeatCountedTask);
}

} // namespace

ThreadingManager::ThreadingManager(int basethreadspercore, Clock clock)
    : TimeSource(std::move(clock)),
      WantedThreadCount(basethreadspercore *
                        static_cast<int>(std::thread::hardware_concurrency())) {
    if (!TimeSource)
        throw InvalidArgument("ThreadingManager: no clock given");
    Services::Register(this);
}

ThreadingManager::~ThreadingManager() {
    KORVANESH_ASSERT(!WorkQueueHandler.joinable(),
                     "ThreadingManager should have been released before destructor");

    // The workers still report their last runs to this pool, so they are joined without the
    // pool's lock held and before anything else goes away
    std::vector<std::shared_ptr<TaskThread>> workers;
    {
        Lock guard(Mutex);
        workers.swap(UsableThreads);
        WorkerBusy.clear();
    }
    for (auto& worker : workers)
        worker->NotifyKill();
    workers.clear();

    Services::Unregister(this);
}

bool ThreadingManager::Init() {
    Lock guard(Mutex);
    if (WorkQueueHandler.joinable() || !UsableThreads.empty())
        throw InvalidState("ThreadingManager: Init: already initialized");

    WorkQueueHandler = std::thread(&ThreadingManager::QueuerThreadMain, this);

    for (int i = 0; i < WantedThreadCount; ++i)
        UsableThreads.push_back(std::make_shared<TaskThread>(*this));
    WorkerBusy.assign(UsableThreads.size(), false);
    return true;
}

bool ThreadingManager::CheckInit() {
    Lock guard(Mutex);

    std::this_thread::yield();
    for (int loop = 0;; ++loop) {
        const bool started = std::any_of(UsableThreads.begin(), UsableThreads.end(),
                                         [](const auto& worker) { return worker->HasStarted(); });
        if (started) {
            for (size_t i = 0; i < UsableThreads.size(); ++i)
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
        AllowStartTasksFromQueue = false;
        StopProcessing = true;
        TaskQueueNotify.notify_all();
    }

    WorkQueueHandler.join();

    Lock guard(Mutex);
    for (auto& worker : UsableThreads)
        worker->NotifyKill();
}

// ------------------------------------ //
void ThreadingManager::QueueTask(std::shared_ptr<QueuedTask> task) {
    if (!task)
        throw InvalidArgument("ThreadingManager: QueueTask: task is null");

    Lock guard(Mutex);
    WaitingTasks.push_back(std::move(task));
    _HandOutFrontTasks(guard, NO_WORKER);
}

void ThreadingManager::QueueTask(QueuedTask* task) {
    QueueTask(std::shared_ptr<QueuedTask>(task));
}

void ThreadingManager::NotifyQueuerThread() {
    Lock guard(Mutex);
    TaskQueueNotify.notify_all();
}

void ThreadingManager::NotifyTaskFinished(const std::shared_ptr<QueuedTask>& task) {
    // Asked exactly once per run, outside the lock
    const bool repeat = task->IsRepeating();
    const ThreadSpecificData* reporter = TaskThread::GetThreadSpecificThreadObject();

    Lock guard(Mutex);

    const auto running = std::find(RunningTasks.begin(), RunningTasks.end(), task.get());
    if (running != RunningTasks.end())
        RunningTasks.erase(running);

    const auto removed =
        std::find(RemovedRunningTasks.begin(), RemovedRunningTasks.end(), task.get());
    const bool wasRemoved = removed != RemovedRunningTasks.end();
    if (wasRemoved) {
        if (!_IsRunning(task.get()))
            RemovedRunningTasks.erase(removed);
        // Its removal waits for this run
        TasksChangedNotify.notify_all();
    }

    if (repeat && AllowRepeats && !wasRemoved)
        WaitingTasks.push_back(task);

    // The reporting worker takes its next task at once when it needs no judging
    const size_t worker = reporter ? _FindWorker(reporter->ThreadObject) : NO_WORKER;
    if (worker != NO_WORKER)
        WorkerBusy[worker] = false;
    _HandOutFrontTasks(guard, worker);
    _NotifyIfWorkersEmpty(guard);
}

bool ThreadingManager::RemoveFromQueue(const std::shared_ptr<QueuedTask>& task) {
    Lock guard(Mutex);

    const auto queued = std::find(WaitingTasks.begin(), WaitingTasks.end(), task);
    if (queued != WaitingTasks.end()) {
        WaitingTasks.erase(queued);
        _NotifyIfWorkersEmpty(guard);
        return true;
    }

    if (!_IsRunning(task.get()))
        return false;

    if (!Contains(RemovedRunningTasks, task.get()))
        RemovedRunningTasks.push_back(task.get());

    // A task may remove itself during its own run, which cannot end while this waits
    const ThreadSpecificData* thisThread = TaskThread::GetThreadSpecificThreadObject();
    if (thisThread && thisThread->CurrentTask == task)
        return true;

    TasksChangedNotify.wait(guard, [&] { return !_IsRunning(task.get()); });
    return true;
}

void ThreadingManager::RemoveTasksFromQueue(std::vector<std::shared_ptr<QueuedTask>>& tasks) {
    for (const auto& task : tasks)
        RemoveFromQueue(task);
    tasks.clear();
}

void ThreadingManager::DiscardWaitingTasks() {
    // Declared first, so destroyed after the lock is given back: a callable may hold anything
    TaskList dropped;
    Lock guard(Mutex);
    dropped.swap(WaitingTasks);
    _NotifyIfWorkersEmpty(guard);
}

// ------------------------------------ //
void ThreadingManager::FlushActiveThreads() {
    Lock guard(Mutex);
    AllowStartTasksFromQueue = false;
    WaitForWorkersToEmpty(guard);
}

void ThreadingManager::WaitForWorkersToEmpty(Lock& guard) {
    CheckLockHeld(guard);
    TasksChangedNotify.wait(guard, [this] { return RunningTasks.empty(); });
}

void ThreadingManager::WaitForAllTasksToFinish() {
    Lock guard(Mutex);

    // A pass at once, so that runnable tasks start and discarded ones go without waiting for
    // the queuer's timer
    TaskQueueNotify.notify_all();
    TasksChangedNotify.wait(guard, [this] { return WaitingTasks.empty() && RunningTasks.empty(); });
}

void ThreadingManager::MakeThreadsWorkWithOgre() {
    ScopeTimer timer("Korvanesh::ThreadingManager::MakeThreadsWorkWithOgre");

    {
        Lock guard(Mutex);
        AllowStartTasksFromQueue = false;
    }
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
    Lock guard(Mutex);
    AllowRepeats = !disallow;
}

ThreadingManager* ThreadingManager::Get() {
    return Services::Get<ThreadingManager>();
}

// ------------------------------------ //
void ThreadingManager::QueuerThreadMain() {
    Lock guard(Mutex);

    while (!StopProcessing) {
        TaskQueueNotify.wait_for(guard, QueuerWakeInterval);

        if (!AllowStartTasksFromQueue || WaitingTasks.empty())
            continue;

        _HandOutTasks(guard);
    }
}

void ThreadingManager::_ResumeHandOut(Lock& guard) {
    CheckLockHeld(guard);
    AllowStartTasksFromQueue = true;
    TaskQueueNotify.notify_all();
}

void ThreadingManager::_HandOutFrontTasks(Lock& guard, size_t worker) {
    CheckLockHeld(guard);
    if (!AllowStartTasksFromQueue)
        return;

    const auto frontNeedsNoJudging = [this] {
        return !WaitingTasks.empty() && NeedsNoJudging(*WaitingTasks.front());
    };

    if (worker != NO_WORKER && frontNeedsNoJudging() && !WorkerBusy[worker]) {
        _StartTask(guard, worker, std::move(WaitingTasks.front()));
        WaitingTasks.pop_front();
    }

    // Every handed-out task that has not reported its end keeps a worker busy
    if (WaitingTasks.empty() || RunningTasks.size() >= UsableThreads.size())
        return;

    for (size_t idle = 0; idle < UsableThreads.size(); ++idle) {
        if (!frontNeedsNoJudging())
            break;
        if (WorkerBusy[idle])
            continue;
        _StartTask(guard, idle, std::move(WaitingTasks.front()));
        WaitingTasks.pop_front();
    }

    // A busy worker hands itself the next task or wakes the queuer when its run ends, so only
    // idle workers need the queuer now
    if (!WaitingTasks.empty() && RunningTasks.size() < UsableThreads.size())
        TaskQueueNotify.notify_all();
}

void ThreadingManager::_StartTask(Lock& guard, size_t worker, std::shared_ptr<QueuedTask> task) {
    CheckLockHeld(guard);
    RunningTasks.push_back(task.get());
    WorkerBusy[worker] = true;
    UsableThreads[worker]->SetTaskAndNotify(std::move(task));
}

void ThreadingManager::_NotifyIfWorkersEmpty(Lock& guard) {
    CheckLockHeld(guard);
    if (RunningTasks.empty())
        TasksChangedNotify.notify_all();
}

void ThreadingManager::_HandOutTasks(Lock& guard) {
    CheckLockHeld(guard);

    // Every task of the pass is judged against the same instant
    const QueuedTaskCheckValues checkvalues(TimeSource());
    const size_t queuedBefore = WaitingTasks.size();

    // The scan position carries over from one worker to the next, so tasks go out in queue order
    auto scan = WaitingTasks.begin();

    for (size_t worker = 0; worker < UsableThreads.size(); ++worker) {
        if (WorkerBusy[worker])
            continue;
        if (WaitingTasks.empty())
            break;

        std::shared_ptr<QueuedTask> task = _ChooseTask(guard, scan, checkvalues);
        if (!task)
            break;

        _StartTask(guard, worker, std::move(task));
    }

    if (WaitingTasks.size() != queuedBefore)
        _NotifyIfWorkersEmpty(guard);
}

std::shared_ptr<QueuedTask>
ThreadingManager::_ChooseTask(Lock& guard, TaskList::iterator& scan,
                              const QueuedTaskCheckValues& checkvalues) {
    // Tasks before the scan position survive this worker's scans, so the one just before it
    // marks where the second scan starts even when the first scan dropped tasks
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

bool ThreadingManager::_IsRunning(const QueuedTask* task) const {
    return Contains(RunningTasks, task);
}

size_t ThreadingManager::_FindWorker(const TaskThread* worker) const {
    const auto found =
        std::find_if(UsableThreads.begin(), UsableThreads.end(),
                     [&](const auto& candidate) { return candidate.get() == worker; });
    return found != UsableThreads.end() ? static_cast<size_t>(found - UsableThreads.begin())
                                        : NO_WORKER;
}

// ------------------------------------ //
void RegisterOgreOnThread() {}

void UnregisterOgreOnThread() {}

} // namespace Korvanesh
