#include "Common/RegularFile.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Korvanesh {
namespace {

//! What the status shows other than a regular file, as a reason for refusing it
std::string NotRegularReason(const struct stat& status) {
    const char* kind = "something other than a file";
    if (S_ISFIFO(status.st_mode)) {
        kind = "a named pipe";
    } else if (S_ISDIR(status.st_mode)) {
        kind = "a folder";
    } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        kind = "a device";
    } else if (S_ISSOCK(status.st_mode)) {
        kind = "a socket";
    }
    return std::string("it is ") + kind + ", not a regular file";
}

//! The null device of Linux, character device 1, 3
bool IsNullDevice(const struct stat& status) {
    return S_ISCHR(status.st_mode) && major(status.st_rdev) == 1 && minor(status.st_rdev) == 3;
}

} // namespace

RegularFile::RegularFile(const std::string& path, int flags, ALSO also) {
    // Without O_NONBLOCK opening a pipe waits for its other end; on a regular file it changes
    // nothing
    Descriptor = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (Descriptor < 0) {
        const int error = errno;
        // A pipe without a reader refuses a writer with a reason that names no pipe
        struct stat status {};
        if (error == ELOOP && (flags & O_NOFOLLOW) != 0) {
            Problem = "it is a symbolic link, not a regular file";
        } else if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            Problem = NotRegularReason(status);
        } else {
            Problem = std::strerror(error);
        }
        return;
    }

    if (fstat(Descriptor, &Status) != 0) {
        Problem = std::strerror(errno);
    } else if (!S_ISREG(Status.st_mode) && !(also == ALSO::NULL_DEVICE && IsNullDevice(Status))) {
        Problem = NotRegularReason(Status);
    } else {
        return;
    }
    close(Descriptor);
    Descriptor = -1;
}

RegularFile::~RegularFile() {
    if (Descriptor >= 0)
        close(Descriptor);
}

bool WriteAll(int descriptor, const std::string& data) {
    size_t written = 0;
    while (written < data.size()) {
        const ssize_t count = write(descriptor, data.data() + written, data.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

} // namespace Korvanesh
