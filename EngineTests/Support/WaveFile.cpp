/*
 * Builds a complete WAVE file in memory: the samples first, since the header needs their size,
 * then the header fields in file order.
 */
#include "Support/WaveFile.h"

#include <cmath>
#include <cstdint>

namespace Korvanesh::Test {

std::string MakeWav(int rate, int frames) {
    std::string data;
    for (int i = 0; i < frames; ++i) {
        const auto sample = static_cast<int16_t>(8000 * std::sin(i * 0.1));
        data.append(reinterpret_cast<const char*>(&sample), 2);
    }

    std::string wav = "RIFF";
    const auto u32 = [&wav](uint32_t value) { wav.append(reinterpret_cast<char*>(&value), 4); };
    const auto u16 = [&wav](uint16_t value) { wav.append(reinterpret_cast<char*>(&value), 2); };
    // Counts everything after this field: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // chunk's head, plus the samples. 100 frames give 236.
    u32(static_cast<uint32_t>(36 + data.size()));
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<uint32_t>(rate));
    // Bytes per second, at 2 bytes per mono frame.
    u32(static_cast<uint32_t>(rate * 2));
    u16(2);
    u16(16);
    wav += "data";
    u32(static_cast<uint32_t>(data.size()));
    return wav + data;
}

} // namespace Korvanesh::Test
