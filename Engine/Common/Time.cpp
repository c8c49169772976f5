/*
 * Wall-clock readings are truncated to whole milliseconds or microseconds and can jump when the
 * system time is changed; the steady clock counts from an unrelated starting point.
 */
#include "Common/Time.h"

namespace Korvanesh {

int64_t Time::GetTimeMs64() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t Time::GetTimeMicro64() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

PreciseTimePoint Time::GetThreadSafeSteadyTimePoint() {
    return std::chrono::steady_clock::now();
}

} // namespace Korvanesh
