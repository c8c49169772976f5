// The key configuration file. The input is the file; it is loaded with one default binding
// added, which saves it unless the file did not read cleanly or its text cannot take the added
// binding: then it is left byte for byte as it was. Once saved, loading the file and saving it
// again gives the same text, whatever controls and keys the input held.
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Configuration/KeyConfiguration.h"
#include "Handlers/FileSystem.h"

#include "FuzzSupport.h"

#include <filesystem>

#include <unistd.h>

using namespace Korvanesh;

namespace {

//! A log that counts its error lines, which are how a file that did not read cleanly shows
class CountingLog final : public Logger {
public:
    using Logger::Logger;

    void Error(const std::string& text) override {
        ++Errors;
        Logger::Error(text);
    }

    void Warning(const std::string& text) override {
        if (text.find("cannot be amended in place") != std::string::npos)
            ++NotAmended;
        Logger::Warning(text);
    }

    int Errors = 0;
    //! Saves that left the file as it was, since its text could not take the added control
    int NotAmended = 0;
};

//! Loads the file, lets the configuration save it and returns the saved text
std::string LoadAndSave(const std::string& file, bool addDefault) {
    {
        KeyConfiguration configuration(file);
        Fuzz::Expect(configuration.Init([addDefault](Lock& guard, KeyConfiguration* keys) {
            if (addDefault)
                keys->AddKeyIfMissing(guard, "FuzzControl", {"A+CTRL", "Keypad ++ALT"});
        }),
                     "the key configuration starts");
        configuration.MarkAsChanged();
        configuration.Release();
    }
    std::string saved;
    Fuzz::Expect(FileSystem::ReadFileEntirely(file, saved), "the saved file can be read");
    return saved;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Skipped keys are logged; nobody reads them here
    static CountingLog log("/dev/null");
    static const std::string file = (std::filesystem::temp_directory_path() /
                                     ("korvanesh-fuzz-keys-" + std::to_string(getpid()) + ".txt"))
                                        .string();

    const std::string text = Fuzz::AsText(data, size);
    Fuzz::Expect(FileSystem::WriteToFile(text, file), "the file is written");
    log.Errors = 0;
    log.NotAmended = 0;
    const std::string first = LoadAndSave(file, true);
    if (log.Errors != 0 || log.NotAmended != 0) {
        Fuzz::Expect(first == text, "a file that did not read cleanly, or could not take the added "
                                    "control, is left as it is");
        std::filesystem::remove(file);
        return 0;
    }
    // What was saved reads back as it is, and saves as the same text
    Fuzz::Expect(LoadAndSave(file, false) == first, "the saved file reads back the same");
    std::filesystem::remove(file);
    return 0;
}
