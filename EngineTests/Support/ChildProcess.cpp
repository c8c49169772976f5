#include "Support/ChildProcess.h"

#include <cstdio>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace Korvanesh::Test {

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
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }

    close(pipeEnds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0)
        result.Output.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);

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

} // namespace Korvanesh::Test
