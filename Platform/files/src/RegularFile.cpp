#include <platform/RegularFile.h>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

//! What the status shows other than a regular file, as a reason for refusing it
std::string NotRegularReason(const struct stat& status) {
    const char* kind = "something other than a file";
    if (S_ISLNK(status.st_mode)) {
        kind = "a symbolic link";
    } else if (S_ISFIFO(status.st_mode)) {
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
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    // A writer never follows a link at the path, and cuts the file only once it is known
    int openFlags = (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (writes)
        openFlags |= O_NOFOLLOW;

    // Without O_NONBLOCK opening a pipe waits for its other end; on a regular file it changes
    // nothing
    Descriptor = open(path.c_str(), openFlags, 0644);
    if (Descriptor < 0) {
        const int error = errno;
        // The link itself when it is not followed; a pipe without a reader refuses a writer with
        // a reason that names no pipe
        struct stat status {};
        const int found = (openFlags & O_NOFOLLOW) != 0 ? lstat(path.c_str(), &status)
                                                        : stat(path.c_str(), &status);
        if (found == 0 && !S_ISREG(status.st_mode)) {
            Problem = NotRegularReason(status);
        } else {
            Problem = std::strerror(error);
        }
        return;
    }

    if (fstat(Descriptor, &Status) != 0) {
        _Refuse(std::strerror(errno));
    } else if (!S_ISREG(Status.st_mode) && !(also == ALSO::NULL_DEVICE && IsNullDevice(Status))) {
        _Refuse(NotRegularReason(Status));
    } else if (writes && S_ISREG(Status.st_mode) && Status.st_nlink > 1) {
        // What is written here would show under the file's other names too
        _Refuse("it is a hard link, not a file of its own");
    } else if ((flags & O_TRUNC) != 0 && S_ISREG(Status.st_mode)) {
        if (ftruncate(Descriptor, 0) != 0) {
            _Refuse(std::strerror(errno));
        } else {
            Status.st_size = 0;
        }
    }
}

RegularFile::~RegularFile() {
    if (Descriptor >= 0)
        close(Descriptor);
}

void RegularFile::_Refuse(std::string problem) {
    Problem = std::move(problem);
    close(Descriptor);
    Descriptor = -1;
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

namespace {

//! The folder of a path, "." for a bare name
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

//! Writes the data into a new file made at the path itself, for a file system that makes no
//! file without a name; the file is removed again when it is not written whole
bool WriteNewNamedFile(const std::string& path, const std::string& data, std::string& problem) {
    const RegularFile file(path, O_WRONLY | O_CREAT | O_EXCL);
    if (!file.IsOpen()) {
        problem = file.GetProblem();
        return false;
    }
    if (!WriteAll(file.GetDescriptor(), data) || fsync(file.GetDescriptor()) != 0) {
        problem = std::strerror(errno);
        unlink(path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool WriteNewFile(const std::string& path, const std::string& data, std::string& problem) {
    const int descriptor = open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR)
            return WriteNewNamedFile(path, data, problem);
        problem = std::strerror(errno);
        return false;
    }

    // linkat never follows or replaces what stands at the new name
    const std::string unnamed = "/proc/self/fd/" + std::to_string(descriptor);
    const bool made =
        WriteAll(descriptor, data) && fsync(descriptor) == 0 &&
        linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!made) {
        problem = errno == EEXIST ? "something is already there" : std::strerror(errno);
    }
    close(descriptor);
    return made;
}

} // namespace platform
