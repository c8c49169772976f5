/*
 * Walks a folder tree depth first and appends the path of each file it finds to the caller's list.
 * Walk opens the top folder, and _WalkFolder then calls itself for the folders inside, opening
 * each one relative to its parent's descriptor. The set of seen folders, the entry count and the
 * left-out counters belong to the object and are not reset by Walk, so a further walk with the
 * same object goes on from them. DescribeLeftOut turns those counters into one line of text.
 */
#include "Handlers/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace Korvanesh {

FolderWalk::FolderWalk(FolderWalkOptions options) : Options(std::move(options)) {}

bool FolderWalk::Walk(const std::string& folder, std::vector<std::string>& files) {
    // The top folder itself may be a link (a data folder kept elsewhere)
    const int descriptor = open(folder.empty() ? "." : folder.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    return _WalkFolder(descriptor, folder, 1, files);
}

bool FolderWalk::_FirstVisit(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0)
        return false;
    // A set's insert reports false when the pair is already there, so one call both tests and
    // records the folder.
    return Seen
        .insert({static_cast<unsigned long long>(status.st_dev),
                 static_cast<unsigned long long>(status.st_ino)})
        .second;
}

bool FolderWalk::_WalkFolder(int descriptor, const std::string& prefix, size_t depth,
                             std::vector<std::string>& files) {
    // The descriptor is owned here already, so this early return has to close it. Returning true
    // keeps a repeated folder from counting as a failure.
    if (!_FirstVisit(descriptor)) {
        close(descriptor);
        ++RevisitedFolders;
        return true;
    }
    // Closes the descriptor too
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(descriptor), &closedir);
    // fdopendir takes the descriptor over only when it succeeds; after a failure it is still ours
    // to close.
    if (!listing) {
        close(descriptor);
        return false;
    }

    bool complete = true;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || (Options.SkipHidden && name.front() == '.'))
            continue;
        if (Options.Accept && !Options.Accept(name))
            continue;
        // Tested before counting: with MaxEntries 3, three accepted entries leave the flag unset
        // and a fourth sets it. The result stays as it was, and each parent folder stops at its
        // own next accepted entry.
        if (Entries >= Options.MaxEntries) {
            EntryLimitReached = true;
            break;
        }
        ++Entries;

        struct stat own {};
        if (fstatat(dirfd(listing.get()), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(own.st_mode)) {
            // A link to a file counts as the file; one to a folder is left out
            struct stat target {};
            if (fstatat(dirfd(listing.get()), name.c_str(), &target, 0) == 0 &&
                S_ISDIR(target.st_mode)) {
                SkippedFolderLinks += Options.Recursive ? 1 : 0;
                continue;
            }
        } else if (S_ISDIR(own.st_mode)) {
            if (!Options.Recursive)
                continue;
            // With MaxDepth 2, a folder found in the top folder (depth 1) is walked at depth 2,
            // while one found there is only counted.
            if (depth >= Options.MaxDepth) {
                ++FoldersPastDepth;
                continue;
            }
            // Never through a link put in its place since
            const int folder = openat(dirfd(listing.get()), name.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            // A failure below only spoils the result; the remaining entries of this folder are
            // still listed.
            if (folder < 0 || !_WalkFolder(folder, prefix + name + "/", depth + 1, files))
                complete = false;
            continue;
        }
        // Whatever is not a folder arrives here, including a link whose target cannot be examined.
        files.push_back(prefix + name);
    }
    return complete;
}

std::string FolderWalk::DescribeLeftOut(const std::string& folder) const {
    std::vector<std::string> parts;
    if (SkippedFolderLinks > 0)
        parts.push_back(std::to_string(SkippedFolderLinks) + " links to folders, not followed");
    if (RevisitedFolders > 0)
        parts.push_back(std::to_string(RevisitedFolders) + " folders reached a second time");
    if (FoldersPastDepth > 0) {
        parts.push_back(std::to_string(FoldersPastDepth) + " folders deeper than " +
                        std::to_string(Options.MaxDepth) + " levels");
    }
    if (EntryLimitReached)
        parts.push_back("every entry past the first " + std::to_string(Options.MaxEntries));
    if (parts.empty())
        return {};

    std::string line = "the listing of " + folder + " left out ";
    for (size_t i = 0; i < parts.size(); ++i)
        line.append(i == 0 ? "" : "; ").append(parts[i]);
    return line;
}

} // namespace Korvanesh
