#pragma once
// Reading one value of the game configuration for the networking code
#include "Common/DataStoring/NamedVars.h"
#include "Configuration/GameConfiguration.h"

#include <string>

namespace Korvanesh {

//! The configuration value converted to T, under the configuration's lock; false when there is
//! no configuration or the value is missing or does not convert
template <class T>
bool ReadConfigurationValue(const std::string& name, T& receiver) {
    GameConfiguration* configuration = GameConfiguration::Get();
    if (!configuration)
        return false;

    Lock guard = configuration->GuardLock();
    const NamedVars* values = configuration->AccessVariables(guard);
    return values && values->GetValueAndConvertTo<T>(name, receiver);
}

} // namespace Korvanesh
