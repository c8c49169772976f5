/*
 * Runs the folder walk over real trees in a temporary folder. Links to folders are counted but not
 * followed, links to files and dangling links are listed like files, and the bounds on depth and
 * entries cut a listing short and are reported. The tests build a tree with Tree and walk it from
 * its top; where names matter, the results become sorted relative paths first. Fixed trees pin
 * exact counts, random trees are compared with a set filled while they are built, and the last
 * test goes through FileSystem and its log.
 */
#include "Handlers/FileSystem.h"
#include "Handlers/FolderWalk.h"

#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/WorkingFolder.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace fs = std::filesystem;

namespace {

//! Files and links made below a new folder, by paths relative to it
class Tree {
public:
    Tree() : Folder("FolderWalk") {}

    // The content is the relative path itself. Missing parents are created and existing ones are
    // no error, so files and links can be added in any order.
    void File(const std::string& path) {
        fs::create_directories(fs::path(Folder.File(path)).parent_path());
        WriteWholeFile(Folder.File(path), path);
    }
    // The target is stored as given and need not exist, which is how dangling links are made. A
    // relative target counts from the link's own folder: "a/to_b" with "../b" leads to b below the
    // top.
    void Link(const std::string& path, const std::string& target) {
        fs::create_directories(fs::path(Folder.File(path)).parent_path());
        fs::create_symlink(target, Folder.File(path));
    }
    // The closing slash makes a path cut at this length start with a name, not with a slash.
    [[nodiscard]] std::string Top() const { return Folder.Path().string() + "/"; }

    //! The paths the walk gives, relative to the top folder and sorted
    [[nodiscard]] std::vector<std::string> Relative(const std::vector<std::string>& files) const {
        std::vector<std::string> relative;
        for (const std::string& file : files) {
            // Keeps the substr below in range, and fails for a path outside the top folder.
            REQUIRE(file.starts_with(Top()));
            relative.push_back(file.substr(Top().size()));
        }
        std::sort(relative.begin(), relative.end());
        return relative;
    }

    TempFolder Folder;
};

// Links holds pairs of link path and target. SkippedLinks counts links to folders alone, so a
// dangling link and a link to a file add nothing to it.
struct LinkCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Links;
    size_t SkippedLinks;
};

} // namespace

TEST_CASE("A walk lists each file once, whatever links to folders lead", "[filesystem]") {
    const std::vector<LinkCase> cases{
        {"two links to the folder itself", {{"loop1", "."}, {"loop2", "."}}, 2},
        {"a link to the root", {{"loop1", "/"}}, 1},
        {"a loop through two folders", {{"a/to_b", "../b"}, {"b/to_a", "../a"}}, 2},
        {"a link up from deep inside", {{"a/deeper/up", "../../.."}}, 1},
        {"a dangling link and a link to a file", {{"gone", "missing"}, {"alias", "a/one"}}, 0},
    };

    for (const LinkCase& row : cases) {
        // The tree is built inside the section, so no row sees the links of another. The names
        // must differ, because Catch2 tells sections in a loop apart by name.
        SECTION(row.Name) {
            Tree tree;
            for (const char* file : {"top", "a/one", "a/deeper/two", "b/three"})
                tree.File(file);
            for (const auto& [path, target] : row.Links)
                tree.Link(path, target);

            FolderWalk walk{FolderWalkOptions{}};
            std::vector<std::string> files;
            CHECK(walk.Walk(tree.Top(), files));

            std::vector<std::string> expected{"a/deeper/two", "a/one", "b/three", "top"};
            // A link to a file is listed as the file; a dangling one as what it names
            for (const auto& [path, target] : row.Links) {
                // is_directory follows the link, so it is true for a link to a folder and false
                // for one to a file or to nothing. The last row therefore expects "gone" and
                // "alias" beside the four files.
                if (!fs::is_directory(tree.Folder.File(path)))
                    expected.push_back(path);
            }
            std::sort(expected.begin(), expected.end());
            CHECK(tree.Relative(files) == expected);
            CHECK(walk.GetSkippedFolderLinks() == row.SkippedLinks);
            // The description is empty exactly when nothing was left out, so a caller can use it
            // to decide whether to report at all.
            CHECK((walk.DescribeLeftOut("x").empty()) == (row.SkippedLinks == 0));
        }
    }
}

TEST_CASE("A walk stops at its depth and entry bounds and says so", "[filesystem]") {
    Tree tree;
    std::string chain;
    // Builds d/f, d/d/f and so on: 200 nested folders with one file each and none in the top
    // folder.
    for (int level = 0; level < 200; ++level) {
        chain += "d/";
        tree.File(chain + "f");
    }

    SECTION("depth") {
        FolderWalk walk{FolderWalkOptions{}};
        std::vector<std::string> files;
        // Being cut short is not a failure: Walk still returns true, and the counters tell what is
        // missing.
        CHECK(walk.Walk(tree.Top(), files));
        // The top folder is the first level and holds no file, so 32 levels give the files of 31
        // nested folders. The next folder is counted once, and the 168 nested below it are not
        // seen.
        CHECK(files.size() == FolderWalkOptions::DEFAULT_MAX_DEPTH - 1);
        CHECK(walk.GetFoldersPastDepth() == 1);
        CHECK(walk.DescribeLeftOut("Chain/") ==
              "the listing of Chain/ left out 1 folders deeper than 32 levels");
    }

    SECTION("entries") {
        FolderWalkOptions options;
        // Well above the 200 levels of the chain, so that the entry bound is the one that stops
        // the walk.
        options.MaxDepth = 1000;
        options.MaxEntries = 50;
        FolderWalk walk(std::move(options));
        std::vector<std::string> files;
        CHECK(walk.Walk(tree.Top(), files));
        // An upper bound and not an exact count, since the chain has folders as well as files.
        // Without the bound the walk would give 200 files.
        CHECK(files.size() <= 50);
        CHECK(walk.ReachedEntryLimit());
        CHECK(walk.DescribeLeftOut("Chain/") ==
              "the listing of Chain/ left out every entry past the first 50");
    }
}

TEST_CASE("Walks of generated trees with links take every file once and nothing else",
          "[filesystem]") {
    const auto seed = std::random_device()();
    // Catch2 prints the seed with a failing check, so that the same trees can be made again.
    INFO("seed " << seed);
    std::mt19937 random(seed);
    // Gives 0 to count - 1, as the distribution includes both ends. A count of 0 would wrap around
    // to a huge upper end; folders always has at least the top.
    const auto below = [&random](size_t count) {
        return std::uniform_int_distribution<size_t>(0, count - 1)(random);
    };

    for (int round = 0; round < 20; ++round) {
        Tree tree;
        // Folders as paths relative to the top ("" the top itself), each made below an earlier one
        std::vector<std::string> folders{""};
        std::set<std::string> expected;
        std::vector<std::pair<std::string, std::string>> links;
        const size_t steps = 10 + below(60);
        for (size_t step = 0; step < steps; ++step) {
            const std::string parent = folders[below(folders.size())];
            // The step number makes each name unique in the tree, so nothing made later collides
            // with an earlier entry. No name can be "missing" either, which keeps those links
            // dangling.
            const std::string name = "n" + std::to_string(step);
            switch (below(4)) {
            case 0:
                folders.push_back(parent + name + "/");
                fs::create_directories(tree.Folder.File(folders.back()));
                break;
            case 1:
                tree.File(parent + name);
                expected.insert(parent + name);
                break;
            default: {
                // To any folder made so far (an ancestor makes a loop), to the root, to the
                // top by its absolute path, or to nothing
                const size_t kind = below(4);
                std::string target = kind == 0   ? "/"
                                     : kind == 1 ? tree.Top()
                                     : kind == 2 ? tree.Top() + folders[below(folders.size())]
                                                 : "missing";
                tree.Link(parent + name, target);
                // Only the dangling link is expected in the listing; the other three kinds lead to
                // folders and must leave no trace in it.
                if (kind == 3)
                    expected.insert(parent + name);
                break;
            }
            }
        }

        FolderWalk walk{FolderWalkOptions{}};
        std::vector<std::string> files;
        CHECK(walk.Walk(tree.Top(), files));
        const std::vector<std::string> relative = tree.Relative(files);
        // The paths are sorted, so a file listed twice gives equal neighbours. The set in the next
        // check would hide such a repeat.
        CHECK(std::adjacent_find(relative.begin(), relative.end()) == relative.end());
        CHECK(std::set<std::string>(relative.begin(), relative.end()) == expected);
    }
}

TEST_CASE("The index of a data folder with links to itself and to the root starts",
          "[filesystem]") {
    Tree tree;
    // The index looks for ./Data/ in the current folder, so the working folder must be set before
    // Init.
    const WorkingFolder inside(tree.Folder.Path().string());
    tree.File("Data/Textures/a.png");
    tree.File("Data/Scripts/main.as");
    tree.Link("Data/loop1", ".");
    tree.Link("Data/loop2", ".");
    tree.Link("Data/root", "/");
    // Followed, this link would list main.as a second time and make the count below 3. With the
    // two loops and the root it is the fourth link in the warning.
    tree.Link("Data/Textures/up", "../Scripts");

    FileSystem index;
    const auto mark = TestLog().Mark();
    REQUIRE(index.Init(&TestLog()));
    CHECK(index.GetAllFiles().size() == 2);
    CHECK(TestLog().CountLinesContaining(
              "[WARNING] FileSystem: the listing of ./Data/ left out 4 links to folders, not "
              "followed",
              mark) == 1);
}
