#pragma once
#include <chrono>
#include <cstdint>

namespace Korvanesh {

using PreciseTimePoint = std::chrono::steady_clock::time_point;

//! The length of one game tick in milliseconds
constexpr int TICKSPEED = 50;

//! The engine's clocks; callable from any thread
class Time {
public:
    Time() = delete;

    //! Milliseconds since 1970-01-01 00:00 UTC from the wall clock
    static int64_t GetTimeMs64();
    //! Microseconds since 1970-01-01 00:00 UTC from the wall clock
    static int64_t GetTimeMicro64();
    //! The monotonic clock, for intervals and deadlines only
    static PreciseTimePoint GetThreadSafeSteadyTimePoint();
};

} // namespace Korvanesh
