#include "Support/TempFolder.h"
#include "Support/WaveFile.h"

#include <catch2/catch.hpp>
#include <caudio/cAudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

using namespace Korvanesh::Test;

namespace {

//! A manager without an output device, playing on a clock that the test moves, and a paused
//! source of a WAVE file of 100 ms (1600 bytes of samples), whose samples are there
class SilentSource {
public:
    SilentSource() : Folder("AudioSource") {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        WriteWholeFile(Folder.File("beep.wav"), MakeWav(8000, 800));
        Manager = cAudio::createAudioManager(false, Folder.File("log.html").c_str());
        Manager->setSilentClock([this] { return Microseconds.load(); });
        Source = Manager->play2D(Folder.File("beep.wav").c_str(), false, true);
        REQUIRE(Source);
        REQUIRE(Manager->waitForLoads(LOAD_WAIT_MS));
    }

    //! Long enough for any file of a test to be read and decoded
    static constexpr int LOAD_WAIT_MS = 60'000;

    ~SilentSource() { cAudio::destroyAudioManager(Manager); }

    void AdvanceMilliseconds(int milliseconds) { Microseconds += milliseconds * 1000; }

    TempFolder Folder;
    std::atomic<int64_t> Microseconds{0};
    cAudio::IAudioManager* Manager = nullptr;
    cAudio::IAudioSource* Source = nullptr;
};

} // namespace

TEST_CASE_METHOD(SilentSource, "A source's position is what was heard, at its pitch", "[sound]") {
    CHECK(Source->getTotalAudioSize() == 1600);
    CHECK(Source->getTotalAudioTime() == Approx(0.1));
    CHECK(Source->getCurrentAudioPosition() == 0);

    SECTION("at the normal pitch") {
        REQUIRE(Source->play());
        AdvanceMilliseconds(25);
        CHECK(Source->getCurrentAudioPosition() == 400);
        CHECK(Source->getCurrentCompressedAudioPosition() == 400);
        CHECK(Source->getCurrentAudioTime() == Approx(0.025).margin(1e-4));

        // A pause holds the position
        CHECK(Source->pause());
        AdvanceMilliseconds(25);
        CHECK(Source->getCurrentAudioPosition() == 400);

        // A relative seek counts from what was heard
        CHECK(Source->seek(0.01f, true));
        CHECK(Source->getCurrentAudioTime() == Approx(0.035).margin(1e-4));
        CHECK(Source->play());
        AdvanceMilliseconds(5);
        CHECK(Source->getCurrentAudioTime() == Approx(0.04).margin(1e-4));
    }

    SECTION("twice as fast") {
        Source->setPitch(2.f);
        REQUIRE(Source->play());
        AdvanceMilliseconds(25);
        CHECK(Source->getCurrentAudioPosition() == 800);
        AdvanceMilliseconds(26);
        CHECK(Source->isStopped());
        CHECK(Source->getCurrentAudioPosition() == 0);
    }

    SECTION("looping wraps into the start") {
        REQUIRE(Source->play2d(true));
        AdvanceMilliseconds(125);
        CHECK(Source->isPlaying());
        CHECK(Source->getCurrentAudioPosition() == 400);
        Source->loop(false);
        AdvanceMilliseconds(100);
        CHECK(Source->isStopped());
    }

    SECTION("only a playing source pauses") {
        // Made paused, it has not started
        CHECK_FALSE(Source->pause());
        REQUIRE(Source->play());
        CHECK(Source->pause());
        CHECK(Source->pause());
        Source->stop();
        CHECK_FALSE(Source->pause());
        CHECK(Source->isStopped());
    }
}

TEST_CASE_METHOD(SilentSource, "Values a source cannot use are refused and the old ones kept",
                 "[sound]") {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();

    Source->setPitch(1.5f);
    for (const float pitch : {0.f, -1.f, nan, infinity})
        Source->setPitch(pitch);
    CHECK(Source->getPitch() == 1.5f);

    Source->setVolume(0.5f);
    Source->setVolume(nan);
    CHECK(Source->getVolume() == 0.5f);
    Source->setVolume(3.f);
    CHECK(Source->getVolume() == 1.f);

    CHECK(Source->seek(0.05f));
    CHECK_FALSE(Source->seek(nan));
    CHECK_FALSE(Source->seek(infinity, true));
    CHECK(Source->getCurrentAudioPosition() == 800);

    // Seeks stay within the sound
    CHECK(Source->seek(-1.f, true));
    CHECK(Source->getCurrentAudioPosition() == 0);
}

TEST_CASE_METHOD(SilentSource, "The gain applied is the source's volume times the master volume",
                 "[sound]") {
    Source->setVolume(0.5f);
    Manager->setMasterVolume(0.5f);
    CHECK(Source->calculateGain() == 0.25f);

    // The limits of placed sound change nothing heard
    Source->setMinVolume(0.9f);
    CHECK(Source->calculateGain() == 0.25f);
    CHECK(Source->isRelative());
}

TEST_CASE_METHOD(SilentSource,
                 "Sources of one file share its samples until the file changes or none is left",
                 "[sound]") {
    // Another sound of the same size in bytes: twice the rate, so half the time
    const std::string file = Folder.File("beep.wav");
    const auto written = std::filesystem::last_write_time(file);
    WriteWholeFile(file, MakeWav(16000, 800));
    REQUIRE(std::filesystem::file_size(file) == MakeWav(8000, 800).size());
    const auto play = [&] {
        cAudio::IAudioSource* source = Manager->play2D(file.c_str(), false, true);
        REQUIRE(Manager->waitForLoads(LOAD_WAIT_MS));
        return source;
    };

    // The file looks as it did: its new source plays the samples decoded for the first
    std::filesystem::last_write_time(file, written);
    cAudio::IAudioSource* shared = play();
    REQUIRE(shared);
    CHECK(shared->getTotalAudioTime() == Source->getTotalAudioTime());

    // Written again: decoded again
    std::filesystem::last_write_time(file, written + std::chrono::seconds(1));
    cAudio::IAudioSource* changed = play();
    REQUIRE(changed);
    CHECK(changed->getTotalAudioTime() == Source->getTotalAudioTime() / 2);

    // Once no source plays them, the samples go: the file is read as it is now
    WriteWholeFile(file, MakeWav(8000, 800));
    std::filesystem::last_write_time(file, written + std::chrono::seconds(1));
    Manager->release(changed);
    CHECK(play()->getTotalAudioTime() == Source->getTotalAudioTime());
}

TEST_CASE_METHOD(SilentSource, "A source asked to play while its file loads plays once it is there",
                 "[sound]") {
    WriteWholeFile(Folder.File("other.wav"), MakeWav(8000, 800));
    cAudio::IAudioSource* looping = Manager->play2D(Folder.File("other.wav").c_str(), true, false);
    REQUIRE(looping);
    // Asked to play, it plays (silently until its samples are there), and time that passed
    // before they were moved nothing of it
    CHECK(looping->isPlaying());
    REQUIRE(Manager->waitForLoads(LOAD_WAIT_MS));
    CHECK_FALSE(looping->isLoading());
    CHECK(looping->getTotalAudioTime() == Approx(0.1));
    AdvanceMilliseconds(150);
    CHECK(looping->isPlaying());
    CHECK(looping->getCurrentAudioTime() == Approx(0.05).margin(1e-3));

    // A file that passes its head but cannot be decoded ends its sound, with a line
    std::string broken = MakeWav(8000, 800);
    // A format SDL does not know
    broken[20] = '\x55';
    WriteWholeFile(Folder.File("broken.wav"), broken);
    cAudio::IAudioSource* failing = Manager->play2D(Folder.File("broken.wav").c_str(), true, false);
    REQUIRE(failing);
    REQUIRE(Manager->waitForLoads(LOAD_WAIT_MS));
    AdvanceMilliseconds(10);
    CHECK_FALSE(failing->isValid());
    CHECK_FALSE(failing->isPlaying());
    CHECK_THAT(ReadWholeFile(Folder.File("log.html")),
               Catch::Contains("Could not decode " + Folder.File("broken.wav")));
}
