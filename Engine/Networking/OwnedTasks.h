#pragma once
// The thread-pool tasks of one object, which must not run any more once the object stops them
#include <memory>
#include <mutex>
#include <vector>

namespace Korvanesh {

class QueuedTask;

class OwnedTasks {
public:
    //! Queues the task on the process's thread pool
    //! \returns false, queuing nothing, when there is no pool or the tasks were stopped
    bool Queue(const std::shared_ptr<QueuedTask>& task);

    //! Takes every task out of the pool, waiting for a run in progress to end; later queuing is
    //! refused. Must not be called from one of the tasks, nor with a lock that they take.
    void Stop();

private:
    std::mutex Mutex;
    std::vector<std::weak_ptr<QueuedTask>> Tasks;
    bool Stopped = false;
};

} // namespace Korvanesh
