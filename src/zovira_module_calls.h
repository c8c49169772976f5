#pragma once
// Calls of the game module's global functions; pulls in the script executor
#include "Addons/GameModule.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptScript.h"

#include <memory>

namespace zovira {

//! Runs the global function of the game module's script with the arguments. The executor logs
//! why a call fails.
//! \returns a failed call when there is no module, script or executor
template <class ReturnT, class... Args>
Korvanesh::ScriptCallResult<ReturnT> runModuleFunction(Korvanesh::GameModule* gameModule,
                                                       const char* function, Args... args) {
    Korvanesh::ScriptExecutor* executor = Korvanesh::ScriptExecutor::Get();
    const std::shared_ptr<Korvanesh::ScriptScript> script =
        gameModule ? gameModule->GetScript() : nullptr;
    const std::shared_ptr<Korvanesh::ScriptModule> module =
        script ? script->GetModuleSafe() : nullptr;
    if (!executor || !module)
        return {};

    Korvanesh::ScriptRunningSetup setup(function);
    return executor->RunScript<ReturnT>(module, setup, args...);
}

} // namespace zovira
