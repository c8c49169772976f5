#include "Entities/GeneratedWorld.h"

#include "Define.h"
#include "Script/ScriptExecutor.h"

#include <angelscript.h>

namespace Korvanesh::WorldComponents {

asIScriptEngine* ScriptEngineForCall() {
    if (AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext())
        return context->GetEngine();

    ScriptExecutor* executor = ScriptExecutor::Get();
    KORVANESH_ASSERT(executor, "a script array of components needs the ScriptExecutor");
    return executor->GetASEngine();
}

} // namespace Korvanesh::WorldComponents
