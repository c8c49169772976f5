#pragma once
#include "Common/Services.h"
#include "Sound/SoundDevice.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace Korvanesh::Test {

//! A sound device without an output device, whose sounds play on a clock that the test moves,
//! registered as the engine's for as long as it lives. Unless told otherwise, the clock first
//! waits for the files of the sounds played to be loaded, so that the time the test moves passes
//! for sounds that have their samples.
class SilentSoundDevice {
public:
    SilentSoundDevice() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        REQUIRE(Device.Init(true, false));
        Device.GetAudioManager()->setSilentClock([this] {
            // (a load that took longer shows in what the test finds of its sound)
            if (ClockWaitsForLoads)
                Device.GetAudioManager()->waitForLoads(LOAD_WAIT_MS);
            return Microseconds.load();
        });
        Registration.Register(&Device);
    }

    SilentSoundDevice(const SilentSoundDevice&) = delete;
    SilentSoundDevice& operator=(const SilentSoundDevice&) = delete;

    //! Long enough for any file of a test to be read and decoded
    static constexpr int LOAD_WAIT_MS = 60'000;

    std::atomic<int64_t> Microseconds{0};
    std::atomic<bool> ClockWaitsForLoads{true};
    SoundDevice Device;
    //! Declared after the device, so that it ends first
    ServiceRegistration<SoundDevice> Registration;
};

} // namespace Korvanesh::Test
