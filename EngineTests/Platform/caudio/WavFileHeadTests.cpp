// What the audio library reads of a sound file before its samples: the file's size and head
#include "Support/TempFolder.h"
#include "Support/TextCount.h"

#include <catch2/catch.hpp>
#include <caudio/cAudio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Korvanesh::Test;

namespace {

constexpr uint64_t MB = uint64_t{1} << 20;

void AppendU32(std::string& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>(value >> shift & 0xff);
}

//! The head of a WAVE file up to its data chunk's length: 16-bit stereo unless told otherwise
std::string WavHead(uint16_t formatTag, uint32_t dataLength, const std::string& before = "",
                    uint32_t formatLength = 16, uint16_t blockAlign = 4, uint16_t bits = 16) {
    std::string format;
    const auto appendU16 = [&format](uint16_t value) {
        format += static_cast<char>(value & 0xff);
        format += static_cast<char>(value >> 8);
    };
    appendU16(formatTag);
    appendU16(2);
    AppendU32(format, 44100);
    AppendU32(format, 44100u * blockAlign);
    appendU16(blockAlign);
    appendU16(bits);
    format.resize(formatLength, '\1');

    std::string head = "RIFF";
    AppendU32(head, 0);
    head += "WAVE" + before + "fmt ";
    AppendU32(head, formatLength);
    head += format + "data";
    AppendU32(head, dataLength);
    return head;
}

//! A chunk of the name holding two bytes
std::string Chunk(const std::string& name) {
    std::string chunk = name;
    AppendU32(chunk, 2);
    return chunk + "..";
}

std::string Repeated(const std::string& text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

} // namespace

TEST_CASE("The head of a WAVE file bounds what it decodes to, before its samples are read",
          "[sound]") {
    constexpr uint16_t PCM = 1;
    constexpr uint16_t MS_ADPCM = 2;
    constexpr uint16_t IMA_ADPCM = 0x11;
    // The head, the bytes past it that the file holds, the problem (a part of it) or none, and
    // the bound of the samples
    const auto [head, after, problem, samples] =
        GENERATE(table<std::string, uint64_t, std::string, uint64_t>({
            {WavHead(PCM, 1000), 1000, "", 1000},
            {WavHead(MS_ADPCM, 1000), 1000, "", 4000},
            {WavHead(IMA_ADPCM, 1000), 1000, "", 4000},
            {WavHead(PCM, 30 * MB), 30 * MB, "", 30 * MB},
            {WavHead(PCM, 1000, "", 16, 2, 8), 1000, "", 1000},
            // 24-bit samples in 6-byte frames become 4-byte frames; a block alignment of 1 makes
            // each byte a frame, whatever the sample size says
            {WavHead(PCM, 1200, "", 16, 6, 24), 1200, "", 800},
            {WavHead(PCM, 1000, "", 16, 1, 24), 1000, "", 4000},
            {WavHead(PCM, 20 * MB, "", 16, 1, 24), 20 * MB,
             "its samples would take 83886080 bytes, more than the 67108864", 83886080},
            {WavHead(PCM, 1000, Repeated(Chunk("LIST"), 62)), 1000, "", 1000},
            // Past the limits
            {WavHead(PCM, 40 * MB), 40 * MB,
             "the file holds 41943084 bytes, more than the 33554432", 0},
            {WavHead(MS_ADPCM, 20 * MB), 20 * MB,
             "its samples would take 83886080 bytes, more than the 67108864", 83886080},
            // Not what the library plays
            {"RIFX" + WavHead(PCM, 10).substr(4), 10, "not a RIFF WAVE file", 0},
            {"", 0, "not a RIFF WAVE file", 0},
            {WavHead(PCM, 1000), 10, "a chunk claims more bytes than the file holds", 0},
            {WavHead(PCM, 10, "", 14), 10, "the format chunk is too short", 0},
            {WavHead(PCM, 10, Repeated(Chunk("LIST"), 70)), 10,
             "no format chunk followed by a data", 0},
            // (the data before the format)
            {WavHead(PCM, 4, Chunk("data")), 4, "no format chunk followed by a data", 0},
        }));
    CAPTURE(head.size(), after, problem);

    // (a copy, which the reader may capture)
    const std::string bytes = head;
    uint64_t read = 0;
    const cAudio::WavFileHead inspected = cAudio::inspectWavFile(
        bytes.size() + after, [&](uint64_t offset, void* buffer, size_t count) {
            // Past the head the file's bytes are its samples, which are never asked for
            REQUIRE(offset + count <= bytes.size());
            read += count;
            std::memcpy(buffer, bytes.data() + offset, count);
            return count;
        });
    if (problem.empty())
        CHECK(inspected.Problem.empty());
    else
        CHECK_THAT(inspected.Problem, Catch::Contains(problem));
    if (samples != 0)
        CHECK(inspected.SampleBytes == samples);
    // Eight bytes a chunk, at most 64 of them, and the format's fields
    CHECK(read <= 12 + 64 * 8 + 16);
}

TEST_CASE("The audio library refuses a sound file past its limits with one line, without reading "
          "it",
          "[sound]") {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TempFolder folder("WavFileHead");
    const std::string huge = folder.File("huge.wav");
    const std::string compressed = folder.File("compressed.wav");
    // Sparse files, which take no disk: one of 2 GB, and the head of one whose 20 MB of ADPCM
    // would decode to 80 MB
    WriteWholeFile(huge, "");
    std::filesystem::resize_file(huge, uint64_t{2} << 30);
    WriteWholeFile(compressed, WavHead(2, 20 * MB));
    std::filesystem::resize_file(compressed, 44 + 20 * MB);

    cAudio::IAudioManager* manager =
        cAudio::createAudioManager(false, folder.File("log.html").c_str());
    CHECK_FALSE(manager->play2D(huge.c_str(), true, false));
    CHECK_FALSE(manager->play2D(compressed.c_str(), true, false));
    cAudio::destroyAudioManager(manager);

    const std::string log = ReadWholeFile(folder.File("log.html"));
    CHECK_THAT(log, Catch::Contains("Refused " + huge +
                                    ": the file holds 2147483648 bytes, more "
                                    "than the 33554432 of a sound file"));
    CHECK_THAT(log, Catch::Contains("Refused " + compressed + ": its samples would take 83886080"));
    // One line each, and nothing else said of them
    CHECK(CountInText(log, folder.File("")) == 2);
}

TEST_CASE("The audio library bounds the samples of all its sounds and of a group of them, each "
          "counted by its head",
          "[sound]") {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TempFolder folder("WavBudget");
    // A sparse file of 31 MB of 16-bit stereo silence, whose samples take as much
    const std::string big = folder.File("big.wav");
    WriteWholeFile(big, WavHead(1, 31 * MB));
    std::filesystem::resize_file(big, 44 + 31 * MB);

    cAudio::IAudioManager* manager =
        cAudio::createAudioManager(false, folder.File("log.html").c_str());
    const cAudio::SampleBudget& all = manager->getSampleBudget();
    CHECK(all.getLimit() == cAudio::MAX_MANAGER_SAMPLE_BYTES);
    size_t loggedRefusals = 0;

    SECTION("all sounds") {
        // Eight fit in 256 MB, also when they share the file's samples; the ninth is refused
        std::vector<cAudio::IAudioSource*> sources;
        for (int i = 0; i < 8; ++i) {
            sources.push_back(manager->play2D(big.c_str(), false, true));
            REQUIRE(sources.back());
        }
        CHECK(all.getUsed() == 31 * MB * 8);
        CHECK_FALSE(manager->play2D(big.c_str(), false, true));
        CHECK_THAT(manager->getLastProblem(),
                   Catch::Contains("would pass the 268435456 bytes that all sounds may hold"));

        // A released sound gives its bytes back
        manager->release(sources.front());
        CHECK(all.getUsed() == 31 * MB * 7);
        CHECK(manager->play2D(big.c_str(), false, true));
        CHECK(manager->getLastProblem().empty());
        REQUIRE(manager->waitForLoads(60'000));
        loggedRefusals = 1;
    }

    SECTION("a group, whose refusals the library leaves to the group's owner to tell") {
        const auto group = std::make_shared<cAudio::SampleBudget>(100 * MB);
        for (int i = 0; i < 3; ++i)
            CHECK(manager->play2D(big.c_str(), false, true, group));
        CHECK(group->getUsed() == 93 * MB);
        CHECK_FALSE(manager->play2D(big.c_str(), false, true, group));
        CHECK_THAT(manager->getLastProblem(),
                   Catch::Contains("would pass the 104857600 bytes that the sounds of its group"));
        // Others still have the rest of the bound of all sounds
        CHECK(manager->play2D(big.c_str(), false, true));
        CHECK(all.getUsed() == 31 * MB * 4);
        REQUIRE(manager->waitForLoads(60'000));
    }
    cAudio::destroyAudioManager(manager);
    CHECK(CountInText(ReadWholeFile(folder.File("log.html")), "would pass") == loggedRefusals);
}
