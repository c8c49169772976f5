#include "Application/Engine.h"
#include "Events/EventHandler.h"
#include "GUI/VideoPlayer.h"

#include "Support/TempFolder.h"
#include "Support/VideoClip.h"

#include "SmokeRun.h"

#include "bsf/CoreThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace Korvanesh;

namespace {

constexpr int PicturesPerSecond = 30;

class VideoEngine : public Engine {
public:
    VideoEngine() : Engine(nullptr), Events(_Adopt(std::make_unique<EventHandler>())) {}

    EventHandler& Events;
};

class ClockedPlayer : public GUI::VideoPlayer {
public:
    ClockedPlayer() : VideoPlayer([this] { return Now; }) {}

    PreciseTimePoint Now{};
};

//! A 1280 by 720 clip of detailed pictures, 30 a second, played one picture per frame-begin
//! event; the time per iteration is one event: reading, decoding, converting the picture to
//! RGBA and uploading it to the texture, waiting for the upload to finish
void BM_VideoPlayerFrameBegin(benchmark::State& state) {
    Test::TempFolder folder("VideoBenchmark");
    const std::string clip = folder.File("clip.mkv");
    Test::VideoClip description;
    description.Width = 1280;
    description.Height = 720;
    description.PicturesPerSecond = PicturesPerSecond;
    description.Pictures = Benchmarks::Amount(60, 2);
    description.Detailed = true;
    Test::WriteVideoClip(clip, description);

    bs::CoreThread& core = bs::CoreThread::startUp();
    VideoEngine engine;
    ClockedPlayer player;

    for (auto _ : state) {
        if (!player.GetTexture()) {
            state.PauseTiming();
            if (!player.Play(clip)) {
                state.SkipWithError("the clip does not play");
                break;
            }
            state.ResumeTiming();
        }

        player.Now += std::chrono::microseconds(1000000 / PicturesPerSecond);
        engine.Events.CallEvent(new Event(EVENT_TYPE_FRAME_BEGIN, new IntegerEventData(0)));
        core.submitAll(true);
    }

    player.Stop();
    core.submitAll(true);
    bs::CoreThread::shutDown();
}

} // namespace

BENCHMARK(BM_VideoPlayerFrameBegin)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Benchmarks::Iterations(240));
