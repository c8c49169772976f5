#pragma once
#include "Common/ThreadSafe.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>

namespace Korvanesh {

class QueuedTask;
class TaskThread;
class ThreadingManager;

//! What a worker thread of the pool knows about itself, reachable from the task it runs
class ThreadSpecificData {
public:
    explicit ThreadSpecificData(TaskThread* threadobject);

    //! The worker this thread belongs to
    TaskThread* ThreadObject;
    //! The task the worker took last; kept until it takes the next one
    std::shared_ptr<QueuedTask> CurrentTask;
};

//! One worker of the thread pool: takes tasks from its pool's queues and runs them, one at a
//! time. It sleeps on its own condition variable only when it found nothing to do; its mutex
//! guards nothing but that sleep.
class TaskThread : public ThreadSafe {
public:
    //! Starts the thread at once; index is its place among the pool's workers
    TaskThread(ThreadingManager& owner, size_t index);
    //! Tells the thread to stop and joins it; a task it runs is finished first
    ~TaskThread();

    //! Whether the worker runs a task right now
    [[nodiscard]] bool HasRunningTask() const;
    bool HasStarted();
    //! Whether the worker runs this very task right now
    [[nodiscard]] bool IsRunningTask(const QueuedTask* task) const;

    //! Makes the thread end before it takes another task. The lock must hold this worker's mutex.
    void NotifyKill(Lock& guard);
    void NotifyKill();

    std::thread& GetInternalThreadObject();

    //! Gives the thread a name that debuggers and system tools show (at most 15 characters)
    void NameThreadForDebugger(const std::string& name);

    //! The calling thread's worker data, null on a thread that is not a pool worker
    static ThreadSpecificData* GetThreadSpecificThreadObject();

    //! The worker's place among its pool's workers, which is also the number of its own queue
    const size_t Index;

private:
    friend class ThreadingManager;

    void WorkerThreadMain();

    //! Sleeps until Asleep is cleared and _Notify called, or NotifyKill; returns at once when
    //! either came first
    void _Sleep();
    void _Notify();

    ThreadingManager& Owner;
    std::condition_variable WakeNotify;
    bool Started = false;

    std::atomic<bool> KillFlag{false};
    //! Set from before the worker looks at the pool's hand-out flag until it has finished the
    //! task it took or given up looking, so that a flush can wait for it
    std::atomic<bool> Busy{false};
    //! The task being run, until its run is reported
    std::atomic<const QueuedTask*> CurrentRun{nullptr};
    //! Set while the worker sleeps or is about to; cleared by whoever wakes it
    std::atomic<bool> Asleep{false};

    //! Started last, once everything the thread uses is built
    std::thread ThreadHolder;
};

} // namespace Korvanesh
