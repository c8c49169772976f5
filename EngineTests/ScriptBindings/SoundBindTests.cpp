/*
 * Drives the sound bindings through a real sound device that has no audible output and a clock
 * that stands still, so playback state and positions can be compared exactly. The fixture writes a
 * short wave file, starts the device and registers two script functions that reach it through a
 * file-level pointer. The cases compile scripts around that file's path, run them and look at
 * returned values, the test log, the noted exceptions or the audio library's own log. Between them
 * they cover when a source is handed out, when it is released, what a source without a library
 * object does and which library calls scripts can make.
 */
#include "ScriptBindings/CommonEngineBind.h"

#include "Handlers/IDFactory.h"
#include "Script/ScriptCalls.h"
#include "Sound/SoundDevice.h"

#include "Support/ScriptFixture.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/WaveFile.h"

#include <catch2/catch.hpp>
#include <caudio/cAudio.h>

#include <angelscript.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

//! An AudioSource that wraps no library source
class EmptySource : public AudioSource {
public:
    explicit EmptySource(SoundDevice* device) : AudioSource(nullptr, device) {}
};

// Functions registered with asCALL_CDECL receive no object, so they find the device through this
// pointer. It is set only while a SoundScripts object lives, and there can be only one such object
// at a time.
SoundDevice* CurrentDevice = nullptr;

SoundDevice& TheSoundDevice() {
    return *CurrentDevice;
}

AudioSource* MakeEmptySource() {
    // Its one reference goes to the script
    return new EmptySource(CurrentDevice);
}

//! A sound device without an output device whose sounds stand still (their clock never moves),
//! logging every source it makes and releases, with "beep.wav" (100 ms, 1600 bytes of samples)
//! in a folder. Scripts reach the device through "SoundDevice& TheSoundDevice()" and make
//! sources without a library source through "AudioSource@ EmptySource()".
class SoundScripts : public ScriptFixture {
public:
    SoundScripts() : Folder("SoundBindings") {
        // Must come before Init: SDL looks at this variable when it chooses its audio driver.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // 800 samples at 8000 per second last 0.1 seconds. At two bytes each they make the 1600
        // bytes that later rows expect.
        WriteWholeFile(Folder.File("beep.wav"), MakeWav(8000, 800));
        REQUIRE(Device.Init(true, true));
        // With the clock fixed at 0 a playing sound never advances or ends, so isPlaying and the
        // seek positions don't depend on how fast the test runs.
        Device.GetAudioManager()->setSilentClock([] { return int64_t(0); });
        CurrentDevice = &Device;

        // The functions have to be registered before a test builds its module, since scripts are
        // compiled against what the engine knows at that moment.
        asIScriptEngine* engine = Executor.GetASEngine();
        REQUIRE(engine->RegisterGlobalFunction("SoundDevice& TheSoundDevice()",
                                               asFUNCTION(TheSoundDevice), asCALL_CDECL) >= 0);
        REQUIRE(engine->RegisterGlobalFunction("AudioSource@ EmptySource()",
                                               asFUNCTION(MakeEmptySource), asCALL_CDECL) >= 0);
    }

    // A destructor's body runs before the members go, so the pointer is cleared while the device
    // still exists.
    ~SoundScripts() { CurrentDevice = nullptr; }

    //! The path of the folder's file as a script's string literal
    std::string Literal(const std::string& file) const { return "\"" + Folder.File(file) + "\""; }

    // Reads the whole file again on each call, so a later call also sees lines written since the
    // earlier one. A file that can't be opened gives an empty string.
    std::string AudioLog() const {
        std::ifstream file(Device.GetAudioLogPath());
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // Members are destroyed in reverse order, so the device goes before the folder object that
    // holds its sound file.
    TempFolder Folder;
    IDFactory Ids;
    SoundDevice Device;
};

} // namespace

TEST_CASE_METHOD(SoundScripts, "Play2DSound gives scripts a source only for sounds it keeps",
                 "[script][bindings][sound]") {
    // The ")" before each closing quote ends the C++ raw string and is not part of the script. The
    // compiled text therefore reads Play2DSound("<path>", false, false), with the path put in by
    // Literal.
    auto module = Module(R"(
        bool plain() { return TheSoundDevice().Play2DSound()" +
                         Literal("beep.wav") + R"(, false, false) is null; }
        bool missing() { return TheSoundDevice().Play2DSound()" +
                         Literal("missing.wav") + R"(, true, false) is null; }
        void effect() { TheSoundDevice().Play2DSoundEffect()" +
                         Literal("beep.wav") + R"(); }
    )");
    REQUIRE(module->GetModule());

    size_t mark = TestLog().Mark();
    // Neither looping nor starting paused is asked for, so the script gets null even though the
    // file exists. The log carries a warning about the settings and then the general failure line.
    CHECK(RunFunction<bool>(*this, module, "plain").Value);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[WARNING] SoundDevice: Play2DSound: called with same settings that "
              "Play2DSoundEffect uses. looping or startpaused must be true to return an "
              "AudioSource.",
              "[ERROR] SoundDevice: Play2DSound: failed to create IAudioSource from file: " +
                  Folder.File("beep.wav")});

    // Moving the mark makes each block see only its own lines. Here looping is requested, so the
    // missing file is the reason for null, and an extra line says so.
    mark = TestLog().Mark();
    CHECK(RunFunction<bool>(*this, module, "missing").Value);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[ERROR] SoundDevice: Play2DSound: failed to create IAudioSource from file: " +
                  Folder.File("missing.wav"),
              "[INFO] SoundDevice: file '" + Folder.File("missing.wav") + "' doesn't exist"});

    mark = TestLog().Mark();
    CHECK(RunFunction<void>(*this, module, "effect").Status == SCRIPT_CALL_STATUS::Success);
    CHECK(TestLog().LinesSince(mark).empty());
}

TEST_CASE_METHOD(SoundScripts, "The last script handle of an AudioSource gives its source back",
                 "[script][bindings][sound]") {
    // The handle lives in a script global, so it lasts from one function call to the next. The
    // calls below depend on their order: make fills it and drop clears it.
    auto module = Module(R"(
        AudioSource@ Kept;
        void make() { @Kept = TheSoundDevice().Play2DSound()" +
                         Literal("beep.wav") + R"(, true, true); }
        bool play() { return Kept.Play2D() && Kept.IsPlaying(); }
        bool stop() { Kept.Stop(); return Kept.IsPlaying(); }
        float volume() { Kept.SetVolume(0.25f); return Kept.Get().getVolume(); }
        void drop() { @Kept = null; }
    )");
    REQUIRE(module->GetModule());
    const std::string released = "Released source: " + Folder.File("beep.wav");

    REQUIRE(RunFunction<void>(*this, module, "make").Status == SCRIPT_CALL_STATUS::Success);
    CHECK(RunFunction<bool>(*this, module, "play").Value);
    CHECK_FALSE(RunFunction<bool>(*this, module, "stop").Value);
    // The volume is set on the wrapper but read from the library's source, which shows that the
    // two are connected.
    CHECK(RunFunction<float>(*this, module, "volume").Value == 0.25f);
    // Checked before the drop as well, so that a release caused by stopping the sound couldn't
    // pass for one caused by the last handle.
    CHECK(AudioLog().find(released) == std::string::npos);

    REQUIRE(RunFunction<void>(*this, module, "drop").Status == SCRIPT_CALL_STATUS::Success);
    CHECK(AudioLog().find(released) != std::string::npos);
}

TEST_CASE_METHOD(SoundScripts, "HasInternalSource is false exactly when Get raises",
                 "[script][bindings][sound]") {
    // Made gives either a real paused source or one without a library source, so both kinds go
    // through the same script code. On the empty one, Stop and SetVolume must do nothing without
    // raising, and Play2D and IsPlaying must give false.
    auto module = Module(R"(
        AudioSource@ Made(bool withSource) {
            if (withSource)
                return TheSoundDevice().Play2DSound()" +
                         Literal("beep.wav") + R"(, false, true);
            return EmptySource();
        }
        bool has(bool withSource) { return Made(withSource).HasInternalSource(); }
        void get(bool withSource) {
            AudioSource@ source = Made(withSource);
            try { source.Get().isValid(); Note("got"); } catch { NoteException(); }
        }
        bool playsWithout() {
            AudioSource@ source = EmptySource();
            source.Stop();
            source.SetVolume(0.5f);
            return source.Play2D() || source.IsPlaying();
        }
    )");
    REQUIRE(module->GetModule());

    for (const bool withSource : {true, false}) {
        CAPTURE(withSource);
        // The notes are shared by the whole fixture and both rounds run in one test. Without
        // clearing, the second round would still find "got" from the first.
        ScriptFixture::Notes.clear();
        ScriptRunningSetup has("has");
        const bool hasSource = Executor.RunScript<bool>(module, has, withSource).Value;
        ScriptRunningSetup get("get");
        REQUIRE(Executor.RunScript<void>(module, get, withSource).Status ==
                SCRIPT_CALL_STATUS::Success);
        CHECK(hasSource == withSource);
        CHECK(ScriptFixture::Notes ==
              std::vector<std::string>{hasSource ? "got" : "Null pointer access"});
    }

    CHECK_FALSE(RunFunction<bool>(*this, module, "playsWithout").Value);
}

TEST_CASE_METHOD(SoundScripts, "Every method of the library's source reaches the source",
                 "[script][bindings][sound]") {
    struct Row {
        //! The body of a function returning a float, in which "$" stands for the library source
        //! of a paused "beep.wav"; "b" turns a bool into 1 or 0
        std::string Body;
        // Adding up b(...) terms checks several answers with one number. In the pause row 1 + 1 +
        // 0 = 2: pausing worked, the source is paused and it no longer plays.
        float Expected;
    };
    // Seeking to 0.05 seconds at 8000 samples per second and two bytes each gives position 800.
    // Seeking a further 0.025 relative to that gives 0.075. The compressed size, 1644, is the 1600
    // bytes of samples plus the 44-byte wave header.
    const auto row = GENERATE(values<Row>({
        {"return b($.play()) + b($.isPlaying());", 2},
        {"return b($.play2d(true)) + b($.isLooping()) + b($.isPlaying());", 3},
        {"$.play(); return b($.pause()) + b($.isPaused()) + b($.isPlaying());", 2},
        {"$.play(); $.stop(); return b($.isStopped()) + b($.isPlaying());", 1},
        {"$.loop(true); return b($.isLooping());", 1},
        {"return b($.seek(0.05f)) + $.getCurrentAudioTime();", 1.05f},
        {"$.seek(0.05f); $.seek(0.025f, true); return $.getCurrentAudioTime();", 0.075f},
        {"$.seek(0.05f); return $.getCurrentAudioPosition();", 800},
        {"$.seek(0.05f); return $.getCurrentCompressedAudioPosition();", 800},
        {"return $.getTotalAudioTime();", 0.1f},
        {"return $.getTotalAudioSize();", 1600},
        {"return $.getCompressedAudioSize();", 1644},
        {"return b($.isValid()) + b($.isRelative());", 2},
        {"$.setRolloffFactor(0.25f); return $.getRolloffFactor();", 0.25f},
        {"$.setStrength(2.5f); return $.getStrength();", 2.5f},
        {"$.setMinDistance(3.f); return $.getMinDistance();", 3},
        {"$.setMaxAttenuationDistance(40.f); return $.getMaxDistance();", 40},
        {"$.setPitch(1.5f); return $.getPitch();", 1.5f},
        {"$.setVolume(0.5f); return $.getVolume();", 0.5f},
        {"$.setVolume(0.5f); return $.calculateGain();", 0.5f},
        {"$.setMinVolume(0.1f); return $.getMinVolume();", 0.1f},
        {"$.setMaxVolume(0.9f); return $.getMaxVolume();", 0.9f},
        {"$.setInnerConeAngle(30.f); return $.getInnerConeAngle();", 30},
        {"$.setOuterConeAngle(90.f); return $.getOuterConeAngle();", 90},
        {"$.setOuterConeVolume(0.2f); return $.getOuterConeVolume();", 0.2f},
        {"$.setDopplerStrength(0.7f); return $.getDopplerStrength();", 0.7f},
    }));
    CAPTURE(row.Body);

    std::string body = row.Body;
    // The search goes on from the place just replaced. It ends because "a.Get()" contains no "$"
    // itself.
    for (size_t at = body.find('$'); at != std::string::npos; at = body.find('$', at))
        body.replace(at, 1, "a.Get()");
    // The source's samples are loaded on the audio library's thread: the body runs once they are
    auto module = Module(R"(
        float b(bool value) { return value ? 1 : 0; }
        AudioSource@ a;
        void make() {
            @a = TheSoundDevice().Play2DSound()" +
                         Literal("beep.wav") + R"(, false, true);
        }
        float f() {
            )" + body + R"(
        }
    )");
    REQUIRE(module->GetModule());
    REQUIRE(RunFunction<void>(*this, module, "make").Status == SCRIPT_CALL_STATUS::Success);
    // The wait has to stand between the two calls: make starts the loading, and f reads sizes and
    // positions that need the samples.
    REQUIRE(Device.GetAudioManager()->waitForLoads(60'000));
    const auto result = RunFunction<float>(*this, module, "f");
    REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
    // Sums such as 1 + 0.05f aren't exact in floating point, so a small margin is allowed.
    CHECK(result.Value == Approx(row.Expected).margin(1e-4));
}

TEST_CASE_METHOD(SoundScripts, "Scripts hold the library's source only by reference",
                 "[script][bindings][sound]") {
    // The first row is the control: it shows that a call through Get compiles, so the refusals
    // below come from the handle or value declarations and not from the way the code is built.
    const auto [code, compiles] = GENERATE(table<std::string, bool>({
        {"void f(AudioSource@ a) { a.Get().play(); }", true},
        {"void f(cAudio::IAudioSource@ s) {}", false},
        {"void f(AudioSource@ a) { cAudio::IAudioSource@ s = a.Get(); }", false},
        {"void f() { AudioSource a; }", false},
    }));
    CAPTURE(code);
    CHECK((Module(code)->GetModule() != nullptr) == compiles);
}
