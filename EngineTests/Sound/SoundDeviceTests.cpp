/*
 * Exercises the sound device without audio hardware, either through SDL's dummy driver or with no
 * playing device at all. Initialising with a simulated missing device lets a test drive silent
 * playback from its own clock, while the dummy driver brings a real audio thread and real time.
 * Tests that check messages mark the log first and look at the lines written after the mark.
 * Procedural sounds add a second path, in which the audio thread pulls samples from a callback
 * under the data's lock until the data is detached. The driver is chosen through the environment,
 * so it has to be set before a device starts.
 */
#include "Sound/SoundDevice.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/Types/Types.h"
#include "Configuration/AppDefine.h"
#include "Handlers/IDFactory.h"

#include "Support/TempFolder.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"
#include "Support/ValueMatchers.h"
#include "Support/WaveFile.h"

#include <catch2/catch.hpp>
#include <caudio/cAudio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! Sound tests play through SDL's dummy audio driver, which plays in real time on its own thread
void UseDummyAudio() {
    // The last argument replaces a value that is already set. The variable outlives the test, so
    // one that needs another driver has to set it again.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

//! A microsecond clock for the silent output that moves only when the test moves it
struct SilentClock {
    // Microseconds. Atomic, so the test can move the time while another thread reads it.
    std::atomic<int64_t> Now{0};
    cAudio::SilentClock Function() {
        // Reads Now at every call, so an addition made by the test is seen at the library's next
        // look at the clock.
        return [this] { return Now.load(); };
    }
};

//! Waits, without a fixed sleep, until the condition holds or ten seconds passed
template <class Condition>
bool Eventually(Condition condition) {
    // The steady clock is used so that a change of the system time can neither cut the wait short
    // nor stretch it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the time limit, so one that already holds succeeds at once.
    // After ten seconds the answer is false and the caller's check fails instead of hanging.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

//! Procedural data that lets the test see its mutex from another thread
class ProbedData : public ProceduralSoundData {
public:
    ProbedData(DataCallback callback, SoundProperties&& properties)
        : ProceduralSoundData(std::move(callback), std::move(properties)) {}

    //! Only from a thread that does not hold it
    bool IsLockedElsewhere() {
        // A failed try_lock means that another thread holds the mutex at this moment.
        if (!Mutex.try_lock())
            return true;
        // A successful probe now owns the mutex and must give it back, or the audio thread would
        // block on its next read.
        Mutex.unlock();
        return false;
    }
};

} // namespace

// The audio log's path is the main log's path without its extension, followed by a fixed ending:
// Logs/Game.txt gives Logs/GamecAudioLog.html. The dot in Logs.d must not be taken for the start
// of an extension.
TEST_CASE("The audio library's log sits beside the main log", "[sound]") {
    UseDummyAudio();
    TempFolder folder("SoundLogPath");

    struct Row {
        std::string MainLog;
        std::string AudioLog;
    };
    const auto row = GENERATE(values<Row>({
        {"Logs/Game.txt", "Logs/GamecAudioLog.html"},
        {"Logs/GameLog", "Logs/GameLogcAudioLog.html"},
        // A dot in a folder's name is no extension
        {"Logs.d/Game", "Logs.d/GamecAudioLog.html"},
    }));
    INFO(row.MainLog);

    {
        // Declared before the device, so the logger is still there while the device shuts down.
        Logger log(folder.File(row.MainLog));
        SoundDevice device;
        REQUIRE(device.Init(true, false));
        CHECK(device.GetAudioLogPath() == folder.File(row.AudioLog));
        CHECK(std::filesystem::is_regular_file(folder.File(row.AudioLog)));
    }
    TestLog();
}

TEST_CASE("SoundDevice starts on the configured device or falls back to the default", "[sound]") {
    UseDummyAudio();
    RunningEngine running("SoundDeviceStart");

    // Starts out of range, so the check below fails if the call leaves it untouched.
    size_t defaultIndex = 99;
    const std::vector<std::string> devices = SoundDevice::GetAudioDevices(&defaultIndex);
    REQUIRE_FALSE(devices.empty());
    REQUIRE(defaultIndex < devices.size());

    // Taken after the device list was read, so its messages do not count for the sections.
    const size_t mark = TestLog().Mark();
    SECTION("an unknown device") {
        // The configured name matches no device. Init must still succeed, report the bad name and
        // go on with the default device.
        running.Definition.GetValues()->AddVar(
            "AudioDevice", new VariableBlock(new DataBlock<std::string>("No such")));

        SoundDevice device;
        CHECK(device.Init(false, false));
        CHECK(TestLog().HasLineContaining(
            "[ERROR] SoundDevice: selected audio device \"No such\" doesn't exists. Using default",
            mark));
        CHECK(TestLog().HasLineContaining(
            "SoundDevice: Initializing sound with device: " + devices[defaultIndex], mark));
        CHECK(device.GetAudioManager()->isInitialized());
        CHECK(TestLog().HasLineContaining("> " + devices[0], mark));
    }

    SECTION("simulating no device") {
        SoundDevice device;
        CHECK(device.Init(true, false));
        CHECK(TestLog().HasLineContaining(
            "[WARNING] SoundDevice: simulating not having a playing device", mark));
        // No device is opened in this mode, so the line that names one must be missing, although
        // the manager exists.
        CHECK_FALSE(TestLog().HasLineContaining("Initializing sound with device", mark));
        REQUIRE(device.GetAudioManager());
        CHECK_FALSE(device.GetAudioManager()->isInitialized());
    }

    SECTION("no audio driver") {
        // Replaces the dummy driver after the listing above has already succeeded with it, so Init
        // has to query the devices again and fail.
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        SoundDevice device;
        CHECK(device.Init(false, false));
        CHECK(TestLog().HasLineContaining(
            "[ERROR] SoundDevice: GetAudioDevices: failed to get audio device list", mark));
        CHECK(TestLog().HasLineContaining(
            "[INFO] SoundDevice: no sound device found, sounds play silently", mark));
        // The manager stays, playing silently
        REQUIRE(device.GetAudioManager());
        CHECK_FALSE(device.GetAudioManager()->isInitialized());
    }
}

TEST_CASE("A machine without a sound device plays silently after one information line", "[sound]") {
    // ALSA without any configuration knows no device, whatever the machine has
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    // An empty configuration file, named through ALSA's own environment variable, hides the
    // machine's real devices from the library.
    TempFolder folder("NoSoundDevice");
    const std::string configuration = (folder.Path() / "empty.conf").string();
    WriteWholeFile(configuration, "");
    setenv("ALSA_CONFIG_PATH", configuration.c_str(), 1);

    const size_t mark = TestLog().Mark();
    SoundDevice device;
    // The result is stored so that the variable can be removed before a check has a chance to end
    // the test.
    const bool started = device.Init(false, false);
    // Removed right after Init, so that tests run later in this process see the machine's usual
    // ALSA configuration.
    unsetenv("ALSA_CONFIG_PATH");

    CHECK(started);
    // Exactly one line, at information level: having no sound device is an ordinary state and must
    // not be logged as an error.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[INFO] SoundDevice: no sound device found, sounds play silently"});
    REQUIRE(device.GetAudioManager());
    CHECK_FALSE(device.GetAudioManager()->isInitialized());
}

// Play2DSound takes the file, whether to loop and whether to start paused. It gives null in every
// section but the last, and the log has to tell the reasons apart.
TEST_CASE("Play2DSound reports files it cannot play and keeps plain sounds to the library",
          "[sound]") {
    UseDummyAudio();
    TempFolder folder("SoundPlay");
    WriteWholeFile(folder.File("beep.wav"), MakeWav(8000, 800));
    IDFactory ids;

    SoundDevice device;
    REQUIRE(device.Init(true, false));
    // Marked after Init, so the warning about the simulated device does not count, which matters
    // where a section expects a single line.
    const size_t mark = TestLog().Mark();

    SECTION("a missing file") {
        const std::string missing = folder.File("missing.wav");
        // A missing file gets two messages: the general failure and a hint that the path does not
        // exist.
        CHECK_FALSE(device.Play2DSound(missing, true, false));
        CHECK(TestLog().HasLineContaining(
            "[ERROR] SoundDevice: Play2DSound: failed to create IAudioSource from file: " + missing,
            mark));
        CHECK(TestLog().HasLineContaining(
            "[INFO] SoundDevice: file '" + missing + "' doesn't exist", mark));
    }

    SECTION("a file that is not a sound, or claims more sound than it holds") {
        // A WAVE header keeps the data length in bytes 40 to 43, lowest byte first, so 0x7f in
        // byte 43 claims at least 2130706432 bytes where the file holds a tiny fraction of that.
        std::string truncated = MakeWav(8000, 100);
        // The data chunk's length now claims about two gigabytes
        truncated[43] = '\x7f';
        // The generator reruns the section for both contents: text without a header, and a good
        // header with a false length.
        WriteWholeFile(folder.File("noise.wav"),
                       GENERATE_COPY(std::string("not a wave file"), truncated));
        CHECK_FALSE(device.Play2DSound(folder.File("noise.wav"), true, false));
        CHECK(TestLog().HasLineContaining("failed to create IAudioSource from file", mark));
        // The file is there, so the hint about a missing path would mislead.
        CHECK_FALSE(TestLog().HasLineContaining("doesn't exist", mark));
    }

    SECTION("a file past the size of a sound, with one line") {
        const std::string huge = folder.File("huge.wav");
        // Sparse: no disk is taken
        WriteWholeFile(huge, "");
        // 2147483648 bytes, one more than a signed 32-bit integer can hold. The shift is done in
        // 64 bits because it would overflow an int.
        std::filesystem::resize_file(huge, uint64_t{2} << 30);
        CHECK_FALSE(device.Play2DSound(huge, true, false));
        const std::vector<std::string> lines = TestLog().LinesSince(mark);
        // Has to stop the test on a mismatch, because the next check reads the first line.
        REQUIRE(lines.size() == 1);
        CHECK_THAT(lines[0], Catch::Contains("[ERROR] SoundDevice: Play2DSound: failed to create "
                                             "IAudioSource from file: " +
                                             huge));
    }

    SECTION("neither looping nor paused") {
        // The library plays it on its own and gives no source, which the device reports
        CHECK_FALSE(device.Play2DSound(folder.File("beep.wav"), false, false));
        CHECK(TestLog().HasLineContaining(
            "[WARNING] SoundDevice: Play2DSound: called with same settings that "
            "Play2DSoundEffect uses. looping or startpaused must be true to return an "
            "AudioSource.",
            mark));
        CHECK_FALSE(TestLog().HasLineContaining("doesn't exist", mark));
    }

    SECTION("paused") {
        // Starting paused is what makes the library hand over a source, which then stays silent
        // until Play2D is called.
        const AudioSource::pointer source =
            device.Play2DSound(folder.File("beep.wav"), false, true);
        REQUIRE(source);
        CHECK(source->HasInternalSource());
        CHECK_FALSE(source->IsPlaying());
        CHECK(source->Play2D());
        CHECK(source->IsPlaying());
        CHECK(source->GetID() > 0);
    }
}

TEST_CASE("The global volume is clamped to 0..1", "[sound]") {
    UseDummyAudio();
    SoundDevice device;
    // Without a manager nothing happens
    device.SetGlobalVolume(0.5f);
    REQUIRE(device.Init(true, false));

    // Covers a value above the range, one below it and one inside. All three results are exact in
    // a float, so they can be compared with ==.
    const auto [given, set] = GENERATE(table<float, float>({
        {1.5f, 1.f},
        {-2.f, 0.f},
        {0.25f, 0.25f},
    }));
    device.SetGlobalVolume(given);
    CHECK(device.GetAudioManager()->getMasterVolume() == set);
}

// Three sounds are handed to the device: two that play once and one that loops. The clock is moved
// past the end of the short ones, and each Tick must drop just those that have stopped.
TEST_CASE("Tick drops the kept sounds that stopped and keeps those that play", "[sound]") {
    UseDummyAudio();
    RunningEngine running("SoundKeep");
    TempFolder folder("SoundKeepFiles");
    // 100 ms each
    WriteWholeFile(folder.File("short.wav"), MakeWav(8000, 800));

    SoundDevice device;
    REQUIRE(device.Init(true, false));
    SilentClock clock;
    // From here silent playback follows the test's clock, so the result does not depend on how
    // fast the machine runs.
    device.GetAudioManager()->setSilentClock(clock.Function());

    // Creates the sound paused, because otherwise a sound that does not loop would give no source.
    // It is then started through the library's own source and handed to the device to keep.
    const auto keep = [&](bool looping) {
        AudioSource::pointer source = device.Play2DSound(folder.File("short.wav"), looping, true);
        REQUIRE(source);
        REQUIRE(source->Get()->play2d(looping));
        device.BabysitAudio(source);
        return source;
    };
    // The returned pointer is dropped, so from here on it is the device that keeps the sound.
    keep(false);
    keep(false);
    const AudioSource::pointer looping = keep(true);
    // Time passes for sounds that have their samples
    REQUIRE(device.GetAudioManager()->waitForLoads(60'000));

    // 50000 microseconds is 50 ms, half of each sound's 100 ms, so nothing has ended yet.
    clock.Now += 50000;
    device.Tick(50);
    CHECK(device.GetKeptSourceCount() == 3);

    // Both short sounds end; the looping one goes on
    clock.Now += 100000;
    // The clock now stands at 150 ms, past the end of the short sounds.
    device.Tick(50);
    CHECK(device.GetKeptSourceCount() == 1);
    CHECK(looping->IsPlaying());

    // A looping sound has no end of its own, so it leaves the list on the first Tick after it is
    // stopped.
    looping->Get()->stop();
    device.Tick(50);
    CHECK(device.GetKeptSourceCount() == 0);
}

// Checks the data and its stream without a device: who holds references, what the stream answers,
// and how a detach cuts the producer off while the stream itself lives on.
TEST_CASE("Procedural sound data and its stream", "[sound]") {
    int calls = 0;
    auto data = ProceduralSoundData::Create(
        [&calls](void*, int amount) {
            ++calls;
            return amount;
        },
        SoundProperties{cAudio::EAF_16BIT_MONO, 22050, "VideoPlayer"});

    auto* stream = new Sound::ProceduralSoundStream(data);
    // One reference is the test's pointer and the other is held by the stream.
    CHECK(data->GetRefCount() == 2);
    CHECK(stream->getType() == "Korvanesh::ProceduralSoundStream");
    CHECK(stream->isValid());
    CHECK_FALSE(stream->isSeekingSupported());
    CHECK_FALSE(stream->setPosition(0, false));
    // The length of a procedural sound is not known in advance, which the stream reports as -1.
    CHECK(stream->getTotalSize() == -1);

    char buffer[8];
    CHECK(stream->readAudioData(buffer, 8) == 8);
    CHECK(calls == 1);

    // Detaching ends the link to the callback, not the life of the data, so the stream can still
    // ask it for format and frequency.
    data->Detach();
    CHECK_FALSE(stream->isValid());
    // A reader that checked validity just before the detach gets nothing from the producer
    CHECK(stream->readAudioData(buffer, 8) == 0);
    CHECK(calls == 1);
    CHECK(stream->getFormat() == cAudio::EAF_16BIT_MONO);
    CHECK(stream->getFrequency() == 22050);

    // The stream was made with new and is reference counted, so it is released with drop. True
    // means that it was deleted, and its reference to the data goes with it.
    CHECK(stream->drop());
    CHECK(data->GetRefCount() == 1);

    // Data without a callback could not produce sound, so it is refused at creation.
    CHECK_THROWS_AS(ProceduralSoundData::Create({}, SoundProperties{}), InvalidArgument);
}

TEST_CASE("A procedural sound is read on the audio thread under its data's lock",
          "[sound][threading]") {
    UseDummyAudio();
    RunningEngine running("SoundProcedural");
    SoundDevice device;
    // Uses the dummy driver as a playing device, because the test needs the library's audio thread
    // to do the reading.
    REQUIRE(device.Init(false, false));

    // Two promises fix the order between the threads: reading reports that the callback has been
    // entered and on which thread, and release holds it there until the test has probed the lock.
    std::promise<std::thread::id> reading;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};

    // The false at the end makes the pointer take over the reference that the new object starts
    // with, instead of adding one that nobody would release.
    boost::intrusive_ptr<ProbedData> data(
        new ProbedData(
            [&](void* output, int amount) {
                // Only the first call signals and waits. A second set_value on the same promise
                // would throw.
                if (first.exchange(false)) {
                    reading.set_value(std::this_thread::get_id());
                    released.wait();
                }
                // Fills the whole request with silence and reports it as delivered, so the sound
                // has no end of its own and stops only because of the detach below.
                std::memset(output, 0, static_cast<size_t>(amount));
                return amount;
            },
            SoundProperties{cAudio::EAF_16BIT_STEREO, 44100, "VideoPlayer"}),
        false);

    const AudioSource::pointer source = device.CreateProceduralSound(data, "video");
    REQUIRE(source);
    REQUIRE(source->HasInternalSource());
    CHECK(source->Play2D());

    // Blocks until the audio thread is inside the callback, so the probe that follows cannot come
    // too early.
    const std::thread::id audioThread = reading.get_future().get();
    CHECK(audioThread != std::this_thread::get_id());
    // The callback runs with the data's mutex held, so a detach would wait for it
    CHECK(data->IsLockedElsewhere());
    // Has to come before Detach: the callback waits for this while holding the mutex that Detach
    // needs, so the other order would deadlock.
    release.set_value();

    data->Detach();
    // The audio thread notices the invalid stream in its own time, so the end is waited for and
    // not checked at once.
    CHECK(Eventually([&] { return !source->IsPlaying(); }));
}

// Plays a file through the real mixing path, with no simulated clock, and needs the sound to reach
// its end by itself.
TEST_CASE("A WAVE file is consumed by the mixer on SDL's dummy audio driver", "[sound]") {
    UseDummyAudio();
    TempFolder folder("SoundMixer");
    // 50 ms
    WriteWholeFile(folder.File("blip.wav"), MakeWav(8000, 400));
    IDFactory ids;

    SoundDevice device;
    REQUIRE(device.Init(false, false));
    REQUIRE(device.GetAudioManager()->isInitialized());

    const AudioSource::pointer source = device.Play2DSound(folder.File("blip.wav"), false, true);
    REQUIRE(source);
    CHECK(source->Play2D());
    // The dummy driver consumes samples in real time, so this normally takes little longer than
    // the sound's 50 ms.
    CHECK(Eventually([&] { return !source->IsPlaying(); }));
    // Played to its end and rewound
    CHECK(source->Get()->isStopped());
}

TEST_CASE("The listener follows the camera", "[sound]") {
    UseDummyAudio();
    SoundDevice device;
    REQUIRE(device.Init(false, false));
    // The listener belongs to the manager and is fetched once, before the position is set; the
    // checks read the new values through the same pointer.
    cAudio::IListener* listener = device.GetAudioManager()->getListener();

    // With the identity the camera looks along -Z with +Y up. A quarter turn about Y takes -Z to
    // -X and leaves up alone; a quarter turn about X takes -Z to +Y and up to +Z.
    const auto [orientation, direction, up] = GENERATE(table<Float4, Float3, Float3>({
        {Float4::IdentityQuaternion(), {0, 0, -1}, {0, 1, 0}},
        // A quarter turn to the left about the up axis
        {Float4::CreateQuaternionFromAxisAngle(Float3(0, 1, 0), 1.5707964f), {-1, 0, 0}, {0, 1, 0}},
        // Looking straight up
        {Float4::CreateQuaternionFromAxisAngle(Float3(1, 0, 0), 1.5707964f), {0, 1, 0}, {0, 0, 1}},
    }));
    CAPTURE(orientation.X, orientation.Y, orientation.Z, orientation.W);

    device.SetSoundListenerPosition(Float3(1, 2, 3), orientation);
    // The position is passed on without arithmetic, so it can be compared exactly.
    CHECK(listener->getPosition().x == 1.f);
    CHECK(listener->getPosition().z == 3.f);
    const cAudio::cVector3 facing = listener->getDirection();
    // The directions come from a rotation by a rounded quarter turn, which leaves tiny remainders
    // where a zero is expected, so they are compared with a tolerance.
    CHECK_THAT(Float3(facing.x, facing.y, facing.z), IsNear(direction));
    const cAudio::cVector3 upward = listener->getUpVector();
    CHECK_THAT(Float3(upward.x, upward.y, upward.z), IsNear(up));
}
