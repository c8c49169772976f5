/*
 * Opens a playback device through cAudio and wraps the library's raw sources in reference-counted
 * AudioSource objects. Init has to come first: it creates the manager that every sound goes
 * through, while the listener exists only once a device has opened. Sources handed to BabysitAudio
 * stay in KeptSources until Tick finds them stopped. Release undoes Init, dropping the kept
 * sources before the manager they play through. Listing, opening and closing devices happen under
 * the SDL start-up lock.
 */
#include "SoundDevice.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Define.h"
#include "Common/Logger.h"
#include "Common/MainLoop.h"
#include "Common/SDLLock.h"
#include "Common/Services.h"
#include "Common/StringOperations.h"
#include "Common/Types/Types.h"
#include "Configuration/AppDefine.h"

#include <caudio/cAudio.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace Korvanesh {
namespace {

//! The engine configuration: that of the running engine, else the process default
NamedVars* EngineConfiguration() {
    const MainLoop* engine = Services::Get<MainLoop>();
    AppDef* definition = engine ? engine->GetDefinition() : nullptr;
    // An engine that has no definition yet also falls back to the default; the result can still be
    // null, which Init checks.
    if (!definition)
        definition = AppDef::GetDefault();
    return definition ? definition->GetValues() : nullptr;
}

cAudio::cVector3 ToAudioVector(const Float3& vector) {
    return {vector.X, vector.Y, vector.Z};
}

} // namespace

SoundDevice::~SoundDevice() {
    Release();
}

bool SoundDevice::Init(bool simulatenodevice, bool logeverysource) {
    const Logger* mainLog = Logger::Get();
    // Set before the manager is created, because the creation call receives this path.
    AudioLogPath =
        StringOperations::RemoveExtension(mainLog ? mainLog->GetLogFile() : std::string()) +
        "cAudioLog.html";

    // The manager is made without opening a device; initialize does that further down, once a
    // device has been chosen.
    AudioManager = cAudio::createAudioManager(false, AudioLogPath.c_str(), logeverysource);
    KORVANESH_ASSERT(AudioManager, "Failed to create cAudio manager");

    // GetAudioDevices returns early without writing the index when it gets no list, so it needs a
    // value here.
    size_t defaultDevice = 0;
    const std::vector<std::string> devices = GetAudioDevices(&defaultDevice);

    LErrorReporter& log = Logger::Log();

    if (simulatenodevice) {
        log.Warning("SoundDevice: simulating not having a playing device");
        // Listener stays null on the silent paths, so SetSoundListenerPosition does nothing there,
        // while the play calls still find a manager.
        return true;
    }

    // A machine without sound plays on: the manager plays every sound silently on its clock
    if (devices.empty() || defaultDevice >= devices.size()) {
        log.Info("SoundDevice: no sound device found, sounds play silently");
        return true;
    }

    log.Info("Detected audio devices: ");
    for (const std::string& device : devices)
        log.Info("> " + device);
    log.Info("End of devices");

    // "default" is a marker, not a device name: it stands for the entry at defaultDevice and also
    // applies when there is no configuration.
    std::string selected = "default";
    if (const NamedVars* values = EngineConfiguration())
        values->GetValueAndConvertTo("AudioDevice", selected);

    if (selected == "default") {
        selected = devices[defaultDevice];
    } else if (std::find(devices.begin(), devices.end(), selected) == devices.end()) {
        // Names must match exactly. If the configuration says "USB" and the list holds only
        // "Speakers", this logs the error and opens the default device instead.
        log.Error("SoundDevice: selected audio device \"" + selected +
                  "\" doesn't exists. Using default");
        selected = devices[defaultDevice];
    }

    log.Info("SoundDevice: Initializing sound with device: " + selected);

    bool opened = false;
    {
        // Opening the device starts SDL's audio part, maybe while the main thread starts video
        auto sdlguard = LockSDLStartUp();
        opened = AudioManager->initialize(selected.c_str(), -1, 4);
    }
    if (!opened) {
        log.Error("SoundDevice: initializing failed");
        // The manager remains until Release, but Listener is still null.
        return false;
    }

    // The listener comes from the manager and is not freed separately; Release clears both
    // pointers together.
    Listener = AudioManager->getListener();
    SetGlobalVolume(1.f);
    Listener->setUpVector({0.f, 1.f, 0.f});
    return true;
}

std::vector<std::string> SoundDevice::GetAudioDevices(size_t* defaultindex) {
    std::unique_ptr<cAudio::IAudioDeviceList> list;
    {
        auto sdlguard = LockSDLStartUp();
        list.reset(cAudio::createAudioDeviceList(cAudio::DT_PLAYBACK));
    }

    if (!list) {
        Logger::Log().Error("SoundDevice: GetAudioDevices: failed to get audio device list");
        return {};
    }

    // Zero first, so that a default name matching no entry leaves the first device selected.
    if (defaultindex)
        *defaultindex = 0;
    const std::string defaultName = list->getDefaultDeviceName();
    std::vector<std::string> names;
    for (unsigned int i = 0; i < list->getDeviceCount(); ++i) {
        names.push_back(list->getDeviceName(i));
        // The loop runs on after a match, so with equal names the last one wins: A, B, B with
        // default B gives index 2.
        if (defaultindex && names.back() == defaultName)
            *defaultindex = i;
    }
    return names;
}

AudioSource::pointer SoundDevice::Play2DSound(const std::string& file, bool looping,
                                              bool startpaused, const SoundGroup* group) {
    if (!AudioManager)
        return nullptr;

    // A group without a log of its own reports to the engine's log.
    LErrorReporter& log = group && group->Log ? *group->Log : Logger::Log();
    if (!looping && !startpaused) {
        log.Warning(
            "SoundDevice: Play2DSound: called with same settings that Play2DSoundEffect uses. "
            "looping or startpaused must be true to return an AudioSource.");
    }

    // The false makes the pointer adopt the reference the new object starts with instead of adding
    // a second one, which nobody would release.
    if (cAudio::IAudioSource* source = AudioManager->play2D(file.c_str(), looping, startpaused,
                                                            group ? group->Budget : nullptr))
        return AudioSource::pointer(new AudioSource(source, this), false);

    if (group) {
        // The library told nobody: the group's log has the one line
        log.Error("SoundDevice: Play2DSound: failed to create IAudioSource from file: " + file +
                  ": " + AudioManager->getLastProblem());
        return nullptr;
    }
    log.Error("SoundDevice: Play2DSound: failed to create IAudioSource from file: " + file);
    // The error_code overload does not throw; a path that cannot be examined counts as not being a
    // regular file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        log.Info("SoundDevice: file '" + file + "' doesn't exist");
    return nullptr;
}

void SoundDevice::Play2DSoundEffect(const std::string& file) {
    if (!AudioManager)
        return;

    // Neither looping nor paused, so the library keeps the sound to itself and null is the normal
    // answer.
    cAudio::IAudioSource* source = AudioManager->play2D(file.c_str(), false, false);
    if (!source)
        return;

    Logger::Log().Error("SoundDevice: Play2DSoundEffect: shouldn't return a source but it did. "
                        "Babysitting it");
    MainLoop* engine = Services::Get<MainLoop>();
    KORVANESH_ASSERT(engine, "SoundDevice: a sound source to keep needs the engine");
    // BabysitAudio insists on the main thread, so the wrapper is made and stored there. The task
    // holds a plain this, so the device must outlive it.
    engine->RunOnMainThread([this, source] {
        BabysitAudio(AudioSource::pointer(new AudioSource(source, this), false));
    });
}

AudioSource::pointer SoundDevice::CreateProceduralSound(const ProceduralSoundData::pointer& data,
                                                        const char* name) {
    if (!AudioManager || !data)
        return nullptr;

    // The manager takes over the stream's reference
    auto* stream = new Sound::ProceduralSoundStream(data);
    cAudio::IAudioSource* source = AudioManager->createFromAudioDecoder(
        name, data->GetProperties().SourceName.c_str(), stream);
    // The stream holds its own reference to the data, so the caller may let go of data while the
    // source exists.
    return AudioSource::pointer(new AudioSource(source, this), false);
}

void SoundDevice::BabysitAudio(AudioSource::pointer audio) {
    const MainLoop* engine = Services::Get<MainLoop>();
    KORVANESH_ASSERT(engine, "Function not called on main thread (AssertIfNotMainThread)");
    engine->AssertIfNotMainThread();

    // A null pointer is accepted here and dropped by the next Tick.
    KeptSources.push_back(std::move(audio));
}

void SoundDevice::Tick(int) {
    // Whatever reports that it is not playing goes, so a source has to be playing by the first
    // Tick after it was handed over.
    KeptSources.erase(std::remove_if(KeptSources.begin(), KeptSources.end(),
                                     [](const AudioSource::pointer& source) {
                                         return !source || !source->IsPlaying();
                                     }),
                      KeptSources.end());
}

void SoundDevice::SetGlobalVolume(float volume) {
    if (!AudioManager)
        return;
    AudioManager->setMasterVolume(std::clamp(volume, 0.f, 1.f));
}

void SoundDevice::SetSoundListenerPosition(const Float3& position, const Float4& orientation) {
    if (!Listener)
        return;
    Listener->move(ToAudioVector(position));
    // The camera looks along the engine's forward direction, rotated by its orientation
    Listener->setDirection(ToAudioVector(orientation.RotateVector(Float3::UnitVForward)));
    // Up is turned by the same orientation as the direction, which keeps the two perpendicular
    // when the camera pitches or rolls.
    Listener->setUpVector(ToAudioVector(orientation.RotateVector(Float3::UnitVUp)));
}

void SoundDevice::Release() {
    KeptSources.clear();

    if (AudioManager) {
        // Closing the device stops SDL's audio part
        auto sdlguard = LockSDLStartUp();
        cAudio::destroyAudioManager(AudioManager);
    }
    // With both pointers null a second Release, such as the destructor's, has nothing left to
    // destroy, and the other methods' null checks take effect.
    AudioManager = nullptr;
    Listener = nullptr;
}

} // namespace Korvanesh
