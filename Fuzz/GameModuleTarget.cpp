// Game-module files as the engine's loader finds and loads them. The input is split at its first
// NUL byte into two files, "Data/Scripts/module.korgm" and "Data/Scripts/other.korgm", in a data
// folder made for the run beside two script files, "main.as" and "lib/shared.as", that the
// modules may name as their sources, exports and imports. A fresh loader indexes the files and
// loads the module of each file by its object's name: a load gives a live module of that name or
// is refused with NotFound, a module held is shared by a second load, and a module that loaded
// once loads again from its unchanged file after it was dropped.
#include "Addons/GameModule.h"
#include "Addons/GameModuleLoader.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "ObjectFiles/ObjectFile.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "FuzzSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Korvanesh;

namespace {

const char* const Requester = "FuzzGame";

//! The script files that module files may name
const char* const MainScript = "int Answer() { return 42; }\n";
const char* const SharedScript = "int Shared() { return 7; }\n";

std::filesystem::path Root;

//! The script engine with the engine's types, and the data folder's index over the run's folder
struct Scripting {
    Scripting() {
        // The executor bounds the call depth; a call that runs longer than this is ended
        Executor.GetRunLimits().SetMaxRunTime(std::chrono::milliseconds(100));
        Fuzz::Expect(Files.Init(&Quiet), "the data folder is indexed");
    }

    Fuzz::QuietReporter Quiet;
    ScriptExecutor Executor{EngineScriptBinders()};
    IDFactory Ids;
    FileSystem Files;
};

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

//! The name of the file's single object as the loader reads it; empty when there is none
std::string ModuleName(const std::string& file) {
    Fuzz::QuietReporter quiet;
    const auto parsed = ObjectFileProcessor::ProcessObjectFile(file, &quiet);
    if (!parsed || parsed->GetTotalObjectCount() != 1)
        return {};
    return parsed->GetObjectFromIndex(0)->GetName();
}

boost::intrusive_ptr<GameModule> TryLoad(GameModuleLoader& loader, const std::string& name) {
    try {
        boost::intrusive_ptr<GameModule> module = loader.Load(name, Requester);
        Fuzz::Expect(module != nullptr, "a load that is not refused gives a module");
        Fuzz::Expect(module->GetName() == name, "the module loaded has the name asked for");
        Fuzz::Expect(!module->IsInitializing(), "a module handed out is initialised");
        return module;
    } catch (const NotFound&) {
        // The loader's refusal, naming its first cause
        return nullptr;
    }
}

void LoadTwiceAndAgain(GameModuleLoader& loader, const std::string& name) {
    boost::intrusive_ptr<GameModule> module = TryLoad(loader, name);
    if (!module)
        return;
    Fuzz::Expect(TryLoad(loader, name) == module, "a module held is shared");
    module->ReleaseScript();
    module.reset();

    boost::intrusive_ptr<GameModule> again = TryLoad(loader, name);
    Fuzz::Expect(again != nullptr, "a dropped module loads again from its file");
    again->ReleaseScript();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Root = Fuzz::MakeTemporaryFolder("korvanesh-fuzz-modules-");

    std::filesystem::create_directories(Root / "Data/Scripts/lib");
    WriteFile(Root / "Data/Scripts/main.as", MainScript);
    WriteFile(Root / "Data/Scripts/lib/shared.as", SharedScript);
    WriteFile(Root / "Data/Scripts/module.korgm", "");
    WriteFile(Root / "Data/Scripts/other.korgm", "");
    std::filesystem::current_path(Root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // What the loader and the modules log about the files; nobody reads it here
    static Logger log("/dev/null");
    static Scripting scripting;

    const std::string input = Fuzz::AsText(data, size);
    const size_t split = input.find('\0');
    const std::string files[] = {"Data/Scripts/module.korgm", "Data/Scripts/other.korgm"};
    WriteFile(files[0], input.substr(0, split));
    WriteFile(files[1], split == std::string::npos ? "" : input.substr(split + 1));

    const int firstID = scripting.Ids.ProduceID();
    {
        GameModuleLoader loader;
        loader.Init();
        for (const std::string& file : files) {
            const std::string name = ModuleName(file);
            if (!name.empty())
                LoadTwiceAndAgain(loader, name);
        }
    }

    // The script modules of the files' script blocks are not needed any more
    const int lastID = scripting.Ids.ProduceID();
    for (int id = firstID + 1; id < lastID; ++id)
        scripting.Executor.DeleteModuleIfNoExternalReferences(id);
    return 0;
}
