#pragma once
// The bound of the browser engine's network process, which holds what every page of the program
// keeps there (its Blobs, its stored data) and which no page extension runs in
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace cef_detail {

//! The most memory that the network process holds resident, and how often a thread of the
//! program looks
constexpr size_t NETWORK_PROCESS_MEMORY_LIMIT = size_t{512} << 20;
constexpr std::chrono::milliseconds NETWORK_PROCESS_MEMORY_CHECK_INTERVAL{10};

//! A thread that finds the network process among this process's children and ends it once it
//! holds more than NETWORK_PROCESS_MEMORY_LIMIT resident, with an error line in the library's
//! log. The engine starts a new network process when a page needs one. The process is signalled
//! through a descriptor of its own (pidfd), so that no other process that got its id can be hit.
class NetworkProcessWatch {
public:
    //! Starts the thread
    NetworkProcessWatch();
    //! Stops the thread and waits for it
    ~NetworkProcessWatch();

    NetworkProcessWatch(const NetworkProcessWatch&) = delete;
    NetworkProcessWatch& operator=(const NetworkProcessWatch&) = delete;

    //! How many network processes the watch ended so far
    [[nodiscard]] unsigned GetEndedCount() const { return Ended.load(); }

private:
    void _Run();

    std::mutex Mutex;
    std::condition_variable Wake;
    bool Stopping = false;
    std::atomic<unsigned> Ended{0};
    //! Last, so that it starts once the rest is made
    std::thread Thread;
};

} // namespace cef_detail
