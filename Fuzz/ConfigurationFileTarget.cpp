// The engine and game configuration files. The input is the file. As the engine configuration it
// goes through the application definition's start-up, which completes it with the defaults and
// writes it back, and fills the window details from it. As the game configuration it is loaded,
// completed with the engine's values and saved. A file that does not read cleanly, or cannot take
// the values it lacks after its own text, is left byte for byte as it was; what was written reads
// back without an error and gives the same values.
#include "Common/DataStoring/NamedVars.h"
#include "Common/Logger.h"
#include "Configuration/AppDefine.h"
#include "Configuration/ConfigurationFile.h"
#include "Configuration/GameConfiguration.h"
#include "Handlers/FileSystem.h"

#include "FuzzSupport.h"

#include <filesystem>
#include <memory>

#include <unistd.h>

using namespace Korvanesh;

namespace {

std::string TemporaryFile(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("korvanesh-fuzz-" + name + "-" + std::to_string(getpid()) + ".txt"))
        .string();
}

std::string ReadBack(const std::string& file) {
    std::string text;
    Fuzz::Expect(FileSystem::ReadFileEntirely(file, text), "the written file can be read");
    return text;
}

//! Files are read as text, with each CR LF as a line feed, so a value that holds a carriage
//! return before a line feed reads back without it (a known limit of the format); the comparisons
//! leave such files out
bool HoldsLineEndInValue(const std::string& written) {
    return written.find("\r\n") != std::string::npos;
}

void CheckEngineConfiguration(const std::string& text, const std::string& file,
                              const std::string& unused) {
    Fuzz::Expect(FileSystem::WriteToFile(text, file), "the file is written");

    NamedVars probe;
    const CONFIGURATION_FILE state = LoadConfigurationFile(probe, file);

    std::unique_ptr<AppDef> definition(
        AppDef::GenerateAppdefine(file, unused, unused, nullptr, nullptr));
    Fuzz::Expect(definition != nullptr, "the definition is made from any engine file");
    definition->StoreWindowDetails("Fuzz", false, nullptr, nullptr);

    if (state == CONFIGURATION_FILE::BROKEN) {
        Fuzz::Expect(ReadBack(file) == text, "an engine file that cannot be read is left as it is");
        return;
    }
    if (HoldsLineEndInValue(ReadBack(file)))
        return;

    NamedVars reread;
    Fuzz::Expect(LoadConfigurationFile(reread, file) == CONFIGURATION_FILE::LOADED,
                 "the written engine file reads back");
    if (definition->FillDefaultEngineConf(reread)) {
        // The user's text could not take the defaults it lacks; the program runs on them
        Fuzz::Expect(ReadBack(file) == text,
                     "an engine file that cannot be amended in place is left as it is");
        Fuzz::Expect(!definition->FillDefaultEngineConf(*definition->GetValues()),
                     "the program runs with every default");
        return;
    }
    Fuzz::Expect(reread.Serialize() == definition->GetValues()->Serialize(),
                 "the written engine file reads back with the same values");
}

//! Loads the game configuration file, lets it save and returns what it saved
std::string LoadAndSaveGameConfiguration(const std::string& file) {
    GameConfiguration configuration(file);
    Fuzz::Expect(configuration.Init(nullptr), "the game configuration starts from any file");
    {
        Lock guard = configuration.GuardLock();
        configuration.MarkModified(guard);
    }
    configuration.Release();
    return ReadBack(file);
}

void CheckGameConfiguration(const std::string& text, const std::string& file) {
    Fuzz::Expect(FileSystem::WriteToFile(text, file), "the file is written");

    NamedVars probe;
    const CONFIGURATION_FILE state = LoadConfigurationFile(probe, file);
    const std::string saved = LoadAndSaveGameConfiguration(file);
    if (state == CONFIGURATION_FILE::BROKEN) {
        Fuzz::Expect(saved == text, "a game file that cannot be read is left as it is");
        return;
    }
    if (HoldsLineEndInValue(saved))
        return;

    NamedVars reread;
    Fuzz::Expect(LoadConfigurationFile(reread, file) == CONFIGURATION_FILE::LOADED,
                 "the saved game file reads back");
    Fuzz::Expect(LoadAndSaveGameConfiguration(file) == saved,
                 "the saved game file reads back and saves as the same text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // What the readers refuse is logged; nobody reads it here
    static Logger log("/dev/null");
    static const std::string engineFile = TemporaryFile("engine-configuration");
    static const std::string gameFile = TemporaryFile("game-configuration");
    // The definition's game and key configurations come from files that do not exist
    static const std::string unused = TemporaryFile("missing-configuration");

    const std::string text = Fuzz::AsText(data, size);
    CheckEngineConfiguration(text, engineFile, unused);
    std::filesystem::remove(unused);
    CheckGameConfiguration(text, gameFile);

    std::filesystem::remove(engineFile);
    std::filesystem::remove(gameFile);
    return 0;
}
