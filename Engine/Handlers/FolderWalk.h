#pragma once
// The one recursive listing of a folder's files that the engine makes, safe from links and loops
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Korvanesh {

//! What a walk takes and how far it goes
struct FolderWalkOptions {
    //! The deepest folder level walked: the top folder's entries are level 1
    static constexpr size_t DEFAULT_MAX_DEPTH = 32;
    //! The most entries (files and folders) taken of one walk
    static constexpr size_t DEFAULT_MAX_ENTRIES = 200'000;

    //! Whether the folders below the top folder are walked
    bool Recursive = true;
    //! Whether entries whose name begins with '.' are passed over
    bool SkipHidden = true;
    //! Which entries are taken, by name (files and folders alike); null takes every entry
    std::function<bool(const std::string& name)> Accept;
    size_t MaxDepth = DEFAULT_MAX_DEPTH;
    size_t MaxEntries = DEFAULT_MAX_ENTRIES;
};

//! Lists the files below a folder, depth first in the order the system lists each folder, so a
//! folder's files come where the folder was listed.
//!
//! A symbolic link to a file is listed as a file; a symbolic link to a folder is never followed
//! (it could lead anywhere, also to the folder itself or to "/"), and neither is a folder entered
//! twice (a bind mount may lead back up), by its device and inode. Past MaxDepth levels or
//! MaxEntries entries the walk leaves the rest out; what was left out is counted for one line.
class FolderWalk {
public:
    explicit FolderWalk(FolderWalkOptions options);

    //! Appends every file below the folder, as folder + the names leading to it joined by '/'
    //! (folder itself is expected to end in '/' or be empty for the working folder)
    //! \returns false when the folder or one below it could not be listed; what could be listed
    //! is appended all the same
    bool Walk(const std::string& folder, std::vector<std::string>& files);

    //! One line for a log saying what the walks left out, empty when they left out nothing
    [[nodiscard]] std::string DescribeLeftOut(const std::string& folder) const;

    [[nodiscard]] size_t GetSkippedFolderLinks() const { return SkippedFolderLinks; }
    [[nodiscard]] size_t GetRevisitedFolders() const { return RevisitedFolders; }
    [[nodiscard]] size_t GetFoldersPastDepth() const { return FoldersPastDepth; }
    [[nodiscard]] bool ReachedEntryLimit() const { return EntryLimitReached; }

private:
    struct FolderIdentity {
        unsigned long long Device;
        unsigned long long Inode;
        auto operator<=>(const FolderIdentity&) const = default;
    };

    //! Walks the open folder (its descriptor is taken over) at the depth
    bool _WalkFolder(int descriptor, const std::string& prefix, size_t depth,
                     std::vector<std::string>& files);
    //! True when the folder was not seen before; records it
    bool _FirstVisit(int descriptor);

    const FolderWalkOptions Options;
    std::set<FolderIdentity> Seen;
    size_t Entries = 0;
    size_t SkippedFolderLinks = 0;
    size_t RevisitedFolders = 0;
    size_t FoldersPastDepth = 0;
    bool EntryLimitReached = false;
};

} // namespace Korvanesh
