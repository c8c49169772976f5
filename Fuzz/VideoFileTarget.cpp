// Plays a file as a cutscene's video player does. The player must refuse it with the reason
// logged, or play it to its end: every picture, no larger than the player's largest, shown as
// the clock passes it and the sound pulled in whole sample frames, as the sound library pulls
// it. A file that plays longer than the ticks given is stopped.
#include "Engine.h"
#include "Events/EventHandler.h"
#include "GUI/VideoPlayer.h"
#include "Logger.h"
#include "Sound/ProceduralSound.h"

#include "FuzzSupport.h"

#include "bsf/CoreThread.h"
#include "bsf/Texture.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

using namespace Korvanesh;

namespace {

constexpr int MAX_TICKS = 64;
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
    static const std::string file = "/tmp/KorvaneshFuzzVideo" + std::to_string(getpid());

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

    const int frameBytes = player.GetAudioChannelCount() * 2;
    const int pull = frameBytes > 0 ? SOUND_PULL - SOUND_PULL % frameBytes : 0;
    std::vector<uint8_t> sound(SOUND_PULL);
    for (int tick = 0; tick < MAX_TICKS && player.GetTexture(); ++tick) {
        if (const auto& audio = player._GetAudioData()) {
            const int read = audio->ReadAudioData(sound.data(), pull);
            Fuzz::Expect(read >= 0 && read <= pull && read % frameBytes == 0,
                         "sound comes in whole frames within the buffer");
        }

        player.Now += std::chrono::milliseconds(250);
        engine.Events.CallEvent(new Event(EVENT_TYPE_FRAME_BEGIN, new IntegerEventData(0)));
        core.submitAll(true);
    }

    player.Stop();
    core.submitAll(true);
    return 0;
}
