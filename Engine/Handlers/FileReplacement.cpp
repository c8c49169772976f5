// FileSystem::ReplaceFileSafely: a user's file is replaced through a new file and a rename, so
// that a full disk, a size limit or a crash leaves either the old or the new content whole
#include "Handlers/FileSystem.h"

#include "Common/Logger.h"
#include "Common/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Korvanesh {
namespace {

//! More links in a row than this is a loop, as the system counts them
constexpr int MAX_LINK_HOPS = 40;

//! Why a step failed, from errno
std::string SystemReason() {
    return std::strerror(errno);
}

//! The path that a write to the file replaces: the file itself, or the end of its chain of
//! symbolic links. Sets reason and returns an empty path when the chain cannot be followed.
std::filesystem::path FollowLinks(std::filesystem::path path, std::string& reason) {
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(path, error);
        if (status.type() != std::filesystem::file_type::symlink)
            return path;

        const auto target = std::filesystem::read_symlink(path, error);
        if (error) {
            reason = error.message();
            return {};
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    reason = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
    return {};
}

//! Makes the rename itself durable; a folder that cannot be synced does not fail the write
void SyncFolder(const std::filesystem::path& folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    fsync(descriptor);
    close(descriptor);
}

//! The new content in a file of its own beside the target, renamed over it. Sets reason on
//! failure, after which nothing of the new file is left.
bool ReplaceThroughNewFile(const std::string& data, const std::string& file, std::string& reason) {
    const std::filesystem::path target = FollowLinks(file, reason);
    if (target.empty())
        return false;

    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        reason = "it is not a regular file";
        return false;
    }

    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        reason = "cannot make a new file beside it: " + SystemReason();
        return false;
    }

    // A new file gets the usual permissions of a user's file rather than mkostemp's private ones
    bool written = fchmod(descriptor, exists ? (old.st_mode & 07777) : 0644) == 0;
    if (exists && written) {
        // Only possible for a privileged writer; the content matters more than the owner
        [[maybe_unused]] const int owned = fchown(descriptor, old.st_uid, old.st_gid);
    }
    written = written && WriteAll(descriptor, data) && fsync(descriptor) == 0;
    if (!written)
        reason = SystemReason();
    if (close(descriptor) != 0 && written) {
        reason = SystemReason();
        written = false;
    }
    if (written && rename(name.c_str(), target.c_str()) != 0) {
        reason = SystemReason();
        written = false;
    }
    if (!written) {
        unlink(name.c_str());
        return false;
    }

    SyncFolder(folder);
    return true;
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

} // namespace Korvanesh
