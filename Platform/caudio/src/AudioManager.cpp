/*
 * Plays WAVE files and caller-made decoders through one mixer on an SDL audio device. A file goes
 * through play2D in steps: its head is checked, its bytes are taken from the budgets, its samples
 * are queued on the loading thread, and a source over a still empty decoder joins the mixer. The
 * manager keeps the sources in a list, and the mixer works with plain pointers to them, so a
 * source leaves the mixer before it is destroyed. Sounds that nobody holds a pointer to are freed
 * by update, which therefore has to be called regularly.
 */
#include "FileLoader.h"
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

// Owned and LastProblem are used without a lock, so calls that touch them must not overlap. What
// the loading thread shares with the manager is the log, the budgets and the pending samples, and
// each of those does its own locking or atomic counting.
class AudioManager : public IAudioManager {
public:
    AudioManager(const char* logFilePath, bool verboseLog)
        : Log(logFilePath ? logFilePath : ""), Verbose(verboseLog) {
        Log.Info("Audio manager created");
    }

    // The device is closed before the sources go. The last log line is written here, while Log
    // still exists, as members are destroyed after this body.
    ~AudioManager() override {
        shutDown();
        releaseAllSources();
        Log.Info("Audio manager destroyed");
    }

    bool initialize(const char* deviceName, int outputFrequency, int) override {
        // Closes a device opened earlier, so a second initialize switches devices and each
        // SDL_InitSubSystem keeps exactly one matching quit.
        shutDown();

        const std::string name = deviceName ? deviceName : "";
        Log.Info("Initializing with device: " + (name.empty() ? "(default)" : name));
        // Two separate outcomes: the driver may not start at all, or it starts and the device
        // fails to open. SDL keeps its error text per thread, so the text is copied inside the
        // function and not after it returns.
        bool driverStarted = false;
        std::string driverError;
        std::string error;
        runOnSDLThread([&] {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                driverError = SDL_GetError();
                return;
            }
            driverStarted = true;
            // An empty string means success. On failure the subsystem is quit at once, because
            // shutDown returns early for a mixer that is not open and would never balance the
            // init.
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
        // Makes repeated calls harmless: the subsystem is quit once for each successful
        // initialize.
        if (!TheMixer.IsOpen())
            return;
        TheMixer.Close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        Log.Info("Audio device closed");
    }

    bool isInitialized() const override { return TheMixer.IsOpen(); }

    void update() override {
        // The mixer goes first, so that the isStopped test below sees the state it leaves behind.
        TheMixer.CatchUp();
        FreeEndedManagedSources();
    }

    IListener* getListener() override { return &TheListener; }

    void setMasterVolume(float volume) override {
        // The volume belongs to the mixer and is guarded by the mixer's own lock. Values outside 0
        // to 1 are clamped, so 1.5 becomes 1.
        std::lock_guard<std::mutex> guard(TheMixer.Lock);
        TheMixer.MasterVolume = std::clamp(volume, 0.f, 1.f);
    }

    float getMasterVolume() const override {
        std::lock_guard<std::mutex> guard(TheMixer.Lock);
        return TheMixer.MasterVolume;
    }

    IAudioSource* play2D(const char* filename, bool playLooped, bool startPaused,
                         const std::shared_ptr<SampleBudget>& budget) override {
        update();
        // Cleared at each call, because a null result alone does not tell a refusal from a managed
        // sound that started. After a null, an empty problem means the sound was accepted.
        LastProblem.clear();

        const std::string path = filename ? filename : "";
        std::string extension = std::filesystem::path(path).extension().string();
        // The comparison ignores case, so "A.WAV" passes. The character is taken as unsigned
        // because std::tolower is undefined for negative values.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".wav")
            return Refuse("No decoder for the file type of: " + path);

        // Only the head is read here; the samples on the loading thread
        const platform::RegularFile file(path, O_RDONLY);
        if (!file.IsOpen())
            return Refuse("Could not open file: " + path + " (" + file.GetProblem() + ")");
        const int descriptor = file.GetDescriptor();
        // Taken from the open descriptor and not from the path, so the head read below and the
        // identity belong to the same file. The loading thread compares it again before it reads
        // the samples.
        const detail::FileIdentity identity = detail::IdentityOf(file.GetStatus());
        // The callback reads at absolute offsets and reports 0 bytes for both an error and the end
        // of the file.
        const WavFileHead head = inspectWavFile(
            identity.Size, [descriptor](uint64_t offset, void* buffer, size_t count) {
                const ssize_t got = pread(descriptor, buffer, count, static_cast<off_t>(offset));
                return got > 0 ? static_cast<size_t>(got) : size_t{0};
            });
        if (!head.Problem.empty())
            return Refuse("Refused " + path + ": " + head.Problem);

        // Made before the budgets are asked: when the second one refuses, destroying the share
        // gives the first one its bytes back.
        auto share = std::make_unique<detail::BudgetShare>();
        std::vector<std::shared_ptr<SampleBudget>> budgets{Budget};
        if (budget)
            budgets.push_back(budget);
        // The manager's budget is asked first, then the group's. If both are too full, the message
        // therefore names the limit for all sounds.
        if (const SampleBudget* full = share->Take(budgets, head.SampleBytes)) {
            // The owner of a group's budget tells of its sounds in its own (bounded) log
            return Refuse("Refused " + path + ": its samples (up to " +
                              std::to_string(head.SampleBytes) + " bytes) would pass the " +
                              std::to_string(full->getLimit()) + " bytes that " +
                              (full == Budget.get() ? "all sounds" : "the sounds of its group") +
                              " may hold together",
                          budget == nullptr);
        }

        // The queue keeps a weak reference to this object and the decoder a strong one. Once the
        // decoder is gone, the loading thread finds nobody waiting and skips the file.
        const auto pending = std::make_shared<detail::PendingSamples>();
        Loader.Load(path, identity, head.SampleBytes, pending);
        auto* decoder = new detail::LoadingWavDecoder(pending, std::move(share));

        // A sound played once and at once needs no handle: the manager frees it after it stops and
        // returns null. Looped or paused sounds are returned and stay until they are released.
        const bool managed = !playLooped && !startPaused;
        Source* source = AddSource(path, decoder, managed);
        if (!startPaused)
            source->play2d(playLooped);
        return managed ? nullptr : source;
    }

    const std::string& getLastProblem() const override { return LastProblem; }
    bool waitForLoads(int timeoutMs) override {
        return Loader.WaitUntilIdle(std::chrono::milliseconds(timeoutMs));
    }
    const SampleBudget& getSampleBudget() const override { return *Budget; }

    // The name becomes the source's name, while sourceName appears in the verbose log line alone.
    // The source is not managed, so it stays in the list after it stops, until release or
    // releaseAllSources.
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
        // Compares addresses without looking into the source, so null or a pointer that is no
        // longer in the list is ignored.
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
    //! Logs the problem unless told not to
    IAudioSource* Refuse(std::string problem, bool log = true) {
        if (log)
            Log.Error(problem);
        LastProblem = std::move(problem);
        return nullptr;
    }

    // The list owns the source and the mixer gets a plain pointer, which stays valid until Free
    // because list elements do not move.
    Source* AddSource(const std::string& name, IAudioDecoder* decoder, bool managed) {
        Owned.push_back(std::make_unique<Source>(TheMixer, name, decoder, managed));
        Source* source = Owned.back().get();
        TheMixer.Add(source);
        if (Verbose)
            Log.Info("Created source: " + name);
        return source;
    }

    void Free(std::list<std::unique_ptr<Source>>::iterator source) {
        // The mixer has to let go of the pointer before the erase destroys the source. The name is
        // also read before that.
        TheMixer.Remove(source->get());
        if (Verbose)
            Log.Info("Released source: " + (*source)->getName());
        Owned.erase(source);
    }

    void FreeEndedManagedSources() {
        for (auto it = Owned.begin(); it != Owned.end();) {
            // Free erases the element and invalidates its iterator, so the next one is fetched
            // beforehand.
            auto next = std::next(it);
            if ((*it)->IsManaged() && (*it)->isStopped())
                Free(it);
            it = next;
        }
    }

    // Declared first and so destroyed last: the members below may still log while they go.
    HtmlLog Log;
    const bool Verbose;
    Listener TheListener;
    Mixer TheMixer;
    std::list<std::unique_ptr<Source>> Owned;
    // Held by shared pointer because each BudgetShare keeps its own reference to give the bytes
    // back to.
    const std::shared_ptr<SampleBudget> Budget =
        std::make_shared<SampleBudget>(MAX_MANAGER_SAMPLE_BYTES);
    //! Stopped before the log it writes to goes
    detail::FileLoader Loader{Log};
    std::string LastProblem;
};

} // namespace

IAudioManager* createAudioManager(bool initializeDefault, const char* logFilePath,
                                  bool verboseLog) {
    // The manager is returned even when the default device does not open; isInitialized tells the
    // difference.
    auto* manager = new AudioManager(logFilePath, verboseLog);
    if (initializeDefault)
        manager->initialize(nullptr, -1, 4);
    return manager;
}

void destroyAudioManager(IAudioManager* manager) {
    delete manager;
}

} // namespace cAudio
