/*
 * Runs test code in child processes, collects their output and the way they ended, and looks up
 * processes and their memory in /proc. RunInChildProcess forks and calls a function, while
 * RunTestCaseInNewProcessWithin starts this program afresh with a test name. Both hand the child
 * and the read end of a pipe to CollectChild, which closes the pipe and waits for the child. With
 * a memory limit, it also measures the child's process tree as it reads.
 */
#include "Support/ChildProcess.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Korvanesh::Test {
namespace {

//! A process, as /proc/PID/stat tells of it
struct ProcessStatus {
    pid_t Process = 0;
    pid_t Parent = 0;
    std::string Command;
    //! 'R', 'S', ..., 'Z' for one that ended and was not waited for
    char State = 0;
};

//! The process's status; nothing when it is gone
std::optional<ProcessStatus> StatusOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ppid ..."
    const size_t open = line.find('(');
    // The name may hold parentheses itself, so the last one closes it: "12 (a) b) S 1" gives the
    // name "a) b". A process that is gone leaves the line empty and fails the check below.
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessStatus status{pid, 0, line.substr(open + 1, close - open - 1)};
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &status.State, &status.Parent) != 2)
        return std::nullopt;
    return status;
}

//! Every process, also those that ended and were not waited for
std::vector<ProcessStatus> Processes() {
    std::vector<ProcessStatus> processes;
    DIR* folder = opendir("/proc");
    if (!folder)
        return processes;
    while (const dirent* entry = readdir(folder)) {
        // Entries such as "self" turn into 0 and are skipped. A process can also end between this
        // listing and StatusOf, which then returns nothing.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        if (const std::optional<ProcessStatus> status = StatusOf(pid))
            processes.push_back(*status);
    }
    closedir(folder);
    return processes;
}

//! Every process that runs and has not ended
std::vector<ProcessStatus> RunningProcesses() {
    std::vector<ProcessStatus> processes = Processes();
    std::erase_if(processes, [](const ProcessStatus& process) { return process.State == 'Z'; });
    return processes;
}

//! Reads what the child writes until it closes the pipe, then waits for its end. With a memory
//! limit, the child's process group ends once the child and its processes hold more.
ChildResult CollectChild(pid_t child, int readEnd, size_t memoryLimit = 0) {
    ChildResult result;
    char buffer[4096];
    pollfd output{readEnd, POLLIN, 0};
    size_t largest = 0;
    // The memory is measured every 50 ms, also while the child writes without a pause
    constexpr std::chrono::milliseconds MEASURE_EVERY{50};
    auto nextMeasure = std::chrono::steady_clock::now();
    while (true) {
        if (memoryLimit != 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextMeasure) {
                nextMeasure = now + MEASURE_EVERY;
                const size_t resident = ResidentBytesOfTree(child);
                largest = std::max(largest, resident);
                if (resident > memoryLimit) {
                    // A negative id addresses the whole process group, so with a limit the child
                    // must lead a group of its own.
                    kill(-child, SIGKILL);
                    result.Output += "\nThe test's processes held " +
                                     std::to_string(resident >> 20) + " MB, past their limit of " +
                                     std::to_string(memoryLimit >> 20) + " MB, and were ended\n";
                    break;
                }
            }
            // Without this wait, read would block on a silent child and its memory would go
            // unmeasured. A result of 0 means that 50 ms passed without output.
            if (poll(&output, 1, static_cast<int>(MEASURE_EVERY.count())) == 0)
                continue;
        }
        // Returns 0 only once every copy of the write end is closed, so a process the child
        // started can keep this loop going after the child has ended.
        const ssize_t got = read(readEnd, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        result.Output.append(buffer, static_cast<size_t>(got));
    }
    close(readEnd);
    if (memoryLimit != 0) {
        result.Output +=
            "\nThe test's processes held at most " + std::to_string(largest >> 20) + " MB\n";
    }

    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        result.Signalled = true;
        result.Signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        result.ExitCode = WEXITSTATUS(status);
    }
    return result;
}

//! RunTestCaseInNewProcess; with a memory limit the new process leads a process group of its
//! own, which the processes it starts join, so that all of them can be ended
ChildResult RunTestCaseInNewProcessWithin(const std::string& testName, size_t memoryLimit) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: the write end has to be copied to both outputs
    // before it is closed.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (memoryLimit != 0) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 stands for the child's own id, which is what lets CollectChild end the group by
        // that id.
        posix_spawnattr_setpgroup(&attributes, 0);
    }

    std::string program = "/proc/self/exe";
    std::string name = testName;
    char* const arguments[] = {program.data(), name.data(), nullptr};

    pid_t child = 0;
    const int failed =
        posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, CollectChild would not see the end of the output.
    close(pipeEnds[1]);
    if (failed != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("posix_spawn failed");
    }

    return CollectChild(child, pipeEnds[0], memoryLimit);
}

void CheckPassed(const ChildResult& result) {
    INFO(result.Output);
    CHECK_FALSE(result.Signalled);
    CHECK(result.ExitCode == 0);
    // Asked for besides the exit code, as a filter that matches no test case does not print it.
    CHECK(result.Output.find("All tests passed") != std::string::npos);
}

} // namespace

ChildResult RunInChildProcess(const std::function<void()>& body) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");

    // Text still buffered here would be copied by fork and appear in the child's output as well.
    std::fflush(stdout);
    std::fflush(stderr);

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");

    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[1]);
        // What the child logs is its output, which the test reads
        SetQuietTestLog(false);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        // Leaves without running the exit handlers and static destructors inherited from the
        // parent. It does not flush stdio either, hence the two calls before it.
        _exit(0);
    }

    close(pipeEnds[1]);
    return CollectChild(child, pipeEnds[0]);
}

ChildResult RunTestCaseInNewProcess(const std::string& testName) {
    return RunTestCaseInNewProcessWithin(testName, 0);
}

void CheckPassesInNewProcess(const std::string& filter) {
    CheckPassed(RunTestCaseInNewProcess(filter));
}

void CheckPassesInNewProcessWithin(const std::string& filter, size_t bytes) {
    CheckPassed(RunTestCaseInNewProcessWithin(filter, bytes));
}

std::vector<pid_t> ChildProcesses(const std::string& name) {
    std::vector<pid_t> found;
    for (const ProcessStatus& process : RunningProcesses()) {
        // Any part of the command name matches, but Linux cuts that name to 15 characters, so a
        // longer search text finds nothing. Unlike ChildrenOf, this skips children that ended and
        // were not waited for.
        if (process.Parent == getpid() && process.Command.find(name) != std::string::npos)
            found.push_back(process.Process);
    }
    return found;
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const ProcessStatus& process : Processes()) {
        if (process.Parent == parent)
            found.push_back(process.Process);
    }
    return found;
}

bool HasEnded(pid_t process) {
    const std::optional<ProcessStatus> status = StatusOf(process);
    // A child that ended keeps its entry in /proc until it is waited for, so a missing entry alone
    // would not do.
    return !status || status->State == 'Z';
}

size_t ResidentBytes(pid_t process) {
    std::ifstream statm("/proc/" + std::to_string(process) + "/statm");
    size_t size = 0;
    size_t resident = 0;
    statm >> size >> resident;
    // The file counts in pages: 300 pages of 4096 bytes are 1228800 bytes. A process that is gone
    // gives 0.
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t ResidentBytesOfTree(pid_t root) {
    std::map<pid_t, pid_t> parents;
    for (const ProcessStatus& process : RunningProcesses())
        parents[process.Process] = process.Parent;
    size_t bytes = 0;
    for (const auto& [process, parent] : parents) {
        // Up the line of its parents until the root or the start of the system
        pid_t ancestor = process;
        // With root 10, process 30 under 20 under 10 goes 30, 20, 10 and counts; the root matches
        // at once and counts too. A parent missing from the map gives 0 and ends the walk, and the
        // depth bounds it should the parents form a circle.
        for (int depth = 0; depth < 64 && ancestor > 1 && ancestor != root; ++depth) {
            const auto found = parents.find(ancestor);
            ancestor = found == parents.end() ? 0 : found->second;
        }
        if (ancestor == root)
            bytes += ResidentBytes(process);
    }
    return bytes;
}

} // namespace Korvanesh::Test
