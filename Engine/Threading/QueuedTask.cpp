/*
 * Decides when a queued task may start, what surrounds its run and whether it goes back in the
 * queue. The thread pool asks CanBeRan with the time of the current pass, a worker then calls
 * RunTask, and the pool asks IsRepeating once the run has ended. The delayed repeating kinds set
 * their next start in the post-run hook, so the new time is in place before the task is queued
 * again.
 */
#include "Threading/QueuedTask.h"

#include <utility>

namespace Korvanesh {
namespace {

PreciseTimePoint Now() {
    return Time::GetThreadSafeSteadyTimePoint();
}

} // namespace

QueuedTaskCheckValues::QueuedTaskCheckValues() : CurrentTime(Now()) {}

QueuedTaskCheckValues::QueuedTaskCheckValues(PreciseTimePoint currenttime)
    : CurrentTime(currenttime) {}

// ------------------------------------ //
QueuedTask::QueuedTask(std::function<void()> function) : FunctionToRun(std::move(function)) {}

QueuedTask::~QueuedTask() = default;

void QueuedTask::RunTask() {
    _PreFunctionRun();
    FunctionToRun();
    _PostFunctionRun();
}

// The pool skips this question for objects whose exact type is QueuedTask or RepeatCountedTask;
// objects of classes derived from them are asked.
bool QueuedTask::CanBeRan(const QueuedTaskCheckValues*) {
    return true;
}

bool QueuedTask::MustBeRanBefore(int eventtypeidentifier) {
    return eventtypeidentifier == 0;
}

bool QueuedTask::IsRepeating() {
    return false;
}

void QueuedTask::_PreFunctionRun() {}

void QueuedTask::_PostFunctionRun() {}

// ------------------------------------ //
ConditionalTask::ConditionalTask(std::function<void()> function, std::function<bool()> condition)
    : QueuedTask(std::move(function)), TaskCheckingFunc(std::move(condition)) {}

bool ConditionalTask::CanBeRan(const QueuedTaskCheckValues*) {
    return TaskCheckingFunc();
}

// ------------------------------------ //
ConditionalDelayedTask::ConditionalDelayedTask(std::function<void()> function,
                                               std::function<bool()> condition,
                                               std::chrono::microseconds delaybetweenchecks)
    : QueuedTask(std::move(function)), TaskCheckingFunc(std::move(condition)),
      CheckingTime(Now() + delaybetweenchecks), TimeBetweenChecks(delaybetweenchecks) {}

bool ConditionalDelayedTask::CanBeRan(const QueuedTaskCheckValues* checkvalues) {
    // With a 100 ms interval and construction at 0, a pass at 80 stops here without calling the
    // condition, while a pass at 120 calls it and moves the next check to about 220.
    if (checkvalues->CurrentTime < CheckingTime)
        return false;

    // A false answer costs one interval before the condition is asked again
    CheckingTime = Now() + TimeBetweenChecks;
    return TaskCheckingFunc();
}

// ------------------------------------ //
DelayedTask::DelayedTask(std::function<void()> function, std::chrono::microseconds delaytime)
    : QueuedTask(std::move(function)), ExecutionTime(Now() + delaytime) {}

DelayedTask::DelayedTask(std::function<void()> function, PreciseTimePoint executetime)
    : QueuedTask(std::move(function)), ExecutionTime(executetime) {}

bool DelayedTask::CanBeRan(const QueuedTaskCheckValues* checkvalues) {
    // The bound is inclusive, and an execution time already past makes the task due at the first
    // pass.
    return checkvalues->CurrentTime >= ExecutionTime;
}

// ------------------------------------ //
RepeatingDelayedTask::RepeatingDelayedTask(std::function<void()> function,
                                           std::chrono::microseconds initialdelay,
                                           std::chrono::microseconds followingduration)
    : DelayedTask(std::move(function), initialdelay), TimeBetweenExecutions(followingduration) {}

RepeatingDelayedTask::RepeatingDelayedTask(std::function<void()> function,
                                           std::chrono::microseconds bothdelay)
    : DelayedTask(std::move(function), bothdelay), TimeBetweenExecutions(bothdelay) {}

bool RepeatingDelayedTask::IsRepeating() {
    return ShouldBeRepeated;
}

void RepeatingDelayedTask::SetRepeatStatus(bool newvalue) {
    ShouldBeRepeated = newvalue;
}

void RepeatingDelayedTask::_PostFunctionRun() {
    // Counted from the end of the run: a 30 ms run with a 100 ms interval starts again after 130
    // ms at the earliest.
    ExecutionTime = Now() + TimeBetweenExecutions;
}

// ------------------------------------ //
RepeatCountedTask::RepeatCountedTask(std::function<void()> function, uint64_t repeatcount)
    : QueuedTask(std::move(function)), MaxRepeats(repeatcount) {}

bool RepeatCountedTask::IsRepeating() {
    // The increment comes first, so a maximum of 3 answers true after runs 1 and 2 and false after
    // run 3. Calling this more than once per run would use up repeats.
    return ++RepeatedCount < MaxRepeats;
}

uint64_t RepeatCountedTask::GetRepeatCount() const {
    return RepeatedCount;
}

bool RepeatCountedTask::IsThisLastRepeat() const {
    // The run in progress is not counted yet, hence the + 1: with a maximum of 3, the third run
    // sees 2 + 1 >= 3.
    return RepeatedCount + 1 >= MaxRepeats;
}

void RepeatCountedTask::StopRepeating() {
    // No unsigned count is below 0, so the next IsRepeating answers false.
    MaxRepeats = 0;
}

// ------------------------------------ //
RepeatCountedDelayedTask::RepeatCountedDelayedTask(std::function<void()> function,
                                                   std::chrono::microseconds initialdelay,
                                                   std::chrono::microseconds followingduration,
                                                   int repeatcount)
    : RepeatCountedTask(std::move(function),
                        static_cast<uint64_t>(static_cast<int64_t>(repeatcount))),
      TimeBetweenExecutions(followingduration), ExecutionTime(Now() + initialdelay) {}

// Passes one delay for both roles; in the constructor above, a count of -1 widens to 2^64 - 1.
RepeatCountedDelayedTask::RepeatCountedDelayedTask(std::function<void()> function,
                                                   std::chrono::microseconds bothdelay,
                                                   int repeatcount)
    : RepeatCountedDelayedTask(std::move(function), bothdelay, bothdelay, repeatcount) {}

bool RepeatCountedDelayedTask::CanBeRan(const QueuedTaskCheckValues* checkvalues) {
    return checkvalues->CurrentTime >= ExecutionTime;
}

void RepeatCountedDelayedTask::_PostFunctionRun() {
    ExecutionTime = Now() + TimeBetweenExecutions;
}

} // namespace Korvanesh
