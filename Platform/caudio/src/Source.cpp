/*
 * Plays one sound: the decoder's bytes become 16-bit stereo in Pending, and MixInto reads them at
 * Phase, resampled to the output rate, until the decoder is drained and the sound stops and
 * rewinds. The caller's methods and the mixing thread share this state under the mixer's lock.
 * That lock is not recursive, so methods that need CatchUp call it before they take the lock. As
 * decoding runs ahead of what is heard, the current position and time leave out the frames still
 * waiting in Pending.
 */
#include "Source.h"

#include "Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace cAudio::detail {
namespace {

//! Bytes asked of a decoder at a time
constexpr int DECODE_CHUNK_BYTES = 4096;
//! The fastest a source is mixed, whatever higher pitch it was given
constexpr float MAX_PITCH = 64.f;

int ChannelCount(AudioFormats format) {
    return format == EAF_8BIT_MONO || format == EAF_16BIT_MONO ? 1 : 2;
}

} // namespace

// Changes the state only, so a paused sound goes on from where it was.
bool Source::play() {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    if (!Decoder->isValid())
        return false;
    State = STATE::Playing;
    return true;
}

bool Source::play2d(const bool& toLoop) {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    if (!Decoder->isValid())
        return false;
    Looping = toLoop;
    State = STATE::Playing;
    return true;
}

// Catching up first lets a sound that ended in the silent time be stopped, not paused. The result
// is also true for one already paused.
bool Source::pause() {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    if (State == STATE::Playing)
        State = STATE::Paused;
    return State == STATE::Paused;
}

void Source::stop() {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    State = STATE::Stopped;
    Rewind();
}

void Source::loop(const bool& toLoop) {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    Looping = toLoop;
}

bool Source::seek(const float& seconds, bool relative) {
    if (!std::isfinite(seconds))
        return false;
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    if (!Decoder->isSeekingSupported())
        return false;

    // Relative to what is heard, not to what was decoded ahead
    const float target = relative ? PlayedTime() + seconds : seconds;
    if (!Decoder->seek(std::max(target, 0.f), false))
        return false;
    // Done only after the decoder moved: a refused seek leaves the waiting samples alone, and the
    // sound plays on undisturbed.
    DropDecoded();
    return true;
}

float Source::getTotalAudioTime() {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Decoder->getTotalTime();
}

int Source::getTotalAudioSize() {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Decoder->getTotalSize();
}

int Source::getCompressedAudioSize() {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Decoder->getCompressedSize();
}

float Source::getCurrentAudioTime() {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return PlayedTime();
}

int Source::getCurrentAudioPosition() {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return PlayedPosition(Decoder->getCurrentPosition());
}

int Source::getCurrentCompressedAudioPosition() {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    // The library's decoders keep their samples uncompressed, so both positions move together
    return PlayedPosition(Decoder->getCurrentCompressedPosition());
}

bool Source::isValid() const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Decoder->isValid();
}

// Without a device a sound reaches its end only while CatchUp mixes, so the state would be out of
// date without it.
bool Source::isPlaying() const {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return State == STATE::Playing;
}

bool Source::isPaused() const {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return State == STATE::Paused;
}

bool Source::isStopped() const {
    Owner.CatchUp();
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return State == STATE::Stopped;
}

bool Source::isLooping() const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Looping;
}

bool Source::isLoading() const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return !Decoder->isReady();
}

// Zero, negative and non-finite pitches are ignored, as Phase must move forward. The value is kept
// as given; the limit of MAX_PITCH is applied in MixInto.
void Source::setPitch(const float& pitch) {
    if (!std::isfinite(pitch) || pitch <= 0.f)
        return;
    std::lock_guard<std::mutex> guard(Owner.Lock);
    Pitch = pitch;
}

float Source::getPitch() const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Pitch;
}

void Source::setVolume(const float& volume) {
    // A NaN would pass through the clamp, while infinities end at 0 or 1.
    if (std::isnan(volume))
        return;
    std::lock_guard<std::mutex> guard(Owner.Lock);
    Volume = std::clamp(volume, 0.f, 1.f);
}

float Source::getVolume() const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Volume;
}

float Source::calculateGain() const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Volume * Owner.MasterVolume;
}

void Source::Set(float PlacedSoundValues::*value, float to) {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    Placed.*value = to;
}

float Source::Get(float PlacedSoundValues::*value) const {
    std::lock_guard<std::mutex> guard(Owner.Lock);
    return Placed.*value;
}

void Source::DropDecoded() {
    Drained = false;
    Pending.clear();
    Phase = 0.0;
}

// A decoder that cannot seek stays where it is, and only the samples decoded ahead are lost.
void Source::Rewind() {
    DropDecoded();
    if (Decoder->isSeekingSupported())
        Decoder->setPosition(0, false);
}

// At a high pitch Phase can lie past the end of Pending, which counts as nothing unplayed.
double Source::UnplayedFrames() const {
    return std::max(0.0, double(PendingFrames()) - Phase);
}

// With 4-byte frames, a decoder at byte 1000 with 500 frames unplayed gives 1000 - 2000 = -1000;
// in a sound of 10000 bytes that is 9000, still before the loop's seam.
int Source::PlayedPosition(int decoderposition) const {
    const int64_t ahead = std::llround(UnplayedFrames()) * getFrameSize(Decoder->getFormat());
    int64_t position = int64_t(decoderposition) - ahead;
    // A looping sound may have read past its end into its start
    const int total = Decoder->getTotalSize();
    if (position < 0 && total > 0)
        position += total;
    return static_cast<int>(std::max<int64_t>(position, 0));
}

// Pending is at the decoder's rate, so pitch and output rate play no part: 2 s decoded with 4800
// frames unplayed at 48000 is 1.9 s. A negative time, or any time without a usable rate, is passed
// on unadjusted.
float Source::PlayedTime() const {
    const float decoded = Decoder->getCurrentTime();
    const int frequency = Decoder->getFrequency();
    if (decoded < 0.f || frequency <= 0)
        return decoded;

    double time = double(decoded) - UnplayedFrames() / frequency;
    const float total = Decoder->getTotalTime();
    if (time < 0.0 && total > 0.f)
        time += total;
    return static_cast<float>(std::max(time, 0.0));
}

bool Source::Fill() {
    if (!Decoder->isValid()) {
        Drained = true;
        return false;
    }

    const AudioFormats format = Decoder->getFormat();
    const int frame = getFrameSize(format);
    Decoded.resize(DECODE_CHUNK_BYTES);
    int read =
        Decoder->readAudioData(Decoded.data(), DECODE_CHUNK_BYTES - DECODE_CHUNK_BYTES % frame);
    read = std::clamp(read, 0, DECODE_CHUNK_BYTES);

    if (read == 0) {
        // A stream of unknown length may just have nothing yet: silence until it has
        if (Decoder->getTotalSize() < 0)
            return false;
        // Returns true with nothing added: MixInto's loop calls again and reads from the start.
        // Asking for a size above 0 keeps an empty sound from going round forever.
        if (Looping && Decoder->getTotalSize() > 0 && Decoder->setPosition(0, false))
            return true;
        Drained = true;
        return false;
    }

    const bool eightBit = format == EAF_8BIT_MONO || format == EAF_8BIT_STEREO;
    const int channels = ChannelCount(format);
    for (int at = 0; at + frame <= read; at += frame) {
        for (int channel = 0; channel < OUTPUT_CHANNELS; ++channel) {
            // Mono gives the same sample to both output channels.
            const int offset = at + (channels == 1 ? 0 : channel) * (eightBit ? 1 : 2);
            int16_t sample = 0;
            if (eightBit) {
                // Unsigned 8-bit has its silence at 128: 0 becomes -32768, 128 becomes 0 and 255
                // becomes 32512.
                sample = static_cast<int16_t>((Decoded[offset] - 128) * 256);
            } else {
                std::memcpy(&sample, &Decoded[offset], 2);
            }
            Pending.push_back(sample);
        }
    }
    return true;
}

void Source::MixInto(std::vector<int32_t>& accumulated, int frames, int rate, float gain) {
    // Nothing is heard of it until its samples are there, and it keeps its place
    if (!Decoder->isReady())
        return;
    const int frequency = Decoder->getFrequency();
    if (frequency <= 0 || rate <= 0) {
        // Nothing can be played of it
        State = STATE::Stopped;
        return;
    }

    // Decoded frames per output frame: 24000 into 48000 at pitch 1 is 0.5, so Phase takes two
    // output frames to cross one decoded frame.
    const double step = double(frequency) / rate * std::min(Pitch, MAX_PITCH);
    const float scale = gain * Volume;
    for (int i = 0; i < frames; ++i) {
        size_t index = static_cast<size_t>(Phase);
        // Two frames to blend between, unless the sound has no more
        while (index + 1 >= PendingFrames() && !Drained) {
            if (!Fill())
                break;
        }

        if (index >= PendingFrames()) {
            if (Drained) {
                // Rewind empties Pending and zeroes Phase, so the trimming after the loop finds
                // nothing to do.
                State = STATE::Stopped;
                Rewind();
            }
            // Else the stream has nothing yet: silence
            break;
        }

        const size_t next = std::min(index + 1, PendingFrames() - 1);
        const double fraction = Phase - double(index);
        for (int channel = 0; channel < OUTPUT_CHANNELS; ++channel) {
            const double from = Pending[index * OUTPUT_CHANNELS + channel];
            const double to = Pending[next * OUTPUT_CHANNELS + channel];
            // At Phase 3.25, samples 100 and 200 give 125 before scaling.
            accumulated[static_cast<size_t>(i) * OUTPUT_CHANNELS + channel] +=
                static_cast<int32_t>((from + (to - from) * fraction) * scale);
        }
        Phase += step;
    }

    // Forget the frames played
    const size_t played = std::min(static_cast<size_t>(Phase), PendingFrames());
    // Phase 1000.25 of 1024 frames drops 1000 and keeps 0.25, so the steps stay even from one call
    // to the next. Phase 1030.5 drops all 1024 and keeps 6.5, to be skipped in the next block.
    Pending.erase(Pending.begin(),
                  Pending.begin() + static_cast<ptrdiff_t>(played * OUTPUT_CHANNELS));
    Phase -= double(played);
}

} // namespace cAudio::detail
