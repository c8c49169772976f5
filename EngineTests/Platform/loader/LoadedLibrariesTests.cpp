#include "platform/LoadedLibraries.h"

#include "Support/ChildProcess.h"
#include "Support/TempFolder.h"

#include <catch2/catch.hpp>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using namespace Korvanesh::Test;

namespace {

constexpr const char* LeakingLibraryFile = KORVANESH_TEST_LEAKING_LIBRARY;

bool IsLoaded(const std::string& file) {
    void* library = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (library)
        dlclose(library);
    return library != nullptr;
}

} // namespace

TEST_CASE("A library kept until the process ends stays loaded after its last close, others go",
          "[platform]") {
    const ChildResult child = RunInChildProcess([] {
        void* kept = dlopen(LeakingLibraryFile, RTLD_NOW | RTLD_LOCAL);
        if (!kept)
            std::_Exit(10);
        if (platform::KeepLoadedUntilExit([](std::string_view) { return false; }) != 0)
            std::_Exit(11);
        dlclose(kept);
        // Closed without being kept, the library goes
        if (IsLoaded(LeakingLibraryFile))
            std::_Exit(13);

        kept = dlopen(LeakingLibraryFile, RTLD_NOW | RTLD_LOCAL);
        if (platform::KeepLoadedUntilExit(
                [](std::string_view path) { return path.ends_with("/libLeakingLibrary.so"); }) != 1)
            std::_Exit(14);
        dlclose(kept);
        if (!IsLoaded(LeakingLibraryFile))
            std::_Exit(15);
    });
    INFO(child.Output);
    CHECK_FALSE(child.Signalled);
    CHECK(child.ExitCode == 0);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANESH_TEST_LEAK_CHECKS
#endif
#endif

#ifdef KORVANESH_TEST_LEAK_CHECKS

namespace {

//! Loads the leaking library, runs one of its functions on a thread of its own (so that no copy
//! of what it allocated stays on a stack the leak checker reads), keeps the library loaded when
//! asked and closes it
void UseLeakingLibrary(const char* function, bool keep) {
    void* library = dlopen(LeakingLibraryFile, RTLD_NOW | RTLD_LOCAL);
    REQUIRE(library);
    const auto run = reinterpret_cast<void (*)()>(dlsym(library, function));
    REQUIRE(run);
    std::thread(run).join();
    if (keep) {
        CHECK(platform::KeepLoadedUntilExit([](std::string_view path) {
                  return path.ends_with("/libLeakingLibrary.so");
              }) == 1);
    }
    dlclose(library);
}

} // namespace

// Children of the test below, each run in a process of its own that the leak checker checks as it
// ends
TEST_CASE("Leak check child: a library's kept table with the library unloaded", "[.leak-check]") {
    UseLeakingLibrary("KeepTable", false);
}
TEST_CASE("Leak check child: a library's kept table with the library kept", "[.leak-check]") {
    UseLeakingLibrary("KeepTable", true);
}
TEST_CASE("Leak check child: a library's lost record with the library kept", "[.leak-check]") {
    UseLeakingLibrary("LoseRecord", true);
}
namespace {
int* volatile LeakedBlock = nullptr;
void LeakOfTheProgramItself() {
    LeakedBlock = new int[20];
    LeakedBlock = nullptr;
}
} // namespace
TEST_CASE("Leak check child: a leak of the program's own code", "[.leak-check]") {
    std::thread(LeakOfTheProgramItself).join();
}

TEST_CASE("The leak checker names a library kept until the end and still finds the program's own "
          "leaks",
          "[platform]") {
    const TempFolder folder("leak-check");
    const std::string suppressions = folder.File("LeakingLibrary.supp");
    std::ofstream(suppressions) << "leak:libLeakingLibrary.so\n";

    struct Case {
        const char* child;
        //! Suppressions of the run besides the project's own
        bool suppressLeakingLibrary;
        bool passes;
        //! What the leak report shows, when the run fails
        const char* report;
    };
    const Case cases[] = {
        // What a library keeps through its variables is lost when it is unloaded, and the report
        // names no library, so no suppression of a library could match it
        {"a library's kept table with the library unloaded", false, false, "(<unknown module>)"},
        // Kept loaded, the library's table stays reachable through its variable
        {"a library's kept table with the library kept", false, true, ""},
        // What a kept library loses is reported in the library's code, and a suppression of the
        // library matches it
        {"a library's lost record with the library kept", false, false, "in LoseRecord"},
        {"a library's lost record with the library kept", true, true, ""},
        // The project's suppressions are built into its programs; none of them hides a leak of
        // the program's own code
        {"a leak of the program's own code", false, false, "LeakOfTheProgramItself()"},
        {"a leak of the program's own code", true, false, "LeakOfTheProgramItself()"},
    };

    const char* options = std::getenv("LSAN_OPTIONS");
    const std::string kept = options ? options : "";
    for (const Case& check : cases) {
        std::string runOptions = kept;
        if (check.suppressLeakingLibrary)
            runOptions.append(kept.empty() ? "" : ":").append("suppressions=").append(suppressions);
        setenv("LSAN_OPTIONS", runOptions.c_str(), 1);
        const ChildResult child =
            RunTestCaseInNewProcess(std::string("Leak check child: ") + check.child);
        INFO(check.child << (check.suppressLeakingLibrary ? ", the library suppressed" : ""));
        INFO(child.Output);
        CHECK_FALSE(child.Signalled);
        CHECK((child.ExitCode == 0) == check.passes);
        if (!check.passes) {
            CHECK(child.Output.find("ERROR: LeakSanitizer: detected memory leaks") !=
                  std::string::npos);
            CHECK(child.Output.find(check.report) != std::string::npos);
        }
    }
    if (options)
        setenv("LSAN_OPTIONS", kept.c_str(), 1);
    else
        unsetenv("LSAN_OPTIONS");
}

#endif
