/*
 * Expands StandardWorld's component list into script method registrations, so that a type added to
 * the list gets its six accessors without an edit here.
 */
#include "Generated/StandardWorldBindings.h"

#include "Generated/StandardWorld.h"
#include "Generated/StandardWorldBindHelper.h"

#include <angelscript.h>

using namespace AngelScript;

// One row of six accessors per entry of StandardWorld's component list
#define KORVANESH_STANDARD_WORLD_ACCESSOR_ROW(World, Class, Number, ScriptName, Parameters,        \
                                              BuiltFrom, Removal, Creation)                        \
    KORVANESH_BIND_COMPONENT_ACCESSORS(World, Class, Creation)

namespace Korvanesh {

bool BindStandardWorldComponentAccessors(asIScriptEngine* engine, const char* worldName) {
    // The rows use engine and worldName by these exact names, so renaming a parameter breaks the
    // expansion. The Position row, for example, registers GetComponent_Position first and
    // Create_Position last.
    KORVANESH_STANDARD_WORLD_COMPONENTS(KORVANESH_STANDARD_WORLD_ACCESSOR_ROW, StandardWorld)
    return true;
}

} // namespace Korvanesh
