#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Korvanesh {

//! One running timer of TimingMonitor
struct TimingMonitorClock {
    TimingMonitorClock(const std::string& name, int type, int64_t starttime)
        : Name(name), StartTime(starttime), Type(type) {}

    std::string Name;
    //! Microseconds of the wall clock
    int64_t StartTime;
    //! When it was last read, -1 until then
    int64_t LastCheckTime = -1;
    //! Microseconds from the start to the last reading
    int ElapsedAtLastCheck = 0;
    //! What the starter gave to tell its timers apart
    int Type;
};

//! A process-wide list of named running timers, in microseconds. Names need not be unique; an
//! operation on a name acts on the first timer started with it that still runs.
class TimingMonitor {
public:
    TimingMonitor() = delete;

    //! Starts a new timer now
    static void StartTiming(const std::string& name, int type);
    //! Microseconds since the timer started, -1 when no timer has the name
    static int GetCurrentElapsed(const std::string& name);
    //! Removes the timer and returns its microseconds, -1 when no timer has the name. With
    //! printoutput logs the time spent.
    static int StopTiming(const std::string& name, bool printoutput);
    static size_t GetCurrentTimerCount();
    //! Removes every timer, naming the ones still running in the log
    static void ClearTimers();
};

//! Times the scope it lives in and logs the time spent, with its description, when it ends
class ScopeTimer {
public:
    explicit ScopeTimer(const std::string& description);
    ~ScopeTimer();

    ScopeTimer(const ScopeTimer&) = delete;
    ScopeTimer& operator=(const ScopeTimer&) = delete;

private:
    std::string TimerName;
    std::string Description;
};

} // namespace Korvanesh
