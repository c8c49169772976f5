#pragma once
// Opening a library's log file without waiting on, or writing into, what is not a file
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

//! Why a log may not write into what the status shows: it writes only into a regular file, or
//! into the null device where a program throws its log away
//! \returns empty when it may
inline std::string LogFileRefusal(const struct stat& status) {
    const mode_t mode = status.st_mode;
    if (S_ISREG(mode) ||
        (S_ISCHR(mode) && major(status.st_rdev) == 1 && minor(status.st_rdev) == 3))
        return {};
    const char* kind = "something other than a file";
    if (S_ISFIFO(mode)) {
        kind = "a named pipe";
    } else if (S_ISDIR(mode)) {
        kind = "a folder";
    } else if (S_ISCHR(mode) || S_ISBLK(mode)) {
        kind = "a device";
    } else if (S_ISSOCK(mode)) {
        kind = "a socket";
    }
    return std::string("it is ") + kind + ", not a regular file";
}

//! Opens a log file for writing with the extra open flags (O_APPEND or O_TRUNC, which a named
//! pipe or a device ignores), closed on exec so that no child process inherits it, and as a
//! stream in the mode ("a" or "w")
//! \returns null, with the reason in problem, when it cannot be opened or is no log's file
inline std::FILE* OpenLogFile(const std::string& path, int flags, const char* mode,
                              std::string& problem) {
    // Without O_NONBLOCK opening a named pipe would wait for a reader; on a regular file it
    // changes nothing
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0644);
    struct stat status {};
    if (descriptor < 0) {
        const int error = errno;
        // A named pipe without a reader refuses a writer with a reason that names no pipe
        problem = stat(path.c_str(), &status) == 0 ? LogFileRefusal(status) : std::string();
        if (problem.empty())
            problem = std::strerror(error);
        return nullptr;
    }
    problem = fstat(descriptor, &status) == 0 ? LogFileRefusal(status) : std::strerror(errno);
    if (problem.empty()) {
        if (std::FILE* file = fdopen(descriptor, mode))
            return file;
        problem = std::strerror(errno);
    }
    close(descriptor);
    return nullptr;
}

} // namespace platform
