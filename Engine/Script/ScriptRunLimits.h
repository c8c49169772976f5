#pragma once
// How deep scripts may call, how long one call from the engine into scripts may run, and how long
// the script code of a close may run
#include "Script/AngelScriptFwd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Korvanesh {

//! The bounds of script calls on one script engine. Past the call depth or the script stack a
//! call ends with the script exception "Stack overflow" (the script library's own bounds).
//!
//! Time is kept by a watchdog thread, not by the scripts: every context that the executor makes
//! is watched, and a call that has run longer than the run time is asked to stop (aborted, which
//! scripts cannot catch) at its next statement. A call is ended within the run time, a reading
//! interval of the watchdog and the longest native that it was in. One error line names the
//! bound and where the script was. The time counts from the start of a call from the engine (a
//! script function the engine runs, a console line, the initialisation of a module's globals)
//! and takes in every script call made through natives during it, on other contexts too.
//!
//! A close (a module's or the program's end) shares one bound, the close time, among all the
//! script code that runs during it (destructors of script objects, garbage collection): past it,
//! the running script is ended and further script calls are not started, so the destructors left
//! are not run; one line says so, and the close goes on.
class ScriptRunLimits {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    //! Script functions one context may have called and not returned from
    static constexpr unsigned MaxCallDepth = 4096;
    //! Bytes of the script stack of one context (its functions' variables and arguments)
    static constexpr unsigned MaxStackBytes = 16U << 20U;
    //! How long one call from the engine may run
    static constexpr std::chrono::milliseconds DefaultMaxRunTime{10000};
    //! How long the script code of one close may run in all
    static constexpr std::chrono::milliseconds DefaultMaxCloseTime{5000};
    //! How often the watchdog reads the clock
    static constexpr std::chrono::milliseconds ReadingInterval{20};

    //! Starts the watchdog
    ScriptRunLimits();
    //! Stops the watchdog. Every watched context is gone by then.
    ~ScriptRunLimits();

    ScriptRunLimits(const ScriptRunLimits&) = delete;
    ScriptRunLimits& operator=(const ScriptRunLimits&) = delete;

    //! Sets the call depth and stack bounds on the engine, and how it lets go of what Watch adds
    //! to its contexts
    void Apply(AngelScript::asIScriptEngine* engine);
    //! The call state of a watched context, which the calls of its holder can be given instead
    //! of the context, to save the look-up
    struct Run;

    //! Watches a new context of the engine from now on
    Run* Watch(AngelScript::asIScriptContext* context);
    //! The call state of a context, null for one not watched
    [[nodiscard]] static Run* RunOf(AngelScript::asIScriptContext* context);

    //! Starts a call on the context, when it is taken for one: a call of its own, or part of the
    //! call that is running on this thread when a script asks for the context. A few atomic
    //! stores.
    static void Start(AngelScript::asIScriptContext* context) { Start(RunOf(context)); }
    static void Start(Run* run);
    //! Ends the call on the context, before the context is prepared again or released. A call
    //! that was ended for its time is logged here, where the script stopped.
    //! \returns true when the call was ended for its time: the context may then hold a request
    //! to stop, and must be unprepared before it is prepared again
    [[nodiscard]] static bool End(AngelScript::asIScriptContext* context) {
        return End(RunOf(context));
    }
    [[nodiscard]] static bool End(Run* run);
    //! Whether the call on the context (or the call from the engine that it is part of) was
    //! ended for running too long
    [[nodiscard]] static bool EndedForTime(AngelScript::asIScriptContext* context);

    //! Starts a close; until its end (EndClose) the script code run shares its bound. A close
    //! started within another shares the other's bound. The program's close is started and not
    //! ended: it lasts until the script engine goes.
    void BeginClose();
    void EndClose();

    //! A close while it lives
    class Close {
    public:
        explicit Close(ScriptRunLimits& limits) : Limits(limits) { Limits.BeginClose(); }
        ~Close() { Limits.EndClose(); }
        Close(const Close&) = delete;
        Close& operator=(const Close&) = delete;

    private:
        ScriptRunLimits& Limits;
    };

    //! Whether a script call may start now: not past the bound of a running close. The first
    //! refusal of a close is logged.
    [[nodiscard]] bool MayStart();

    //! Ends the bound of every close, running or to come, now; safe in a signal handler
    static void CutClose() noexcept;
    //! Makes the next SIGTERM cut the closes (CutClose), and no close cut until then; a SIGTERM
    //! after it ends the process
    static void CutCloseOnTerminate();

    //! These are set while no script runs
    void SetMaxRunTime(std::chrono::milliseconds time) { MaxRunTime = time; }
    [[nodiscard]] std::chrono::milliseconds GetMaxRunTime() const { return MaxRunTime; }
    void SetMaxCloseTime(std::chrono::milliseconds time) { MaxCloseTime = time; }
    //! The clock that the watchdog reads; the steady clock unless set
    void SetClock(Clock clock);

private:
    using Ticks = int64_t;

    static void DeleteRun(AngelScript::asIScriptContext* context);
    //! The line of a call ended for its time
    static void LogEnded(const Run& run);
    void Unwatch(Run* run);

    //! The watchdog's loop, and one reading of the clock with what it ends
    void Watchdog();
    void Check();
    [[nodiscard]] Ticks Read() const;

    Clock Now;
    std::chrono::milliseconds MaxRunTime = DefaultMaxRunTime;
    std::chrono::milliseconds MaxCloseTime = DefaultMaxCloseTime;

    //! The clock at the watchdog's last reading; what a starting call counts from
    std::atomic<Ticks> LastReading;

    //! Closes running now, and the end of their shared bound
    std::atomic<int> Closes{0};
    std::atomic<Ticks> CloseDeadline{0};
    std::atomic<bool> CloseRefusalLogged{false};

    std::mutex RunsLock;
    std::vector<Run*> Runs;

    std::mutex WatchdogLock;
    std::condition_variable WatchdogWake;
    bool Stopping = false;
    std::thread WatchdogThread;
};

} // namespace Korvanesh
