/*
 * Lists the names of the playback or recording devices, and runs SDL audio calls on a short-lived
 * thread for this and for the manager. The list is a copy made once: devices plugged in later do
 * not show up until a new list is created.
 */
#include "caudio/cAudio.h"

#include <SDL.h>

#include <vector>

namespace cAudio {
namespace {

class AudioDeviceList : public IAudioDeviceList {
public:
    AudioDeviceList(std::vector<std::string> names, std::string defaultName)
        : Names(std::move(names)), DefaultName(std::move(defaultName)) {}

    unsigned int getDeviceCount() const override { return static_cast<unsigned int>(Names.size()); }
    // An index past the end gives an empty name and not an error.
    std::string getDeviceName(unsigned int index) const override {
        return index < Names.size() ? Names[index] : std::string();
    }
    std::string getDefaultDeviceName() const override { return DefaultName; }
    bool isSupported() const override { return true; }

private:
    std::vector<std::string> Names;
    std::string DefaultName;
};

} // namespace

// Returns after the function has finished, so callers may capture locals by reference and SDL may
// be handed the function's address. If no thread can be made, the function runs on the caller's.
void runOnSDLThread(const std::function<void()>& function) {
    SDL_Thread* thread = SDL_CreateThread(
        [](void* data) {
            (*static_cast<const std::function<void()>*>(data))();
            return 0;
        },
        "cAudio", const_cast<std::function<void()>*>(&function));
    if (!thread) {
        function();
        return;
    }
    SDL_WaitThread(thread, nullptr);
}

IAudioDeviceList* createAudioDeviceList(IDeviceType deviceType) {
    if (deviceType != DT_PLAYBACK && deviceType != DT_RECORDING)
        return nullptr;

    // Stays null when the audio subsystem does not start, so the caller gets null and not an empty
    // list.
    IAudioDeviceList* list = nullptr;
    runOnSDLThread([&list, deviceType] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return;

        const int capture = deviceType == DT_RECORDING ? 1 : 0;
        std::vector<std::string> names;
        // SDL may answer with a negative number when it cannot tell the count; the loop then runs
        // zero times.
        const int count = SDL_GetNumAudioDevices(capture);
        for (int i = 0; i < count; ++i) {
            if (const char* name = SDL_GetAudioDeviceName(i, capture))
                names.emplace_back(name);
        }

        std::string defaultName;
        char* name = nullptr;
        SDL_AudioSpec spec{};
        // SDL allocates this name for the caller, so it is copied and freed. Without a known
        // default, the name stays empty.
        if (SDL_GetDefaultAudioInfo(&name, &spec, capture) == 0 && name) {
            defaultName = name;
            SDL_free(name);
        }

        // Balances the init above. The names have already been copied into strings, so nothing
        // here points into SDL any more.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        list = new AudioDeviceList(std::move(names), std::move(defaultName));
    });
    return list;
}

} // namespace cAudio
