// Plays a file as a cutscene's video player does. The player must refuse it with the reason
// logged, or play it to its end: every picture, no larger than the player's largest, shown as
// the clock passes it and the sound pulled in whole sample frames, as the sound library pulls
// it. A file that plays longer than the ticks given is stopped.
//
// Each tick moves the clock just past the time of the picture decoded next, so that it shows that
// picture (and those that share its time) and decodes one more: the ticks bound the pictures
// decoded. A file of large pictures plays fewer ticks, so that no input converts many more pixels
// than MAX_TICKS pictures of 320 x 240.
#include "Application/Engine.h"
#include "Common/Logger.h"
#include "Events/EventHandler.h"
#include "GUI/VideoPlayer.h"
#include "Sound/ProceduralSound.h"

#include "FuzzSupport.h"

#include "bsf/CoreThread.h"
#include "bsf/Texture.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

using namespace Korvanesh;

namespace {

constexpr int MAX_TICKS = 64;
constexpr int64_t PIXEL_BUDGET = int64_t{MAX_TICKS} * 320 * 240;
//! Seconds; a picture due later is shown at this time
constexpr double MAX_PICTURE_TIME = 1e6;
//! Bytes of sound pulled before each tick, at most: whole sample frames, as the sound library
//! asks, of a size that splits the decoded frames
constexpr int SOUND_PULL = 4098;

class VideoEngine : public Engine {
public:
    VideoEngine() : Engine(nullptr), Events(_Adopt(std::make_unique<EventHandler>())) {}

    EventHandler& Events;
};

class FuzzPlayer : public GUI::VideoPlayer {
public:
    FuzzPlayer() : VideoPlayer([this] { return Now; }) {}

    using VideoPlayer::_GetAudioData;

    PreciseTimePoint Now{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The player logs every refusal; nobody reads it here
    static Logger log("/dev/null");
    static bs::CoreThread& core = bs::CoreThread::startUp();
    static const std::string file =
        (Fuzz::MakeTemporaryFolder("korvanesh-fuzz-video-") / "video").string();

    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    VideoEngine engine;
    FuzzPlayer player;
    if (!player.Play(file)) {
        Fuzz::Expect(!player.GetTexture() && !player.IsStreamValid(),
                     "a refused file leaves nothing");
        return 0;
    }
    Fuzz::Expect(player.GetTexture() && player.GetVideoWidth() > 0 && player.GetVideoHeight() > 0,
                 "a played video has a picture");
    Fuzz::Expect(player.GetVideoWidth() <= GUI::VideoPlayer::MAX_PICTURE_SIDE &&
                     player.GetVideoHeight() <= GUI::VideoPlayer::MAX_PICTURE_SIDE &&
                     int64_t{player.GetVideoWidth()} * player.GetVideoHeight() <=
                         GUI::VideoPlayer::MAX_PICTURE_PIXELS,
                 "a played video's pictures are no larger than the player shows");

    const int64_t pixels = int64_t{player.GetVideoWidth()} * player.GetVideoHeight();
    const int ticks = static_cast<int>(std::clamp<int64_t>(PIXEL_BUDGET / pixels, 1, MAX_TICKS));

    const int frameBytes = player.GetAudioChannelCount() * 2;
    const int pull = frameBytes > 0 ? SOUND_PULL - SOUND_PULL % frameBytes : 0;
    std::vector<uint8_t> sound(SOUND_PULL);
    const PreciseTimePoint start = player.Now;
    for (int tick = 0; tick < ticks && player.GetTexture(); ++tick) {
        if (const auto& audio = player._GetAudioData()) {
            const int read = audio->ReadAudioData(sound.data(), pull);
            Fuzz::Expect(read >= 0 && read <= pull && read % frameBytes == 0,
                         "sound comes in whole frames within the buffer");
        }

        // Within a range that the clock holds; a NaN counts as 0
        const double next =
            std::clamp(static_cast<double>(player.GetCurrentTime()), 0.0, MAX_PICTURE_TIME);
        const auto due = start + std::chrono::duration_cast<PreciseTimePoint::duration>(
                                     std::chrono::duration<double>(next * (1 + 1e-6) + 0.001));
        player.Now = std::max(player.Now, due);
        engine.Events.CallEvent(new Event(EVENT_TYPE_FRAME_BEGIN, new IntegerEventData(0)));
        core.submitAll(true);
    }

    player.Stop();
    core.submitAll(true);
    return 0;
}
