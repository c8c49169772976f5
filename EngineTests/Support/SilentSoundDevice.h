#pragma once
#include "Common/Services.h"
#include "Sound/SoundDevice.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace Korvanesh::Test {

//! A sound device without an output device, whose sounds play on a clock that the test moves,
//! registered as the engine's for as long as it lives
class SilentSoundDevice {
public:
    SilentSoundDevice() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        REQUIRE(Device.Init(true, false));
        Device.GetAudioManager()->setSilentClock([this] { return Microseconds.load(); });
        Registration.Register(&Device);
    }

    SilentSoundDevice(const SilentSoundDevice&) = delete;
    SilentSoundDevice& operator=(const SilentSoundDevice&) = delete;

    std::atomic<int64_t> Microseconds{0};
    SoundDevice Device;
    //! Declared after the device, so that it ends first
    ServiceRegistration<SoundDevice> Registration;
};

} // namespace Korvanesh::Test
