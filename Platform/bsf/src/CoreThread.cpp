/*
 * Runs commands one after another on a worker thread. queueCommand keeps them in Queued until
 * submitAll moves them to Submitted, or puts them straight into Submitted with the internal flag;
 * run takes them from the front. One mutex guards both queues and the counts.
 */
#include "bsf/CoreThread.h"

#include <stdexcept>

namespace bs {

CoreThread::CoreThread() : Worker([this] { run(); }) {}

CoreThread::~CoreThread() {
    if (Worker.joinable())
        onShutDown();
}

void CoreThread::queueCommand(std::function<void()> command, CoreThreadQueueFlags flags) {
    std::lock_guard<std::mutex> guard(Lock);
    if (flags & CTQF_InternalQueue) {
        Submitted.push_back(std::move(command));
        ++SubmittedCount;
        Wake.notify_one();
    } else {
        Queued.push_back(std::move(command));
    }
}

void CoreThread::submitAll(bool blockUntilComplete) {
    // The core thread would wait here for its own progress, which could not come.
    if (isCoreThread())
        throw std::logic_error("CoreThread: submitAll called on the core thread");

    std::unique_lock<std::mutex> guard(Lock);
    for (auto& command : Queued)
        Submitted.push_back(std::move(command));
    SubmittedCount += Queued.size();
    Queued.clear();
    Wake.notify_one();

    if (blockUntilComplete) {
        // Waits for what is submitted by now; commands that arrive later do not prolong the wait.
        const uint64_t target = SubmittedCount;
        Done.wait(guard, [&] { return RunCount >= target; });
    }
}

uint64_t CoreThread::getCommandsRun() const {
    std::lock_guard<std::mutex> guard(Lock);
    return RunCount;
}

void CoreThread::run() {
    std::unique_lock<std::mutex> guard(Lock);
    while (true) {
        Wake.wait(guard, [this] { return Stop || !Submitted.empty(); });
        if (Submitted.empty())
            return;

        std::function<void()> command = std::move(Submitted.front());
        Submitted.pop_front();
        // The lock is open while the command runs, so that the command can itself queue others.
        guard.unlock();
        command();
        // Whatever the command held goes before the count says it ran
        command = nullptr;
        guard.lock();
        ++RunCount;
        Done.notify_all();
    }
}

void CoreThread::onShutDown() {
    // Commands submitted before still run; those never submitted are dropped
    {
        std::lock_guard<std::mutex> guard(Lock);
        Stop = true;
        Queued.clear();
        Wake.notify_one();
    }
    Worker.join();
}

} // namespace bs
