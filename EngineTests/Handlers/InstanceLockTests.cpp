/*
 * Checks the three states of a lock on a file: held by the first to ask, taken for a second while
 * the first lives, and unavailable with a reason when the path offers no regular file. The lock
 * ends with its holder, whether by destructor or by the death of the process, and the file itself
 * stays behind.
 */
#include "Handlers/InstanceLock.h"

#include "Support/ChildProcess.h"
#include "Support/TempFolder.h"

#include <catch2/catch.hpp>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace Korvanesh;
using namespace Korvanesh::Test;

using STATE = InstanceLock::STATE;

TEST_CASE("One holder of an instance lock at a time", "[instancelock]") {
    TempFolder folder("InstanceLock");
    const std::string file = folder.File("Game.lock");
    {
        const InstanceLock first(file);
        CHECK(first.GetState() == STATE::HELD);
        // Both locks live in one process, so the second must be refused there too. A lock owned by
        // the process as a whole, as fcntl record locks are, would not do that by itself.
        const InstanceLock second(file);
        CHECK(second.GetState() == STATE::TAKEN);
    }
    // The file outlives the lock, so its presence says nothing about a holder; the next line takes
    // the lock on the existing file.
    CHECK(std::filesystem::is_regular_file(file));
    CHECK(InstanceLock(file).GetState() == STATE::HELD);
}

TEST_CASE("An instance lock is free again once its holder died", "[instancelock]") {
    TempFolder folder("InstanceLockHolderDied");
    const std::string file = folder.File("Game.lock");

    const auto child = RunInChildProcess([&] {
        const InstanceLock held(file);
        REQUIRE(held.GetState() == STATE::HELD);
        // abort runs no destructors, so only the end of the process can free the lock.
        std::abort();
    });
    CHECK(child.Signal == SIGABRT);
    CHECK(InstanceLock(file).GetState() == STATE::HELD);
}

TEST_CASE("An instance lock without a file of its own to lock says why", "[instancelock]") {
    TempFolder folder("InstanceLockUnavailable");
    const std::string file = folder.File("Game.lock");
    // Catch2 runs the whole test once for each row, each time with a new folder.
    const auto [name, make, problem] =
        GENERATE(table<std::string, std::function<void(const std::string&)>, std::string>({
            {"a named pipe",
             [](const std::string& path) { REQUIRE(mkfifo(path.c_str(), 0644) == 0); },
             "it is a named pipe, not a regular file"},
            {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
             "it is a folder, not a regular file"},
            {"a link",
             [](const std::string& path) {
                 std::filesystem::create_symlink("elsewhere.lock", path);
             },
             "it is a symbolic link, not a regular file"},
            {"in a missing folder", [](const std::string&) {}, "No such file or directory"},
        }));
    INFO(name);
    make(file);

    // The last row makes nothing and asks for a file in a folder that does not exist.
    const InstanceLock lock(name == "in a missing folder" ? folder.File("missing/Game.lock")
                                                          : file);
    CHECK(lock.GetState() == STATE::UNAVAILABLE);
    CHECK(lock.GetProblem() == problem);
    // Matters for the link row: opening through the dangling link with creation allowed would make
    // its target.
    CHECK_FALSE(std::filesystem::exists(folder.File("elsewhere.lock")));
}
