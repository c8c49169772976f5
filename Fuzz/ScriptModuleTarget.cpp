// Script files built into a module as the engine builds the game's scripts: the input is split at
// its NUL bytes into files, the first "main.as" and the others "part1.as", "part2.as" and so on
// in one folder, the working folder, where "#include" lines find them. The module is built from the
// main file with its includes, and its listener metadata is read; nothing runs but the
// initialisation of its globals, within the executor's bounds of script calls (with a time bound
// short enough for a campaign). A module that does not build is refused with its errors logged,
// and asking again gives the same answer.
//
// The module is built first in a child process (a fork per build), so code that the script
// library's compiler ended the process on (operator-on-null, null-assigned-indexed-and-read,
// sixty-thousand-nested-parentheses*, a-class-name-of-a-hundred-characters-fails-the-compiler,
// templates-nested-*, which took half a minute to build) is refused with how the compiler ended,
// and the target goes on. Code that uses a variable before it is initialised (a local in its own
// declaration, a class member in what runs before its initialiser), which the add-ons' copies of
// a null object ended the process on, is refused before it is built, or ends in a script
// exception (Reproducers/ScriptModule/*-initialised-*, *-before-*). Globals that recursed or
// looped without end, and that used the add-on functions that took sizes, indexes and counts
// unchecked, are kept (endless-*, array-and-grid-out-of-bounds-in-globals,
// four-gigabytes-in-a-member).
#include "Common/Logger.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "FuzzSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

using namespace Korvanesh;

namespace {

//! A working folder of its own for the run's script files
std::filesystem::path MakeFolder() {
    auto folder = Fuzz::MakeTemporaryFolder("korvanesh-fuzz-scripts-");
    std::filesystem::current_path(folder);
    return folder;
}

//! Writes the input's files and returns the main file's path
std::string WriteFiles(const std::filesystem::path& folder, const std::string& input) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove(entry.path());

    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < 8) {
        const size_t end = input.find('\0', start);
        parts.push_back(input.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string name = i == 0 ? "main.as" : "part" + std::to_string(i) + ".as";
        std::ofstream(folder / name, std::ios::binary) << parts[i];
    }
    return (folder / "main.as").string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Build errors are logged; nobody reads them here
    static Logger log("/dev/null");
    static ScriptExecutor executor{EngineScriptBinders()};
    executor.GetRunLimits().SetMaxRunTime(std::chrono::milliseconds(100));
    static IDFactory ids;
    static const std::filesystem::path folder = MakeFolder();

    const std::string main = WriteFiles(folder, Fuzz::AsText(data, size));

    const int id = ids.ProduceID();
    const auto module = executor.CreateNewModule("FuzzModule", "fuzz", id).lock();
    Fuzz::Expect(module != nullptr, "the executor makes a module");
    Fuzz::Expect(module->AddScriptSegmentFromFile(main), "the main file is added");

    const bool built = module->GetModule() != nullptr;
    std::vector<std::shared_ptr<ValidListenerData>> listeners;
    module->GetListOfListeners(listeners);
    if (!built)
        Fuzz::Expect(listeners.empty(), "a module that does not build has no listeners");
    Fuzz::Expect((module->GetModule() != nullptr) == built, "asking again gives the same answer");

    executor.DeleteModule(module.get());
    return 0;
}
