/*
 * Runs the engine and its pages by elapsed real time and records what that costs. RunAsGame fills
 * a LoopRun, handing the time to the engine's manual clock, ticking, and letting the browser work,
 * with a sample of memory and descriptors now and then; PeakBetween reads those samples back.
 * CheckGameBoundsInNewProcess changes the sanitizer's environment only around its run.
 */
#include "Support/GameLoopRun.h"

#include "Support/ChildProcess.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace Korvanesh::Test {

size_t LoopRun::PeakBetween(double from, double to) const {
    size_t peak = 0;
    for (const auto& [at, bytes] : Resident) {
        // Both ends of the span count, and a span without samples gives 0.
        if (at >= from && at <= to)
            peak = std::max(peak, bytes);
    }
    return peak;
}

size_t OpenDescriptorCount() {
    std::error_code error;
    // The listing itself holds a descriptor open while it is counted, so that one is included.
    const std::filesystem::directory_iterator descriptors("/proc/self/fd", error);
    return error ? 0
                 : static_cast<size_t>(
                       std::distance(descriptors, std::filesystem::directory_iterator()));
}

LoopRun RunAsGame(EnginePages& pages, double seconds) {
    using Clock = std::chrono::steady_clock;
    LoopRun run;
    const auto start = Clock::now();
    auto clockMoved = start;
    // Set one second back so that the first pass already takes a sample.
    auto sampled = start - std::chrono::seconds(1);
    const auto since = [&start](Clock::time_point at) {
        return std::chrono::duration<double>(at - start).count();
    };
    Engine& engine = pages.Running.GetEngine();
    while (since(Clock::now()) < seconds) {
        const auto passStart = Clock::now();
        // Only whole milliseconds are handed over and the rest waits for the next pass: passes
        // starting 1.6 ms apart advance the clock by 1, then by 2.
        const auto moved =
            std::chrono::duration_cast<std::chrono::milliseconds>(passStart - clockMoved);
        pages.Running.Clock.Advance(moved.count());
        clockMoved += moved;

        const int tick = engine.GetCurrentTick();
        engine.Tick();
        if (engine.GetCurrentTick() != tick) {
            ++run.Ticks;
            for (const auto& view : pages.Views)
                view->Tick(Engine::TICKSPEED);
        }
        CefDoMessageLoopWork();

        // Taken before the sampling and the sleep, so that neither counts towards the longest
        // pass.
        const auto passEnd = Clock::now();
        run.LongestPassMs =
            std::max(run.LongestPassMs,
                     std::chrono::duration<double, std::milli>(passEnd - passStart).count());
        if (passEnd - sampled >= std::chrono::milliseconds(100)) {
            sampled = passEnd;
            run.Resident.emplace_back(since(passEnd), ResidentBytes(getpid()));
            run.MostDescriptors = std::max(run.MostDescriptors, OpenDescriptorCount());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.Seconds = since(Clock::now());
    return run;
}

void CheckGameBoundsInNewProcess(const std::string& filter, size_t bytes) {
    const char* options = std::getenv("ASAN_OPTIONS");
    // Copied because setenv can invalidate the text that getenv returned.
    const std::string kept = options ? options : "";
    setenv("ASAN_OPTIONS", ((kept.empty() ? kept : kept + ":") + "quarantine_size_mb=16").c_str(),
           1);
    CheckPassesInNewProcessWithin(filter, bytes);
    if (options)
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
}

} // namespace Korvanesh::Test
