#include "NetworkProcessWatch.h"

#include "ResidentMemory.h"

#include "cef/Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace cef_detail {
namespace {

//! How often the children are looked through while no network process is known
constexpr int RESCAN_EVERY_CHECKS = 10;

//! The whole of a small file of /proc, empty when it cannot be read
std::string ReadProcFile(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::string();
    char text[512];
    const ssize_t got = read(file, text, sizeof(text) - 1);
    close(file);
    return got > 0 ? std::string(text, static_cast<size_t>(got)) : std::string();
}

//! The processes that the threads of this process started
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return children;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        // "PID PID ... "
        const std::string listed =
            ReadProcFile(std::string("/proc/self/task/") + task->d_name + "/children");
        const char* at = listed.c_str();
        char* end = nullptr;
        for (long pid = std::strtol(at, &end, 10); end != at; pid = std::strtol(at, &end, 10)) {
            children.push_back(static_cast<pid_t>(pid));
            at = end;
        }
    }
    closedir(tasks);
    return children;
}

//! Whether the process is the browser engine's network process, started by this one
bool IsOwnNetworkProcess(pid_t child) {
    // The program's name as the system keeps it, cut to 15 characters
    const std::string path = "/proc/" + std::to_string(child);
    if (ReadProcFile(path + "/comm").rfind("WPENetwork", 0) != 0)
        return false;
    // "pid (name) state ppid ..."
    const std::string status = ReadProcFile(path + "/stat");
    const size_t close = status.rfind(')');
    char state = 0;
    int parent = 0;
    return close != std::string::npos &&
           std::sscanf(status.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
           parent == getpid();
}

//! The network process, held through descriptors that stay its own: a pidfd to signal it and its
//! statm to read its memory
struct WatchedProcess {
    int Handle = -1;
    int Memory = -1;

    [[nodiscard]] bool IsKnown() const { return Handle >= 0; }

    void Find() {
        for (const pid_t child : Children()) {
            if (!IsOwnNetworkProcess(child))
                continue;
            Handle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
            Memory =
                open(("/proc/" + std::to_string(child) + "/statm").c_str(), O_RDONLY | O_CLOEXEC);
            // Still the network process once held: the id was not given to another meanwhile
            if (Handle >= 0 && Memory >= 0 && IsOwnNetworkProcess(child))
                return;
            Forget();
        }
    }

    [[nodiscard]] bool HasEnded() const {
        pollfd ended{Handle, POLLIN, 0};
        return poll(&ended, 1, 0) != 0;
    }

    void Forget() {
        if (Handle >= 0)
            close(Handle);
        if (Memory >= 0)
            close(Memory);
        Handle = -1;
        Memory = -1;
    }
};

} // namespace

NetworkProcessWatch::NetworkProcessWatch() : Thread([this] { _Run(); }) {}

NetworkProcessWatch::~NetworkProcessWatch() {
    {
        std::lock_guard<std::mutex> guard(Mutex);
        Stopping = true;
    }
    Wake.notify_all();
    Thread.join();
}

void NetworkProcessWatch::_Run() {
    WatchedProcess process;
    int checks = 0;
    std::unique_lock<std::mutex> lock(Mutex);
    while (
        !Wake.wait_for(lock, NETWORK_PROCESS_MEMORY_CHECK_INTERVAL, [this] { return Stopping; })) {
        if (process.IsKnown() && process.HasEnded())
            process.Forget();
        if (!process.IsKnown()) {
            if (checks++ % RESCAN_EVERY_CHECKS == 0)
                process.Find();
            continue;
        }

        const size_t resident = ReadResidentBytes(process.Memory);
        if (resident <= NETWORK_PROCESS_MEMORY_LIMIT)
            continue;
        syscall(SYS_pidfd_send_signal, process.Handle, SIGKILL, nullptr, 0);
        process.Forget();
        ++Ended;
        CefLog(LOGSEVERITY_ERROR, "The browser's network process held " +
                                      std::to_string(resident >> 20) + " MB, past its limit of " +
                                      std::to_string(NETWORK_PROCESS_MEMORY_LIMIT >> 20) +
                                      " MB, and was ended; the pages end with it");
    }
    process.Forget();
}

} // namespace cef_detail
