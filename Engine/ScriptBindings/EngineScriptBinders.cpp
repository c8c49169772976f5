/*
 * Lists the binders that make up the script API, each with a name, a function and, for some, an
 * access value. Building the list registers nothing; that happens when a caller runs the entries.
 * The application's entry stands last, so in list order its types can refer to the engine's.
 */
#include "ScriptBindings/EngineScriptBinders.h"

#include "Application/Application.h"
#include "Application/Engine.h"
#include "Script/ScriptNotifiers.h"
#include "ScriptBindings/BSFBind.h"
#include "ScriptBindings/BindStandardFunctions.h"
#include "ScriptBindings/CommonEngineBind.h"
#include "ScriptBindings/EntityBind.h"
#include "ScriptBindings/GuiScriptBind.h"
#include "ScriptBindings/PhysicsBind.h"
#include "ScriptBindings/TypesBind.h"

namespace Korvanesh {
namespace {

//! The running engine's application registers its own types; nothing to do without one
bool BindApplicationTypes(asIScriptEngine* engine) {
    // No engine, or an engine without an owning application, counts as success. Only a failing
    // InitLoadCustomScriptTypes gives false.
    const Engine* running = Engine::Get();
    KorvaneshApplication* application = running ? running->GetOwningApplication() : nullptr;
    return !application || application->InitLoadCustomScriptTypes(engine);
}

} // namespace

std::vector<ScriptBinder> EngineScriptBinders() {
    return {
        {"BindStandardFunctions", &BindStandardFunctions, ScriptAccess::Builtin},
        {"BindBSF", &BindBSF},
        {"BindTypes", &BindTypes},
        {"BindNewton", &BindNewton},
        {"BindEngineCommon", &BindEngineCommon},
        {"BindGUI", &BindGUI},
        {"BindEntity", &BindEntity},
        {"register Notifier types", &BindNotifiers},
        {"application register", &BindApplicationTypes, ScriptAccess::Nothing},
    };
}

} // namespace Korvanesh
