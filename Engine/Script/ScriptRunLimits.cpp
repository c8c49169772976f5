#include "Script/ScriptRunLimits.h"

#include "Common/Logger.h"

#include <angelscript.h>

#include <algorithm>
#include <csignal>
#include <string>

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! The context user data slot that holds a context's Run
constexpr asPWORD RunUserDataType = 0x4B52;

//! Set by CutClose, also from a signal handler; read by the watchdogs
std::atomic<bool> CloseCut{false};
static_assert(std::atomic<bool>::is_always_lock_free);

//! Where the script on the context is, for the log: the innermost function of a script section
//! (not one that the script library made, such as a factory stub)
std::string WhereRunning(asIScriptContext* context) {
    const asUINT levels = context->GetCallstackSize();
    for (asUINT level = 0; level < levels; ++level) {
        const asIScriptFunction* function = context->GetFunction(level);
        const char* section = function ? function->GetScriptSectionName() : nullptr;
        if (section) {
            return std::string(function->GetDeclaration(true, false, false)) + " (" + section +
                   ", line " + std::to_string(context->GetLineNumber(level)) + ")";
        }
    }
    return "an unknown function";
}

//! The odd number of the call that runs on a run's context, or of the last one
constexpr uint64_t LastCall(uint64_t call) {
    return call - 1 + (call & 1U);
}

//! Cuts the close; a second SIGTERM ends the process as it would without this
void OnTerminate(int /*signal*/) {
    ScriptRunLimits::CutClose();
    std::signal(SIGTERM, SIG_DFL);
}

} // namespace

//! The call state of one watched context. The thread of a call writes the call's number and
//! bound; the watchdog reads them and asks the context to stop, never for a call other than the
//! one it read: a call ends by moving its number on and then waiting for a stop request that the
//! watchdog is making, so that no request lands on the next call.
struct ScriptRunLimits::Run {
    ScriptRunLimits* Limits = nullptr;
    asIScriptContext* Context = nullptr;

    // Of the calling thread
    //! The run of the call from the engine that this context's call is part of; itself for a
    //! call of its own
    Run* Outermost = this;
    //! On the outermost run: a run of the call was ended for its time, and the line written
    bool TimedOut = false;

    // Shared with the watchdog
    //! Odd while a call runs; each call has its own number
    std::atomic<uint64_t> Call{0};
    std::atomic<Ticks> Deadline{0};
    std::atomic<bool> InClose{false};
    //! The number of the call that the watchdog ended
    std::atomic<uint64_t> EndedCall{0};
    //! While the watchdog asks the context to stop
    std::atomic<bool> Stopping{false};
};

ScriptRunLimits::ScriptRunLimits()
    : Now([] { return std::chrono::steady_clock::now(); }), LastReading(Read()),
      WatchdogThread([this] { Watchdog(); }) {}

ScriptRunLimits::~ScriptRunLimits() {
    {
        std::lock_guard<std::mutex> lock(WatchdogLock);
        Stopping = true;
    }
    WatchdogWake.notify_one();
    WatchdogThread.join();
}

void ScriptRunLimits::SetClock(Clock clock) {
    std::lock_guard<std::mutex> lock(WatchdogLock);
    Now = std::move(clock);
    LastReading.store(Read(), std::memory_order_relaxed);
}

void ScriptRunLimits::Apply(asIScriptEngine* engine) {
    engine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, MaxCallDepth);
    engine->SetEngineProperty(asEP_MAX_STACK_SIZE, MaxStackBytes);
    engine->SetContextUserDataCleanupCallback(&ScriptRunLimits::DeleteRun, RunUserDataType);
}

ScriptRunLimits::Run* ScriptRunLimits::Watch(asIScriptContext* context) {
    auto* run = new Run();
    run->Limits = this;
    run->Context = context;
    context->SetUserData(run, RunUserDataType);
    std::lock_guard<std::mutex> lock(RunsLock);
    Runs.push_back(run);
    return run;
}

ScriptRunLimits::Run* ScriptRunLimits::RunOf(asIScriptContext* context) {
    return static_cast<Run*>(context->GetUserData(RunUserDataType));
}

void ScriptRunLimits::Unwatch(Run* run) {
    // Waits for a reading of the watchdog that may be at the run
    std::lock_guard<std::mutex> lock(RunsLock);
    Runs.erase(std::remove(Runs.begin(), Runs.end(), run), Runs.end());
}

void ScriptRunLimits::DeleteRun(asIScriptContext* context) {
    auto* run = static_cast<Run*>(context->GetUserData(RunUserDataType));
    if (!run)
        return;
    run->Limits->Unwatch(run);
    delete run;
}

void ScriptRunLimits::Start(Run* run) {
    if (!run)
        return;
    const ScriptRunLimits& limits = *run->Limits;

    asIScriptContext* running = asGetActiveContext();
    Run* outer = running && running != run->Context ? RunOf(running) : nullptr;
    Ticks deadline = 0;
    bool inClose = false;
    if (outer && outer->Limits == run->Limits) {
        run->Outermost = outer->Outermost;
        deadline = outer->Deadline.load(std::memory_order_relaxed);
        inClose = outer->InClose.load(std::memory_order_relaxed);
    } else {
        run->Outermost = run;
        run->TimedOut = false;
        inClose = limits.Closes.load(std::memory_order_relaxed) > 0;
        deadline = inClose ? limits.CloseDeadline.load(std::memory_order_relaxed)
                           : limits.LastReading.load(std::memory_order_relaxed) +
                                 std::chrono::nanoseconds(limits.MaxRunTime).count();
    }
    run->Deadline.store(deadline, std::memory_order_relaxed);
    run->InClose.store(inClose, std::memory_order_relaxed);
    const uint64_t idle = run->Call.load(std::memory_order_relaxed);
    run->Call.store(idle | 1U, std::memory_order_release);
}

bool ScriptRunLimits::End(Run* run) {
    if (!run)
        return false;
    const uint64_t call = run->Call.load(std::memory_order_relaxed);
    if ((call & 1U) == 0)
        return false;

    run->Call.store(call + 1, std::memory_order_seq_cst);
    while (run->Stopping.load(std::memory_order_seq_cst))
        std::this_thread::yield();

    const bool ended = run->EndedCall.load(std::memory_order_acquire) == call;
    Run* outermost = run->Outermost;
    run->Outermost = run;
    if (ended && !outermost->TimedOut) {
        outermost->TimedOut = true;
        const ScriptRunLimits& limits = *run->Limits;
        Logger::Log().Error(run->InClose.load(std::memory_order_relaxed)
                                ? "Script code of the close ended: it ran longer than " +
                                      std::to_string(limits.MaxCloseTime.count()) +
                                      " ms in all, in " + WhereRunning(run->Context)
                                : "Script call ended: it ran longer than " +
                                      std::to_string(limits.MaxRunTime.count()) + " ms, in " +
                                      WhereRunning(run->Context));
    }
    return ended;
}

bool ScriptRunLimits::EndedForTime(asIScriptContext* context) {
    const auto* run = static_cast<const Run*>(context->GetUserData(RunUserDataType));
    if (!run)
        return false;
    const uint64_t call = LastCall(run->Call.load(std::memory_order_relaxed));
    return run->EndedCall.load(std::memory_order_acquire) == call || run->Outermost->TimedOut;
}

void ScriptRunLimits::BeginClose() {
    if (Closes.load(std::memory_order_relaxed) == 0) {
        CloseRefusalLogged.store(false, std::memory_order_relaxed);
        CloseDeadline.store(LastReading.load(std::memory_order_relaxed) +
                                std::chrono::nanoseconds(MaxCloseTime).count(),
                            std::memory_order_relaxed);
    }
    Closes.fetch_add(1);
}

void ScriptRunLimits::EndClose() {
    Closes.fetch_sub(1);
}

bool ScriptRunLimits::MayStart() {
    if (Closes.load(std::memory_order_relaxed) == 0)
        return true;
    if (!CloseCut.load(std::memory_order_relaxed) &&
        LastReading.load(std::memory_order_relaxed) <=
            CloseDeadline.load(std::memory_order_relaxed))
        return true;

    if (!CloseRefusalLogged.exchange(true)) {
        Logger::Log().Error("Script code of the close ran longer than " +
                            std::to_string(MaxCloseTime.count()) +
                            " ms in all: the script code left (destructors of script objects) is "
                            "not run");
    }
    return false;
}

void ScriptRunLimits::CutClose() noexcept {
    CloseCut.store(true);
}

void ScriptRunLimits::CutCloseOnTerminate() {
    CloseCut.store(false);
    std::signal(SIGTERM, &OnTerminate);
}

ScriptRunLimits::Ticks ScriptRunLimits::Read() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Now().time_since_epoch()).count();
}

void ScriptRunLimits::Watchdog() {
    std::unique_lock<std::mutex> lock(WatchdogLock);
    while (!WatchdogWake.wait_for(lock, ReadingInterval, [this] { return Stopping; }))
        Check();
}

void ScriptRunLimits::Check() {
    const Ticks now = Read();
    LastReading.store(now, std::memory_order_relaxed);
    const bool cut = CloseCut.load(std::memory_order_relaxed);

    std::lock_guard<std::mutex> lock(RunsLock);
    for (Run* run : Runs) {
        const uint64_t call = run->Call.load(std::memory_order_acquire);
        if ((call & 1U) == 0)
            continue;
        const bool overdue = now > run->Deadline.load(std::memory_order_relaxed) ||
                             (cut && run->InClose.load(std::memory_order_relaxed));
        if (!overdue)
            continue;

        // Either the call's end sees this, and waits, or this sees that the call has ended
        run->Stopping.store(true, std::memory_order_seq_cst);
        if (run->Call.load(std::memory_order_seq_cst) == call) {
            run->EndedCall.store(call, std::memory_order_release);
            run->Context->Abort();
        }
        run->Stopping.store(false, std::memory_order_seq_cst);
    }
}

} // namespace Korvanesh
