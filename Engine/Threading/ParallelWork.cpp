#include "Threading/ParallelWork.h"

#include "Threading/QueuedTask.h"
#include "Threading/ThreadingManager.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Korvanesh {
namespace {

//! The parts of one call, shared by the caller and its helper tasks. A helper task may start
//! after the call has returned; it then finds no part left and ends without touching Part.
class PartBatch {
public:
    PartBatch(size_t count, const std::function<void(size_t)>& part) : Count(count), Part(part) {}

    //! Runs parts until none is left to take
    void TakeParts() {
        for (size_t index = Next.fetch_add(1); index < Count; index = Next.fetch_add(1)) {
            std::exception_ptr error;
            try {
                Part(index);
            } catch (...) {
                error = std::current_exception();
            }

            std::lock_guard<std::mutex> guard(Mutex);
            // The helper lets go of its exception under the lock, so that after the caller takes
            // it out no other thread holds it
            if (error && !FirstError)
                FirstError = std::move(error);
            error = nullptr;
            if (++Finished == Count)
                AllFinished.notify_all();
        }
    }

    //! Waits for the parts that helpers took, then throws the first exception of a part
    void WaitForAll() {
        std::exception_ptr error;
        {
            std::unique_lock<std::mutex> guard(Mutex);
            AllFinished.wait(guard, [this] { return Finished == Count; });
            // Taken out: a helper that ends later may be the last to hold the batch
            error = std::exchange(FirstError, nullptr);
        }
        if (error)
            std::rethrow_exception(error);
    }

    std::atomic<size_t> StartedHelpers{0};

private:
    const size_t Count;
    const std::function<void(size_t)>& Part;
    std::atomic<size_t> Next{0};

    std::mutex Mutex;
    std::condition_variable AllFinished;
    size_t Finished = 0;
    std::exception_ptr FirstError;
};

} // namespace

void RunInParallel(size_t count, const std::function<void(size_t part)>& part) {
    const auto batch = std::make_shared<PartBatch>(count, part);
    ThreadingManager* pool = ThreadingManager::Get();
    if (!pool || count < 2) {
        batch->TakeParts();
        batch->WaitForAll();
        return;
    }

    // One helper per other part, at most one per processor: the caller is busy too
    const size_t helperCount =
        std::min<size_t>(count - 1, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::shared_ptr<QueuedTask>> helpers;
    helpers.reserve(helperCount);
    for (size_t i = 0; i < helperCount; ++i) {
        helpers.push_back(std::make_shared<QueuedTask>([batch] {
            ++batch->StartedHelpers;
            batch->TakeParts();
        }));
        pool->QueueTask(helpers.back());
    }

    batch->TakeParts();

    // Helpers that a busy or paused pool never started would only pile up in its queue
    if (batch->StartedHelpers.load() < helperCount)
        pool->RemoveTasksFromQueue(helpers);

    batch->WaitForAll();
}

} // namespace Korvanesh
