/*
 * Sums the playing sources in 32 bits and gives the result, cut to 16 bits, to SDL's audio
 * callback. With no device open nothing calls back, so CatchUp turns the time passed on the clock
 * into frames, mixes them the same way and drops the result. One lock is held through a whole mix
 * and while the source list changes.
 */
#include "Mixer.h"

#include "Source.h"

#include <algorithm>
#include <chrono>

namespace cAudio::detail {
namespace {

//! Frames mixed in one step while no device is open
constexpr int SILENT_CHUNK_FRAMES = 4096;

int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Clock is declared before LastSilentTime, so it is set when it is called here.
Mixer::Mixer() : Clock(&SteadyMicroseconds), LastSilentTime(Clock()) {}

std::string Mixer::Open(const char* deviceName, int frequency) {
    // Plays out the silent time up to now, as CatchUp does nothing once a device is set.
    CatchUp();

    SDL_AudioSpec wanted{};
    wanted.freq = frequency > 0 ? frequency : DEFAULT_RATE;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = OUTPUT_CHANNELS;
    wanted.samples = 1024;
    wanted.callback = &Mixer::DeviceCallback;
    wanted.userdata = this;

    SDL_AudioSpec obtained{};
    // Only the rate may differ from what was asked, and only when the caller named none, so the
    // callback can count on 16-bit stereo.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
        deviceName, 0, &wanted, &obtained, frequency > 0 ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0)
        return SDL_GetError();

    {
        std::lock_guard<std::mutex> guard(Lock);
        Device = device;
        SetRate(obtained.freq);
    }
    // SDL opens a device paused, so the callback first runs from here on, with the rate already
    // set.
    SDL_PauseAudioDevice(device, 0);
    return {};
}

void Mixer::Close() {
    if (Device == 0)
        return;
    // Waits for the mixing thread; so the lock must not be held
    SDL_CloseAudioDevice(Device);
    std::lock_guard<std::mutex> guard(Lock);
    Device = 0;
    SetRate(DEFAULT_RATE);
    LastSilentTime = Clock();
}

void Mixer::SetClock(SilentClock clock) {
    std::lock_guard<std::mutex> guard(Lock);
    Clock = std::move(clock);
    LastSilentTime = Clock();
}

void Mixer::CatchUp() {
    std::lock_guard<std::mutex> guard(Lock);
    if (Device != 0)
        return;

    const int64_t now = Clock();
    int64_t frames = (now - LastSilentTime) * Rate / 1000000;
    if (frames <= 0)
        return;
    // Moves on by whole frames only: at 48000, 30 microseconds give 1 frame and move 20, leaving
    // 10 for the next call.
    LastSilentTime += frames * 1000000 / Rate;

    while (frames > 0 && AnyPlaying()) {
        const int step = static_cast<int>(std::min<int64_t>(frames, SILENT_CHUNK_FRAMES));
        MixLocked(step);
        frames -= step;
    }
}

void Mixer::Add(Source* source) {
    std::lock_guard<std::mutex> guard(Lock);
    Sources.push_back(source);
}

void Mixer::Remove(Source* source) {
    std::lock_guard<std::mutex> guard(Lock);
    // Waits for a running mix, so once this returns the mixing thread no longer uses the source.
    Sources.erase(std::remove(Sources.begin(), Sources.end(), source), Sources.end());
}

void Mixer::DeviceCallback(void* userdata, Uint8* stream, int length) {
    auto* mixer = static_cast<Mixer*>(userdata);
    std::lock_guard<std::mutex> guard(mixer->Lock);
    const int frames = length / OUTPUT_FRAME_BYTES;
    mixer->MixLocked(frames);

    auto* output = reinterpret_cast<int16_t*>(stream);
    // Clamped only after all sources are added: 30000 + 10000 becomes 32767 instead of wrapping
    // round.
    for (int i = 0; i < frames * OUTPUT_CHANNELS; ++i)
        output[i] = static_cast<int16_t>(std::clamp(mixer->Accumulated[i], -32768, 32767));
}

bool Mixer::AnyPlaying() const {
    return std::any_of(Sources.begin(), Sources.end(), [](const Source* source) {
        return source->State == Source::STATE::Playing;
    });
}

void Mixer::MixLocked(int frames) {
    Accumulated.assign(static_cast<size_t>(frames) * OUTPUT_CHANNELS, 0);
    for (Source* source : Sources) {
        if (source->State == Source::STATE::Playing)
            source->MixInto(Accumulated, frames, Rate, MasterVolume);
    }
}

} // namespace cAudio::detail
