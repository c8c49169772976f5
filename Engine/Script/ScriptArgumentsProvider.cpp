/*
 * Ties a provider to a module through a new shared bridge, whose two ends are set before the
 * module receives it, and clears the provider's end on leaving.
 */
#include "Script/ScriptArgumentsProvider.h"

#include "Script/ScriptModule.h"

namespace Korvanesh {

ScriptArgumentsProvider::~ScriptArgumentsProvider() {
    _LeaveBondBridge();
}

void ScriptArgumentsProvider::_BondWithModule(ScriptModule* module) {
    ArgsBridge = std::make_shared<ScriptArgumentsProviderBridge>();
    ArgsBridge->SetProvider(this);
    ArgsBridge->SetModule(module);

    module->OnAddedToBridge(ArgsBridge);
}

void ScriptArgumentsProvider::_LeaveBondBridge() {
    if (!ArgsBridge)
        return;

    ArgsBridge->LeaveProvider();
    ArgsBridge.reset();
}

} // namespace Korvanesh
