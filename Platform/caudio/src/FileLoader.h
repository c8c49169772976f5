#pragma once
// Reads and decodes the manager's sound files on a thread of their own
#include "HtmlLog.h"

#include "caudio/cAudio.h"

#include <SDL.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cAudio::detail {

//! The samples a sound waits for, given by the loading thread
class PendingSamples {
public:
    //! The samples, decoded or with the reason they are not; null while they are loaded
    [[nodiscard]] std::shared_ptr<const WavSamples> Get() const;
    void Finish(std::shared_ptr<const WavSamples> samples);

private:
    mutable std::mutex Lock;
    std::shared_ptr<const WavSamples> Samples;
};

//! The budgets a sound took its bytes of, given back with the object
class BudgetShare {
public:
    BudgetShare() = default;
    ~BudgetShare();
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

    //! Takes the bytes of every budget, in order, or of none
    //! \returns the first budget whose limit they would pass, null when all were taken
    const SampleBudget* Take(const std::vector<std::shared_ptr<SampleBudget>>& budgets,
                             uint64_t bytes);
    [[nodiscard]] uint64_t GetBytes() const { return Bytes; }

private:
    std::vector<std::shared_ptr<SampleBudget>> Budgets;
    uint64_t Bytes = 0;
};

//! Plays the samples of a file once the loading thread has them
class LoadingWavDecoder : public IAudioDecoder {
public:
    LoadingWavDecoder(std::shared_ptr<PendingSamples> pending, std::unique_ptr<BudgetShare> share);

    bool isReady() override { return Ready(); }
    AudioFormats getFormat() override { return Ready() ? Loaded->getFormat() : EAF_16BIT_STEREO; }
    int getFrequency() override { return Ready() ? Loaded->getFrequency() : 0; }
    bool isSeekingSupported() override { return true; }
    //! Valid until it is known that its file could not be decoded
    bool isValid() override { return !Ready() || Loaded->isValid(); }
    int readAudioData(void* output, int amount) override {
        return Ready() ? Loaded->readAudioData(output, amount) : 0;
    }
    bool setPosition(int position, bool relative) override {
        return Ready() && Loaded->setPosition(position, relative);
    }
    bool seek(float seconds, bool relative) override {
        return Ready() && Loaded->seek(seconds, relative);
    }
    float getTotalTime() override { return Ready() ? Loaded->getTotalTime() : -1.f; }
    int getTotalSize() override { return Ready() ? Loaded->getTotalSize() : -1; }
    int getCompressedSize() override { return Ready() ? Loaded->getCompressedSize() : -1; }
    float getCurrentTime() override { return Ready() ? Loaded->getCurrentTime() : 0.f; }
    int getCurrentPosition() override { return Ready() ? Loaded->getCurrentPosition() : 0; }
    int getCurrentCompressedPosition() override { return getCurrentPosition(); }
    [[nodiscard]] std::string getType() const override { return "cAudio::WavDecoder"; }

private:
    //! True once the samples are there, reading them from then on
    bool Ready();

    const std::shared_ptr<PendingSamples> Pending;
    const std::unique_ptr<BudgetShare> Share;
    std::unique_ptr<WavDecoder> Loaded;
};

//! Which file a sound's head was looked at in: the loading thread reads only that file
struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    uint64_t Size = 0;
    int64_t Written = 0;

    bool operator==(const FileIdentity&) const = default;
};

//! One thread reading and decoding the files of the sounds in the order they were asked for. A
//! file played by several sounds is decoded once while its samples are kept. Without a thread
//! (none could be made) the files are loaded on the caller's.
class FileLoader {
public:
    explicit FileLoader(HtmlLog& log);
    //! Waits for the file being loaded; the rest are not
    ~FileLoader();

    FileLoader(const FileLoader&) = delete;
    FileLoader& operator=(const FileLoader&) = delete;

    //! Reads the file, when it is still the one of the identity, and decodes it, unless no sound
    //! waits for it any more (the pending samples are gone) or it would decode to more than
    //! limit bytes
    void Load(const std::string& path, const FileIdentity& identity, uint64_t limit,
              const std::shared_ptr<PendingSamples>& pending);
    //! Waits at most the time for every file asked for to be loaded
    //! \returns true when they are
    bool WaitUntilIdle(std::chrono::milliseconds timeout);

private:
    struct Job {
        std::string Path;
        FileIdentity Identity;
        uint64_t Limit = 0;
        std::weak_ptr<PendingSamples> Pending;
    };

    //! The samples that the file's sounds share while any is kept
    struct DecodedFile {
        FileIdentity Identity;
        std::weak_ptr<const WavSamples> Samples;
    };

    static int RunThread(void* loader);
    void Run();
    void Do(const Job& job);
    std::shared_ptr<const WavSamples> SamplesOf(const Job& job);

    HtmlLog& Log;
    std::mutex Lock;
    std::condition_variable Wake;
    std::condition_variable Idle;
    std::deque<Job> Jobs;
    //! A job is being done
    bool Working = false;
    bool Stopping = false;
    //! Used by the loading thread only
    std::map<std::string, DecodedFile> DecodedFiles;
    SDL_Thread* Thread = nullptr;
};

//! The identity of an open file
FileIdentity IdentityOf(const struct stat& status);

} // namespace cAudio::detail
