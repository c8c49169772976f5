#pragma once
#include "Common/Time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Korvanesh {

class DataStore;

//! The frame limiter and frame-rate meter. Before each frame CanRenderNow says whether the frame
//! cap allows one more frame in the current second; RenderingStart and RenderingEnd measure the
//! frame. Frame rates are counted per one-second window, their extremes kept across windows and
//! their averages computed every 30 seconds. Times are microseconds; spans are taken on the low
//! 32 bits, so one span must stay below about 35 minutes. Not locked: use it from one thread.
class RenderingStatistics {
public:
    //! A source of the current time in microseconds
    using Clock = std::function<int64_t()>;

    explicit RenderingStatistics(Clock clock = &Time::GetTimeMicro64);

    RenderingStatistics(const RenderingStatistics&) = delete;
    RenderingStatistics& operator=(const RenderingStatistics&) = delete;

    //! True when a frame may start now under the cap of frames per second (a cap of 0 allows one
    //! per second). Stores the microseconds since the last frame start in timesincelastframe,
    //! except before the first frame ended and when the clock went back, where it returns true
    //! and leaves it alone.
    bool CanRenderNow(int maxfps, int& timesincelastframe);
    //! Counts a frame started now
    void RenderingStart();
    //! Ends the frame, recording its duration; every 30 seconds computes the averages
    void RenderingEnd();

    //! Copies the frame rate and frame time figures, with their averages and extremes, into the
    //! store (which tells its listeners)
    //! \exception InvalidArgument for a null store
    void ReportStats(DataStore* storetouse);

private:
    //! Closes the one-second window: the frames counted become the frame rate
    void _HandleSecondRollover();
    void _CalculateAverages();
    //! Grows the history when position is its last entry or past it
    static void _MakeRoom(std::vector<int>& history, size_t position);

    Clock Now;

    int64_t HalfMinuteStartTime = 0;
    int64_t SecondMonitorStartTime = 0;
    int64_t RenderingStartTime = 0;
    int64_t RenderingEndTime = 0;

    int Frames = 0;
    int FPS = 0;
    int RenderTimeMicroSeconds = 0;

    int MinFPS = 9999;
    int MaxFPS = 0;
    int AverageFps = 0;
    int MaxFrameTime = 0;
    int MinFrameTime = 9999;
    int AverageRenderTime = 0;

    bool IsFirstFrame = true;

    //! One entry per second of the current 30-second window
    std::vector<int> LastMinuteFPS = std::vector<int>(80);
    size_t LastMinuteFPSPos = 0;
    //! One entry per frame of the current 30-second window
    std::vector<int> LastMinuteRenderTimes = std::vector<int>(320);
    size_t LastMinuteRenderTimesPos = 0;

    //! The next second replaces the extremes instead of comparing with them
    bool EraseOld = true;
};

} // namespace Korvanesh
