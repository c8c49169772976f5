#pragma once
// Adds the audio manager's playing sounds together into the output device
#include "OutputFormat.h"

#include "caudio/cAudio.h"

#include <SDL.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace cAudio::detail {

class Source;

//! Adds the playing sounds together, on SDL's audio thread while a device is open, else on the
//! caller's thread for the time that passed on the silent clock
class Mixer {
public:
    //! Silent, on the steady clock
    Mixer();

    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    mutable std::mutex Lock;
    std::vector<Source*> Sources;
    float MasterVolume = 1.f;

    //! Opens the device and starts mixing into it
    //! \returns an empty text on success, else the reason
    std::string Open(const char* deviceName, int frequency);

    bool IsOpen() const { return Device != 0; }

    //! Closes the device, waiting for the mixing thread; the lock must not be held
    void Close();

    void SetClock(SilentClock clock);

    //! Without a device: plays the time passed on the clock into nothing, so that sounds end
    void CatchUp();

    void Add(Source* source);
    void Remove(Source* source);

private:
    static void DeviceCallback(void* userdata, Uint8* stream, int length);

    bool AnyPlaying() const;
    void MixLocked(int frames);
    void SetRate(int rate) { Rate = rate; }

    SDL_AudioDeviceID Device = 0;
    int Rate = DEFAULT_RATE;
    SilentClock Clock;
    int64_t LastSilentTime;
    std::vector<int32_t> Accumulated;
};

} // namespace cAudio::detail
