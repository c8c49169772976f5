// FileSystem::ReplaceFileSafely: a user's file is replaced through a new file and a rename, so
// that a full disk, a size limit or a crash leaves either the old or the new content whole
#include "Handlers/FileSystem.h"

#include "Common/Logger.h"

#include <dirent.h>
#include <fcntl.h>
#include <platform/RegularFile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

namespace Korvanesh {
namespace {

//! The random part of a new file's name, as mkostemp makes it
constexpr size_t RANDOM_PART = 6;

//! A new file whose name a cleaner of leftovers took at the moment it was made is made again, a
//! few times at most
constexpr int NEW_FILE_ATTEMPTS = 8;

//! Why a step failed, from errno
std::string SystemReason() {
    return std::strerror(errno);
}

//! The folder of a file, "." for a bare name
std::filesystem::path FolderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

//! The name of a new file for the file before its random part: ".NAME.korvanesh-new." (the leading
//! dot keeps it out of the data folder's index). The program's mark in it keeps it apart from the
//! files of users and other tools, whose temporary files are often ".NAME." and six letters.
std::string NewFilePrefix(const std::filesystem::path& file) {
    return "." + file.filename().string() + ".korvanesh-new.";
}

//! Whether a folder entry is named as a new file for the file
bool IsNewFileName(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + RANDOM_PART || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        const char character = entry[i];
        if (!((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
              (character >= '0' && character <= '9')))
            return false;
    }
    return true;
}

//! Makes the rename itself durable; a folder that cannot be synced does not fail the write
void SyncFolder(const std::filesystem::path& folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    fsync(descriptor);
    close(descriptor);
}

//! Makes a new file named from the template and takes the lock that tells a cleaner of leftovers
//! that it is being written. A cleaner that took it in the moment between its making and the
//! lock removes it, and another is made.
//! \returns its descriptor, or -1 with reason set
int MakeLockedNewFile(const std::string& pattern, std::string& name, std::string& reason) {
    for (int attempt = 0; attempt < NEW_FILE_ATTEMPTS; ++attempt) {
        name = pattern;
        const int descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0) {
            reason = "cannot make a new file beside it: " + SystemReason();
            return -1;
        }
        const int lockError = flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        // On a file system without locks no cleaner can lock it either, so none removes it
        if (lockError != 0 && lockError != EWOULDBLOCK)
            return descriptor;
        struct stat status {};
        if (lockError == 0 && fstat(descriptor, &status) == 0 && status.st_nlink > 0)
            return descriptor;
        // A cleaner holds it, or removed it already; either way it is gone
        close(descriptor);
    }
    reason = "cannot make a new file beside it: each was taken away as it was made";
    return -1;
}

//! The new content in a file of its own beside the target, renamed over it. Sets reason on
//! failure, after which nothing of the new file is left.
bool ReplaceThroughNewFile(const std::string& data, const std::string& file, std::string& reason) {
    const std::filesystem::path target = file;

    // A link is not followed: what it leads to may be any file of the user's, and a rename over
    // the link would drop the user's link
    struct stat old {};
    const bool exists = lstat(target.c_str(), &old) == 0;
    if (exists && S_ISLNK(old.st_mode)) {
        reason = "it is a symbolic link, not a regular file";
        return false;
    }
    if (exists && !S_ISREG(old.st_mode)) {
        reason = "it is not a regular file";
        return false;
    }

    const std::filesystem::path folder = FolderOf(target);
    std::string name;
    const int descriptor = MakeLockedNewFile(
        (folder / (NewFilePrefix(target) + std::string(RANDOM_PART, 'X'))).string(), name, reason);
    if (descriptor < 0)
        return false;

    // A new file gets the usual permissions of a user's file rather than mkostemp's private ones
    bool written = fchmod(descriptor, exists ? (old.st_mode & 07777) : 0644) == 0;
    if (exists && written) {
        // Only possible for a privileged writer; the content matters more than the owner
        [[maybe_unused]] const int owned = fchown(descriptor, old.st_uid, old.st_gid);
    }
    written = written && platform::WriteAll(descriptor, data) && fsync(descriptor) == 0;
    if (!written)
        reason = SystemReason();
    // Renamed while its lock is held, so that no cleaner takes it for a leftover
    if (written && rename(name.c_str(), target.c_str()) != 0) {
        reason = SystemReason();
        written = false;
    }
    if (!written)
        unlink(name.c_str());
    close(descriptor);
    if (!written)
        return false;

    SyncFolder(folder);
    return true;
}

//! Removes the entry of the folder when it is a new file that no write holds: a regular file with
//! no other name (a second name of a file is a user's own, however it is named)
//! \returns true when it was removed
bool RemoveIfLeftOver(const std::string& path) {
    const platform::RegularFile file(path, O_RDONLY | O_NOFOLLOW);
    if (!file.IsOpen() || file.GetStatus().st_nlink != 1 ||
        flock(file.GetDescriptor(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Still under that name: a write that ended renamed its file over its target
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0 || named.st_ino != file.GetStatus().st_ino ||
        named.st_dev != file.GetStatus().st_dev)
        return false;
    return unlink(path.c_str()) == 0;
}

} // namespace

bool FileSystem::ReplaceFileSafely(const std::string& data, const std::string& file) {
    std::string reason;
    if (ReplaceThroughNewFile(data, file, reason))
        return true;

    Logger::Log().Error("FileSystem: cannot write \"" + file + "\" (" + reason +
                        "), its previous content is kept");
    return false;
}

void FileSystem::RemoveUnfinishedReplacements(const std::string& file) {
    const std::filesystem::path target = file;
    const std::filesystem::path folder = FolderOf(target);
    const std::string prefix = NewFilePrefix(target);

    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), &closedir);
    if (!listing)
        return;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (!IsNewFileName(name, prefix))
            continue;
        const std::string path = (folder / name).string();
        if (!RemoveIfLeftOver(path))
            continue;
        std::string line = "FileSystem: removed \"";
        line.append(path).append("\", the new file of a write of \"").append(file);
        Logger::Log().Info(line.append("\" that did not end"));
    }
}

} // namespace Korvanesh
