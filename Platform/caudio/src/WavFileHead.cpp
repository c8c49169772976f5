#include "caudio/cAudio.h"

#include <algorithm>
#include <cstring>

namespace cAudio {
namespace {

//! A file whose format and data chunks come later is not one the library reads
constexpr int MAX_CHUNKS_BEFORE_DATA = 64;

uint32_t ReadU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

uint16_t ReadU16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

//! What the library reads of a format chunk
struct Format {
    uint16_t Tag = 0;
    uint16_t Channels = 0;
    uint16_t BlockAlign = 0;
    uint16_t Bits = 0;
};

//! The most bytes that a data chunk of the length decodes to in the format. ADPCM takes 4 bits a
//! sample, which decode to 16. Any other format decodes to a frame of the length of its block
//! alignment, however the channels and sample size disagree with it; a frame becomes one or two
//! channels of 8 bits (8-bit PCM) or of 16.
uint64_t DecodedBytes(uint64_t length, const Format& format) {
    constexpr uint16_t PCM = 0x0001;
    constexpr uint16_t MS_ADPCM = 0x0002;
    constexpr uint16_t IMA_ADPCM = 0x0011;
    if (format.Tag == MS_ADPCM || format.Tag == IMA_ADPCM)
        return length * 4;
    const uint64_t frames = length / std::max<uint16_t>(format.BlockAlign, 1);
    const uint64_t channels = format.Channels <= 1 ? 1 : 2;
    const uint64_t sampleBytes = format.Tag == PCM && format.Bits == 8 ? 1 : 2;
    return frames * channels * sampleBytes;
}

WavFileHead Refused(std::string problem) {
    WavFileHead head;
    head.Problem = std::move(problem);
    return head;
}

} // namespace

WavFileHead inspectWavFile(uint64_t size, const ReadAt& readAt) {
    if (size > MAX_SOUND_FILE_BYTES) {
        return Refused("the file holds " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(MAX_SOUND_FILE_BYTES) + " of a sound file");
    }
    uint8_t riff[12];
    if (size < sizeof(riff) || readAt(0, riff, sizeof(riff)) != sizeof(riff) ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return Refused("not a RIFF WAVE file");

    bool formatFound = false;
    Format format;
    uint64_t at = sizeof(riff);
    for (int chunk = 0; chunk < MAX_CHUNKS_BEFORE_DATA && at + 8 <= size; ++chunk) {
        uint8_t header[8];
        if (readAt(at, header, sizeof(header)) != sizeof(header))
            return Refused("the file cannot be read");
        const uint64_t length = ReadU32(header + 4);
        // (the pad byte of an odd last chunk may be missing)
        if (at + 8 + length > size)
            return Refused("a chunk claims more bytes than the file holds");

        if (std::memcmp(header, "fmt ", 4) == 0 && !formatFound) {
            // Tag, channels, rate, bytes a second, block alignment, bits a sample
            uint8_t fields[16];
            if (length < sizeof(fields) || readAt(at + 8, fields, sizeof(fields)) != sizeof(fields))
                return Refused("the format chunk is too short");
            formatFound = true;
            format = {ReadU16(fields), ReadU16(fields + 2), ReadU16(fields + 12),
                      ReadU16(fields + 14)};
        } else if (std::memcmp(header, "data", 4) == 0) {
            // The decoder plays the first data chunk, after the format
            if (!formatFound)
                break;
            WavFileHead head;
            head.SampleBytes = DecodedBytes(length, format);
            if (head.SampleBytes > MAX_SOUND_SAMPLE_BYTES) {
                head.Problem = "its samples would take " + std::to_string(head.SampleBytes) +
                               " bytes, more than the " + std::to_string(MAX_SOUND_SAMPLE_BYTES) +
                               " of a sound";
            }
            return head;
        }
        at += 8 + length + (length & 1);
    }
    return Refused("no format chunk followed by a data chunk among its first " +
                   std::to_string(MAX_CHUNKS_BEFORE_DATA) + " chunks");
}

} // namespace cAudio
