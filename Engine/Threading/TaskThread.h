#pragma once
#include "Common/ThreadSafe.h"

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

//! One worker of the thread pool: runs the tasks its pool hands it, one at a time
class TaskThread : public ThreadSafe {
public:
    //! Starts the thread at once; it reports every finished task to the pool
    explicit TaskThread(ThreadingManager& owner);
    //! Tells the thread to stop and joins it; a task it was handed is still run first
    ~TaskThread();

    void SetTaskAndNotify(std::shared_ptr<QueuedTask> task);

    bool HasRunningTask();
    bool HasStarted();
    //! Whether the current task is this very task
    bool IsRunningTask(const QueuedTask* task);

    //! Makes the thread end once it has no task. The lock must hold this worker's mutex.
    void NotifyKill(Lock& guard);
    void NotifyKill();
    void NotifyThread();

    std::thread& GetInternalThreadObject();

    //! Gives the thread a name that debuggers and system tools show (at most 15 characters)
    void NameThreadForDebugger(const std::string& name);

    //! The calling thread's worker data, null on a thread that is not a pool worker
    static ThreadSpecificData* GetThreadSpecificThreadObject();

private:
    void WorkerThreadMain();

    ThreadingManager& Owner;
    std::condition_variable TaskCheckNotify;
    std::shared_ptr<QueuedTask> SetTask;
    bool Started = false;
    bool KillFlag = false;

    //! Started last, once everything the thread uses is built
    std::thread ThreadHolder;
};

} // namespace Korvanesh
