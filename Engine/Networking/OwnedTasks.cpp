#include "Networking/OwnedTasks.h"

#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"

#include <algorithm>

namespace Korvanesh {

bool OwnedTasks::Queue(const std::shared_ptr<QueuedTask>& task) {
    std::lock_guard<std::mutex> guard(Mutex);
    ThreadingManager* pool = ThreadingManager::Get();
    if (Stopped || !pool)
        return false;

    // Tasks that ran out are gone from the pool already
    Tasks.erase(
        std::remove_if(Tasks.begin(), Tasks.end(),
                       [](const std::weak_ptr<QueuedTask>& held) { return held.expired(); }),
        Tasks.end());
    Tasks.push_back(task);
    pool->QueueTask(task);
    return true;
}

void OwnedTasks::Stop() {
    std::vector<std::weak_ptr<QueuedTask>> stopping;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        Stopped = true;
        stopping.swap(Tasks);
    }

    // Without a pool the tasks went with the pool that held them
    ThreadingManager* pool = ThreadingManager::Get();
    if (!pool)
        return;
    for (const auto& held : stopping) {
        if (const auto task = held.lock())
            pool->RemoveFromQueue(task);
    }
}

} // namespace Korvanesh
