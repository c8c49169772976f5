/*
 * Checks how RenderingStatistics holds frames back, closes its one-second and 30-second windows,
 * and works out rates and frame times. The statistics read their time from a ManualClock, whose
 * Now the tests move between calls. A test first asks CanRenderNow, then brackets its frames with
 * RenderingStart and RenderingEnd. Results are read from a DataStore once ReportStats has filled
 * it.
 */
#include "Statistics/RenderingStatistics.h"

#include "Configuration/DataStore.h"

#include "Support/PersistFolder.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <string>
#include <tuple>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Statistics on a clock that moves only when the test moves it
class ManualClock {
public:
    // Far from zero and with the low 32 bits about to wrap, so spans cross the wrap
    int64_t Now = (int64_t{7} << 32) - 2000000;

    RenderingStatistics::Clock Source() {
        // The lambda points to this clock, so the clock must outlive the statistics; each test
        // declares it before them.
        return [this] { return Now; };
    }
};

// A frame that starts now and takes the given microseconds
void Frame(RenderingStatistics& stats, ManualClock& clock, int64_t duration) {
    stats.RenderingStart();
    clock.Now += duration;
    stats.RenderingEnd();
}

// One second of frames, each asked for, spaced evenly; the clock ends one second later
void SecondOfFrames(RenderingStatistics& stats, ManualClock& clock, int frames, int duration) {
    const int64_t start = clock.Now;
    // 60 frames are 1000000 / 61 = 16393 us apart, so the last starts at 59 * 16393 = 967187 us
    // and, at 4000 us, still ends within the second.
    const int64_t spacing = 1000000 / (frames + 1);
    for (int i = 0; i < frames; ++i) {
        clock.Now = start + i * spacing;
        int sincelast = 0;
        REQUIRE(stats.CanRenderNow(1000, sincelast));
        Frame(stats, clock, duration);
    }
    // 500 us past the second, so that the next CanRenderNow finds the window over and closes it.
    clock.Now = start + 1000500;
}

} // namespace

TEST_CASE("The first frame may always start", "[renderingstatistics]") {
    ManualClock clock;
    RenderingStatistics stats(clock.Source());
    int sincelast = 12345;
    CHECK(stats.CanRenderNow(0, sincelast));
    clock.Now += 10;
    CHECK(stats.CanRenderNow(0, sincelast));
    CHECK(sincelast == 12345);
}

TEST_CASE("The frame cap spreads the frames over the second", "[renderingstatistics]") {
    int cap;
    int started;
    int span;
    bool allowed;
    // A frame is due half a frame's share early. With one started at a cap of 120 that is 0.5 /
    // 120 s, about 4167 us, so 4000 is refused and 5000 allowed; 29 started at 60 give 28.5 / 60
    // s, or 475000 us.
    std::tie(cap, started, span, allowed) = GENERATE(table<int, int, int, bool>({
        // 30 frames are due once the window is 29.5/60 s old
        {60, 30, 491000, false},
        {60, 30, 492000, true},
        {60, 29, 480000, true},
        {120, 1, 4000, false},
        {120, 1, 5000, true},
        // A cap of 0 lets one frame start per window
        {0, 0, 999999, true},
        {0, 1, 999999, false},
        {0, 1, 1000001, true},
    }));
    INFO("cap " << cap << ", " << started << " frames started, " << span << " us into the window");

    ManualClock clock;
    RenderingStatistics stats(clock.Source());
    int sincelast = -7;
    REQUIRE(stats.CanRenderNow(cap, sincelast));
    for (int i = 0; i < started; ++i)
        stats.RenderingStart();
    // One end follows, whatever the number of starts. The rows {0, 0} and {0, 1} at 999999 us
    // differ only in their starts, so it is the starts that use up the cap.
    stats.RenderingEnd();

    clock.Now += span;
    CHECK(stats.CanRenderNow(cap, sincelast) == allowed);
    CHECK(sincelast == span);
}

TEST_CASE("A clock that steps back starts a new window", "[renderingstatistics]") {
    PersistFolder folder("RenderingStatistics");
    ManualClock clock;
    RenderingStatistics stats(clock.Source());
    DataStore store;

    int sincelast = -7;
    REQUIRE(stats.CanRenderNow(0, sincelast));
    Frame(stats, clock, 100);
    CHECK_FALSE(stats.CanRenderNow(0, sincelast));
    CHECK(sincelast == 100);

    clock.Now -= 5000;
    sincelast = -7;
    CHECK(stats.CanRenderNow(0, sincelast));
    // Counting on would give 100 - 5000 = -4900 us; the argument is left alone instead.
    CHECK(sincelast == -7);

    stats.ReportStats(&store);
    CHECK(store.GetFPS() == 1);
}

TEST_CASE("Frame rates, frame times and their averages", "[renderingstatistics]") {
    PersistFolder folder("RenderingStatistics");
    ManualClock clock;
    RenderingStatistics stats(clock.Source());
    DataStore store;

    const int64_t start = clock.Now;
    SecondOfFrames(stats, clock, 60, 4000);
    SecondOfFrames(stats, clock, 62, 5000);
    int sincelast = 0;
    // Closes the second second
    REQUIRE(stats.CanRenderNow(1000, sincelast));

    // One long frame ends the 30-second window, which then holds the rates 60 and 62
    const int64_t longframe = start + 30000001 - clock.Now;
    // The two seconds left the clock at start + 2001000, so this frame takes 27999001 us and ends
    // 1 us past the 30 seconds.
    Frame(stats, clock, longframe);
    stats.ReportStats(&store);

    // The long frame counts here too: (240000 + 310000 + 27999001) / 123 is about 232105.7,
    // rounded to 232106.
    const int frametimeaverage =
        static_cast<int>(std::llround((60 * 4000 + 62 * 5000 + longframe) / 123.0));
    std::string name;
    int actual;
    int expected;
    // The second holding the long frame is still open, as no CanRenderNow has followed it. So the
    // rate stays at 62 and the longest frame time at 5000, while the frame time average includes
    // the long frame already.
    for (const auto& row : {
             std::make_tuple("FPS", store.GetFPS(), 62),
             std::make_tuple("FPS average", store.GetFPSAverage(), 61),
             std::make_tuple("FPS maximum", store.GetFPSMax(), 62),
             std::make_tuple("FPS minimum", store.GetFPSMin(), 60),
             std::make_tuple("frame time", store.GetFrameTime(), static_cast<int>(longframe)),
             std::make_tuple("frame time average", store.GetFrameTimeAverage(), frametimeaverage),
             std::make_tuple("frame time maximum", store.GetFrameTimeMax(), 5000),
             std::make_tuple("frame time minimum", store.GetFrameTimeMin(), 4000),
         }) {
        std::tie(name, actual, expected) = row;
        INFO(name);
        CHECK(actual == expected);
    }

    SECTION("The next second after the averages replaces the extremes") {
        clock.Now += 1000001;
        REQUIRE(stats.CanRenderNow(1000, sincelast));
        stats.ReportStats(&store);
        CHECK(store.GetFPS() == 1);
        CHECK(store.GetFPSMax() == 1);
        CHECK(store.GetFPSMin() == 1);
        CHECK(store.GetFrameTimeMin() == static_cast<int>(longframe));
    }

    SECTION("A window without entries averages to 0") {
        // No CanRenderNow closes a second in this window, so there is no rate to average.
        clock.Now += 30000001;
        stats.RenderingEnd();
        stats.ReportStats(&store);
        CHECK(store.GetFPSAverage() == 0);
    }
}

TEST_CASE("A long gap rolls the window over once", "[renderingstatistics]") {
    PersistFolder folder("RenderingStatistics");
    ManualClock clock;
    RenderingStatistics stats(clock.Source());
    DataStore store;

    int sincelast = 0;
    REQUIRE(stats.CanRenderNow(10, sincelast));
    for (int i = 0; i < 3; ++i)
        Frame(stats, clock, 1000);

    clock.Now += 2300000;
    CHECK(stats.CanRenderNow(10, sincelast));
    stats.ReportStats(&store);
    // The rate is the count of the closed window, not divided by its 2303000 us. Closing a second,
    // empty window for the rest of the gap would show 0 here and in the minimum.
    CHECK(store.GetFPS() == 3);
    CHECK(store.GetFPSMin() == 3);
}

TEST_CASE("The frame time history grows and warns only when large", "[renderingstatistics]") {
    ManualClock clock;
    RenderingStatistics stats(clock.Source());
    int sincelast = 0;
    REQUIRE(stats.CanRenderNow(0, sincelast));

    const auto mark = TestLog().Mark();
    // 320 entries grow to 576, 1036, 1864, 3355 and 6039 without a word
    for (int i = 0; i < 6038; ++i)
        Frame(stats, clock, 1);
    CHECK_FALSE(TestLog().HasLineContaining("RenderingStatistics", mark));

    // The 6039th frame fills the 6039 entries and makes them grow to 8152, about 1.35 times, where
    // the silent steps grew about 1.8 times. At 1 us a frame the 30-second window stays open
    // throughout.
    Frame(stats, clock, 1);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[WARNING] RenderingStatistics: large frame time tracking "
                                   "buffer is getting larger, size: 8152"});
}
