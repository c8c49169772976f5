#pragma once
#include "Common/Time.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace Korvanesh {

//! What the thread pool judges the tasks of one scheduling pass against
class QueuedTaskCheckValues {
public:
    //! Reads the steady clock
    QueuedTaskCheckValues();
    explicit QueuedTaskCheckValues(PreciseTimePoint currenttime);

    PreciseTimePoint CurrentTime;
};

//! A unit of work for the thread pool: runs once, as soon as a worker is free. The derived kinds
//! add a condition, a delay, a repeat interval or a repeat count.
//!
//! The pool asks CanBeRan and MustBeRanBefore on its queuer thread with its lock held, so those
//! (and the condition functions of the conditional kinds) must not call the pool.
class QueuedTask {
public:
    explicit QueuedTask(std::function<void()> function);
    virtual ~QueuedTask();

    QueuedTask(const QueuedTask&) = delete;
    QueuedTask& operator=(const QueuedTask&) = delete;

    //! Runs the pre-run hook, the function and the post-run hook. Nothing is caught: an empty
    //! function throws std::bad_function_call, and when the function throws the post-run hook
    //! is skipped.
    virtual void RunTask();

    //! Whether the task may run in the pass that the check values belong to
    virtual bool CanBeRan(const QueuedTaskCheckValues* checkvalues);
    //! True for 0 only
    virtual bool MustBeRanBefore(int eventtypeidentifier);
    //! Asked once after every run: true puts the task back at the end of the queue
    virtual bool IsRepeating();

protected:
    virtual void _PreFunctionRun();
    virtual void _PostFunctionRun();

    std::function<void()> FunctionToRun;

private:
    friend class TaskQueues;

    //! The task's place in the pool's queues, in one word so that it changes at once: copies
    //! waiting to run, removed copies still in the queues, runs in progress and whether a removal
    //! asked a run not to queue the task again
    std::atomic<uint64_t> PoolState{0};
};

//! Runs once its condition returns true. The condition is called on the pool's queuer thread.
class ConditionalTask : public QueuedTask {
public:
    ConditionalTask(std::function<void()> function, std::function<bool()> condition);

    bool CanBeRan(const QueuedTaskCheckValues* checkvalues) override;

protected:
    std::function<bool()> TaskCheckingFunc;
};

//! Runs once its condition returns true; the condition is asked at most once per check interval,
//! the first time one interval after construction
class ConditionalDelayedTask : public QueuedTask {
public:
    ConditionalDelayedTask(std::function<void()> function, std::function<bool()> condition,
                           std::chrono::microseconds delaybetweenchecks);

    bool CanBeRan(const QueuedTaskCheckValues* checkvalues) override;

protected:
    std::function<bool()> TaskCheckingFunc;
    PreciseTimePoint CheckingTime;
    std::chrono::microseconds TimeBetweenChecks;
};

//! Runs once, not before its run-at time
class DelayedTask : public QueuedTask {
public:
    DelayedTask(std::function<void()> function, std::chrono::microseconds delaytime);
    DelayedTask(std::function<void()> function, PreciseTimePoint executetime);

    bool CanBeRan(const QueuedTaskCheckValues* checkvalues) override;

protected:
    PreciseTimePoint ExecutionTime;
};

//! Runs after a first delay and then again one interval after the end of each run, until its
//! repeat status is set to false
class RepeatingDelayedTask : public DelayedTask {
public:
    RepeatingDelayedTask(std::function<void()> function, std::chrono::microseconds initialdelay,
                         std::chrono::microseconds followingduration);
    RepeatingDelayedTask(std::function<void()> function, std::chrono::microseconds bothdelay);

    bool IsRepeating() override;

    //! False makes the task leave the queue after its current or next run. May be called from
    //! any thread; the pool sees the change when the run in progress (or the next one) ends.
    void SetRepeatStatus(bool newvalue);

protected:
    void _PostFunctionRun() override;

    std::chrono::microseconds TimeBetweenExecutions;
    std::atomic<bool> ShouldBeRepeated{true};
};

//! Runs a fixed number of times, at least once
class RepeatCountedTask : public QueuedTask {
public:
    RepeatCountedTask(std::function<void()> function, uint64_t repeatcount);

    //! Counts the finished run; true while fewer runs than the maximum are done
    bool IsRepeating() override;

    //! Runs finished so far: 0 during the first run
    uint64_t GetRepeatCount() const;
    //! True while the last permitted run executes
    bool IsThisLastRepeat() const;
    //! Makes the current (or next) run the last one
    void StopRepeating();

protected:
    std::atomic<uint64_t> MaxRepeats;
    std::atomic<uint64_t> RepeatedCount{0};
};

//! A counted task that runs after a first delay and then one interval after the end of each run.
//! A negative count repeats practically without end.
class RepeatCountedDelayedTask : public RepeatCountedTask {
public:
    RepeatCountedDelayedTask(std::function<void()> function, std::chrono::microseconds initialdelay,
                             std::chrono::microseconds followingduration, int repeatcount);
    RepeatCountedDelayedTask(std::function<void()> function, std::chrono::microseconds bothdelay,
                             int repeatcount);

    bool CanBeRan(const QueuedTaskCheckValues* checkvalues) override;

protected:
    void _PostFunctionRun() override;

    std::chrono::microseconds TimeBetweenExecutions;
    PreciseTimePoint ExecutionTime;
};

} // namespace Korvanesh
