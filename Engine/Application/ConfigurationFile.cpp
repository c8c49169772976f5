#include "Application/ConfigurationFile.h"

#include "Common/DataStoring/NamedVars.h"
#include "FileSystem.h"
#include "Logger.h"

#include <cstdlib>

namespace Korvanesh {
namespace {

//! Passes every line on and counts the errors among them
class ErrorCountingReporter final : public LErrorReporter {
public:
    explicit ErrorCountingReporter(LErrorReporter* target) : Target(target) {}

    void Write(const std::string& text) override {
        if (Target)
            Target->Write(text);
    }
    void WriteLine(const std::string& text) override {
        if (Target)
            Target->WriteLine(text);
    }
    void Info(const std::string& text) override {
        if (Target)
            Target->Info(text);
    }
    void Warning(const std::string& text) override {
        if (Target)
            Target->Warning(text);
    }
    void Error(const std::string& text) override {
        ++Errors;
        if (Target)
            Target->Error(text);
    }
    void Fatal(const std::string& text) override {
        if (Target)
            Target->Fatal(text);
        std::abort();
    }

    int Errors = 0;

private:
    LErrorReporter* const Target;
};

} // namespace

CONFIGURATION_FILE LoadConfigurationFile(NamedVars& values, const std::string& file) {
    ErrorCountingReporter reporter(Logger::Get());
    const bool loaded = values.LoadVarsFromFile(file, &reporter);

    if (loaded && reporter.Errors == 0)
        return CONFIGURATION_FILE::LOADED;
    if (!loaded && !FileSystem::FileExists(file))
        return CONFIGURATION_FILE::MISSING;
    return CONFIGURATION_FILE::BROKEN;
}

} // namespace Korvanesh
