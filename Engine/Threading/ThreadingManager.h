#pragma once
#include "Common/ThreadSafe.h"
#include "Common/Time.h"

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <vector>

namespace Korvanesh {

class QueuedTask;
class QueuedTaskCheckValues;
class TaskThread;

//! The engine's thread pool. A queuer thread decides which queued task runs when and hands
//! tasks to idle workers; the workers are named "Kor_Task_" and their index. Life cycle:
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

    //! Appends the task to the queue and wakes the queuer
    //! \exception InvalidArgument when the task is null
    void QueueTask(std::shared_ptr<QueuedTask> task);
    //! Takes ownership of the task
    void QueueTask(QueuedTask* task);

    void NotifyQueuerThread();
    //! Called by a worker after each run: a repeating task goes back to the end of the queue
    //! unless repeats are disallowed or it was removed while running
    void NotifyTaskFinished(const std::shared_ptr<QueuedTask>& task);

    //! Takes the task out of the queue (pointer identity). A task that a worker runs right now is
    //! not queued again after that run, and the call waits for the run to end unless it comes
    //! from that very run. False when the task was neither queued nor running.
    bool RemoveFromQueue(const std::shared_ptr<QueuedTask>& task);
    //! RemoveFromQueue for each task, then clears the list
    void RemoveTasksFromQueue(std::vector<std::shared_ptr<QueuedTask>>& tasks);
    //! Drops every queued task that no worker has taken, with what its callable holds
    void DiscardWaitingTasks();

    //! Stops handing out tasks and waits until no worker runs one. Handing out stays stopped.
    void FlushActiveThreads();
    //! Waits until every task handed to a worker has finished its run. The lock must hold this
    //! pool's mutex; it is released while waiting.
    void WaitForWorkersToEmpty(Lock& guard);
    //! Waits until the queue is empty and every task handed to a worker has finished its run.
    //!
    //! Sleeps until a task finishes or leaves the queue; it never polls. A queued task that
    //! cannot run keeps the call waiting for as long as it stays queued: a condition that never
    //! becomes true, a pool that stopped handing out tasks or that has no workers make it wait
    //! for ever. Switch on SetDiscardConditionalTasks first to have such tasks dropped at the
    //! next scheduling pass instead. Like the other waits, never call it from one of this pool's
    //! own tasks.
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
    using TaskList = std::list<std::shared_ptr<QueuedTask>>;

    void QueuerThreadMain();
    //! Lets the queuer hand out tasks again and wakes it
    void _ResumeHandOut(Lock& guard);
    //! Gives the tasks at the front of the queue that need no judging to idle workers, in queue
    //! order, without a pass of the queuer. The worker (a place in UsableThreads), unless it is
    //! NO_WORKER, is asked first; it has just reported its run. Wakes the queuer when idle
    //! workers remain and tasks are left for it.
    void _HandOutFrontTasks(Lock& guard, size_t worker);
    //! Gives the task to the worker at that place of UsableThreads and counts it as running
    void _StartTask(Lock& guard, size_t worker, std::shared_ptr<QueuedTask> task);
    //! Wakes the callers waiting for the workers or the queue to empty once there is nothing left
    //! to wait for
    void _NotifyIfWorkersEmpty(Lock& guard);
    //! One scheduling pass: gives each idle worker, in creation order, the next task that can run
    void _HandOutTasks(Lock& guard);
    std::shared_ptr<QueuedTask> _ChooseTask(Lock& guard, TaskList::iterator& scan,
                                            const QueuedTaskCheckValues& checkvalues);
    template <class Test>
    std::shared_ptr<QueuedTask> _TakeFirstTask(Lock& guard, TaskList::iterator& scan, Test test);

    bool _IsRunning(const QueuedTask* task) const;
    //! The worker's place in UsableThreads, NO_WORKER when it is not one of them
    size_t _FindWorker(const TaskThread* worker) const;

    static constexpr size_t NO_WORKER = static_cast<size_t>(-1);

    const Clock TimeSource;

    bool AllowStartTasksFromQueue = true;
    bool StopProcessing = false;
    int WantedThreadCount;
    //! Handed to every task's MustBeRanBefore; nothing changes it
    const int TaskQueueOrdering = 0;
    bool AllowRepeats = true;
    bool WaitForConditionalTasks = true;

    TaskList WaitingTasks;
    //! Wakes the queuer thread
    std::condition_variable TaskQueueNotify;
    //! Wakes the callers that wait for workers or the queue to empty, and the removals that wait
    //! for a running task
    std::condition_variable TasksChangedNotify;

    //! Tasks handed to workers whose end of run was not yet reported
    std::vector<const QueuedTask*> RunningTasks;
    //! Running tasks that must not be queued again when their run ends
    std::vector<const QueuedTask*> RemovedRunningTasks;

    std::vector<std::shared_ptr<TaskThread>> UsableThreads;
    //! Per worker of UsableThreads: handed a task whose end of run it has not reported yet. Kept
    //! here, so that handing out tasks needs no worker's lock to find the idle ones.
    std::vector<bool> WorkerBusy;
    std::thread WorkQueueHandler;
};

//! Per-thread hook for the renderer, called on a thread before it uses the renderer; the
//! renderer in use needs nothing per thread
void RegisterOgreOnThread();
//! Per-thread hook for the renderer, called on a thread once it no longer uses the renderer
void UnregisterOgreOnThread();

} // namespace Korvanesh
