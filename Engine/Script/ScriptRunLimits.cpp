#include "Script/ScriptRunLimits.h"

#include "Common/Logger.h"

#include <angelscript.h>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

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

//! The ordering of the handshake between a call's end and the watchdog's request to stop it.
//! Each side stores its own flag (the end the call's next number, the watchdog that it is
//! stopping) and then loads the other's; with the store ordered before the load on both sides,
//! at least one of them sees the other's flag (a Dekker handshake). Sequentially consistent
//! stores and loads order them, at the price of a full barrier at each store.
//!
//! Calls end often and the watchdog stops one rarely, so where the kernel offers it the barrier
//! is made asymmetric: the watchdog asks the kernel for a full barrier on every running thread of
//! the process (membarrier), and a call's end keeps only the compiler from moving its load
//! before its store. The kernel's barrier on the calling thread falls either before the end's
//! store, and then the end's load, after it, sees the watchdog's flag (stored before the
//! watchdog's request, which is a full barrier on its own thread too); or after the store, and
//! then the store is seen by every thread once the kernel returns, so by the watchdog's load.
class HandshakeBarrier {
public:
    enum Kind : uint8_t { SequentiallyConsistent, ProcessWide };

    //! The kind this process can use; the process registers for the kernel's barrier once
    static Kind Available() {
        static const Kind available =
            syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0
                ? ProcessWide
                : SequentiallyConsistent;
        return available;
    }

    //! A call end's store, ordered before its (sequentially consistent) load that follows
    static void StoreFrequent(Kind kind, std::atomic<uint64_t>& flag, uint64_t value) {
        if (kind == ProcessWide) {
            flag.store(value, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            flag.store(value, std::memory_order_seq_cst);
        }
    }

    //! Between the watchdog's (sequentially consistent) store and load; false when the kernel
    //! refused the barrier, and the watchdog must not ask the context to stop
    [[nodiscard]] static bool Rare(Kind kind) {
        return kind != ProcessWide ||
               syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
    }
};

//! Calls started on this thread and not ended. A call ends on the thread that started it; one
//! that did not would leave the count of its thread too high, which costs only a look-up. (Not in
//! the static thread storage: the engine is also loaded into a page's process, after its start.)
thread_local unsigned CallsStartedHere = 0;

//! Cuts the close; a second SIGTERM ends the process as it would without this
void OnTerminate(int /*signal*/) {
    ScriptRunLimits::CutClose();
    std::signal(SIGTERM, SIG_DFL);
}

} // namespace

//! The call state of one watched context. The thread of a call writes the call's number and
//! bound; the watchdog reads them and asks the context to stop, never for a call other than the
//! one it read: a call ends by moving its number on and then waiting for a stop request that the
//! watchdog is making (HandshakeBarrier), so that no request lands on the next call.
struct ScriptRunLimits::Run {
    ScriptRunLimits* Limits = nullptr;
    asIScriptContext* Context = nullptr;

    // Of the calling thread
    //! The run of the call from the engine that this context's call is part of; itself for a
    //! call of its own
    Run* Outermost = this;
    //! On the outermost run: a run of the call was ended for its time, and the line written
    bool TimedOut = false;
    //! The count of calls started on the thread that started the call (CallsStartedHere)
    const unsigned* StartedOn = nullptr;

    // Shared with the watchdog
    //! Odd while a call runs; each call has its own number
    std::atomic<uint64_t> Call{0};
    std::atomic<Ticks> Deadline{0};
    std::atomic<bool> InClose{false};
    //! The number of the call that the watchdog ended
    std::atomic<uint64_t> EndedCall{0};
    //! While the watchdog asks the context to stop
    std::atomic<bool> Stopping{false};
    //! How a call's end and the watchdog's request are ordered
    HandshakeBarrier::Kind Barrier = HandshakeBarrier::Available();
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
    const uint64_t idle = run->Call.load(std::memory_order_relaxed);

    // With no call started here the script running on this thread, if any, is on a context no
    // one watches, so the script library need not be asked for it
    Run* outer = nullptr;
    if (CallsStartedHere > 0) {
        asIScriptContext* running = asGetActiveContext();
        outer = running && running != run->Context ? RunOf(running) : nullptr;
    }
    if ((idle & 1U) == 0) {
        ++CallsStartedHere;
        run->StartedOn = &CallsStartedHere;
    }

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
    run->Call.store(idle | 1U, std::memory_order_release);
}

bool ScriptRunLimits::End(Run* run) {
    if (!run)
        return false;
    const uint64_t call = run->Call.load(std::memory_order_relaxed);
    if ((call & 1U) == 0)
        return false;

    if (run->StartedOn == &CallsStartedHere && CallsStartedHere > 0)
        --CallsStartedHere;

    // The frequent side of the handshake with Check (see HandshakeBarrier)
    HandshakeBarrier::StoreFrequent(run->Barrier, run->Call, call + 1);
    if (run->Stopping.load(std::memory_order_seq_cst)) [[unlikely]] {
        while (run->Stopping.load(std::memory_order_seq_cst))
            std::this_thread::yield();
    }

    Run* outermost = run->Outermost;
    run->Outermost = run;
    if (run->EndedCall.load(std::memory_order_acquire) != call) [[likely]]
        return false;
    if (!outermost->TimedOut) {
        outermost->TimedOut = true;
        LogEnded(*run);
    }
    return true;
}

void ScriptRunLimits::LogEnded(const Run& run) {
    const ScriptRunLimits& limits = *run.Limits;
    Logger::Log().Error(run.InClose.load(std::memory_order_relaxed)
                            ? "Script code of the close ended: it ran longer than " +
                                  std::to_string(limits.MaxCloseTime.count()) + " ms in all, in " +
                                  WhereRunning(run.Context)
                            : "Script call ended: it ran longer than " +
                                  std::to_string(limits.MaxRunTime.count()) + " ms, in " +
                                  WhereRunning(run.Context));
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

        // The rare side of the handshake with End (see HandshakeBarrier): either the call's end
        // sees this, and waits, or this sees that the call has ended
        run->Stopping.store(true, std::memory_order_seq_cst);
        if (HandshakeBarrier::Rare(run->Barrier) &&
            run->Call.load(std::memory_order_seq_cst) == call) {
            run->EndedCall.store(call, std::memory_order_release);
            run->Context->Abort();
        }
        run->Stopping.store(false, std::memory_order_seq_cst);
    }
}

} // namespace Korvanesh
