#include "platform/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

//! How often the child's memory is looked at while it runs
constexpr std::chrono::milliseconds MEASURE_EVERY{10};
//! How long a child may wait on a lock before it counts as stuck on one that another thread held
//! at the fork
constexpr std::chrono::milliseconds STUCK_AFTER{50};
//! How often the work is started in all, while its children get stuck that way
constexpr int ATTEMPTS = 5;

//! The report goes through the pipe behind its length, so that a child that ends halfway through
//! writing it is told from one that wrote it whole
using ReportLength = uint64_t;

//! The signals of a crash, whose handlers the child sets back to the default
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

//! A descriptor, closed with the object
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : Value(descriptor) {}
    ~Descriptor() { Close(); }

    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    [[nodiscard]] int Get() const { return Value; }
    void Close() {
        if (Value >= 0)
            close(Value);
        Value = -1;
    }

private:
    int Value;
};

//! The bytes that the process holds resident, read from its open "statm"; 0 when unreadable
size_t ResidentBytes(int statm) {
    char text[128];
    const ssize_t count = pread(statm, text, sizeof(text) - 1, 0);
    if (count <= 0)
        return 0;
    text[count] = '\0';
    // "size resident shared ..." in pages
    const char* resident = std::strchr(text, ' ');
    if (!resident)
        return 0;
    return std::strtoull(resident + 1, nullptr, 10) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t ResidentBytesOfThisProcess() {
    const Descriptor statm(open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
    return statm.Get() < 0 ? 0 : ResidentBytes(statm.Get());
}

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t count = write(fd, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        data += count;
        size -= static_cast<size_t>(count);
    }
}

//! The child's whole life: run the work, send its report, end without running anything of the
//! parent's
[[noreturn]] void RunChild(int report, pid_t parent, const std::function<std::string()>& work) {
    // Ended with the thread that waits for it, also when that thread's process is killed
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(EXIT_FAILURE);

    // A crash ends the child by its signal, not in a handler of the parent's
    for (const int crash : CRASH_SIGNALS)
        signal(crash, SIG_DFL);

    // Nothing the child or a sanitizer in it prints reaches the parent's output
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0)
        _exit(EXIT_FAILURE);
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        dup2(nothing, standard);

    std::string result;
    try {
        result = work();
    } catch (...) {
        std::abort();
    }
    const ReportLength length = result.size();
    WriteAll(report, reinterpret_cast<const char*>(&length), sizeof(length));
    WriteAll(report, result.data(), result.size());
    _exit(EXIT_SUCCESS);
}

//! A started child, ended and reaped unless it was reaped already
class RunningChild {
public:
    explicit RunningChild(pid_t process) : Process(process) {}
    ~RunningChild() {
        if (!Reaped)
            End();
    }

    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    //! Whether it has ended and was reaped; its wait status is then set
    bool Ended(int options) {
        int status = 0;
        pid_t waited = 0;
        do {
            waited = waitpid(Process, &status, options);
        } while (waited < 0 && errno == EINTR);
        if (waited == 0)
            return false;
        // Reaped by someone else (a wait for any child): how it ended is lost
        Status = waited < 0 ? -1 : status;
        Reaped = true;
        return true;
    }

    void End() {
        kill(Process, SIGKILL);
        Ended(0);
    }

    //! The wait status, -1 when it is not known
    [[nodiscard]] int GetStatus() const { return Status; }

private:
    const pid_t Process;
    bool Reaped = false;
    int Status = -1;
};

//! Reads what there is in the pipe; false once it is closed or broken
bool ReadAvailable(int fd, std::string& data) {
    char buffer[65536];
    while (true) {
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count > 0) {
            data.append(buffer, static_cast<size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && errno == EAGAIN;
    }
}

//! The report that the child wrote whole, behind its length; false when it wrote none or a part
bool WholeReport(const std::string& data, std::string& report) {
    ReportLength length = 0;
    if (data.size() < sizeof(length))
        return false;
    std::memcpy(&length, data.data(), sizeof(length));
    if (data.size() - sizeof(length) != length)
        return false;
    report = data.substr(sizeof(length));
    return true;
}

ChildOutcome Outcome(ChildOutcome::Ending how, const ChildLimits& limits) {
    return ChildOutcome{how, {}, 0, 0, 0, limits};
}

ChildOutcome NotStarted(int error, const ChildLimits& limits) {
    ChildOutcome outcome = Outcome(ChildOutcome::Ending::NotStarted, limits);
    outcome.Error = error;
    return outcome;
}

//! How the reaped child ended, from its wait status and what it sent
ChildOutcome OutcomeOf(const RunningChild& child, const std::string& data,
                       const ChildLimits& limits) {
    ChildOutcome outcome = Outcome(ChildOutcome::Ending::Crashed, limits);
    const int status = child.GetStatus();
    if (status != -1 && WIFSIGNALED(status)) {
        outcome.Signal = WTERMSIG(status);
        return outcome;
    }
    const bool exitedCleanly = status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (exitedCleanly && WholeReport(data, outcome.Report)) {
        outcome.How = ChildOutcome::Ending::Reported;
        return outcome;
    }
    outcome.ExitStatus = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return outcome;
}

//! Text for an amount of time: whole seconds where it is one
std::string TimeText(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0)
        return std::to_string(time.count() / 1000) + " s";
    return std::to_string(time.count()) + " ms";
}

//! Text for an amount of memory: whole megabytes where it is one
std::string MemoryText(size_t bytes) {
    constexpr size_t MEGABYTE = size_t{1} << 20;
    if (bytes % MEGABYTE == 0)
        return std::to_string(bytes / MEGABYTE) + " MB";
    return std::to_string(bytes) + " bytes";
}

//! What one run of the work in a child is held to
struct Watch {
    const std::function<std::string()>& Work;
    const ChildLimits& Limits;
    //! The resident bytes past which the child is ended
    size_t Allowed;
    Clock::time_point Deadline;
};

//! Whether the child waits on a lock: in a child, which has only one thread, nothing can release
//! it. "syscall" tells the call it is blocked in, by its number first; "running" when it runs.
bool WaitsOnLock(int callFile) {
    char text[32];
    const ssize_t count = pread(callFile, text, sizeof(text) - 1, 0);
    if (count <= 0)
        return false;
    text[count] = '\0';
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    return end != text && *end == ' ' && number == SYS_futex;
}

//! Runs the work once in a new child and watches it until it ends or passes a limit. A child
//! that waits on a lock for a while is ended and nothing is returned, where it may be restarted.
std::optional<ChildOutcome> RunOnce(const Watch& watch, bool mayRestart) {
    const ChildLimits& limits = watch.Limits;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return NotStarted(errno, limits);
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);

    const pid_t parent = getpid();
    const pid_t process = fork();
    if (process < 0)
        return NotStarted(errno, limits);
    if (process == 0) {
        reading.Close();
        RunChild(writing.Get(), parent, watch.Work);
    }
    RunningChild child(process);
    writing.Close();
    // Another fork of this process (another thread's) may hold the pipe's other end open, so the
    // child's end is seen on a descriptor of its own where the system has one, and the pipe is
    // only read from, never waited on to close
    fcntl(reading.Get(), F_SETFL, O_NONBLOCK);
    const Descriptor ending(static_cast<int>(syscall(SYS_pidfd_open, process, 0)));
    const std::string folder = "/proc/" + std::to_string(process) + "/";
    const Descriptor statm(open((folder + "statm").c_str(), O_RDONLY | O_CLOEXEC));
    const Descriptor call(open((folder + "syscall").c_str(), O_RDONLY | O_CLOEXEC));

    std::string data;
    const auto reportTooLong = [&] {
        return data.size() > limits.MemoryBytes + sizeof(ReportLength);
    };
    bool pipeOpen = true;
    // Since when the child has been seen waiting on a lock
    constexpr Clock::time_point NOT_WAITING = Clock::time_point::max();
    Clock::time_point waitingSince = NOT_WAITING;
    while (!child.Ended(WNOHANG)) {
        const auto now = Clock::now();
        if (now >= watch.Deadline) {
            child.End();
            return Outcome(ChildOutcome::Ending::TimedOut, limits);
        }
        if (ResidentBytes(statm.Get()) > watch.Allowed || reportTooLong()) {
            child.End();
            return Outcome(ChildOutcome::Ending::OutOfMemory, limits);
        }
        if (!mayRestart || !WaitsOnLock(call.Get())) {
            waitingSince = NOT_WAITING;
        } else if (waitingSince == NOT_WAITING) {
            waitingSince = now;
        } else if (now - waitingSince >= STUCK_AFTER) {
            child.End();
            return std::nullopt;
        }

        // Without a descriptor of its end the child's end is looked for every millisecond
        const auto wait = std::min<Clock::duration>(
            watch.Deadline - now, ending.Get() >= 0
                                      ? Clock::duration(MEASURE_EVERY)
                                      : Clock::duration(std::chrono::milliseconds(1)));
        pollfd waiting[2] = {{ending.Get(), POLLIN, 0}, {pipeOpen ? reading.Get() : -1, POLLIN, 0}};
        const int timeout =
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        if (poll(waiting, 2, timeout) > 0 && waiting[1].revents != 0)
            pipeOpen = ReadAvailable(reading.Get(), data);
    }
    // What the child wrote before it ended is all in the pipe
    ReadAvailable(reading.Get(), data);
    return reportTooLong() ? Outcome(ChildOutcome::Ending::OutOfMemory, limits)
                           : OutcomeOf(child, data, limits);
}

} // namespace

std::string ChildOutcome::Describe() const {
    switch (How) {
    case Ending::Reported:
        return "reported";
    case Ending::Crashed:
        if (Signal != 0) {
            const char* name = strsignal(Signal);
            return "ended by signal " + std::to_string(Signal) + " (" +
                   (name ? name : "unknown signal") + ")";
        }
        return "ended with exit status " + std::to_string(ExitStatus) + " before reporting";
    case Ending::TimedOut:
        return "ran longer than " + TimeText(Limits.Time);
    case Ending::OutOfMemory:
        return "held more than " + MemoryText(Limits.MemoryBytes);
    case Ending::NotStarted:
        return std::string("could not be started: ") + std::strerror(Error);
    }
    return "ended";
}

ChildOutcome RunInChild(const std::function<std::string()>& work, const ChildLimits& limits) {
    const Watch watch{work, limits, ResidentBytesOfThisProcess() + limits.MemoryBytes,
                      Clock::now() + limits.Time};
    for (int attempt = 1;; ++attempt) {
        if (std::optional<ChildOutcome> outcome = RunOnce(watch, attempt < ATTEMPTS))
            return *std::move(outcome);
    }
}

} // namespace platform
