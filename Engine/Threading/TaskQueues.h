#pragma once
// The queues of tasks that the thread pool's workers take from without judging them
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Korvanesh {

class QueuedTask;

//! A bounded first-in first-out queue of tasks that any number of threads push to and pop from
//! without a lock: each place carries a sequence number that says whose turn it is.
class TaskRing {
public:
    //! The capacity is rounded up to a power of two
    explicit TaskRing(size_t capacity);

    TaskRing(const TaskRing&) = delete;
    TaskRing& operator=(const TaskRing&) = delete;

    //! Moves the task in; false (leaving the task where it was) when the ring is full
    bool TryPush(std::shared_ptr<QueuedTask>& task);
    //! The oldest task, null when the ring is empty
    std::shared_ptr<QueuedTask> TryPop();
    //! Whether a task was pushed that no pop has taken yet; a hint while others push and pop
    [[nodiscard]] bool HasTasks() const;

private:
    struct Place {
        std::atomic<size_t> Sequence;
        std::shared_ptr<QueuedTask> Task;
    };

    const size_t Mask;
    const std::unique_ptr<Place[]> Places;
    alignas(64) std::atomic<size_t> PushPosition{0};
    alignas(64) std::atomic<size_t> PopPosition{0};
};

//! One ring per worker and a list for what the rings cannot hold. A task may sit in the queues
//! several times; each entry is a copy of the task that may run once. A removed copy stays in the
//! queues until a thread meets it and drops it, but never runs.
class TaskQueues {
public:
    explicit TaskQueues(size_t rings);

    //! Appends a new waiting copy of the task to the ring of that number, or to the overflow list
    //! when it is full
    void Push(std::shared_ptr<QueuedTask> task, size_t ring);
    //! Appends a copy that EndRun has already counted as waiting
    void PushCounted(std::shared_ptr<QueuedTask> task, size_t ring);

    //! Takes the oldest entry of the ring of that number; when it is empty, a batch from the
    //! overflow list or an entry of another ring. The entry may be a removed copy: Claim decides.
    std::shared_ptr<QueuedTask> Pop(size_t ring);

    //! Whether any entry waits (removed copies included); a hint while others push and pop
    [[nodiscard]] bool HasEntries() const;

    //! What a removal found
    enum class Removal {
        //! A waiting copy, now removed: it will not run
        TakenOut,
        //! No waiting copy but a run, which is now told not to queue the task again
        Running,
        //! Neither
        NotFound
    };

    //! Decides what a popped entry is: true when it is a copy that may run, which now counts as
    //! running; false when it was removed and is to be dropped
    static bool Claim(QueuedTask& task);
    //! Takes out one waiting copy of the task, else marks its run as removed
    static Removal Remove(QueuedTask& task);
    //! Ends a run that Claim began; returns whether a removal asked for the task during the run.
    //! With addCopy, and no removal asked, the task counts as waiting again at the same instant,
    //! and the caller pushes it with PushCounted.
    static bool EndRun(QueuedTask& task, bool addCopy);
    //! Whether a run that Claim began has not ended
    [[nodiscard]] static bool IsRunning(const QueuedTask& task);

    //! Takes every entry out; returns the entries and, in dropped, how many were copies that
    //! could still have run
    std::vector<std::shared_ptr<QueuedTask>> Clear(size_t& dropped);

private:
    std::shared_ptr<QueuedTask> _PopOverflow(size_t ring);

    std::vector<std::unique_ptr<TaskRing>> Rings;

    std::mutex OverflowMutex;
    std::deque<std::shared_ptr<QueuedTask>> Overflow;
    //! The overflow list's length, read without its lock
    std::atomic<size_t> OverflowSize{0};
};

} // namespace Korvanesh
