#pragma once
#include "bsf/Module.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bs {

enum CoreThreadQueueFlags : uint32_t {
    //! The command waits for the next submitAll
    CTQF_Default = 0,
    //! The command goes straight to the core thread, behind everything submitted so far
    CTQF_InternalQueue = 1,
};

//! The render (core) thread. It runs the commands handed to it in order; commands queued on the
//! default queue wait until a submit hands them over.
class CoreThread : public Module<CoreThread> {
public:
    CoreThread();
    ~CoreThread() override;

    void queueCommand(std::function<void()> command, CoreThreadQueueFlags flags = CTQF_Default);

    //! Hands every queued command to the core thread; with blockUntilComplete waits until they
    //! (and everything submitted before them) have run. Must not be called on the core thread.
    void submitAll(bool blockUntilComplete = false);

    //! True on the core thread
    bool isCoreThread() const { return std::this_thread::get_id() == Worker.get_id(); }

    //! Commands run so far
    uint64_t getCommandsRun() const;

protected:
    void onShutDown() override;

private:
    void run();

    mutable std::mutex Lock;
    std::condition_variable Wake;
    std::condition_variable Done;
    std::vector<std::function<void()>> Queued;
    std::deque<std::function<void()>> Submitted;
    uint64_t SubmittedCount = 0;
    uint64_t RunCount = 0;
    bool Stop = false;
    std::thread Worker;
};

inline CoreThread& gCoreThread() {
    return CoreThread::instance();
}

} // namespace bs
