#pragma once
#include "Common/Services.h"
#include "Common/ThreadSafe.h"
#include "Common/Time.h"
#include "Threading/TaskQueues.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <vector>

namespace Korvanesh {

class QueuedTask;
class QueuedTaskCheckValues;
class TaskThread;

//! The engine's thread pool. Tasks that need no judging (no condition, delay or order of their
//! own) go straight into the workers' queues, which take no lock: each worker takes from its own
//! queue first and from the others' when it runs dry, and sleeps only when it found nothing, to be
//! woken by the next task queued. A queuer thread judges the other tasks and puts those that can
//! run into the workers' queues. The workers are named "Kor_Task_" and their index. Life cycle:
//! constructed → Init → CheckInit → ... → Release → destroyed.
class ThreadingManager : public ThreadSafe {
public:
    //! The time that the pool judges delays against; called from any thread
    using Clock = std::function<PreciseTimePoint()>;

    //! Plans hardware threads × the multiplier workers; becomes the process-wide pool. Delays
    //! are judged by the clock, the steady clock unless another is given. Tasks made with a
    //! delay count it from the steady clock, so on another clock give them their run-at time
    //! from GetTime.
    //! \exception InvalidArgument for an empty clock
    explicit ThreadingManager(int basethreadspercore = 1,
                              Clock clock = &Time::GetThreadSafeSteadyTimePoint);
    //! Joins the workers and drops the tasks still queued. Release must have run.
    virtual ~ThreadingManager();

    //! Starts the queuer thread and the workers
    //! \exception InvalidState when the pool was started before
    [[nodiscard]] virtual bool Init();
    //! Waits up to about a second for the workers to start, then names them; false (with an
    //! error line) when none started
    [[nodiscard]] virtual bool CheckInit();
    //! Stops handing out tasks, joins the queuer thread and tells every worker to end after its
    //! current task. Tasks still queued never run. Must not be called on a worker.
    virtual void Release();

    //! Appends the task to the queue; a sleeping worker wakes for it
    //! \exception InvalidArgument when the task is null
    void QueueTask(std::shared_ptr<QueuedTask> task);
    //! Takes ownership of the task
    void QueueTask(QueuedTask* task);

    //! Makes the queuer judge the waiting tasks now
    void NotifyQueuerThread();

    //! Takes the task out of the queue (pointer identity). A task that a worker runs right now is
    //! not queued again after that run, and the call waits for the run to end unless it comes
    //! from that very run. False when the task was neither queued nor running. A copy taken out
    //! of a worker's queue never runs; the pool lets go of it when a worker meets it, or at
    //! DiscardWaitingTasks.
    bool RemoveFromQueue(const std::shared_ptr<QueuedTask>& task);
    //! RemoveFromQueue for each task, then clears the list
    void RemoveTasksFromQueue(std::vector<std::shared_ptr<QueuedTask>>& tasks);
    //! Drops every queued task that no worker has taken, with what its callable holds
    void DiscardWaitingTasks();

    //! Stops handing out tasks and waits until no worker runs one. Handing out stays stopped.
    void FlushActiveThreads();
    //! Waits until no worker runs a task or is about to take one. The lock must hold this
    //! pool's mutex; it is released while waiting.
    void WaitForWorkersToEmpty(Lock& guard);
    //! Waits until the queue is empty and every task handed to a worker has finished its run.
    //!
    //! Sleeps until the last task finishes or leaves the queue; it never polls. A queued task
    //! that cannot run keeps the call waiting for as long as it stays queued: a condition that
    //! never becomes true, a pool that stopped handing out tasks or that has no workers make it
    //! wait for ever. Switch on SetDiscardConditionalTasks first to have such tasks dropped at
    //! the next scheduling pass instead. Like the other waits, never call it from one of this
    //! pool's own tasks.
    void WaitForAllTasksToFinish();

    //! Pauses handing out tasks until every running task has ended, then hands out tasks again;
    //! the time spent is logged
    void MakeThreadsWorkWithOgre();
    //! Waits until no worker runs a task, then hands out tasks again
    void UnregisterGraphics();

    //! True drops queued tasks that cannot run when they are examined, instead of keeping them
    void SetDiscardConditionalTasks(bool discard);
    //! True keeps finished repeating tasks out of the queue
    void SetDisallowRepeatingTasks(bool disallow);

    //! The time on the pool's clock
    PreciseTimePoint GetTime() const { return TimeSource(); }

    //! The process-wide pool, null when none exists
    [[nodiscard]] static ThreadingManager* Get();

private:
    friend class TaskThread;

    using TaskList = std::list<std::shared_ptr<QueuedTask>>;

    void QueuerThreadMain();

    //! The worker's next task; null once it is told to end. Sleeps while there is nothing to do.
    std::shared_ptr<QueuedTask> _TakeTask(TaskThread& worker);
    //! Pops entries until one is a copy that may run; removed copies are dropped
    std::shared_ptr<QueuedTask> _TakeRunnable(TaskThread& worker);
    //! Sleeps until a task is queued, handing out resumes or the worker is told to end. The
    //! worker comes back counted as searching.
    void _WaitForWork(TaskThread& worker, bool searching);
    //! Called after a task became available: wakes a sleeping worker unless one searches
    void _WakeSleeper();
    //! Wakes one sleeping worker, if any, as a searching one; the search for it begins at start
    void _WakeOne(size_t start);
    void _WakeAllSleepers();
    //! A searching worker found a task; the last searcher wakes a sleeper for what is left
    void _StopSearching();
    //! Called by the worker after each run: a repeating task goes back to the end of the queue
    //! unless repeats are disallowed or it was removed while running
    void NotifyTaskFinished(TaskThread& worker, const std::shared_ptr<QueuedTask>& task);
    void _EndBusy(TaskThread& worker);

    //! Appends a task that is already counted as unfinished
    void _Append(std::shared_ptr<QueuedTask> task, size_t ring);
    //! The queue a task queued on the calling thread goes to
    [[nodiscard]] size_t _ProducerRing() const;
    //! Counts tasks that left the pool, waking the callers that wait for it to empty
    void _CountFinished(size_t count);
    void _CountFinished(Lock& guard, size_t count);

    //! Lets the queuer hand out tasks again and wakes it and the workers
    void _ResumeHandOut(Lock& guard);
    //! One scheduling pass: puts every waiting task that can run into the workers' queues, in
    //! queue order
    void _HandOutTasks(Lock& guard);
    std::shared_ptr<QueuedTask> _ChooseTask(Lock& guard, TaskList::iterator& scan,
                                            const QueuedTaskCheckValues& checkvalues);
    template <class Test>
    std::shared_ptr<QueuedTask> _TakeFirstTask(Lock& guard, TaskList::iterator& scan, Test test);

    //! The worker of this pool that runs the calling thread, null on another thread
    [[nodiscard]] TaskThread* _CallingWorker() const;

    //! The workers that Init has made so far
    [[nodiscard]] size_t _WorkerCount() const {
        return StartedWorkers.load(std::memory_order_acquire);
    }

    const Clock TimeSource;

    std::atomic<bool> AllowStartTasksFromQueue{true};
    bool StopProcessing = false;
    //! A pass was asked for since the queuer's last one
    bool PassWanted = false;
    const int WantedThreadCount;
    //! Handed to every task's MustBeRanBefore; nothing changes it
    const int TaskQueueOrdering = 0;
    std::atomic<bool> AllowRepeats{true};
    bool WaitForConditionalTasks = true;

    //! Tasks that the queuer judges before they may run, in arrival order
    TaskList WaitingTasks;
    //! Tasks that may run, one queue per worker
    TaskQueues ReadyTasks;
    //! Wakes the queuer thread
    std::condition_variable TaskQueueNotify;
    //! Wakes the callers that wait for workers or the queue to empty, and the removals that wait
    //! for a running task
    std::condition_variable TasksChangedNotify;

    //! Copies of tasks that wait to run (in the judged list or the workers' queues) and runs not
    //! yet reported
    std::atomic<size_t> UnfinishedTasks{0};
    //! Callers waiting for UnfinishedTasks to reach 0, and for the workers to empty
    std::atomic<int> DrainWaiters{0};
    std::atomic<int> FlushWaiters{0};
    //! Workers looking for a task in a loop (the low half) and sleeping ones (the high half),
    //! in one word so that a worker passes from one to the other at once
    std::atomic<uint64_t> IdleWorkers{0};
    //! Where the next search for a sleeping worker to wake begins
    std::atomic<size_t> WakeRotation{0};

    //! WantedThreadCount places, filled by Init; the first StartedWorkers are made
    const std::unique_ptr<std::shared_ptr<TaskThread>[]> UsableThreads;
    std::atomic<size_t> StartedWorkers{0};
    std::thread WorkQueueHandler;

    //! Ends first as the pool goes, after its workers were joined
    ServiceRegistration<ThreadingManager> Registration;
};

//! Per-thread hook for the renderer, called on a thread before it uses the renderer; the
//! renderer in use needs nothing per thread
void RegisterOgreOnThread();
//! Per-thread hook for the renderer, called on a thread once it no longer uses the renderer
void UnregisterOgreOnThread();

} // namespace Korvanesh
