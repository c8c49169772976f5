#include "Support/ChildProcess.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Korvanesh::Test {
namespace {

//! Reads what the child writes until it closes the pipe, then waits for its end
ChildResult CollectChild(pid_t child, int readEnd) {
    ChildResult result;
    char buffer[4096];
    ssize_t got;
    while ((got = read(readEnd, buffer, sizeof(buffer))) > 0)
        result.Output.append(buffer, static_cast<size_t>(got));
    close(readEnd);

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

} // namespace

ChildResult RunInChildProcess(const std::function<void()>& body) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");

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
        _exit(0);
    }

    close(pipeEnds[1]);
    return CollectChild(child, pipeEnds[0]);
}

ChildResult RunTestCaseInNewProcess(const std::string& testName) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);

    std::string program = "/proc/self/exe";
    std::string name = testName;
    char* const arguments[] = {program.data(), name.data(), nullptr};

    pid_t child = 0;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (failed != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("posix_spawn failed");
    }

    return CollectChild(child, pipeEnds[0]);
}

void CheckPassesInNewProcess(const std::string& filter) {
    const ChildResult result = RunTestCaseInNewProcess(filter);
    INFO(result.Output);
    CHECK_FALSE(result.Signalled);
    CHECK(result.ExitCode == 0);
    CHECK(result.Output.find("All tests passed") != std::string::npos);
}

std::vector<pid_t> ChildProcesses(const std::string& name) {
    std::vector<pid_t> found;
    DIR* folder = opendir("/proc");
    if (!folder)
        return found;
    while (const dirent* entry = readdir(folder)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ..."
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        const std::string command = line.substr(line.find('(') + 1, close - line.find('(') - 1);
        char state = 0;
        pid_t parent = 0;
        std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent);
        if (parent == getpid() && state != 'Z' && command.find(name) != std::string::npos)
            found.push_back(pid);
    }
    closedir(folder);
    return found;
}

} // namespace Korvanesh::Test
