#pragma once
#include "Script/ScriptRunningSetup.h"

#include <atomic>
#include <memory>

namespace Korvanesh {

class ScriptModule;
class ScriptArgumentsProvider;

//! Links a module with the object that provides the settings of its automatic init and release
//! calls. Both sides share the bridge and each clears its own pointer when it leaves, so neither
//! reaches a partner that is gone.
class ScriptArgumentsProviderBridge {
public:
    ScriptModule* GetModule() const { return Module; }
    ScriptArgumentsProvider* GetProvider() const { return Provider; }

    void SetModule(ScriptModule* module) { Module = module; }
    void SetProvider(ScriptArgumentsProvider* provider) { Provider = provider; }

    void LeaveModule() { Module = nullptr; }
    void LeaveProvider() { Provider = nullptr; }

private:
    std::atomic<ScriptModule*> Module{nullptr};
    std::atomic<ScriptArgumentsProvider*> Provider{nullptr};
};

//! An object that supplies the settings of a module's automatic init and release calls around a
//! reload. Returning nothing skips that call.
class ScriptArgumentsProvider {
public:
    ScriptArgumentsProvider() = default;
    //! Leaves the bridge, so that the module no longer reaches this provider
    virtual ~ScriptArgumentsProvider();

    ScriptArgumentsProvider(const ScriptArgumentsProvider&) = delete;
    ScriptArgumentsProvider& operator=(const ScriptArgumentsProvider&) = delete;

    virtual std::unique_ptr<ScriptRunningSetup> GetParametersForInit() = 0;
    virtual std::unique_ptr<ScriptRunningSetup> GetParametersForRelease() = 0;

protected:
    //! Bonds with the module through a new bridge (a bridge held before is dropped). A module
    //! that already has a bridge keeps its old one.
    void _BondWithModule(ScriptModule* module);
    //! Clears this provider from the bridge and drops the bridge
    void _LeaveBondBridge();

    std::shared_ptr<ScriptArgumentsProviderBridge> ArgsBridge;
};

} // namespace Korvanesh
