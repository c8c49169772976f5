/*
 * Keeps named timers in one process-wide list and reports how long each has run. Every access to
 * the list holds TimersMutex, while log lines are written after it is released. ScopeTimer builds
 * on the same list: its constructor starts a timer under a generated name and its destructor stops
 * it and logs the time.
 */
#include "Statistics/TimingMonitor.h"

#include "Common/Convert.h"
#include "Common/Logger.h"
#include "Common/Time.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Korvanesh {
namespace {

std::mutex TimersMutex;
std::vector<std::shared_ptr<TimingMonitorClock>> Timers;

// Incremented atomically for each ScopeTimer, so scopes with equal descriptions, even on different
// threads, get different timer names.
std::atomic<int> ScopeTimerCounter{42};

// Spans are taken on the low 32 bits
int SpanBetween(int64_t later, int64_t earlier) {
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

// "<seconds> s (<microseconds> micro seconds)"
std::string DescribeElapsed(int microseconds) {
    return Convert::ToString(static_cast<float>(microseconds) / 1000000.f) + " s (" +
           Convert::ToString(microseconds) + " micro seconds)";
}

// Call with TimersMutex held and keep holding it while using the iterator, which another thread's
// push_back or erase could invalidate. Timers are appended in start order, so the oldest match is
// found.
std::vector<std::shared_ptr<TimingMonitorClock>>::iterator FindTimer(const std::string& name) {
    return std::find_if(Timers.begin(), Timers.end(),
                        [&name](const auto& timer) { return timer->Name == name; });
}

// Records a reading of the timer now and returns its elapsed microseconds
int ReadTimer(TimingMonitorClock& timer) {
    // Writes to the shared timer, so callers hold TimersMutex here too.
    timer.LastCheckTime = Time::GetTimeMicro64();
    timer.ElapsedAtLastCheck = SpanBetween(timer.LastCheckTime, timer.StartTime);
    return timer.ElapsedAtLastCheck;
}

} // namespace

void TimingMonitor::StartTiming(const std::string& name, int type) {
    // The start time is taken before the lock, so any wait for the mutex counts towards the timer.
    auto timer = std::make_shared<TimingMonitorClock>(name, type, Time::GetTimeMicro64());
    std::lock_guard<std::mutex> lock(TimersMutex);
    Timers.push_back(std::move(timer));
}

int TimingMonitor::GetCurrentElapsed(const std::string& name) {
    std::lock_guard<std::mutex> lock(TimersMutex);
    const auto timer = FindTimer(name);
    if (timer == Timers.end())
        return -1;
    return ReadTimer(**timer);
}

int TimingMonitor::StopTiming(const std::string& name, bool printoutput) {
    int elapsed = -1;
    {
        std::lock_guard<std::mutex> lock(TimersMutex);
        const auto timer = FindTimer(name);
        if (timer == Timers.end())
            return -1;
        // Read before the erase, which may destroy the timer. With two timers of one name, the
        // next stop then finds the later one.
        elapsed = ReadTimer(**timer);
        Timers.erase(timer);
    }

    if (printoutput) {
        Logger::Log().Info("TimingMonitor: Timer \"" + name + "\" stopped elapsed " +
                           DescribeElapsed(elapsed));
    }
    return elapsed;
}

size_t TimingMonitor::GetCurrentTimerCount() {
    std::lock_guard<std::mutex> lock(TimersMutex);
    return Timers.size();
}

void TimingMonitor::ClearTimers() {
    std::vector<std::shared_ptr<TimingMonitorClock>> leaked;
    {
        std::lock_guard<std::mutex> lock(TimersMutex);
        // Swapping empties the list in one step; timers started while the names are being logged
        // go into the fresh list and are kept.
        leaked.swap(Timers);
    }
    if (leaked.empty())
        return;

    LErrorReporter& log = Logger::Log();
    log.Info("TimingMonitor: leaked timers! names:");
    for (const auto& timer : leaked)
        log.Write(timer->Name);
}

// ------------------------------------ //
ScopeTimer::ScopeTimer(const std::string& description)
    : TimerName("Scopetimer_for_id_:" + std::to_string(++ScopeTimerCounter)),
      Description(description) {
    TimingMonitor::StartTiming(TimerName, 200);
}

ScopeTimer::~ScopeTimer() {
    // Printing is turned off because the line below logs the description instead of the generated
    // name.
    const int elapsed = TimingMonitor::StopTiming(TimerName, false);
    Logger::Log().Info("ScopeTimer: " + Description +
                       " Stopped elapsed: " + DescribeElapsed(elapsed));
}

} // namespace Korvanesh
