#include "caudio/cAudio.h"

#include <cstring>

namespace cAudio {
namespace {

//! A file whose format and data chunks come later is not one the library reads
constexpr int MAX_CHUNKS_BEFORE_DATA = 64;

uint32_t ReadU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

//! How many times its bytes the samples of a format may take once decoded
uint64_t Widening(uint16_t formatTag) {
    constexpr uint16_t MS_ADPCM = 0x0002;
    constexpr uint16_t IMA_ADPCM = 0x0011;
    return formatTag == MS_ADPCM || formatTag == IMA_ADPCM ? 4 : 2;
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
    uint16_t formatTag = 0;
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
            uint8_t tag[2];
            if (length < 16 || readAt(at + 8, tag, sizeof(tag)) != sizeof(tag))
                return Refused("the format chunk is too short");
            formatFound = true;
            formatTag = static_cast<uint16_t>(tag[0] | tag[1] << 8);
        } else if (std::memcmp(header, "data", 4) == 0) {
            // The decoder plays the first data chunk, after the format
            if (!formatFound)
                break;
            WavFileHead head;
            head.SampleBytes = length * Widening(formatTag);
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
