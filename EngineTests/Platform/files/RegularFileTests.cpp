/*
 * Checks how platform::RegularFile opens a path and how platform::WriteNewFile makes a file where
 * something may already stand. Each case works in a temporary folder of its own. A NotAFile puts a
 * link or another thing at the path, the call runs, and Untouched then tells whether the thing
 * came through unchanged. Refusals are compared by their problem text, so a change of wording
 * fails these cases too.
 */
#include "Support/NotAFile.h"
#include "Support/TempFolder.h"

#include <catch2/catch.hpp>
#include <platform/RegularFile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace Korvanesh::Test;
using platform::RegularFile;

namespace {

//! The ways a file is opened for writing, by name
struct WriteMode {
    std::string Name;
    int Flags;
};

const std::vector<WriteMode>& WriteModes() {
    // Reading and writing comes without O_CREAT, so that mode opens what stands at the path and
    // could not make a file itself.
    static const std::vector<WriteMode> modes = {
        {"appending", O_WRONLY | O_APPEND | O_CREAT},
        {"starting anew", O_WRONLY | O_CREAT | O_TRUNC},
        {"reading and writing", O_RDWR},
    };
    return modes;
}

} // namespace

TEST_CASE("A file opened for writing is only a regular file of its own", "[filesystem]") {
    TempFolder folder("RegularFileWritten");
    const WriteMode mode = GENERATE(from_range(WriteModes()));
    const std::string path = folder.File("written.txt");
    // Catch2 runs the case again for each pairing of the two generators, so three modes over N
    // kinds give 3 × N runs, each with a new folder.
    const NotAFile inPlace(GENERATE(from_range(NotAFile::Kinds())), path);
    INFO(mode.Name << " over " << inPlace.Describe());

    {
        // The null device is allowed here, so the refusals hold even with that exception granted.
        const RegularFile file(path, mode.Flags, RegularFile::ALSO::NULL_DEVICE);
        CHECK_FALSE(file.IsOpen());
        CHECK(file.GetDescriptor() == -1);
        CHECK(file.GetProblem() == inPlace.Reason());
    }
    // The inner block has ended the file's lifetime, so this also covers what its destructor does.
    CHECK(inPlace.Untouched());
}

TEST_CASE("A file opened for reading follows a symbolic link unless told not to", "[filesystem]") {
    TempFolder folder("RegularFileRead");
    const std::string path = folder.File("read.txt");
    const NotAFile::KIND kind =
        GENERATE(NotAFile::KIND::LINK, NotAFile::KIND::RELATIVE_LINK, NotAFile::KIND::HARD_LINK);
    const NotAFile link(kind, path);
    INFO(link.Describe());

    {
        const RegularFile file(path, O_RDONLY);
        REQUIRE(file.IsOpen());
        // One byte more than expected is asked for, so a longer file shows as a difference instead
        // of being cut to a match.
        std::string text(NotAFile::USER_TEXT.size() + 1, '\0');
        // A failed read returns -1, which max turns into 0; converted to size_t as it is, it would
        // ask for a huge string.
        text.resize(static_cast<size_t>(
            std::max<ssize_t>(0, read(file.GetDescriptor(), text.data(), text.size()))));
        CHECK(text == NotAFile::USER_TEXT);
    }
    const RegularFile own(path, O_RDONLY | O_NOFOLLOW);
    // A hard link is a directory entry for the file itself, so O_NOFOLLOW lets it through; both
    // kinds of symbolic link are refused.
    CHECK(own.IsOpen() == (kind == NotAFile::KIND::HARD_LINK));
    if (!own.IsOpen())
        CHECK(own.GetProblem() == "it is a symbolic link, not a regular file");
    CHECK(link.Untouched());
}

TEST_CASE("A file of the program's own is emptied, and the null device only taken when asked",
          "[filesystem]") {
    TempFolder folder("RegularFileCut");
    const std::string path = folder.File("log.txt");
    // The old text is longer than the new one. Without truncation, "new" would replace just the
    // first three bytes and leave "new last run's lines".
    WriteWholeFile(path, "the last run's lines");
    {
        const RegularFile file(path, O_WRONLY | O_CREAT | O_TRUNC);
        REQUIRE(file.IsOpen());
        CHECK(file.GetStatus().st_size == 0);
        CHECK(platform::WriteAll(file.GetDescriptor(), "new"));
    }
    CHECK(ReadWholeFile(path) == "new");

    CHECK(RegularFile("/dev/null", O_WRONLY | O_TRUNC, RegularFile::ALSO::NULL_DEVICE).IsOpen());
    // Same path and flags as above; the missing NULL_DEVICE alone makes the difference.
    const RegularFile refused("/dev/null", O_WRONLY | O_TRUNC);
    CHECK(refused.GetProblem() == "it is a device, not a regular file");
}

TEST_CASE("A new file is made whole beside whatever stands at its name, or not at all",
          "[filesystem]") {
    TempFolder folder("NewFile");
    const std::string path = folder.File("picture.png");
    // Lists the folder, so a leftover under another name is noticed. Sorted, because
    // directory_iterator gives entries in no set order and the lists are compared with ==.
    const auto names = [&folder] {
        std::vector<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path().string()))
            result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    };
    std::string problem;

    SECTION("nothing at the name") {
        REQUIRE(platform::WriteNewFile(path, "picture", problem));
        CHECK(ReadWholeFile(path) == "picture");
        CHECK(names() == std::vector<std::string>{"picture.png"});
    }

    SECTION("something at the name, which stays as it is") {
        const NotAFile inPlace(GENERATE(from_range(NotAFile::Kinds())), path);
        INFO(inPlace.Describe());
        // Taken after NotAFile has made its things, so they count as present before the call.
        const std::vector<std::string> before = names();
        CHECK_FALSE(platform::WriteNewFile(path, "picture", problem));
        CHECK(problem == "something is already there");
        CHECK(inPlace.Untouched());
        CHECK(names() == before);
    }

    SECTION("a file of the user's at the name") {
        WriteWholeFile(path, "the user's");
        CHECK_FALSE(platform::WriteNewFile(path, "picture", problem));
        CHECK(ReadWholeFile(path) == "the user's");
    }

    SECTION("a folder that is not there") {
        CHECK_FALSE(platform::WriteNewFile(folder.File("missing/picture.png"), "picture", problem));
        CHECK(problem == "No such file or directory");
        // The missing parent folder is not created on the way.
        CHECK(names().empty());
    }
}
