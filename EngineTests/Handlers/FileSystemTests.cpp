/*
 * Exercises the engine's file handler against real files: the searchable index of the data folder,
 * and the static helpers that read, write, replace and clean up files. Index tests build a small
 * tree in a temporary folder, make that the working folder, and let Init walk ./Data/ before they
 * search. Log checks take a mark first and then look only at lines written after it, so the mark
 * has to come before the call under test. The working folder, the test log, the folder settings
 * and the last created index are shared by the whole process, so a test that changes a setting
 * must put it back. GENERATE reruns its test once per value, with fresh local objects each time.
 */
#include "Handlers/FileSystem.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Exceptions.h"

#include "Support/ChildProcess.h"
#include "Support/NamedValueText.h"
#include "Support/NotAFile.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/WorkingFolder.h"

#include <catch2/catch.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// A data folder with every group, sub-folders, dot entries, a file without extension, a name
// ending in '.' and extensions in both letter cases. The test runs inside the folder.
class DataFolder {
public:
    // Folder has to exist before Inside, which takes its path. The paths below are relative, so
    // they land in the temporary folder only because both members are ready before this body runs.
    DataFolder() : Folder("FileSystem"), Inside(Folder.Path().string()) {
        // Of these 18 files, 14 belong in the index: 3 textures, 2 models, 2 sounds, 6 scripts and
        // 1 font. The other 4 are .cache.as, .hidden and the two under .git. Counts in the tests
        // below rest on this list, so a file added here changes them.
        for (const char* path : {
                 "Data/Textures/a.png",
                 "Data/Textures/b.PNG",
                 "Data/Textures/sub/c.jpg",
                 "Data/Models/a.fbx",
                 "Data/Models/!first.fbx",
                 "Data/Sound/Beep.OGG",
                 "Data/Sound/click.ogg",
                 "Data/Scripts/main.as",
                 "Data/Scripts/MainMenu.as",
                 "Data/Scripts/xmain.as",
                 "Data/Scripts/main.txt",
                 "Data/Scripts/README",
                 "Data/Scripts/lib/mainlib.as",
                 "Data/Scripts/.cache.as",
                 "Data/Fonts/a.",
                 "Data/.hidden",
                 "Data/.git/config",
                 "Data/.git/objects/a.png",
             })
            Add(path);
    }

    // The path is relative to the working folder and needs a folder part, as its parent is created
    // first. The content names the path, so no two files hold the same text.
    void Add(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteWholeFile(path, "content of " + path);
    }

    // The order of these two members matters: they are initialized as declared and destroyed in
    // reverse, so Inside is gone before the folder it points to.
    TempFolder Folder;
    WorkingFolder Inside;
};

// Keeps the order of the list, so callers can check the sorting as well as the content. The
// entries must not be null.
std::vector<std::string> PathsOf(const FileSystem::FileList& files) {
    std::vector<std::string> paths;
    for (const auto& file : files)
        paths.push_back(file->RelativePath);
    return paths;
}

} // namespace

TEST_CASE("The index sorts the data folder into groups and skips dot entries", "[filesystem]") {
    DataFolder data;
    FileSystem index;
    // Taken before Init, as the lines checked at the end are logged while it runs.
    const auto mark = TestLog().Mark();
    REQUIRE(index.Init(&TestLog()));

    CHECK(index.GetAllFiles().size() == 14);
    CHECK(index.GetModelFiles().size() == 2);
    CHECK(index.GetSoundFiles().size() == 2);
    // README and main.txt count as scripts too, because the group follows the folder and not the
    // extension: main.as, MainMenu.as, xmain.as, main.txt, README and lib/mainlib.as make 6.
    CHECK(index.GetScriptFiles().size() == 6);
    // Two png and one jpg. b.PNG is found through "png", and sub/c.jpg shows that sub-folders
    // belong to the group of the folder above them.
    CHECK(index.FindAllMatchingFiles(FILEGROUP_TEXTURE, ".*", "png|jpg", false).size() == 3);

    for (const auto& path : PathsOf(index.GetAllFiles())) {
        INFO(path);
        CHECK(path.starts_with("./Data/"));
        // A slash followed by a dot marks a dot entry at any depth, such as "/.git/". The leading
        // "./" has its dot first and does not match, nor does "a.", whose dot ends the name.
        CHECK(path.find("/.", 1) == std::string::npos);
    }

    // png, jpg, fbx, ogg, as, txt, the empty one of "a." and the README's path remainder
    CHECK(TestLog().HasLineContaining(
        "[INFO] FileSystem: found 14 files in Data folder with 8 different types of extensions",
        mark));
    // The text stops before the time taken, which differs from run to run.
    CHECK(TestLog().HasLineContaining(
        "[INFO] FileSystem: vectors sorted and indexes created, took ", mark));
}

// Numbers are given in order of first registration, and an extension already known returns its old
// number. "PNG" therefore gives 26 again, while "pn" gets 28, since being the start of a known
// extension does not make it the same one.
TEST_CASE("Extensions are numbered from 26 and compared without letter case", "[filesystem]") {
    FileSystem index;
    CHECK(index.RegisterExtension("png") == 26);
    CHECK(index.RegisterExtension("fbx") == 27);
    CHECK(index.RegisterExtension("PNG") == 26);
    CHECK(index.RegisterExtension("pn") == 28);
    CHECK(index.GetExtensionName(26) == "png");
    CHECK_THROWS_AS(index.GetExtensionName(99), NotFound);
    // 25 is just below the first number given out, so it checks the lower edge, as 99 checks the
    // upper one.
    CHECK_THROWS_WITH(index.GetExtensionName(25), "No extension corresponds with id");

    SECTION("A list text is cut at every '|'") {
        std::string text;
        std::vector<std::string> pieces;
        // An empty piece at the front or in the middle counts, but one after a final '|' does not:
        // "|png" gives two pieces and "png|" only one. An empty text still gives one empty piece,
        // so a search for files without an extension has an id to look for.
        std::tie(text, pieces) = GENERATE(table<std::string, std::vector<std::string>>({
            {"png|jpg", {"png", "jpg"}},
            {"png", {"png"}},
            {"png|", {"png"}},
            {"|png", {"", "png"}},
            {"a||b", {"a", "", "b"}},
            {"", {""}},
        }));
        INFO(text);

        // The 7 is there to show that ids are added behind what the vector already holds, so a
        // caller who reuses a vector must clear it first.
        std::vector<int> ids{7};
        index.GetExtensionIDS(text, ids);
        REQUIRE(ids.size() == pieces.size() + 1);
        CHECK(ids.front() == 7);
        for (size_t i = 0; i < pieces.size(); ++i)
            CHECK(index.GetExtensionName(ids[i + 1]) == pieces[i]);
    }

    SECTION("A file matches only a listed id") {
        // The extension handed in is used for the full name, not the one in the path, which is why
        // "b.PNG" comes back as "b.png".
        const FileDefinitionType file("./Data/Textures/b.PNG", 26, "png");
        CHECK(file.GetNameWithExtension() == "b.png");
        CHECK(FileSystem::DoesExtensionMatch(&file, {27, 26}));
        CHECK_FALSE(FileSystem::DoesExtensionMatch(&file, {27}));
        // An empty list matches no file; it does not stand for any extension.
        CHECK_FALSE(FileSystem::DoesExtensionMatch(&file, {}));
    }
}

// README has no dot of its own, so the last dot is the one in "./", ahead of the last separator,
// and the name comes out empty. In ".hidden" the dot directly follows the separator, with the same
// result. A backslash separates as well, while a separator at the very start stays in the name, as
// in "/a".
TEST_CASE("A file's name is the part between the last separator and the last dot", "[filesystem]") {
    std::string path, name;
    std::tie(path, name) = GENERATE(table<std::string, std::string>({
        {"./Data/Textures/sub/a.png", "a"},
        {"./Data/x.tar.gz", "x.tar"},
        {"./Data/Fonts/a.", "a"},
        {"./Data/Scripts/README", ""},
        {"./Data/.hidden", ""},
        {"dir\\b.txt", "b"},
        {"a.png", "a"},
        {"/a.png", "/a"},
    }));
    CHECK(FileDefinitionType(path, 26, "").Name == name);
}

TEST_CASE("Searches find files by group, exact name and extension", "[filesystem]") {
    DataFolder data;
    FileSystem index;
    REQUIRE(index.Init(&TestLog()));

    // Names are compared with letter case, extensions without: "A" misses a.png, but "ogg" finds
    // Beep.OGG. Without searchall only the given group is looked at, so a.fbx is found from the
    // texture group only with it. README cannot be found by that name, because its stored name is
    // empty. The value 9 is no known group, and finds a file only when searchall opens the other
    // groups.
    const auto [group, name, extensions, searchall, expected] =
        GENERATE(table<FILEGROUP, std::string, std::string, bool, std::string>({
            {FILEGROUP_TEXTURE, "a", "png", false, "./Data/Textures/a.png"},
            {FILEGROUP_TEXTURE, "b", "png", false, "./Data/Textures/b.PNG"},
            {FILEGROUP_TEXTURE, "a", "jpg|png", false, "./Data/Textures/a.png"},
            {FILEGROUP_TEXTURE, "c", "jpg|png", false, "./Data/Textures/sub/c.jpg"},
            {FILEGROUP_TEXTURE, "A", "png", false, ""},
            {FILEGROUP_TEXTURE, "a", "fbx", false, ""},
            {FILEGROUP_TEXTURE, "a", "fbx", true, "./Data/Models/a.fbx"},
            {FILEGROUP_MODEL, "!first", "fbx", false, "./Data/Models/!first.fbx"},
            {FILEGROUP_SOUND, "Beep", "ogg", false, "./Data/Sound/Beep.OGG"},
            {FILEGROUP_SCRIPT, "main", "as", false, "./Data/Scripts/main.as"},
            {FILEGROUP_SCRIPT, "main", "txt", false, "./Data/Scripts/main.txt"},
            {FILEGROUP_SCRIPT, "mainlib", "as", false, "./Data/Scripts/lib/mainlib.as"},
            {FILEGROUP_SCRIPT, "README", "", true, ""},
            {FILEGROUP_OTHER, "a", "", false, "./Data/Fonts/a."},
            {FILEGROUP_SOUND, "a", "", false, ""},
            {static_cast<FILEGROUP>(9), "a", "png", false, ""},
            {static_cast<FILEGROUP>(9), "a", "png", true, "./Data/Textures/a.png"},
        }));
    INFO(name << "." << extensions << " in group " << group << ", searchall " << searchall);

    const auto mark = TestLog().Mark();
    CHECK(index.SearchForFile(group, name, extensions, searchall) == expected);
    // Compares two booleans, so it checks both ways: a miss must log the error, and a hit must
    // not.
    CHECK(TestLog().HasLineContaining(
              "[ERROR] FileSystem: File not found: " + name + "." + extensions, mark) ==
          expected.empty());

    SECTION("The indexes can be built again") {
        // Building over indexes that already exist must not lose or shift entries, so the same
        // search has to give the same answer.
        index.CreateIndexesForVecs(true);
        CHECK(index.SearchForFile(group, name, extensions, searchall) == expected);
    }
}

TEST_CASE("An empty name finds nothing and logs nothing", "[filesystem]") {
    DataFolder data;
    FileSystem index;
    REQUIRE(index.Init(&TestLog()));

    const auto mark = TestLog().Mark();
    // With searchall set, group and extension shut nothing out, as the folder does hold png files.
    // It is the empty name alone that gives no result, and without the error a usual miss logs.
    CHECK(index.SearchForFile(FILEGROUP_OTHER, "", "png", true).empty());
    CHECK(TestLog().LinesSince(mark).empty());
}

TEST_CASE("Listing by expression matches whole names without letter case", "[filesystem]") {
    DataFolder data;
    FileSystem index;
    REQUIRE(index.Init(&TestLog()));

    // The expression has to cover the whole name, so xmain.as is left out. The order is that of
    // the names, byte by byte: "MainMenu" comes first because 'M' sorts before 'm', and "mainlib"
    // follows "main" although its path, with "lib/", would sort ahead.
    CHECK(PathsOf(index.FindAllMatchingFiles(FILEGROUP_SCRIPT, "main.*", "as", false)) ==
          std::vector<std::string>{"./Data/Scripts/MainMenu.as", "./Data/Scripts/main.as",
                                   "./Data/Scripts/lib/mainlib.as"});
    CHECK(PathsOf(index.FindAllMatchingFiles(FILEGROUP_TEXTURE, "[ab]", "jpg|png", false)) ==
          std::vector<std::string>{"./Data/Textures/a.png", "./Data/Textures/b.PNG"});
    // Only the extension decides once searchall widens the search: a.fbx drops out, a.png from the
    // textures is found, and the a.png under .git was never indexed.
    CHECK(PathsOf(index.FindAllMatchingFiles(FILEGROUP_MODEL, "a", "jpg|png", true)) ==
          std::vector<std::string>{"./Data/Textures/a.png"});
    CHECK(index.FindAllMatchingFiles(static_cast<FILEGROUP>(9), ".*", "png", false).empty());

    SECTION("A malformed expression is reported and finds nothing") {
        const auto mark = TestLog().Mark();
        FileSystem::FileList found;
        // The bracket is never closed, so the expression cannot be compiled. Callers may pass on
        // text typed by a user and rely on getting an empty list instead of an exception.
        CHECK_NOTHROW(found = index.FindAllMatchingFiles(FILEGROUP_SCRIPT, "main(", "as", false));
        CHECK(found.empty());
        CHECK(TestLog().HasLineContaining(
            "[ERROR] FileSystem: FindAllMatchingFiles: bad regular expression \"main(\"", mark));
    }
}

TEST_CASE("Searching from several threads at once", "[filesystem][threading]") {
    DataFolder data;
    FileSystem index;
    REQUIRE(index.Init(&TestLog()));

    constexpr int threadcount = 4;
    constexpr int rounds = 100;
    // The threads count failures here and the test checks the sum after joining, because Catch2's
    // assertions must not be used from several threads at once.
    std::atomic<int> wrong{0};
    // Sized before the threads start, so that each one adds only to its own inner vector and no
    // lock is needed.
    std::vector<std::vector<int>> newids(threadcount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadcount; ++t) {
        // t is captured by value, as the loop goes on changing it while the threads run. The rest
        // is captured by reference and outlives them, because they are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                // Each round also registers an extension of its own
                const std::string extension = "t" + std::to_string(t) + "_" + std::to_string(i);
                // The new extension matches no file, so the hit must come from "png" while other
                // threads are adding to the same table of extensions.
                if (index.SearchForFile(FILEGROUP_TEXTURE, "b", extension + "|png", false) !=
                    "./Data/Textures/b.PNG")
                    ++wrong;
                if (index.FindAllMatchingFiles(FILEGROUP_SCRIPT, "main.*", "as", false).size() != 3)
                    ++wrong;
                std::vector<int> ids;
                index.GetExtensionIDS(extension, ids);
                if (index.GetExtensionName(ids.front()) != extension)
                    ++wrong;
                newids[t].push_back(ids.front());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    CHECK(wrong == 0);
    std::set<int> distinct;
    for (const auto& ids : newids)
        distinct.insert(ids.begin(), ids.end());
    // 4 threads with 100 rounds each must yield 400 different numbers. Two registrations that
    // raced for the same number would make the set smaller.
    CHECK(distinct.size() == threadcount * rounds);
}

TEST_CASE("Searching the files again forgets the old index", "[filesystem]") {
    DataFolder data;
    FileSystem index;
    REQUIRE(index.Init(&TestLog()));
    // Takes a number that belongs to no file, so the old table holds more than the new search will
    // register.
    index.RegisterExtension("extra");

    data.Add("Data/Sound/new.ogg");
    REQUIRE(index.ReSearchFiles());

    CHECK(index.GetAllFiles().size() == 15);
    CHECK(index.SearchForFile(FILEGROUP_SOUND, "new", "ogg", false) == "./Data/Sound/new.ogg");
    std::set<int> ids;
    for (const auto& file : index.GetAllFiles())
        ids.insert(file->ExtensionID);
    // Numbering starts over with the new search: the 8 kinds of extension take 26 to 33, and
    // new.ogg adds no kind. The next one registered is therefore 34.
    CHECK(*ids.begin() == 26);
    CHECK(*ids.rbegin() == 33);
    CHECK(index.RegisterExtension("extra") == 34);
}

TEST_CASE("A missing or empty data folder fails to index", "[filesystem]") {
    TempFolder folder("FileSystemEmpty");
    WorkingFolder inside(folder.Path().string());
    // Runs once without a Data folder and once with one that holds nothing but a dot folder. Both
    // must end in the same error, since dot entries do not count as files.
    const bool create = GENERATE(false, true);
    if (create)
        std::filesystem::create_directories("Data/.git");

    FileSystem index;
    const auto mark = TestLog().Mark();
    CHECK_FALSE(index.Init(&TestLog()));
    CHECK(index.GetAllFiles().empty());
    CHECK(TestLog().HasLineContaining(
        "[ERROR] FileSystem: SearchFiles: No files inside data folder, cannot possibly work",
        mark));
}

TEST_CASE("The last index created is the process's one", "[filesystem]") {
    auto first = std::make_unique<FileSystem>();
    CHECK(FileSystem::Get() == first.get());
    auto second = std::make_unique<FileSystem>();
    CHECK(FileSystem::Get() == second.get());
    // Destroying an older index must not clear the pointer when a newer one has taken its place.
    // Only the end of the current one leaves null.
    first.reset();
    CHECK(FileSystem::Get() == second.get());
    second.reset();
    CHECK(FileSystem::Get() == nullptr);
}

TEST_CASE("Folder listing follows the wildcard and skips dot entries", "[filesystem]") {
    DataFolder data;

    // The entry already there shows that results are added to the vector and do not replace it.
    std::vector<std::string> files{"kept"};
    CHECK(FileSystem::GetFilesInDirectory(files, "./Data/Scripts/", "*.as", false));
    // The order of a folder listing is up to the file system, so it is sorted before comparing.
    // "kept" ends up last because '.' sorts before letters.
    std::sort(files.begin(), files.end());
    CHECK(files == std::vector<std::string>{"./Data/Scripts/MainMenu.as", "./Data/Scripts/main.as",
                                            "./Data/Scripts/xmain.as", "kept"});

    files.clear();
    // "*.*" also takes README, which has no dot, and the last argument lets the listing go down
    // into lib/. With .cache.as skipped that makes 6.
    CHECK(FileSystem::GetFilesInDirectory(files, "./Data/Scripts/", "*.*", true));
    CHECK(files.size() == 6);

    files.clear();
    CHECK_FALSE(FileSystem::GetFilesInDirectory(files, "./Data/Missing/", "*.*", true));
    CHECK(files.empty());
}

TEST_CASE("Whole files are read, written and appended", "[filesystem]") {
    TempFolder folder("FileSystemHelpers");
    const std::string file = folder.File("file.bin");
    // The length is given because the text holds a NUL, at which the constructor without a length
    // would stop. The CR LF and the NUL must both survive, so the helpers may not translate line
    // ends or treat the content as a C string.
    const std::string data("line\r\nwith\0nul", 14);

    REQUIRE(FileSystem::WriteToFile(data, file));
    REQUIRE(FileSystem::AppendToFile("+", file));
    std::string read = "old";
    REQUIRE(FileSystem::ReadFileEntirely(file, read));
    CHECK(read == data + "+");
    // 14 bytes written and 1 appended.
    CHECK(FileSystem::GetFileLength(file) == 15);

    // Shorter than the 15 bytes already there, so any old tail left behind would show.
    REQUIRE(FileSystem::WriteToFile("new", file));
    CHECK(ReadWholeFile(file) == "new");

    CHECK(FileSystem::FileExists(file));
    // A folder counts as existing too, so a true result does not mean that the path can be read as
    // a file.
    CHECK(FileSystem::FileExists(folder.Path().string()));
    CHECK_FALSE(FileSystem::FileExists(folder.File("missing")));
    CHECK_FALSE(FileSystem::FileExists(""));

    SECTION("Wide text is stored as UTF-8") {
        // The last character is written as a surrogate pair, two wide characters. It is stored as
        // the one four-byte sequence F0 9F 98 80, and reading must give the same pair back for the
        // texts to be equal.
        const std::wstring text = L"Gr\u00fc\u00dfe \u2713 \xD83D\xDE00";
        const std::wstring widefile = folder.Path().wstring() + L"/wide-\u00e4.txt";
        REQUIRE(FileSystem::WriteToFile(text, widefile));
        // The literal is split before the 'e' because a hex escape takes in as many hex digits as
        // follow, and "\x9Fe" would be read as one number.
        CHECK(ReadWholeFile(folder.File("wide-\xC3\xA4.txt")) == "Gr\xC3\xBC\xC3\x9F"
                                                                 "e \xE2\x9C\x93 \xF0\x9F\x98\x80");
        std::wstring wide;
        REQUIRE(FileSystem::ReadFileEntirely(widefile, wide));
        CHECK(wide == text);

        // Half a surrogate pair has no UTF-8 form, so the write has to fail.
        CHECK_FALSE(FileSystem::WriteToFile(std::wstring(L"\xD800"), widefile));
        // The byte FF never occurs in UTF-8. The read must fail as a whole and leave the caller's
        // text alone, not hand over the part before it.
        WriteWholeFile(folder.File("wide-\xC3\xA4.txt"), "bad \xFF byte");
        wide = L"kept";
        CHECK_FALSE(FileSystem::ReadFileEntirely(widefile, wide));
        CHECK(wide == L"kept");
    }

    SECTION("Failures leave the result alone") {
        std::string result = "kept";
        CHECK_FALSE(FileSystem::ReadFileEntirely(folder.File("missing"), result));
        CHECK_FALSE(FileSystem::ReadFileEntirely(folder.Path().string(), result));
        CHECK(result == "kept");
        CHECK_THROWS_WITH(FileSystem::GetFileLength(folder.File("missing")),
                          "Cannot determine file size it doesn't exist");
        CHECK_THROWS_AS(FileSystem::GetFileLength(folder.Path().string()), InvalidArgument);
    }

    SECTION("A failed write is reported") {
        CHECK_FALSE(FileSystem::WriteToFile("data", folder.File("missing/file.txt")));
        CHECK_FALSE(FileSystem::AppendToFile("data", folder.File("missing/file.txt")));
        CHECK_FALSE(FileSystem::WriteToFile("data", folder.Path().string()));
        // A device is no file of the program's, and is not opened
        if (std::filesystem::exists("/dev/full")) {
            CHECK_FALSE(FileSystem::WriteToFile("data", "/dev/full"));
            CHECK_FALSE(FileSystem::AppendToFile("data", "/dev/full"));
        }
        // A file that opens but takes no more bytes, as on a full disk
        const auto child = RunInChildProcess([&file] {
            // The default action of this signal ends the process. Ignored, it lets the write past
            // the limit fail with an error that the helper can report.
            std::signal(SIGXFSZ, SIG_IGN);
            // Both the soft and the hard limit are 4 bytes. An ordinary process cannot raise a
            // hard limit again, so this has to stay in the child and must not touch the test
            // program itself.
            const rlimit limit{4, 4};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Either call claiming success ends the child with 3, which the check on the exit code
            // turns into a failure. _exit leaves at once, without running exit handlers.
            if (FileSystem::WriteToFile("longer than the limit", file) ||
                FileSystem::AppendToFile("+", file))
                _exit(3);
        });
        CHECK(child.ExitCode == 0);
    }

    SECTION("A link is never written through") {
        const std::string linked = folder.File("linked.txt");
        // These helpers write into the file itself, so a hard link is refused as well: the bytes
        // would show up under its other name. ReplaceFileSafely, tested further down, can accept
        // one because it swaps the name instead.
        const NotAFile link(GENERATE(from_range(NotAFile::LinkKinds())), linked);
        INFO(link.Describe());
        CHECK_FALSE(FileSystem::WriteToFile("data", linked));
        CHECK_FALSE(FileSystem::AppendToFile("data", linked));
        CHECK(link.Untouched());
    }
}

TEST_CASE("Data dumps are read with LF line ends up to the first NUL", "[filesystem]") {
    TempFolder folder("DataDump");
    const std::string file = folder.File("values.txt");
    // One list is present from the start, so the sections can tell that a load adds behind it and
    // that a failed load leaves it in place.
    std::vector<std::shared_ptr<NamedVariableList>> lists{
        std::make_shared<NamedVariableList>("kept", "0", nullptr, nullptr)};
    // Holds the vector by reference and reads it when called, so it shows the state after the
    // load.
    const auto described = [&lists] {
        std::vector<std::string> result;
        for (const auto& list : lists)
            result.push_back(Describe(*list));
        return result;
    };
    const auto mark = TestLog().Mark();

    SECTION("CR LF line ends, also inside a string") {
        // CR LF becomes LF even within a quoted string, so the text comes out as "two\nlines". A
        // CR without an LF is content and stays.
        WriteWholeFile(file, "first = 1;\r\nsecond = \"two\r\nlines\";\r\nlone = \"a\rb\";\r\n");
        REQUIRE(FileSystem::LoadDataDump(file, lists, &TestLog()));
        CHECK(described() == std::vector<std::string>{"kept = [int 0]", "first = [int 1]",
                                                      "second = [string \"two\nlines\"]",
                                                      "lone = [string \"a\rb\"]"});
        CHECK(TestLog().LinesSince(mark).empty());
    }

    SECTION("A UTF-8 byte-order mark is skipped") {
        // Split for the same reason as the wide text above: the 'a' that follows would be taken as
        // a further digit of the hex escape.
        WriteWholeFile(file, "\xEF\xBB\xBF"
                             "a = 1;");
        REQUIRE(FileSystem::LoadDataDump(file, lists, &TestLog()));
        CHECK(described() == std::vector<std::string>{"kept = [int 0]", "a = [int 1]"});
        CHECK(TestLog().LinesSince(mark).empty());
    }

    SECTION("A file that is not UTF-8 text is reported and nothing of it is read") {
        // Positions count from 0: six characters stand before the NUL in the first row, and eight
        // before the E9 byte in the last. The third row is text with a NUL after each character
        // and no byte-order mark, so it is caught at byte 1. \x31 is the digit 1, written so
        // because "\01" would be a single octal escape. The lengths are given since the strings
        // hold NULs.
        const auto [content, problem] = GENERATE(table<std::string, std::string>({
            {std::string("a = 1;\0b = 2;", 13), "a NUL byte at byte 6"},
            {std::string("\0a = 1;", 7), "a NUL byte at byte 0"},
            {std::string("a\0 \0=\0 \0\x31\0;\0", 12), "a NUL byte at byte 1"},
            {"\xFF\xFE" + std::string("a\0=\0\x31\0;\0", 8),
             "it starts with a UTF-16 byte-order mark"},
            {"a = \"caf\xE9\";", "not UTF-8 from byte 8"},
        }));
        WriteWholeFile(file, content);
        CHECK_FALSE(FileSystem::LoadDataDump(file, lists, &TestLog()));
        // The first row has a complete statement ahead of the NUL, and even that must not be
        // added.
        CHECK(described() == std::vector<std::string>{"kept = [int 0]"});
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] FileSystem: LoadDataDump: file is not text, "
                                       "nothing of it is read (" +
                                       problem + "): " + file});
    }

    SECTION("Files without statements give false") {
        // False alone does not mean an error: a file that is empty or holds only a comment gives
        // it without a log line, unlike one that cannot be read.
        for (const std::string& content : {std::string(), std::string("// only a comment\r\n")}) {
            WriteWholeFile(file, content);
            CHECK_FALSE(FileSystem::LoadDataDump(file, lists, &TestLog()));
        }
        CHECK(described() == std::vector<std::string>{"kept = [int 0]"});
        CHECK(TestLog().LinesSince(mark).empty());
    }

    SECTION("A file that cannot be read is reported") {
        CHECK_FALSE(FileSystem::LoadDataDump(folder.File("missing.txt"), lists, &TestLog()));
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] FileSystem: LoadDataDump: Failed to read file: " +
                                       folder.File("missing.txt") +
                                       " (No such file or directory)"});
        // The log may be null. The failure must then show only in the result.
        CHECK_FALSE(FileSystem::LoadDataDump(folder.Path().string(), lists, nullptr));
        CHECK(lists.size() == 1);
    }
}

TEST_CASE("Only regular files are read, and a user's file only up to its limit", "[filesystem]") {
    TempFolder folder("RegularFiles");
    const std::string file = folder.File("values.txt");
    // Each is refused without being read, nor waited on. make returns a descriptor to close at
    // the end, or -1.
    const auto [name, make, reason] =
        GENERATE(table<std::string, std::function<int(const std::string&)>, std::string>({
            {"a named pipe",
             [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0 ? -1 : -2; },
             "it is a named pipe, not a regular file"},
            {"a named pipe with a writer that never writes",
             [](const std::string& path) {
                 // With a writer the reader's open succeeds at once
                 return mkfifo(path.c_str(), 0644) == 0 ? open(path.c_str(), O_RDWR | O_CLOEXEC)
                                                        : -2;
             },
             "it is a named pipe, not a regular file"},
            {"a folder",
             [](const std::string& path) {
                 // -2 tells the test that the setup itself failed, apart from -1 for no descriptor
                 // to close.
                 return std::filesystem::create_directory(path) ? -1 : -2;
             },
             "it is a folder, not a regular file"},
            {"a link to a device",
             [](const std::string& path) {
                 // Reading follows a link and judges what it leads to, so the reason names the
                 // device and not the link. /dev/zero never ends, so a read that went by end of
                 // file would not return.
                 std::filesystem::create_symlink("/dev/zero", path);
                 return -1;
             },
             "it is a device, not a regular file"},
            {"a sparse file of 500 MB",
             [](const std::string& path) {
                 // Starts with a valid statement, so reading just the part below the limit would
                 // add a list and be noticed.
                 WriteWholeFile(path, "a = 1;");
                 // 500 << 20 is 524288000 bytes, far above the limit of 4194304, which is 4 << 20.
                 // Growing the file this way leaves a hole, so it takes hardly any disk space
                 // where the file system supports that.
                 std::filesystem::resize_file(path, 500 << 20);
                 return -1;
             },
             "it holds more than 4194304 bytes"},
        }));
    INFO(name);
    const int descriptor = make(file);
    // Stops here if the pipe or folder could not be made, as the checks below would otherwise test
    // a missing file.
    REQUIRE(descriptor != -2);

    const auto mark = TestLog().Mark();
    std::vector<std::shared_ptr<NamedVariableList>> lists;
    CHECK_FALSE(FileSystem::LoadDataDump(file, lists, &TestLog()));
    CHECK(lists.empty());
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] FileSystem: LoadDataDump: Failed to read file: " +
                                   file + " (" + reason + ")"});

    // Nor do the helpers without a limit read what is not a file
    if (name != "a sparse file of 500 MB") {
        // The sparse file is left out because it is a regular file, which helpers without a limit
        // would load in full.
        std::string content = "kept";
        CHECK_FALSE(FileSystem::ReadFileEntirely(file, content));
        CHECK(content == "kept");
        CHECK_THROWS_AS(FileSystem::GetFileLength(file), InvalidArgument);
    }
    // Kept open until now so that the pipe has a writer during the checks above; closing it
    // earlier would turn that row into the plain pipe.
    if (descriptor >= 0)
        close(descriptor);
}

TEST_CASE("A file read tells what it held, to tell a later change", "[filesystem]") {
    TempFolder folder("FileVersion");
    const std::string file = folder.File("values.txt");
    WriteWholeFile(file, "12345");

    FileContent first;
    std::string problem;
    // The limit is inclusive: 5 bytes pass with a limit of 5, and the 6 bytes written at the end
    // do not.
    REQUIRE(FileSystem::ReadRegularFile(file, 5, first, problem));
    CHECK(first.Bytes == "12345");
    CHECK(first.Version.Size == 5);

    FileContent again;
    REQUIRE(FileSystem::ReadRegularFile(file, 5, again, problem));
    CHECK(again.Version == first.Version);

    // The same size and, on a coarse clock, the same time: the content tells
    WriteWholeFile(file, "54321");
    REQUIRE(FileSystem::ReadRegularFile(file, 5, again, problem));
    // Size and perhaps time agree here, so the hash has to be part of what is compared, or the
    // change from 12345 to 54321 would go unseen.
    CHECK(again.Version.Hash != first.Version.Hash);
    CHECK_FALSE(again.Version == first.Version);

    WriteWholeFile(file, "123456");
    again.Bytes = "untouched";
    CHECK_FALSE(FileSystem::ReadRegularFile(file, 5, again, problem));
    CHECK(problem == "it holds more than 5 bytes");
    // A refused read fills in the problem but leaves the content from before, so callers must look
    // at the result and not at the bytes.
    CHECK(again.Bytes == "untouched");
}

TEST_CASE("A user's file is replaced whole through a new file beside it", "[filesystem]") {
    TempFolder folder("ReplaceFile");
    const std::string file = folder.File("settings.txt");
    const auto names = [&folder] {
        std::set<std::string> result;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path().string()))
            result.insert(entry.path().filename().string());
        return result;
    };

    SECTION("a new file and an old one, which keeps its permissions") {
        REQUIRE(FileSystem::ReplaceFileSafely("first", file));
        CHECK(ReadWholeFile(file) == "first");
        std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);

        REQUIRE(FileSystem::ReplaceFileSafely("second, longer", file));
        CHECK(ReadWholeFile(file) == "second, longer");
        CHECK(std::filesystem::status(file).permissions() ==
              (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write));
        // The new file has taken the old one's name, so nothing else may remain in the folder.
        CHECK(names() == std::set<std::string>{"settings.txt"});
    }

    SECTION("a link is never written through, and what it leads to is kept") {
        const NotAFile link(GENERATE(from_range(NotAFile::LinkKinds())), file);
        INFO(link.Describe());
        // A hard link is the one kind that may be replaced, so the expected result and the checks
        // below depend on it.
        const bool hard = link.Reason() == "it is a hard link, not a file of its own";

        const auto mark = TestLog().Mark();
        // A rename over a second name of the user's file leaves the first as it was
        CHECK(FileSystem::ReplaceFileSafely("new", file) == hard);
        if (hard) {
            // The link as a whole is not checked for being untouched here, because this name now
            // leads to the new file. The user's file behind the other name is checked for both
            // kinds below.
            CHECK(ReadWholeFile(file) == "new");
        } else {
            CHECK(TestLog().LinesSince(mark) ==
                  std::vector<std::string>{"[ERROR] FileSystem: cannot write \"" + file +
                                           "\" (it is a symbolic link, not a regular file), its "
                                           "previous content is kept"});
            CHECK(link.Untouched());
        }
        CHECK(link.UsersFileUntouched());
        // Nothing of the new file is left beside it
        for (const std::string& name : names())
            CHECK_FALSE(name.starts_with(".settings.txt."));
    }

    SECTION("what is not a file, and a folder that can't be written to, are kept and reported") {
        const auto [target, reason] = GENERATE(table<std::string, std::string>({
            {"folder", "it is not a regular file"},
            {"missing/settings.txt", "cannot make a new file beside it: No such file or directory"},
            {"loop", "it is a symbolic link, not a regular file"},
        }));
        std::filesystem::create_directories(folder.File("folder"));
        // The link points to itself, so following it can only fail. The reason expected is that it
        // is a link, which takes a look at the entry itself and not at its target.
        std::filesystem::create_symlink("loop", folder.File("loop"));

        const auto mark = TestLog().Mark();
        CHECK_FALSE(FileSystem::ReplaceFileSafely("data", folder.File(target)));
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] FileSystem: cannot write \"" + folder.File(target) +
                                       "\" (" + reason + "), its previous content is kept"});
        CHECK(std::filesystem::is_directory(folder.File("folder")));
        // Neither a half-made new file nor the folder "missing" may appear as a result of the
        // failed writes.
        CHECK(names() == std::set<std::string>{"folder", "loop"});
    }
}

TEST_CASE("What a killed write of a user's file left beside it goes, and nothing else",
          "[filesystem]") {
    TempFolder folder("UnfinishedReplacements");
    const std::string file = folder.File("settings.txt");
    WriteWholeFile(file, "a = 1;");
    // The one name that should go: a dot, the file's name, ".korvanesh-new." and exactly six
    // letters or digits.
    const std::string left = folder.File(".settings.txt.korvanesh-new.a1B2c3");
    WriteWholeFile(left, "a = 2");

    // Names that are not a new file of this file's, and new files that are no leftovers; each
    // holds its own name. The user's own backups and other tools' temporary files (".NAME." and
    // six letters, as mkstemp makes them) look like the program's leftovers only by chance.
    const std::vector<std::string> kept = {
        ".settings.txt.a1B2c3",
        ".settings.txt.backup",
        ".settings.txt.before",
        ".settings.txt.mine01",
        ".settings.txt.korvanesh-new.a1B2c",
        ".settings.txt.korvanesh-new.a1B2c34",
        ".settings.txt.korvanesh-new.a1B2c!",
        "settings.txt.korvanesh-new.a1B2c3",
        ".other.txt.korvanesh-new.a1B2c3",
        ".settings.txt.korvanesh-new.a1B2c3.old",
        ".Settings.txt.korvanesh-new.a1B2c3",
        "..settings.txt.korvanesh-new.a1B2c3",
        ".settings.txt.korvanesh-newXa1B2c3",
    };
    for (const std::string& name : kept)
        WriteWholeFile(folder.File(name), name);
    // A write in progress holds its new file
    const std::string written = folder.File(".settings.txt.korvanesh-new.Writes");
    WriteWholeFile(written, "being written");
    const int writer = open(written.c_str(), O_RDONLY | O_CLOEXEC);
    REQUIRE(writer >= 0);
    // An flock lock belongs to the opened file and not to the process, so the cleaner is held off
    // by it although it runs in this same process. A descriptor opened for reading is enough for
    // an exclusive lock.
    REQUIRE(flock(writer, LOCK_EX) == 0);
    // A folder, a link and a second name of a file named as new files are no files of the
    // program's
    std::filesystem::create_directory(folder.File(".settings.txt.korvanesh-new.Folder"));
    WriteWholeFile(folder.File("users.txt"), "the user's");
    std::filesystem::create_symlink("users.txt", folder.File(".settings.txt.korvanesh-new.Link01"));
    std::filesystem::create_directory(folder.File("elsewhere"));
    WriteWholeFile(folder.File("elsewhere/kept.txt"), "a second name");
    std::filesystem::create_hard_link(folder.File("elsewhere/kept.txt"),
                                      folder.File(".settings.txt.korvanesh-new.Hard01"));

    const auto mark = TestLog().Mark();
    FileSystem::RemoveUnfinishedReplacements(file);
    // Closing releases the lock, so it has to come after the cleaning; before it, the file in
    // progress would look like a leftover.
    close(writer);

    // Compares the complete list of lines, so one removal too many would show here as well.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[INFO] FileSystem: removed \"" + left +
                                   "\", the new file of a write of \"" + file +
                                   "\" that did not end"});
    CHECK_FALSE(std::filesystem::exists(left));
    for (const std::string& name : kept) {
        INFO(name);
        CHECK(ReadWholeFile(folder.File(name)) == name);
    }
    CHECK(ReadWholeFile(written) == "being written");
    CHECK(std::filesystem::is_directory(folder.File(".settings.txt.korvanesh-new.Folder")));
    CHECK(std::filesystem::is_symlink(folder.File(".settings.txt.korvanesh-new.Link01")));
    CHECK(ReadWholeFile(folder.File("users.txt")) == "the user's");
    CHECK(ReadWholeFile(folder.File(".settings.txt.korvanesh-new.Hard01")) == "a second name");
    // Both names must still lead to the same file. Equal content alone would not tell a link from
    // a copy.
    CHECK(std::filesystem::hard_link_count(folder.File("elsewhere/kept.txt")) == 2);
    CHECK(ReadWholeFile(file) == "a = 1;");
}

TEST_CASE("Writes of a user's file go through while leftovers are cleaned beside them",
          "[filesystem][threading]") {
    TempFolder folder("ReplaceWhileCleaning");
    const std::string file = folder.File("values.txt");
    constexpr int writes = 200;

    // A second program starting over the same folder again and again
    std::atomic<bool> writing{true};
    std::thread cleaner([&] {
        // Runs without a pause so that it meets a write at as many points as possible, above all
        // between the creation of the new file and its renaming. A new file removed there would
        // make the write fail.
        while (writing)
            FileSystem::RemoveUnfinishedReplacements(file);
    });
    int failed = 0;
    for (int i = 0; i < writes; ++i) {
        // Failures are counted and checked after the join. An assertion that threw here would
        // destroy a thread still running, which ends the program.
        if (!FileSystem::ReplaceFileSafely(std::to_string(i), file))
            ++failed;
    }
    // The cleaner leaves its loop only on this flag, so it must be cleared before joining, or the
    // join would wait for ever.
    writing = false;
    cleaner.join();

    CHECK(failed == 0);
    // The writes run one after another in this thread, so the last one, "199", must be what
    // remains.
    CHECK(ReadWholeFile(file) == std::to_string(writes - 1));
}

TEST_CASE("Folder settings and special folders", "[filesystem]") {
    CHECK(FileSystem::GetDataFolder() == "./Data/");
    CHECK(FileSystem::GetModelsFolder() == "./Data/Models/");
    CHECK(FileSystem::GetScriptsFolder() == "./Data/Scripts/");
    CHECK(FileSystem::GetShaderFolder() == "./Data/Shaders/");
    CHECK(FileSystem::GetTextureFolder() == "./Data/Textures/");
    CHECK(FileSystem::GetFontFolder() == "./Data/Fonts/");
    CHECK(FileSystem::GetSoundFolder() == "./Data/Sound/");

    SECTION("The sub-folders follow the data folder") {
        // The data folder is stored apart from the names of its sub-folders and put in front when
        // asked. Changing it moves GetSoundFolder to "Other/Sound/" although the sound folder was
        // never set.
        FileSystem::SetDataFolder("Other/");
        FileSystem::SetModelsFolder("Meshes/");
        CHECK(FileSystem::GetModelsFolder() == "Other/Meshes/");
        CHECK(FileSystem::GetSoundFolder() == "Other/Sound/");

        // The index still walks ./Data/
        DataFolder data;
        FileSystem index;
        // A failed CHECK lets the test go on to put the settings back. A REQUIRE would leave by an
        // exception and hand "Other/" on to the tests that follow.
        CHECK(index.Init(&TestLog()));
        CHECK(index.GetModelFiles().size() == 2);

        // The settings are static and outlive this test, so the two changed above are set back to
        // the values checked at the start.
        FileSystem::SetDataFolder("./Data/");
        FileSystem::SetModelsFolder("Models/");
    }

    SECTION("Special folders are under the user's home") {
        // The old texts show that a folder that does not exist here empties the result, and does
        // not leave the previous value standing.
        std::wstring home, documents, unknown = L"old", windows = L"old";
        FileSystem::GetSpecialFolder(home, 0x28);
        FileSystem::GetSpecialFolder(documents, 0x05);
        FileSystem::GetSpecialFolder(unknown, 0x7F);
        FileSystem::GetWindowsFolder(windows);

        // Must hold before the next line, as back() on an empty string is undefined.
        REQUIRE_FALSE(home.empty());
        CHECK(home.back() == L'/');
        CHECK(documents == home + L"Documents/");
        CHECK(unknown.empty());
        CHECK(windows.empty());
    }
}
