/*
 * Keeps tasks that are ready to run in one lock-free ring per worker, with a mutex-guarded list
 * for what does not fit. Entries are only pointers; how many copies of a task wait, are removed or
 * run is kept in the task's own PoolState. A copy is counted, pushed and popped, then Claim
 * decides whether it runs, and EndRun closes the run. Remove changes only the counts, so each
 * popped entry must go through Claim.
 */
#include "Threading/TaskQueues.h"

#include "Common/Define.h"
#include "Threading/QueuedTask.h"

#include <bit>
#include <cstdint>
#include <utility>

namespace Korvanesh {
namespace {

//! Places of one worker's ring; more wait in the overflow list
constexpr size_t RingCapacity = 4096;
//! Entries that a worker moves from the overflow list into its ring at once
constexpr size_t OverflowBatch = 64;

// The fields of a task's pool state: three counts of 21 bits and a flag
constexpr uint64_t CountMask = (uint64_t(1) << 21) - 1;
// Waiting copies fill bits 0 to 20, removed ones start at bit 21 and runs at bit 42. Each count
// must stay between 0 and 2097151, or adding or subtracting a unit would spill into the
// neighbouring field.
constexpr uint64_t OneWaiting = 1;
constexpr uint64_t OneRemoved = uint64_t(1) << 21;
constexpr uint64_t OneRunning = uint64_t(1) << 42;
constexpr uint64_t RemovalAsked = uint64_t(1) << 63;

uint64_t Waiting(uint64_t state) {
    return state & CountMask;
}

uint64_t Removed(uint64_t state) {
    return (state >> 21) & CountMask;
}

uint64_t Running(uint64_t state) {
    return (state >> 42) & CountMask;
}

//! Changes the task's state by what change returns for the state it finds, at once
template <class Change>
uint64_t Update(std::atomic<uint64_t>& state, Change change) {
    uint64_t found = state.load(std::memory_order_acquire);
    // A failed exchange reloads found and calls change again, so change must have no side effects.
    while (!state.compare_exchange_weak(found, change(found), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    }
    // The state before the change, from which callers tell what their change did.
    return found;
}

} // namespace

TaskRing::TaskRing(size_t capacity)
    : Mask(std::bit_ceil(capacity) - 1), Places(std::make_unique<Place[]>(Mask + 1)) {
    // A place whose sequence equals a push position is free for that push.
    for (size_t i = 0; i <= Mask; ++i)
        Places[i].Sequence.store(i, std::memory_order_relaxed);
}

bool TaskRing::TryPush(std::shared_ptr<QueuedTask>& task) {
    size_t position = PushPosition.load(std::memory_order_relaxed);
    for (;;) {
        Place& place = Places[position & Mask];
        const size_t sequence = place.Sequence.load(std::memory_order_acquire);
        // The signed difference stays right when the counters wrap. In a ring of 8, push 8 meets
        // place 0: sequence 1 from push 0 gives -7, so the ring is full; after pop 0 the sequence
        // is 8 and the lead 0.
        const auto lead = static_cast<std::ptrdiff_t>(sequence - position);
        if (lead == 0) {
            if (PushPosition.compare_exchange_weak(position, position + 1,
                                                   std::memory_order_relaxed)) {
                place.Task = std::move(task);
                // Publishes the task: a pop that reads this sequence also sees the pointer written
                // before it.
                place.Sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (lead < 0) {
            // The place still holds the entry of the previous round
            return false;
        } else {
            position = PushPosition.load(std::memory_order_relaxed);
        }
    }
}

std::shared_ptr<QueuedTask> TaskRing::TryPop() {
    size_t position = PopPosition.load(std::memory_order_relaxed);
    for (;;) {
        Place& place = Places[position & Mask];
        const size_t sequence = place.Sequence.load(std::memory_order_acquire);
        const auto lead = static_cast<std::ptrdiff_t>(sequence - (position + 1));
        if (lead == 0) {
            if (PopPosition.compare_exchange_weak(position, position + 1,
                                                  std::memory_order_relaxed)) {
                std::shared_ptr<QueuedTask> task = std::move(place.Task);
                // Frees the place for the push one round later: in a ring of 8, pop 3 stores 11.
                // The task must be moved out first, as a push may overwrite it from here on.
                place.Sequence.store(position + Mask + 1, std::memory_order_release);
                return task;
            }
        } else if (lead < 0) {
            // Nothing pushed here yet, or its push has not finished
            return nullptr;
        } else {
            position = PopPosition.load(std::memory_order_relaxed);
        }
    }
}

bool TaskRing::HasTasks() const {
    // Positions advance before the task is moved in, so this can be true while TryPop still
    // returns null.
    return PushPosition.load(std::memory_order_acquire) !=
           PopPosition.load(std::memory_order_acquire);
}

// ------------------------------------ //
TaskQueues::TaskQueues(size_t rings) {
    // A pool without workers still keeps what is queued until it is dropped
    Rings.resize(std::max<size_t>(rings, 1));
    for (auto& ring : Rings)
        ring = std::make_unique<TaskRing>(RingCapacity);
}

void TaskQueues::Push(std::shared_ptr<QueuedTask> task, size_t ring) {
    // Counted before the entry can be popped, because Claim needs a copy to count down.
    task->PoolState.fetch_add(OneWaiting, std::memory_order_relaxed);
    PushCounted(std::move(task), ring);
}

void TaskQueues::PushCounted(std::shared_ptr<QueuedTask> task, size_t ring) {
    // A failed push leaves task untouched, so it can still go to the overflow list.
    if (Rings[ring % Rings.size()]->TryPush(task))
        return;

    std::lock_guard<std::mutex> guard(OverflowMutex);
    Overflow.push_back(std::move(task));
    OverflowSize.store(Overflow.size(), std::memory_order_release);
}

std::shared_ptr<QueuedTask> TaskQueues::Pop(size_t ring) {
    const size_t own = ring % Rings.size();
    if (auto task = Rings[own]->TryPop())
        return task;

    if (OverflowSize.load(std::memory_order_acquire) > 0) {
        if (auto task = _PopOverflow(own))
            return task;
    }

    // With 4 rings and own 2, the order is 3, 0, 1.
    for (size_t i = 1; i < Rings.size(); ++i) {
        if (auto task = Rings[(own + i) % Rings.size()]->TryPop())
            return task;
    }
    return nullptr;
}

bool TaskQueues::HasEntries() const {
    if (OverflowSize.load(std::memory_order_acquire) > 0)
        return true;
    for (const auto& ring : Rings) {
        if (ring->HasTasks())
            return true;
    }
    return false;
}

bool TaskQueues::Claim(QueuedTask& task) {
    const uint64_t found = Update(task.PoolState, [](uint64_t state) {
        KORVANESH_ASSERT(Removed(state) > 0 || Waiting(state) > 0, "a queued task has no copy");
        // Copies of a task are interchangeable, so removed ones are used up first. Queued twice
        // and removed once, the task is dropped at its first entry and runs at its second.
        return Removed(state) > 0 ? state - OneRemoved : state - OneWaiting + OneRunning;
    });
    return Removed(found) == 0;
}

TaskQueues::Removal TaskQueues::Remove(QueuedTask& task) {
    const uint64_t found = Update(task.PoolState, [](uint64_t state) {
        // The entry stays in its queue; moving one count from waiting to removed makes a later
        // Claim drop it.
        if (Waiting(state) > 0)
            return state - OneWaiting + OneRemoved;
        return Running(state) > 0 ? state | RemovalAsked : state;
    });
    if (Waiting(found) > 0)
        return Removal::TakenOut;
    return Running(found) > 0 ? Removal::Running : Removal::NotFound;
}

bool TaskQueues::EndRun(QueuedTask& task, bool addCopy) {
    const uint64_t found = Update(task.PoolState, [addCopy](uint64_t state) {
        const bool asked = (state & RemovalAsked) != 0;
        uint64_t next = state - OneRunning;
        // The last run to end answers the removal
        if (Running(next) == 0)
            next &= ~RemovalAsked;
        // Running turns into waiting in one exchange, so a removal cannot find the task in neither
        // state. If two copies run when a removal is asked, the first to end keeps the flag for
        // the second, and neither is queued again.
        return addCopy && !asked ? next + OneWaiting : next;
    });
    return (found & RemovalAsked) != 0;
}

bool TaskQueues::IsRunning(const QueuedTask& task) {
    return Running(task.PoolState.load(std::memory_order_acquire)) > 0;
}

std::vector<std::shared_ptr<QueuedTask>> TaskQueues::Clear(size_t& dropped) {
    std::vector<std::shared_ptr<QueuedTask>> entries;
    {
        std::lock_guard<std::mutex> guard(OverflowMutex);
        entries.assign(std::make_move_iterator(Overflow.begin()),
                       std::make_move_iterator(Overflow.end()));
        Overflow.clear();
        OverflowSize.store(0, std::memory_order_release);
    }
    for (auto& ring : Rings) {
        // A push made meanwhile may land in a ring already emptied and stay there.
        while (auto task = ring->TryPop())
            entries.push_back(std::move(task));
    }

    dropped = 0;
    for (const auto& task : entries) {
        const uint64_t found = Update(task->PoolState, [](uint64_t state) {
            return Removed(state) > 0 ? state - OneRemoved : state - OneWaiting;
        });
        // Adds 1 for a copy that was still waiting and 0 for one removed earlier.
        dropped += Removed(found) == 0;
    }
    return entries;
}

std::shared_ptr<QueuedTask> TaskQueues::_PopOverflow(size_t ring) {
    std::lock_guard<std::mutex> guard(OverflowMutex);
    // Another worker may have emptied the list since Pop read its size without the lock.
    if (Overflow.empty())
        return nullptr;

    std::shared_ptr<QueuedTask> task = std::move(Overflow.front());
    Overflow.pop_front();

    // Moving a batch into the ring spares the next takes this lock
    for (size_t moved = 0; moved < OverflowBatch && !Overflow.empty(); ++moved) {
        // Popped from the list only after the ring took it, so a full ring loses nothing.
        if (!Rings[ring]->TryPush(Overflow.front()))
            break;
        Overflow.pop_front();
    }
    OverflowSize.store(Overflow.size(), std::memory_order_release);
    return task;
}

} // namespace Korvanesh
