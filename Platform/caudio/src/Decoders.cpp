/*
 * Turns WAVE bytes in memory into 8-bit or 16-bit, mono or stereo samples and reads them out in
 * whole frames. WavSamples does the decoding once, in its constructor, and does not change
 * afterwards, so several WavDecoder objects can share one, each with its own Position. The head
 * and the chunk sizes are checked before SDL sees the bytes. Length and Position are kept at
 * multiples of the frame size, which lets reading, seeking and the time calculations work without
 * leftover bytes.
 */
#include "caudio/cAudio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cAudio {
namespace {

// Puts the lowest byte first, whatever the machine's byte order: 10 01 00 00 in hex gives 16 + 256
// = 272. Each byte is widened before its shift, so the top one cannot reach a sign bit.
uint32_t ReadU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

//! Walks the RIFF chunks of a WAVE file: false when one claims more bytes than the file holds.
//! SDL allocates what a chunk claims before it reads, so a few bytes could ask for gigabytes.
bool ChunksFitInFile(const uint8_t* data, size_t size) {
    if (size < 12)
        return false;
    // The first chunk follows the 12 bytes of "RIFF", the size and "WAVE". Each chunk starts with
    // a 4-byte name and a 4-byte length, and fewer than 8 bytes left at the end are ignored.
    size_t at = 12;
    while (at + 8 <= size) {
        // Held in 64 bits, so that a length near 4 GB cannot wrap round in the sum below and look
        // small.
        const uint64_t length = ReadU32(data + at + 4);
        // Chunks are padded to an even size
        const uint64_t end = at + 8 + length + (length & 1);
        // The last chunk may lack its padding byte. With size 49, at 36 and length 5, the padded
        // end is 50 and too far, but 5 + 36 + 8 = 49 still fits.
        if (end > size)
            return length + at + 8 <= size;
        at = static_cast<size_t>(end);
    }
    return true;
}

} // namespace

// Bytes of one frame, which is one sample for each channel. The result is never 0, so it can be
// divided by, even for a value outside the enum.
int getFrameSize(AudioFormats format) {
    switch (format) {
    case EAF_8BIT_MONO:
        return 1;
    case EAF_8BIT_STEREO:
    case EAF_16BIT_MONO:
        return 2;
    case EAF_16BIT_STEREO:
        return 4;
    }
    return 4;
}

MemorySource::MemorySource(const void* data, int size)
    : Bytes(static_cast<const char*>(data), size > 0 ? static_cast<size_t>(size) : 0) {}

// Takes a reference that the destructor drops. The WAVE decoders pass null here and hold no
// stream.
IAudioDecoder::IAudioDecoder(IDataSource* stream) : Stream(stream) {
    if (Stream)
        Stream->grab();
}

IAudioDecoder::~IAudioDecoder() {
    if (Stream)
        Stream->drop();
}

// A failure does not throw: it leaves the reason in Error and returns before any samples are
// stored.
WavSamples::WavSamples(const uint8_t* data, size_t size) : FileSize(size) {
    if (!data) {
        Error = "no data";
        return;
    }

    const WavFileHead head =
        inspectWavFile(size, [data, size](uint64_t offset, void* buffer, size_t count) {
            // An offset at or past the end copies nothing; without that test, size - offset would
            // wrap to a huge count.
            const size_t copied = offset < size ? std::min<size_t>(count, size - offset) : 0;
            std::memcpy(buffer, data + offset, copied);
            return copied;
        });
    if (!head.Problem.empty()) {
        Error = head.Problem;
        return;
    }
    if (!ChunksFitInFile(data, size)) {
        Error = "truncated WAVE file";
        return;
    }

    SDL_RWops* reader = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!reader) {
        Error = SDL_GetError();
        return;
    }

    SDL_AudioSpec spec{};
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    // Frees the reader whatever the outcome
    if (!SDL_LoadWAV_RW(reader, 1, &spec, &buffer, &length)) {
        Error = SDL_GetError();
        return;
    }

    Frequency = spec.freq;
    const bool mono = spec.channels == 1;
    if ((spec.format == AUDIO_U8 || spec.format == AUDIO_S16SYS) &&
        (spec.channels == 1 || spec.channels == 2)) {
        // These formats are played as SDL loaded them, so the buffer is kept. OwnedBySDL makes the
        // destructor use SDL_FreeWAV, while converted samples come from SDL_malloc and need
        // SDL_free.
        Samples = buffer;
        OwnedBySDL = true;
        Length = length;
        if (spec.format == AUDIO_U8) {
            Format = mono ? EAF_8BIT_MONO : EAF_8BIT_STEREO;
        } else {
            Format = mono ? EAF_16BIT_MONO : EAF_16BIT_STEREO;
        }
    } else {
        // Everything else becomes 16-bit samples, stereo for two or more channels
        const Uint8 channels = mono ? 1 : 2;
        Format = mono ? EAF_16BIT_MONO : EAF_16BIT_STEREO;
        if (length == 0) {
            // A data chunk without samples: a sound that ends at once
            SDL_FreeWAV(buffer);
            return;
        }
        SDL_AudioCVT conversion;
        // The rate is the same on both sides, so the conversion changes the sample format and the
        // channel count but not the number of frames.
        if (SDL_BuildAudioCVT(&conversion, spec.format, spec.channels, spec.freq, AUDIO_S16SYS,
                              channels, spec.freq) < 0) {
            Error = SDL_GetError();
            SDL_FreeWAV(buffer);
            return;
        }

        conversion.len = static_cast<int>(length);
        // SDL converts in place and may need more room on the way than the input takes, which
        // len_mult gives. The result's size is in len_cvt and can be smaller than the buffer.
        conversion.buf = static_cast<Uint8*>(
            SDL_malloc(static_cast<size_t>(length) * static_cast<size_t>(conversion.len_mult)));
        if (!conversion.buf) {
            Error = "out of memory";
            SDL_FreeWAV(buffer);
            return;
        }
        std::memcpy(conversion.buf, buffer, length);
        SDL_FreeWAV(buffer);

        if (SDL_ConvertAudio(&conversion) < 0) {
            Error = SDL_GetError();
            SDL_free(conversion.buf);
            return;
        }
        Samples = conversion.buf;
        Length = static_cast<uint32_t>(conversion.len_cvt);
    }

    // Only whole frames are played
    Length -= Length % static_cast<uint32_t>(getFrameSize(Format));
}

WavSamples::~WavSamples() {
    if (OwnedBySDL) {
        SDL_FreeWAV(Samples);
    } else {
        SDL_free(Samples);
    }
}

// The stream is needed during construction alone, since the samples end up in a buffer of their
// own. A null stream or a negative size leads to samples that carry an error.
WavDecoder::WavDecoder(IDataSource* stream)
    : IAudioDecoder(nullptr),
      Samples(std::make_shared<const WavSamples>(
          stream ? stream->getData() : nullptr,
          stream ? static_cast<size_t>(std::max(stream->getSize(), 0)) : 0)) {}

WavDecoder::WavDecoder(std::shared_ptr<const WavSamples> samples)
    : IAudioDecoder(nullptr), Samples(std::move(samples)) {}

int WavDecoder::readAudioData(void* output, int amount) {
    if (!isDecoded() || amount <= 0)
        return 0;

    const auto frame = static_cast<uint32_t>(getFrameSize(Samples->getFormat()));
    // The smaller of what is asked for and what is left, cut down to whole frames: 10 bytes asked
    // of 16-bit stereo give 8. An amount below one frame returns 0, just as the end of the sound
    // does.
    uint32_t count =
        std::min<uint32_t>(static_cast<uint32_t>(amount), Samples->getLength() - Position);
    count -= count % frame;
    std::memcpy(output, Samples->getData() + Position, count);
    Position += count;
    return static_cast<int>(count);
}

bool WavDecoder::setPosition(int position, bool relative) {
    if (!isDecoded())
        return false;

    // Computed in 64 bits, so a relative move cannot overflow before it is clamped to the sound.
    // The result is then rounded down to a frame: byte 10 with 4-byte frames becomes 8.
    const int64_t target = std::clamp<int64_t>(relative ? int64_t(Position) + position : position,
                                               0, Samples->getLength());
    Position = static_cast<uint32_t>(target - target % getFrameSize(Samples->getFormat()));
    return true;
}

bool WavDecoder::seek(float seconds, bool relative) {
    const int frequency = Samples->getFrequency();
    if (!isDecoded() || frequency <= 0 || !std::isfinite(seconds))
        return false;

    const double length = Samples->getLength();
    // Half a second at 44100 Hz with 4-byte frames is 88200 bytes. The value is clamped to the
    // sound's length in either direction before the cast, so a far too large time ends at the
    // start or the end.
    const double bytes = double(seconds) * frequency * getFrameSize(Samples->getFormat());
    return setPosition(static_cast<int>(std::clamp(bytes, -length, length)), relative);
}

float WavDecoder::getTotalTime() {
    // Without a rate there is no time to tell, and the division below would be by zero. Otherwise
    // 88200 bytes / 4 / 44100 give 0.5 seconds.
    if (Samples->getFrequency() <= 0)
        return -1.f;
    return static_cast<float>(double(Samples->getLength()) / getFrameSize(Samples->getFormat()) /
                              Samples->getFrequency());
}

float WavDecoder::getCurrentTime() {
    if (Samples->getFrequency() <= 0)
        return -1.f;
    return static_cast<float>(double(Position) / getFrameSize(Samples->getFormat()) /
                              Samples->getFrequency());
}

} // namespace cAudio
