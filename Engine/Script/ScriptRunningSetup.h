#pragma once
#include "Script/AngelScriptFwd.h"

#include <cstdint>
#include <string>

namespace Korvanesh {

class ScriptModule;

//! A setup's last entry function found in a module, which ScriptModule answers a repeated
//! look-up from without its lock while the module's functions have not changed since
struct ScriptEntryLookup {
    const ScriptModule* Module = nullptr;
    //! The module's look-up generation when the function was found
    uint64_t Generation = 0;
    bool IsDeclaration = false;
    std::string Entry;
    AngelScript::asIScriptFunction* Function = nullptr;
};

//! How a script call ended
enum class SCRIPT_CALL_STATUS : int32_t { Success = 0, Error = 1, Suspended = 2 };

//! The settings of one script call, and whether its entry function was found
class ScriptRunningSetup {
public:
    ScriptRunningSetup() = default;
    explicit ScriptRunningSetup(const std::string& entrypoint) : EntryFunction(entrypoint) {}

    //! Log the call's failures
    bool ReportErrors = true;
    //! EntryFunction is a full declaration rather than a plain function name
    bool EntryIsDeclaration = false;
    //! Log a missing entry function (only when ReportErrors is also set)
    bool ReportMissingFunction = true;
    //! Set by the entry lookup: true when the entry function was found
    bool FunctionFound = false;

    //! Name or declaration of the function to call
    std::string EntryFunction;

    //! Kept by ScriptModule::GetEntryFunction
    ScriptEntryLookup LastLookup;
};

} // namespace Korvanesh
