/*
 * Pairs a module's id with a weak reference to it, so the id stays readable after the module is
 * gone, while each look-up locks the reference anew.
 */
#include "Script/ScriptScript.h"

#include "Common/Exceptions.h"
#include "Script/ScriptModule.h"

#include <utility>

namespace Korvanesh {
namespace {

int IdOfLiveModule(const std::weak_ptr<ScriptModule>& module) {
    const auto locked = module.lock();
    if (!locked)
        throw NULLPtr("ScriptScript: the module no longer exists");
    return locked->GetID();
}

} // namespace

ScriptScript::ScriptScript(const int& id, std::weak_ptr<ScriptModule> wptr)
    : ModuleID(id), ScriptsModule(std::move(wptr)) {}

// ModuleID is declared before ScriptsModule, so the id is read from wptr before the move empties
// it.
ScriptScript::ScriptScript(std::weak_ptr<ScriptModule> wptr)
    : ModuleID(IdOfLiveModule(wptr)), ScriptsModule(std::move(wptr)) {}

ScriptModule* ScriptScript::GetModule() const {
    return ScriptsModule.lock().get();
}

std::shared_ptr<ScriptModule> ScriptScript::GetModuleSafe() const {
    return ScriptsModule.lock();
}

} // namespace Korvanesh
