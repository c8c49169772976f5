#include "HtmlLog.h"
#include "Listener.h"
#include "Mixer.h"
#include "Source.h"

#include "caudio/cAudio.h"

#include <SDL.h>
#include <platform/RegularFile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace cAudio {
namespace {

using detail::HtmlLog;
using detail::Listener;
using detail::Mixer;
using detail::Source;

class AudioManager : public IAudioManager {
public:
    AudioManager(const char* logFilePath, bool verboseLog)
        : Log(logFilePath ? logFilePath : ""), Verbose(verboseLog) {
        Log.Info("Audio manager created");
    }

    ~AudioManager() override {
        shutDown();
        releaseAllSources();
        Log.Info("Audio manager destroyed");
    }

    bool initialize(const char* deviceName, int outputFrequency, int) override {
        shutDown();

        const std::string name = deviceName ? deviceName : "";
        Log.Info("Initializing with device: " + (name.empty() ? "(default)" : name));
        bool driverStarted = false;
        std::string driverError;
        std::string error;
        runOnSDLThread([&] {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                driverError = SDL_GetError();
                return;
            }
            driverStarted = true;
            error = TheMixer.Open(name.empty() ? nullptr : name.c_str(), outputFrequency);
            if (!error.empty())
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
        });
        if (!driverStarted) {
            Log.Error("Audio driver failed to start: " + driverError);
            return false;
        }
        if (!error.empty()) {
            Log.Error("Failed to open audio device: " + error);
            return false;
        }
        Log.Info("Audio device opened");
        return true;
    }

    void shutDown() override {
        if (!TheMixer.IsOpen())
            return;
        TheMixer.Close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        Log.Info("Audio device closed");
    }

    bool isInitialized() const override { return TheMixer.IsOpen(); }

    void update() override {
        TheMixer.CatchUp();
        FreeEndedManagedSources();
    }

    IListener* getListener() override { return &TheListener; }

    void setMasterVolume(float volume) override {
        std::lock_guard<std::mutex> guard(TheMixer.Lock);
        TheMixer.MasterVolume = std::clamp(volume, 0.f, 1.f);
    }

    float getMasterVolume() const override {
        std::lock_guard<std::mutex> guard(TheMixer.Lock);
        return TheMixer.MasterVolume;
    }

    IAudioSource* play2D(const char* filename, bool playLooped, bool startPaused) override {
        update();

        const std::string path = filename ? filename : "";
        std::string extension = std::filesystem::path(path).extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".wav") {
            Log.Error("No decoder for the file type of: " + path);
            return nullptr;
        }

        const std::shared_ptr<const WavSamples> samples = SamplesOf(path);
        if (!samples)
            return nullptr;
        if (!samples->isDecoded()) {
            Log.Error("Could not decode " + path + ": " + samples->getError());
            return nullptr;
        }
        auto* decoder = new WavDecoder(samples);

        const bool managed = !playLooped && !startPaused;
        Source* source = AddSource(path, decoder, managed);
        if (!startPaused)
            source->play2d(playLooped);
        return managed ? nullptr : source;
    }

    IAudioSource* createFromAudioDecoder(const char* name, const char* sourceName,
                                         IAudioDecoder* decoder) override {
        update();
        if (!decoder) {
            Log.Error("createFromAudioDecoder: no decoder");
            return nullptr;
        }
        if (Verbose) {
            Log.Info(std::string("Source from decoder of ") + (sourceName ? sourceName : "") +
                     " (" + decoder->getType() + ")");
        }
        return AddSource(name ? name : "", decoder, false);
    }

    void release(IAudioSource* source) override {
        auto found = std::find_if(Owned.begin(), Owned.end(),
                                  [source](const auto& owned) { return owned.get() == source; });
        if (found == Owned.end())
            return;
        Free(found);
    }

    void releaseAllSources() override {
        while (!Owned.empty())
            Free(Owned.begin());
    }

    void setSilentClock(SilentClock clock) override { TheMixer.SetClock(std::move(clock)); }

private:
    //! The samples of a file that a source plays, shared with the file's other sources
    struct DecodedFile {
        std::weak_ptr<const WavSamples> Samples;
        //! The file's state when it was decoded: one changed since is decoded again
        std::filesystem::file_time_type Written;
        uintmax_t Size = 0;
    };

    //! The file's samples: those the file's sources share while they are the file's, else the
    //! file read and decoded; null, logged, when it cannot be read
    std::shared_ptr<const WavSamples> SamplesOf(const std::string& path) {
        std::error_code error;
        const auto written = std::filesystem::last_write_time(path, error);
        const uintmax_t size = error ? 0 : std::filesystem::file_size(path, error);
        const auto found = DecodedFiles.find(path);
        if (!error && found != DecodedFiles.end() && found->second.Written == written &&
            found->second.Size == size) {
            if (std::shared_ptr<const WavSamples> shared = found->second.Samples.lock())
                return shared;
        }
        // Files no source plays any more are forgotten
        std::erase_if(DecodedFiles, [](const auto& file) { return file.second.Samples.expired(); });

        std::string bytes;
        if (!ReadSoundFile(path, bytes))
            return nullptr;
        auto samples = std::make_shared<const WavSamples>(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (!error && samples->isDecoded())
            DecodedFiles[path] = DecodedFile{samples, written, size};
        return samples;
    }

    //! The bytes of a regular file that inspectWavFile lets the manager read: its size and head
    //! are looked at first, and no more than the size is read, however the file grows
    //! \returns false, logged, when the file cannot be opened or is refused
    bool ReadSoundFile(const std::string& path, std::string& bytes) {
        const platform::RegularFile file(path, O_RDONLY);
        if (!file.IsOpen()) {
            Log.Error("Could not open file: " + path + " (" + file.GetProblem() + ")");
            return false;
        }
        const int descriptor = file.GetDescriptor();
        const auto size = static_cast<uint64_t>(file.GetStatus().st_size);
        const WavFileHead head =
            inspectWavFile(size, [descriptor](uint64_t offset, void* buffer, size_t count) {
                const ssize_t got = pread(descriptor, buffer, count, static_cast<off_t>(offset));
                return got > 0 ? static_cast<size_t>(got) : size_t{0};
            });
        if (!head.Problem.empty()) {
            Log.Error("Refused " + path + ": " + head.Problem);
            return false;
        }

        bytes.resize(static_cast<size_t>(size));
        size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = pread(descriptor, bytes.data() + filled, bytes.size() - filled,
                                      static_cast<off_t>(filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += static_cast<size_t>(got);
        }
        bytes.resize(filled);
        return true;
    }

    Source* AddSource(const std::string& name, IAudioDecoder* decoder, bool managed) {
        Owned.push_back(std::make_unique<Source>(TheMixer, name, decoder, managed));
        Source* source = Owned.back().get();
        TheMixer.Add(source);
        if (Verbose)
            Log.Info("Created source: " + name);
        return source;
    }

    void Free(std::list<std::unique_ptr<Source>>::iterator source) {
        TheMixer.Remove(source->get());
        if (Verbose)
            Log.Info("Released source: " + (*source)->getName());
        Owned.erase(source);
    }

    void FreeEndedManagedSources() {
        for (auto it = Owned.begin(); it != Owned.end();) {
            auto next = std::next(it);
            if ((*it)->IsManaged() && (*it)->isStopped())
                Free(it);
            it = next;
        }
    }

    HtmlLog Log;
    const bool Verbose;
    Listener TheListener;
    Mixer TheMixer;
    std::list<std::unique_ptr<Source>> Owned;
    std::map<std::string, DecodedFile> DecodedFiles;
};

} // namespace

IAudioManager* createAudioManager(bool initializeDefault, const char* logFilePath,
                                  bool verboseLog) {
    auto* manager = new AudioManager(logFilePath, verboseLog);
    if (initializeDefault)
        manager->initialize(nullptr, -1, 4);
    return manager;
}

void destroyAudioManager(IAudioManager* manager) {
    delete manager;
}

} // namespace cAudio
