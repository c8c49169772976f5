/*
 * Registers the GUI manager's type name with the script engine, without methods, properties or
 * factories.
 */
#include "ScriptBindings/GuiScriptBind.h"

#include "Script/BindHelpers.h"

#include <angelscript.h>

using namespace AngelScript;

namespace Korvanesh {

bool BindGUI(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterObjectType("GuiManager", 0, asOBJ_REF | asOBJ_NOHANDLE));
    return true;
}

} // namespace Korvanesh
