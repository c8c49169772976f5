#pragma once
// The engine's sound output: one device per engine, on our own audio library
#include "Common/ErrorReporter.h"
#include "Sound/AudioSource.h"
#include "Sound/ProceduralSound.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace cAudio {
class IAudioManager;
class IListener;
class SampleBudget;
} // namespace cAudio

namespace Korvanesh {

struct Float3;
struct Float4;

//! Sounds bounded together, such as those of a page: their samples share a budget (besides the
//! bound of all sounds), and the lines about them go to the group's own log
struct SoundGroup {
    std::shared_ptr<cAudio::SampleBudget> Budget;
    LErrorReporter* Log = nullptr;
};

//! The audio manager with its listener, 2D sounds from files, procedural sounds, and the sounds
//! it keeps alive until they stop.
//!
//! Init runs on the engine's start-up worker while the main thread waits; everything else runs
//! on the main thread. No lock of its own.
class SoundDevice {
public:
    SoundDevice() = default;
    //! Release
    ~SoundDevice();

    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    //! Makes the manager (also when this then fails), picks the device named by the engine
    //! configuration's "AudioDevice" and opens it. With simulatenodevice, and on a machine
    //! without a sound device (an information line), the manager opens no device and sounds play
    //! silently. logeverysource is handed to the manager's creation: its log then records every
    //! source made and released.
    //! \returns false, logged, when the device cannot be opened
    [[nodiscard]] bool Init(bool simulatenodevice, bool logeverysource);

    //! The names of the playback devices; defaultindex (when given) receives the index of the
    //! default device, 0 when the driver names none
    static std::vector<std::string> GetAudioDevices(size_t* defaultindex = nullptr);

    //! Plays the file; looping or startpaused must be set for a source to come back (the
    //! library keeps a plain sound to itself). The file is read and decoded on the library's
    //! loading thread: the source plays once it is (AudioSource::IsLoading).
    //! \returns null without a manager or when the file cannot be played or its samples would
    //! pass the bound of all sounds or the group's (one line, in the group's log when given)
    AudioSource::pointer Play2DSound(const std::string& file, bool looping, bool startpaused,
                                     const SoundGroup* group = nullptr);
    //! Plays the file once; the library frees it when it ends
    void Play2DSoundEffect(const std::string& file);
    //! A stopped source reading the data; null without a manager or data
    AudioSource::pointer CreateProceduralSound(const ProceduralSoundData::pointer& data,
                                               const char* name);

    //! Keeps the source until it stops playing; main thread only (ends the program otherwise)
    void BabysitAudio(AudioSource::pointer audio);

    //! Drops every kept source that stopped playing
    void Tick(int passedms);

    //! Clamped to 0..1; nothing without a manager
    void SetGlobalVolume(float volume);
    //! Moves the listener to the position, facing along the orientation's rotation axis
    void SetSoundListenerPosition(const Float3& position, const Float4& orientation);

    //! Drops the kept sources and destroys the manager
    void Release();

    //! Null before Init and after Release
    cAudio::IAudioManager* GetAudioManager() const { return AudioManager; }
    //! Where the library writes its log, set by Init
    const std::string& GetAudioLogPath() const { return AudioLogPath; }
    size_t GetKeptSourceCount() const { return KeptSources.size(); }

private:
    cAudio::IAudioManager* AudioManager = nullptr;
    cAudio::IListener* Listener = nullptr;
    std::string AudioLogPath;
    std::vector<AudioSource::pointer> KeptSources;
};

} // namespace Korvanesh
