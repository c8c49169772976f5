#pragma once
// How deep scripts may call and how long one call from the engine into scripts may run
#include "Script/AngelScriptFwd.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace Korvanesh {

//! The bounds of script calls on one script engine. Past the call depth or the script stack a
//! call ends with the script exception "Stack overflow". Every context that the executor makes is
//! watched: a call that runs longer than the run time is ended (aborted, which scripts cannot
//! catch) with one error line naming the bound and where the script was. The time counts from
//! the start of a call from the engine (a script function the engine runs, a console line, the
//! initialisation of a module's globals) and takes in every script call made through natives
//! during it, on other contexts too.
class ScriptRunLimits {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    //! Script functions one context may have called and not returned from
    static constexpr unsigned MaxCallDepth = 4096;
    //! Bytes of the script stack of one context (its functions' variables and arguments)
    static constexpr unsigned MaxStackBytes = 16U << 20U;
    //! How long one call from the engine may run
    static constexpr std::chrono::milliseconds DefaultMaxRunTime{10000};
    //! Script lines run between two readings of the clock
    static constexpr uint32_t LinesPerClockReading = 1000;

    ScriptRunLimits();

    //! Sets the call depth and stack bounds on the engine, and how it lets go of what Watch adds
    //! to its contexts
    void Apply(AngelScript::asIScriptEngine* engine);
    //! Watches a new context of the engine from now on
    void Watch(AngelScript::asIScriptContext* context) const;

    //! Starts a call on the context, when it is taken for one: a call of its own, or part of the
    //! call that is running on this thread when a script asks for the context
    static void Start(AngelScript::asIScriptContext* context);
    //! Whether the call on the context was ended for running too long
    [[nodiscard]] static bool EndedForTime(AngelScript::asIScriptContext* context);

    //! These are set while no script runs
    void SetMaxRunTime(std::chrono::milliseconds time) { MaxRunTime = time; }
    [[nodiscard]] std::chrono::milliseconds GetMaxRunTime() const { return MaxRunTime; }
    //! The clock that the run time is read from; the steady clock unless set
    void SetClock(Clock clock) { Now = std::move(clock); }

private:
    struct Run;
    static void OnLine(AngelScript::asIScriptContext* context, void* run);
    static void DeleteRun(AngelScript::asIScriptContext* context);

    std::chrono::milliseconds MaxRunTime = DefaultMaxRunTime;
    Clock Now;
};

} // namespace Korvanesh
