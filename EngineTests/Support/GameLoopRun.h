#pragma once
#include "Support/EnginePages.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Korvanesh::Test {

//! What a run of the main loop showed
struct LoopRun {
    double Seconds = 0;
    int Ticks = 0;
    double LongestPassMs = 0;
    //! The resident bytes about every 100 ms, with the seconds since the start
    std::vector<std::pair<double, size_t>> Resident;
    //! The most descriptors that the program held open at those times
    size_t MostDescriptors = 0;

    [[nodiscard]] double TicksPerSecond() const { return Ticks / Seconds; }
    //! The most bytes resident in the span of seconds
    [[nodiscard]] size_t PeakBetween(double from, double to) const;
    [[nodiscard]] size_t Peak() const { return PeakBetween(0, Seconds); }
};

//! Runs the main loop as the game does for the seconds: each pass moves the engine's clock on by
//! the time that passed, runs the game's tick when one is due (one a pass at most), the pages'
//! ticks with it, and the browser's work, then sleeps a millisecond
LoopRun RunAsGame(EnginePages& pages, double seconds);

//! The descriptors that this process holds open
size_t OpenDescriptorCount();

//! CheckPassesInNewProcessWithin (Support/ChildProcess.h) for tests that measure what the game
//! holds: the sanitizer's freed memory that it holds back is no memory of the game's, and the new
//! process holds back little of it
void CheckGameBoundsInNewProcess(const std::string& filter, size_t bytes);

} // namespace Korvanesh::Test
