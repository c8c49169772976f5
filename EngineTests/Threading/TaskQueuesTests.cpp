/*
 * Tests the bounded TaskRing, first on one thread for order and capacity and then with four
 * pushing and four popping threads, and after it TaskQueues. There the tests walk a task by hand
 * through Push, Pop, Claim and EndRun, and place a Remove at different points of that path. Remove
 * leaves a taken-out copy where it waits; the copy still comes out of Pop, and Claim then refuses
 * it.
 */
#include "Threading/TaskQueues.h"

#include "Threading/QueuedTask.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace Korvanesh;

namespace {

//! A task that stands for the number it carries
class NumberTask : public QueuedTask {
public:
    explicit NumberTask(int number) : QueuedTask([] {}), Number(number) {}

    const int Number;
};

std::shared_ptr<QueuedTask> Numbered(int number) {
    return std::make_shared<NumberTask>(number);
}

int NumberOf(const std::shared_ptr<QueuedTask>& task) {
    // The cast is unchecked, so the task has to come from Numbered. The result -1 can stand for no
    // task because the numbers used here start at 0.
    return task ? static_cast<const NumberTask&>(*task).Number : -1;
}

} // namespace

TEST_CASE("TaskRing keeps order, refuses when full and wraps around", "[threading]") {
    TaskRing ring(3);

    // Rounded up to four places; several rounds go through every place more than once
    for (int round = 0; round < 3; ++round) {
        CHECK_FALSE(ring.HasTasks());
        for (int i = 0; i < 4; ++i) {
            auto task = Numbered(round * 10 + i);
            REQUIRE(ring.TryPush(task));
            // A push that succeeds empties the caller's pointer, and a refused one leaves it
            // alone. The producers in the next test rely on that when they retry with the same
            // task.
            CHECK(task == nullptr);
        }
        auto extra = Numbered(99);
        CHECK_FALSE(ring.TryPush(extra));
        CHECK(NumberOf(extra) == 99);
        CHECK(ring.HasTasks());

        for (int i = 0; i < 4; ++i)
            CHECK(NumberOf(ring.TryPop()) == round * 10 + i);
        CHECK(ring.TryPop() == nullptr);
    }
}

TEST_CASE("TaskRing hands every task to exactly one of many takers", "[threading]") {
    TaskRing ring(64);
    constexpr size_t Producers = 4;
    constexpr size_t Consumers = 4;
    constexpr size_t PerProducer = 20000;
    std::vector<std::atomic<int>> taken(Producers * PerProducer);
    std::atomic<size_t> remaining{Producers * PerProducer};

    std::vector<std::thread> threads;
    threads.reserve(Producers + Consumers);
    for (size_t p = 0; p < Producers; ++p) {
        threads.emplace_back([&, p] {
            for (size_t i = 0; i < PerProducer; ++i) {
                // Gives the producers number ranges that do not overlap: producer 2 makes 40000 to
                // 59999. The number is also the index into taken.
                auto task = Numbered(static_cast<int>(p * PerProducer + i));
                while (!ring.TryPush(task))
                    std::this_thread::yield();
            }
        });
    }
    for (size_t c = 0; c < Consumers; ++c) {
        threads.emplace_back([&] {
            // The consumers stop by this count and not at an empty ring, because TryPop also
            // returns null while the producers are between two pushes.
            while (remaining.load() > 0) {
                if (auto task = ring.TryPop()) {
                    ++taken[NumberOf(task)];
                    --remaining;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    int wrong = 0;
    for (const auto& count : taken)
        wrong += count.load() != 1;
    CHECK(wrong == 0);
    CHECK_FALSE(ring.HasTasks());
}

TEST_CASE("TaskQueues runs a removed copy never and the others once", "[threading]") {
    using Removal = TaskQueues::Removal;
    TaskQueues queues(2);
    auto task = Numbered(1);

    CHECK(TaskQueues::Remove(*task) == Removal::NotFound);

    // The same task waits three times, in both rings; one copy is removed
    queues.Push(task, 0);
    queues.Push(task, 1);
    queues.Push(task, 0);
    CHECK(TaskQueues::Remove(*task) == Removal::TakenOut);

    int claimed = 0;
    int dropped = 0;
    // Popping with index 1 also brings out the two copies pushed with index 0, so the loop sees
    // three entries: two are claimed and the removed one is dropped. The sections below start with
    // those two runs open and nothing waiting.
    while (auto entry = queues.Pop(1))
        TaskQueues::Claim(*entry) ? ++claimed : ++dropped;
    CHECK(claimed == 2);
    CHECK(dropped == 1);
    CHECK_FALSE(queues.HasEntries());

    SECTION("a removal during a run keeps the task from waiting again") {
        CHECK(TaskQueues::IsRunning(*task));
        CHECK(TaskQueues::Remove(*task) == Removal::Running);
        // The first run to end is answered with the removal; the last clears it
        CHECK(TaskQueues::EndRun(*task, true));
        CHECK(TaskQueues::IsRunning(*task));
        CHECK(TaskQueues::EndRun(*task, true));
        CHECK_FALSE(TaskQueues::IsRunning(*task));
        CHECK(TaskQueues::Remove(*task) == Removal::NotFound);
    }

    SECTION("a run that ends without a removal waits again at once") {
        // The flag says whether the task is to wait again, the result whether a removal was asked
        // for. Here one of the two runs goes back to waiting, so one Remove succeeds and the next
        // finds nothing.
        CHECK_FALSE(TaskQueues::EndRun(*task, true));
        CHECK_FALSE(TaskQueues::EndRun(*task, false));
        CHECK_FALSE(TaskQueues::IsRunning(*task));
        // Counted as waiting before it is back in a queue
        CHECK(TaskQueues::Remove(*task) == Removal::TakenOut);
        CHECK(TaskQueues::Remove(*task) == Removal::NotFound);
    }

    SECTION("clearing counts the copies that could still have run") {
        TaskQueues::EndRun(*task, false);
        TaskQueues::EndRun(*task, false);
        // More than a ring holds, so the overflow list takes part
        for (int i = 0; i < 10000; ++i)
            queues.Push(task, 0);
        for (int i = 0; i < 3; ++i)
            REQUIRE(TaskQueues::Remove(*task) == Removal::TakenOut);

        // Clear returns all 10000 entries, but the three taken out above no longer count as live,
        // which leaves 9997.
        size_t live = 0;
        CHECK(queues.Clear(live).size() == 10000);
        CHECK(live == 10000 - 3);
        CHECK_FALSE(queues.HasEntries());
        CHECK(TaskQueues::Remove(*task) == Removal::NotFound);
        // The entries returned by Clear were a temporary and are gone by now, so the test's own
        // pointer is the last owner.
        CHECK(task.use_count() == 1);
    }
}
