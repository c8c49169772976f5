/*
 * Limits the frame rate and measures it with the clock given at construction. The caller asks
 * CanRenderNow, then brackets the frame with RenderingStart and RenderingEnd; RenderingStart
 * raises the Frames count that CanRenderNow holds against the cap. When CanRenderNow sees a second
 * pass, that count becomes FPS and a history entry. RenderingEnd averages both histories about
 * every half minute, and ReportStats copies the latest results.
 */
#include "Statistics/RenderingStatistics.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Configuration/DataStore.h"

#include <cmath>
#include <numeric>
#include <utility>

namespace Korvanesh {
namespace {

constexpr int32_t SECOND = 1000000;
constexpr int64_t HALF_MINUTE = 30000000;

// later - earlier on the low 32 bits, as a signed number
int32_t SpanBetween(int64_t later, int64_t earlier) {
    // Unsigned subtraction wraps, so a span across a 32-bit boundary comes out right: low halves 5
    // and 4294967286 give 15. An earlier time that is really later gives a negative span.
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

// The mean of the first count entries, rounded to the nearest whole number; 0 without entries
int AverageOf(const std::vector<int>& history, size_t count) {
    if (count == 0)
        return 0;
    // Summed in 64 bits, since thousands of frame times in microseconds can pass the range of int.
    const int64_t sum =
        std::accumulate(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(count),
                        static_cast<int64_t>(0));
    return static_cast<int>(std::llround(static_cast<double>(sum) / static_cast<double>(count)));
}

} // namespace

RenderingStatistics::RenderingStatistics(Clock clock) : Now(std::move(clock)) {}

bool RenderingStatistics::CanRenderNow(int maxfps, int& timesincelastframe) {
    const int64_t now = Now();

    // Until the first RenderingEnd, each call moves the window starts to now, so time spent before
    // the first frame is not measured.
    if (IsFirstFrame) {
        HalfMinuteStartTime = now;
        SecondMonitorStartTime = now;
        RenderingStartTime = now;
        RenderingEndTime = now;
        return true;
    }

    int32_t span = SpanBetween(now, SecondMonitorStartTime);
    const int32_t sincelast = SpanBetween(now, RenderingStartTime);

    if (span < -1) {
        // The clock went back
        SecondMonitorStartTime = now;
        _HandleSecondRollover();
        return true;
    }

    if (span > SECOND) {
        SecondMonitorStartTime = now;
        _HandleSecondRollover();
        // Folds a long gap into 1..SECOND for this call only: 2500000 becomes 500000. The new
        // window itself starts at now.
        span = ((span - (SECOND + 1)) % SECOND) + 1;
    }

    timesincelastframe = sincelast;

    // The frames allowed so far grow evenly over the second: at 500000 microseconds with a cap of
    // 60 this is 30, so a frame may start while Frames is at most 30. Right after a rollover
    // Frames is 0 and always passes.
    const int framesdue = static_cast<int>(
        static_cast<float>(span) / static_cast<float>(SECOND) * static_cast<float>(maxfps) + 0.5f);
    return Frames <= framesdue;
}

void RenderingStatistics::RenderingStart() {
    ++Frames;
    RenderingStartTime = Now();
}

void RenderingStatistics::RenderingEnd() {
    RenderingEndTime = Now();
    RenderTimeMicroSeconds = SpanBetween(RenderingEndTime, RenderingStartTime);

    // Room must be made before the write, as the position may have reached the last entry.
    _MakeRoom(LastMinuteRenderTimes, LastMinuteRenderTimesPos);
    LastMinuteRenderTimes[LastMinuteRenderTimesPos++] = RenderTimeMicroSeconds;

    if (RenderingEndTime > HalfMinuteStartTime + HALF_MINUTE) {
        HalfMinuteStartTime = RenderingEndTime;
        _CalculateAverages();
    }

    IsFirstFrame = false;
}

void RenderingStatistics::ReportStats(DataStore* storetouse) {
    if (!storetouse)
        throw InvalidArgument("RenderingStatistics: ReportStats: no data store");

    storetouse->SetFPS(FPS);
    storetouse->SetFPSAverage(AverageFps);
    storetouse->SetFPSMax(MaxFPS);
    storetouse->SetFPSMin(MinFPS);
    storetouse->SetFrameTime(RenderTimeMicroSeconds);
    storetouse->SetFrameTimeAverage(AverageRenderTime);
    storetouse->SetFrameTimeMax(MaxFrameTime);
    storetouse->SetFrameTimeMin(MinFrameTime);
}

void RenderingStatistics::_HandleSecondRollover() {
    FPS = Frames;
    Frames = 0;

    if (FPS > MaxFPS || EraseOld)
        MaxFPS = FPS;
    if (FPS < MinFPS || EraseOld)
        MinFPS = FPS;

    if (RenderTimeMicroSeconds > MaxFrameTime || EraseOld)
        MaxFrameTime = RenderTimeMicroSeconds;
    if (RenderTimeMicroSeconds < MinFrameTime || EraseOld)
        MinFrameTime = RenderTimeMicroSeconds;

    _MakeRoom(LastMinuteFPS, LastMinuteFPSPos);
    LastMinuteFPS[LastMinuteFPSPos++] = FPS;

    EraseOld = false;
}

void RenderingStatistics::_CalculateAverages() {
    // The extremes stay reportable until the next rollover overwrites them.
    EraseOld = true;

    AverageFps = AverageOf(LastMinuteFPS, LastMinuteFPSPos);
    AverageRenderTime = AverageOf(LastMinuteRenderTimes, LastMinuteRenderTimesPos);

    // Only the positions go back to 0; old entries stay but are not averaged, because AverageOf
    // stops at the position.
    LastMinuteFPSPos = 0;
    LastMinuteRenderTimesPos = 0;
}

void RenderingStatistics::_MakeRoom(std::vector<int>& history, size_t position) {
    if (history.size() > position + 1)
        return;

    const size_t size = history.size();
    if (size <= 5000) {
        // 80 entries become 144, and 320 become 576; past 5000 the growth is slower and logged.
        history.resize(static_cast<size_t>(static_cast<float>(size) * 1.8f));
        return;
    }

    history.resize(static_cast<size_t>(static_cast<float>(size) * 1.35f));
    Logger::Log().Warning(
        "RenderingStatistics: large frame time tracking buffer is getting larger, size: " +
        std::to_string(history.size()));
}

} // namespace Korvanesh
