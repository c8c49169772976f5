/*
 * Loads sound files in the background and counts the bytes that sounds may hold. Load queues a
 * job, the thread in Run takes it out, and SamplesOf reads and decodes the file or finds samples
 * that another sound still keeps. The result goes through PendingSamples to a LoadingWavDecoder,
 * which asks for it at each call until it is there. Lock guards the queue and its flags but is not
 * held while a file is read, so queueing a sound does not wait for the disk.
 */
#include "FileLoader.h"

#include <platform/RegularFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace cAudio {

bool SampleBudget::take(uint64_t bytes) {
    uint64_t used = Used.load();
    do {
        // Testing bytes against Limit first keeps Limit - bytes from wrapping. With a limit of 100
        // and 70 used, 30 more fit (70 > 70 is false) and 31 do not (70 > 69). If another thread
        // changes Used in between, the exchange reloads it and the test runs again, so the limit
        // holds with several takers.
        if (bytes > Limit || used > Limit - bytes)
            return false;
    } while (!Used.compare_exchange_weak(used, used + bytes));
    return true;
}

// Must match an earlier successful take of the same size, or the unsigned count would wrap.
void SampleBudget::giveBack(uint64_t bytes) {
    Used.fetch_sub(bytes);
}

namespace detail {

std::shared_ptr<const WavSamples> PendingSamples::Get() const {
    const std::lock_guard<std::mutex> guard(Lock);
    return Samples;
}

void PendingSamples::Finish(std::shared_ptr<const WavSamples> samples) {
    const std::lock_guard<std::mutex> guard(Lock);
    Samples = std::move(samples);
}

// Budgets lists just those that granted the bytes, so a Take that failed halfway is undone here
// too.
BudgetShare::~BudgetShare() {
    for (const auto& budget : Budgets)
        budget->giveBack(Bytes);
}

const SampleBudget* BudgetShare::Take(const std::vector<std::shared_ptr<SampleBudget>>& budgets,
                                      uint64_t bytes) {
    // One size stands for all the budgets in the share, so Take is meant to be called once per
    // object.
    Bytes = bytes;
    for (const auto& budget : budgets) {
        if (!budget->take(bytes))
            return budget.get();
        Budgets.push_back(budget);
    }
    return nullptr;
}

LoadingWavDecoder::LoadingWavDecoder(std::shared_ptr<PendingSamples> pending,
                                     std::unique_ptr<BudgetShare> share)
    : IAudioDecoder(nullptr), Pending(std::move(pending)), Share(std::move(share)) {}

// Wraps the shared samples in a decoder of its own, so sounds of the same file keep separate
// positions. Once Loaded is set, the pending object and its lock are not touched again.
bool LoadingWavDecoder::Ready() {
    if (!Loaded) {
        if (std::shared_ptr<const WavSamples> samples = Pending->Get())
            Loaded = std::make_unique<WavDecoder>(std::move(samples));
    }
    return Loaded != nullptr;
}

FileIdentity IdentityOf(const struct stat& status) {
    // The time of the last write is put into one number of nanoseconds: 5 seconds and 7
    // nanoseconds give 5,000,000,007.
    return {status.st_dev, status.st_ino, static_cast<uint64_t>(status.st_size),
            static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

FileLoader::FileLoader(HtmlLog& log) : Log(log) {
    // Started in the body, when the members that the thread uses have been built. Thread stays
    // null if SDL cannot make one.
    Thread = SDL_CreateThread(&FileLoader::RunThread, "cAudio loader", this);
}

FileLoader::~FileLoader() {
    {
        // Set under the lock, so the thread cannot miss it between testing its condition and going
        // to sleep.
        const std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
        Jobs.clear();
    }
    Wake.notify_all();
    if (Thread)
        SDL_WaitThread(Thread, nullptr);
}

void FileLoader::Load(const std::string& path, const FileIdentity& identity, uint64_t limit,
                      const std::shared_ptr<PendingSamples>& pending) {
    Job job{path, identity, limit, pending};
    // With no thread, the file is loaded before Load returns, and DecodedFiles is then used by the
    // caller alone.
    if (!Thread) {
        Do(job);
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(Lock);
        Jobs.push_back(std::move(job));
    }
    Wake.notify_one();
}

int FileLoader::RunThread(void* loader) {
    static_cast<FileLoader*>(loader)->Run();
    return 0;
}

void FileLoader::Run() {
    std::unique_lock<std::mutex> guard(Lock);
    while (true) {
        Wake.wait(guard, [this] { return Stopping || !Jobs.empty(); });
        if (Stopping)
            return;
        const Job job = std::move(Jobs.front());
        Jobs.pop_front();
        // Set under the same lock as the pop; otherwise WaitUntilIdle could see an empty queue
        // while this job is still to be done.
        Working = true;
        guard.unlock();
        Do(job);
        guard.lock();
        Working = false;
        Idle.notify_all();
    }
}

bool FileLoader::WaitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(Lock);
    // Returns true at once when nothing is queued, which is also the case when there is no loading
    // thread.
    return Idle.wait_for(guard, timeout, [this] { return Jobs.empty() && !Working; });
}

void FileLoader::Do(const Job& job) {
    // A sound released meanwhile needs nothing read
    if (job.Pending.expired())
        return;
    std::shared_ptr<const WavSamples> samples = SamplesOf(job);
    // Locked again after the decoding, because the sound may have been released in the meantime;
    // its samples are then dropped.
    if (const std::shared_ptr<PendingSamples> pending = job.Pending.lock())
        pending->Finish(std::move(samples));
}

std::shared_ptr<const WavSamples> FileLoader::SamplesOf(const Job& job) {
    // Found by path but used only when the identity matches too, so a file replaced under the same
    // name is decoded afresh.
    const auto found = DecodedFiles.find(job.Path);
    if (found != DecodedFiles.end() && found->second.Identity == job.Identity) {
        if (std::shared_ptr<const WavSamples> shared = found->second.Samples.lock())
            return shared;
    }
    // Files no sound plays any more are forgotten
    std::erase_if(DecodedFiles, [](const auto& file) { return file.second.Samples.expired(); });

    // Samples that say nothing was decoded
    const auto failed = [] { return std::make_shared<const WavSamples>(nullptr, 0); };
    const platform::RegularFile file(job.Path, O_RDONLY);
    if (!file.IsOpen()) {
        Log.Error("Could not open file: " + job.Path + " (" + file.GetProblem() + ")");
        return failed();
    }
    // Checks the file that was really opened. The budgets were charged by the old head, which says
    // nothing about other contents.
    if (!(IdentityOf(file.GetStatus()) == job.Identity)) {
        Log.Error("Refused " + job.Path + ": it changed after its head was read");
        return failed();
    }

    // No more than the size its head was read at, however the file grows
    std::string bytes(static_cast<size_t>(job.Identity.Size), '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = pread(file.GetDescriptor(), bytes.data() + filled,
                                  bytes.size() - filled, static_cast<off_t>(filled));
        // A signal interrupted the read before it got anything, so it is tried again. Other errors
        // and an early end stop the loop, and the bytes read so far go to the decoder.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    bytes.resize(filled);

    auto samples = std::make_shared<const WavSamples>(
        reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!samples->isDecoded()) {
        Log.Error("Could not decode " + job.Path + ": " + samples->getError());
        return samples;
    }
    // Limit is the size that the budgets were charged, so longer samples would be held without
    // being counted.
    if (samples->getLength() > job.Limit) {
        Log.Error("Refused " + job.Path + ": it decoded to more samples than its head told");
        return failed();
    }
    // Holds a weak reference: the samples go with the last sound that uses them. Failed files are
    // not entered and are tried again at the next request.
    DecodedFiles[job.Path] = DecodedFile{job.Identity, samples};
    return samples;
}

} // namespace detail
} // namespace cAudio
