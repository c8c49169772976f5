/*
 * Loads a configuration file into named values and judges the outcome by the load result, the
 * reported errors and the file's existence.
 */
#include "Application/ConfigurationFile.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Logger.h"
#include "Handlers/FileSystem.h"

namespace Korvanesh {

CONFIGURATION_FILE LoadConfigurationFile(NamedVars& values, const std::string& file) {
    CountingReporter reporter(&Logger::Log());
    const bool loaded = values.LoadVarsFromFile(file, &reporter);

    if (loaded && reporter.Errors == 0)
        return CONFIGURATION_FILE::LOADED;
    // A load that succeeds but reports errors is BROKEN.
    if (!loaded && !FileSystem::FileExists(file))
        return CONFIGURATION_FILE::MISSING;
    return CONFIGURATION_FILE::BROKEN;
}

} // namespace Korvanesh
