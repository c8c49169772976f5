#pragma once
#include <memory>

namespace Korvanesh {

class ScriptModule;

//! A handle through which engine objects refer to a script module without keeping it alive
class ScriptScript {
public:
    ScriptScript(const int& id, std::weak_ptr<ScriptModule> wptr);
    //! Takes the id from the module
    //! \exception NULLPtr when the module no longer exists
    explicit ScriptScript(std::weak_ptr<ScriptModule> wptr);
    ScriptScript(const ScriptScript& other) = default;

    ScriptScript& operator=(const ScriptScript& other) = default;

    //! The module while it exists, null afterwards; the pointer does not keep it alive
    ScriptModule* GetModule() const;
    //! The module kept alive by the result, empty when it is gone
    std::shared_ptr<ScriptModule> GetModuleSafe() const;

    int GetModuleID() const { return ModuleID; }

private:
    int ModuleID;
    std::weak_ptr<ScriptModule> ScriptsModule;
};

} // namespace Korvanesh
