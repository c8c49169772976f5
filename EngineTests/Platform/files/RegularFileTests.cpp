#include "Support/LinkInPlace.h"
#include "Support/NotAFile.h"
#include "Support/TempFolder.h"

#include <catch2/catch.hpp>
#include <platform/RegularFile.h>

#include <fcntl.h>
#include <unistd.h>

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
    static const std::vector<WriteMode> modes = {
        {"appending", O_WRONLY | O_APPEND | O_CREAT},
        {"starting anew", O_WRONLY | O_CREAT | O_TRUNC},
        {"reading and writing", O_RDWR},
    };
    return modes;
}

std::string ReadDescriptor(int descriptor) {
    std::string text;
    char buffer[256];
    ssize_t count = 0;
    while ((count = read(descriptor, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(count));
    return text;
}

} // namespace

TEST_CASE("A file opened for writing is never opened through a link", "[filesystem]") {
    TempFolder folder("RegularFileLink");
    const WriteMode mode = GENERATE(from_range(WriteModes()));
    const std::string path = folder.File("written.txt");
    const LinkInPlace link(GENERATE(from_range(LinkInPlace::Kinds())), path);
    INFO(mode.Name << " over " << link.Describe());

    {
        const RegularFile file(path, mode.Flags, RegularFile::ALSO::NULL_DEVICE);
        CHECK_FALSE(file.IsOpen());
        CHECK(file.GetDescriptor() == -1);
        CHECK(file.GetProblem() == link.Reason());
    }
    CHECK(link.Untouched());
    CHECK(link.Stands());
}

TEST_CASE("A file opened for reading follows a symbolic link unless told not to", "[filesystem]") {
    TempFolder folder("RegularFileRead");
    const std::string path = folder.File("read.txt");
    const LinkInPlace::KIND kind =
        GENERATE(LinkInPlace::KIND::SYMBOLIC, LinkInPlace::KIND::RELATIVE, LinkInPlace::KIND::HARD);
    const LinkInPlace link(kind, path);
    INFO(link.Describe());

    {
        const RegularFile file(path, O_RDONLY);
        REQUIRE(file.IsOpen());
        CHECK(ReadDescriptor(file.GetDescriptor()) == LinkInPlace::USER_TEXT);
    }
    const RegularFile own(path, O_RDONLY | O_NOFOLLOW);
    CHECK(own.IsOpen() == (kind == LinkInPlace::KIND::HARD));
    if (!own.IsOpen())
        CHECK(own.GetProblem() == "it is a symbolic link, not a regular file");
    CHECK(link.Untouched());
}

TEST_CASE("A file is cut only once it is known to be the program's own", "[filesystem]") {
    TempFolder folder("RegularFileCut");
    const std::string path = folder.File("log.txt");

    SECTION("a regular file of its own is emptied") {
        WriteWholeFile(path, "the last run's lines");
        const RegularFile file(path, O_WRONLY | O_CREAT | O_TRUNC);
        REQUIRE(file.IsOpen());
        CHECK(file.GetStatus().st_size == 0);
        CHECK(platform::WriteAll(file.GetDescriptor(), "new"));
        CHECK(ReadWholeFile(path) == "new");
    }

    SECTION("what is not a file stays as it is, without a wait") {
        const NotAFile inPlace(GENERATE(from_range(NotAFile::Kinds())), path);
        INFO(inPlace.Describe());
        const RegularFile file(path, O_WRONLY | O_CREAT | O_TRUNC);
        CHECK_FALSE(file.IsOpen());
        CHECK(file.GetProblem() == inPlace.Reason());
        CHECK(inPlace.Untouched());
    }

    SECTION("the null device only where it is asked for") {
        CHECK(
            RegularFile("/dev/null", O_WRONLY | O_TRUNC, RegularFile::ALSO::NULL_DEVICE).IsOpen());
        const RegularFile refused("/dev/null", O_WRONLY | O_TRUNC);
        CHECK(refused.GetProblem() == "it is a device, not a regular file");
    }
}
