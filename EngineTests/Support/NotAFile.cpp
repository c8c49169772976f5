/*
 * Puts a pipe, a folder or a link at a path where a program would write a regular file, and later
 * tells whether a write got through. The constructor has one branch for folders, one for links and
 * one for pipes, and the checks follow the same split through IsLink. Untouched covers the object
 * at the path and, for a link, asks UsersFileUntouched about the target as well. The report texts
 * come from a table with a row for each kind.
 */
#include "Support/NotAFile.h"

#include "Support/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace Korvanesh::Test {

const std::string NotAFile::USER_TEXT = "Own = \"the user's own text\";\n";

const std::vector<NotAFile::KIND>& NotAFile::Kinds() {
    static const std::vector<KIND> kinds = {
        KIND::LONE_PIPE,     KIND::READ_PIPE,     KIND::FOLDER,   KIND::LINK,
        KIND::RELATIVE_LINK, KIND::DANGLING_LINK, KIND::HARD_LINK};
    return kinds;
}

// The same four kinds as in IsLink; a new kind of link has to be added to both, and to Kinds.
const std::vector<NotAFile::KIND>& NotAFile::LinkKinds() {
    static const std::vector<KIND> kinds = {KIND::LINK, KIND::RELATIVE_LINK, KIND::DANGLING_LINK,
                                            KIND::HARD_LINK};
    return kinds;
}

NotAFile::NotAFile(KIND kind, std::string path) : Kind(kind), Path(std::move(path)) {
    if (Kind == KIND::FOLDER) {
        std::filesystem::create_directory(Path);
        return;
    }
    if (IsLink()) {
        const std::filesystem::path place = Path;
        const std::filesystem::path folder =
            place.has_parent_path() ? place.parent_path() : std::filesystem::path(".");
        const std::string beside = "Own" + place.filename().string();
        std::filesystem::create_directories(folder / "Elsewhere");
        // For the path a/b.txt a relative link leads to a/Ownb.txt, and the other links to the
        // absolute form of a/Elsewhere/b.txt.
        Target = Kind == KIND::RELATIVE_LINK
                     ? (folder / beside).string()
                     : std::filesystem::absolute(folder / "Elsewhere" / place.filename()).string();
        if (Kind != KIND::DANGLING_LINK)
            WriteWholeFile(Target, USER_TEXT);
        // A hard link needs its target to exist already, which is why the user's text is written
        // first.
        if (Kind == KIND::HARD_LINK) {
            std::filesystem::create_hard_link(Target, place);
        } else {
            // A relative link is resolved from its own folder, so it stores the bare name, while
            // Target keeps the folder for the checks made from the working folder.
            std::filesystem::create_symlink(Kind == KIND::RELATIVE_LINK ? beside : Target, place);
        }
        return;
    }
    if (mkfifo(Path.c_str(), 0644) != 0)
        throw std::runtime_error("cannot make the named pipe " + Path);
    // Opening the reading end does not wait, as opening the writing end without a reader would
    if (Kind == KIND::READ_PIPE && (Reader = open(Path.c_str(), O_RDONLY | O_NONBLOCK)) < 0)
        throw std::runtime_error("cannot open the named pipe " + Path);
}

// The reader stays open for the object's whole life, because a pipe drops its unread bytes once no
// end of it is open, and Untouched could then no longer see what a writer had left.
NotAFile::~NotAFile() {
    if (Reader >= 0)
        close(Reader);
}

namespace {

//! What a test says of each kind, and why a writer refuses it
struct KindText {
    NotAFile::KIND Kind;
    const char* Description;
    const char* Reason;
};

constexpr const char* PIPE = "it is a named pipe, not a regular file";
constexpr const char* SYMBOLIC = "it is a symbolic link, not a regular file";

constexpr KindText KindTexts[] = {
    {NotAFile::KIND::LONE_PIPE, "a named pipe without a reader", PIPE},
    {NotAFile::KIND::READ_PIPE, "a named pipe with a reader that never reads", PIPE},
    {NotAFile::KIND::FOLDER, "a folder", "it is a folder, not a regular file"},
    {NotAFile::KIND::LINK, "a symbolic link to a user's file in another folder", SYMBOLIC},
    {NotAFile::KIND::RELATIVE_LINK, "a symbolic link to a user's file beside it", SYMBOLIC},
    {NotAFile::KIND::DANGLING_LINK, "a symbolic link to a missing file", SYMBOLIC},
    {NotAFile::KIND::HARD_LINK, "a hard link to a user's file",
     "it is a hard link, not a file of its own"},
};

// Each KIND needs a row in KindTexts, since the result of the search is dereferenced directly.
const KindText& TextOf(NotAFile::KIND kind) {
    return *std::find_if(std::begin(KindTexts), std::end(KindTexts),
                         [kind](const KindText& text) { return text.Kind == kind; });
}

} // namespace

std::string NotAFile::Describe() const {
    return TextOf(Kind).Description;
}

std::string NotAFile::Reason() const {
    return TextOf(Kind).Reason;
}

bool NotAFile::Untouched() const {
    // A file made inside the folder counts as a change, so the folder has to be empty as well as
    // present.
    if (Kind == KIND::FOLDER)
        return std::filesystem::is_directory(Path) && std::filesystem::is_empty(Path);
    if (IsLink()) {
        struct stat status {};
        if (lstat(Path.c_str(), &status) != 0)
            return false;
        // lstat looks at the link itself. A hard link looks like any regular file, so its count of
        // two names, Target and Path, tells it from a new file renamed over the path.
        const bool stands = Kind == KIND::HARD_LINK
                                ? S_ISREG(status.st_mode) && status.st_nlink == 2
                                : S_ISLNK(status.st_mode);
        return stands && UsersFileUntouched();
    }
    char byte = 0;
    // The reader does not block: an empty pipe gives 0 without a writer, or -1 while one has it
    // open, and only a result of 1 means that something was written. Without a reader only the
    // pipe's presence is checked.
    return std::filesystem::is_fifo(Path) && (Reader < 0 || read(Reader, &byte, 1) <= 0);
}

bool NotAFile::UsersFileUntouched() const {
    // This does not loop, because Untouched calls back here only for links.
    if (!IsLink())
        return Untouched();
    std::error_code error;
    // The status is that of the target path itself, without following a link, so a link put there
    // also counts as a change.
    const auto status = std::filesystem::symlink_status(Target, error);
    if (Kind == KIND::DANGLING_LINK)
        return !std::filesystem::exists(status);
    return std::filesystem::is_regular_file(status) && ReadWholeFile(Target) == USER_TEXT;
}

bool NotAFile::IsLink() const {
    return Kind == KIND::LINK || Kind == KIND::RELATIVE_LINK || Kind == KIND::DANGLING_LINK ||
           Kind == KIND::HARD_LINK;
}

} // namespace Korvanesh::Test
