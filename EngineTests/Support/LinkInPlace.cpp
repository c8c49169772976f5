/*
 * Puts a symbolic or hard link at a given path and later tells whether the link and the file
 * behind it are as they were made. The constructor works out the target's place, writes the user's
 * text there unless the link is to dangle, and makes the link last. Untouched looks only at the
 * target and Stands only at the link, so a test needs both for the full answer.
 */
#include "Support/LinkInPlace.h"

#include "Support/TempFolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

namespace Korvanesh::Test {

const std::string LinkInPlace::USER_TEXT = "Own = \"the user's own text\";\n";

const std::vector<LinkInPlace::KIND>& LinkInPlace::Kinds() {
    static const std::vector<KIND> kinds = {KIND::SYMBOLIC, KIND::RELATIVE, KIND::DANGLING,
                                            KIND::HARD};
    return kinds;
}

LinkInPlace::LinkInPlace(KIND kind, std::string path) : Kind(kind), Path(std::move(path)) {
    const std::filesystem::path place = Path;
    const std::filesystem::path folder =
        place.has_parent_path() ? place.parent_path() : std::filesystem::path(".");
    // For the path a/b.txt the target is a/Ownb.txt for a relative link, and the absolute form of
    // a/Elsewhere/b.txt for the other kinds.
    if (Kind == KIND::RELATIVE) {
        Target = (folder / ("Own" + place.filename().string())).string();
    } else {
        std::filesystem::create_directories(folder / "Elsewhere");
        Target = std::filesystem::absolute(folder / "Elsewhere" / place.filename()).string();
    }

    // This has to come before the switch, because a hard link can be made only to a file that
    // exists.
    if (Kind != KIND::DANGLING)
        WriteWholeFile(Target, USER_TEXT);
    switch (Kind) {
    case KIND::SYMBOLIC:
    case KIND::DANGLING:
        std::filesystem::create_symlink(Target, place);
        break;
    case KIND::RELATIVE:
        // The system resolves a relative link from the folder that the link stands in, so it holds
        // the bare name and not Target, which has the folder in front.
        std::filesystem::create_symlink("Own" + place.filename().string(), place);
        break;
    case KIND::HARD:
        std::filesystem::create_hard_link(Target, place);
        break;
    }
}

std::string LinkInPlace::Describe() const {
    switch (Kind) {
    case KIND::SYMBOLIC:
        return "a symbolic link to a user's file in another folder";
    case KIND::RELATIVE:
        return "a symbolic link to a user's file beside it";
    case KIND::DANGLING:
        return "a symbolic link to a missing file";
    case KIND::HARD:
        return "a hard link to a user's file";
    }
    return {};
}

std::string LinkInPlace::Reason() const {
    return Kind == KIND::HARD ? "it is a hard link, not a file of its own"
                              : "it is a symbolic link, not a regular file";
}

bool LinkInPlace::Untouched() const {
    std::error_code error;
    // symlink_status does not follow links, so even a broken link at the target's place counts as
    // something made there.
    if (Kind == KIND::DANGLING)
        return !std::filesystem::exists(std::filesystem::symlink_status(Target, error));
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(Target, error)) &&
           ReadWholeFile(Target) == USER_TEXT;
}

bool LinkInPlace::Stands() const {
    struct stat status {};
    if (lstat(Path.c_str(), &status) != 0)
        return false;
    // The two names are Target and Path. A writer that renames a new file over Path leaves a
    // regular file there too, but one with a single name.
    return Kind == KIND::HARD ? S_ISREG(status.st_mode) && status.st_nlink == 2
                              : S_ISLNK(status.st_mode);
}

} // namespace Korvanesh::Test
