/*
 * Exercises the task kinds on the test's own thread, with no pool involved. A test builds a task
 * around a callback, asks CanBeRan with an instant of its choosing, calls RunTask and compares
 * what the callback recorded in local variables. Delays of hours cost no time this way, because
 * the instant is handed in through At instead of waited for. RunLikeThePool supplies the repeat
 * loop that a worker would otherwise provide. The callbacks hold references to locals, so those
 * are declared ahead of the tasks that use them.
 */
#include "Threading/QueuedTask.h"

#include <catch2/catch.hpp>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace std::chrono_literals;

namespace {

//! Check values at a chosen instant, so that no test depends on the clock moving
QueuedTaskCheckValues At(PreciseTimePoint time) {
    QueuedTaskCheckValues values;
    values.CurrentTime = time;
    return values;
}

PreciseTimePoint Now() {
    return Time::GetThreadSafeSteadyTimePoint();
}

//! Runs the task the way the pool does until it stops repeating; returns the number of runs
int RunLikeThePool(QueuedTask& task, int limit = 100) {
    int runs = 0;
    // IsRepeating is asked after a run, so the result is at least 1 whatever the task answers. A
    // task that keeps repeating ends at the limit and returns it.
    do {
        task.RunTask();
        ++runs;
    } while (task.IsRepeating() && runs < limit);
    return runs;
}

// Writes its hooks into the same vector that the test's function writes to, so one comparison
// checks the order of all three steps. The vector is held by reference and has to outlive the
// task.
class RecordingTask : public QueuedTask {
public:
    RecordingTask(std::vector<std::string>& steps, std::function<void()> function)
        : QueuedTask(std::move(function)), Steps(steps) {}

protected:
    void _PreFunctionRun() override { Steps.push_back("pre"); }
    void _PostFunctionRun() override { Steps.push_back("post"); }

private:
    std::vector<std::string>& Steps;
};

} // namespace

TEST_CASE("QueuedTask runs its hooks around the function once", "[threading]") {
    std::vector<std::string> steps;
    RecordingTask task(steps, [&] { steps.push_back("run"); });

    const auto values = At(Now());
    CHECK(task.CanBeRan(&values));
    CHECK(task.MustBeRanBefore(0));
    CHECK_FALSE(task.MustBeRanBefore(1));

    CHECK(RunLikeThePool(task) == 1);
    CHECK(steps == std::vector<std::string>{"pre", "run", "post"});

    SECTION("a throwing function skips the post-run hook") {
        // Catch2 enters the test case from the top for this section, so the vector still holds the
        // three steps of the run above.
        steps.clear();
        RecordingTask throwing(steps, [] { throw std::runtime_error("failed"); });
        CHECK_THROWS_AS(throwing.RunTask(), std::runtime_error);
        CHECK(steps == std::vector<std::string>{"pre"});
    }

    SECTION("an empty function fails on its run") {
        QueuedTask empty(nullptr);
        CHECK_THROWS_AS(empty.RunTask(), std::bad_function_call);
    }
}

TEST_CASE("Delayed task kinds may run from their run-at time", "[threading]") {
    // Read before the tasks are built, so a one-hour delay ends at start + 1h or slightly later.
    // The check at start + 90min lies past it and still half an hour before atTime's start + 2h.
    const auto start = Now();
    DelayedTask immediate([] {}, 0us);
    DelayedTask inAnHour([] {}, 1h);
    DelayedTask atTime([] {}, start + 2h);
    RepeatingDelayedTask repeating([] {}, 1h, 5h);
    RepeatCountedDelayedTask counted([] {}, 1h, 5h, 2);

    const auto now = At(Now());
    const auto later = At(start + 90min);
    const auto muchLater = At(start + 3h);

    CHECK(immediate.CanBeRan(&now));

    for (QueuedTask* task : std::vector<QueuedTask*>{&inAnHour, &repeating, &counted}) {
        CHECK_FALSE(task->CanBeRan(&now));
        CHECK(task->CanBeRan(&later));
    }
    CHECK_FALSE(atTime.CanBeRan(&later));
    CHECK(atTime.CanBeRan(&muchLater));
}

TEST_CASE("Delayed repeating kinds wait one interval after each finished run", "[threading]") {
    bool fail = false;
    const auto function = [&] {
        if (fail)
            throw std::runtime_error("failed");
    };
    RepeatingDelayedTask repeating(function, 0us, 1h);
    RepeatCountedDelayedTask counted(function, 0us, 1h, 5);

    for (QueuedTask* task : std::vector<QueuedTask*>{&repeating, &counted}) {
        const auto now = At(Now());
        REQUIRE(task->CanBeRan(&now));

        // Without the post-run hook the task stays runnable
        fail = true;
        CHECK_THROWS(task->RunTask());
        CHECK(task->CanBeRan(&now));

        fail = false;
        task->RunTask();
        // Read after the run, so it falls inside the hour that follows the run's end. The later
        // check, 61 minutes on, is past that hour however long the run took.
        const auto afterRun = At(Now());
        CHECK_FALSE(task->CanBeRan(&afterRun));
        const auto nextRun = At(Now() + 61min);
        CHECK(task->CanBeRan(&nextRun));
    }
}

TEST_CASE("Conditional task kinds ask their condition", "[threading]") {
    int asked = 0;
    bool answer = false;
    const auto condition = [&] {
        ++asked;
        return answer;
    };

    SECTION("at every check") {
        ConditionalTask task([] {}, condition);
        const auto now = At(Now());
        CHECK_FALSE(task.CanBeRan(&now));
        answer = true;
        CHECK(task.CanBeRan(&now));
        CHECK(asked == 2);
    }

    SECTION("once per interval, the first time one interval after construction") {
        const auto start = Now();
        ConditionalDelayedTask task([] {}, condition, 1h);

        const auto beforeInterval = At(start + 30min);
        CHECK_FALSE(task.CanBeRan(&beforeInterval));
        CHECK(asked == 0);

        const auto afterInterval = At(start + 61min);
        CHECK_FALSE(task.CanBeRan(&afterInterval));
        CHECK(asked == 1);

        // The false answer costs a whole interval from the check
        answer = true;
        const auto withinInterval = At(Now() + 30min);
        CHECK_FALSE(task.CanBeRan(&withinInterval));
        CHECK(asked == 1);

        // Counted from the real clock, not from the instant passed to the check above: an interval
        // added to start + 61min would end at start + 121min, and this check would come too early
        // for it.
        const auto nextInterval = At(Now() + 61min);
        CHECK(task.CanBeRan(&nextInterval));
        CHECK(asked == 2);
    }
}

TEST_CASE("Repeating task kinds stop by count or status", "[threading]") {
    SECTION("a counted task runs its maximum and knows its last run") {
        std::vector<uint64_t> counts;
        std::vector<bool> lastFlags;
        // The callback needs the task that is built around it, so it captures this pointer by
        // reference and the address is filled in before the first run.
        RepeatCountedTask* self = nullptr;
        RepeatCountedTask task(
            [&] {
                counts.push_back(self->GetRepeatCount());
                lastFlags.push_back(self->IsThisLastRepeat());
            },
            3);
        self = &task;

        CHECK(RunLikeThePool(task) == 3);
        // A run sees the number of runs before it: 0, 1 and 2 for a maximum of 3, with the last
        // flag set at 2.
        CHECK(counts == std::vector<uint64_t>{0, 1, 2});
        CHECK(lastFlags == std::vector<bool>{false, false, true});
    }

    SECTION("a maximum of 0 or 1 still runs once") {
        const uint64_t maximum = GENERATE(0, 1);
        RepeatCountedTask task([] {}, maximum);
        CHECK(RunLikeThePool(task) == 1);
    }

    SECTION("StopRepeating inside a run makes it the last") {
        RepeatCountedTask* self = nullptr;
        int runs = 0;
        RepeatCountedTask task(
            [&] {
                if (++runs == 2)
                    self->StopRepeating();
            },
            10);
        self = &task;
        CHECK(RunLikeThePool(task) == 2);
    }

    SECTION("a negative count repeats practically without end") {
        RepeatCountedDelayedTask task([] {}, 0us, 0us, -1);
        CHECK(RunLikeThePool(task, 1000) == 1000);
        // The loop also returns 1000 for a task that stops exactly there, so the status is asked
        // once more.
        CHECK(task.IsRepeating());
    }

    SECTION("a repeating delayed task ends with the run that clears its status") {
        RepeatingDelayedTask* self = nullptr;
        int runs = 0;
        RepeatingDelayedTask task(
            [&] {
                if (++runs == 3)
                    self->SetRepeatStatus(false);
            },
            0us);
        self = &task;
        CHECK(RunLikeThePool(task) == 3);
    }
}
