/*
 * Registers the editor world's script methods in order: standard methods, component accessors,
 * then casts.
 */
#include "generated/microbe_editor_bindings.h"

#include "generated/game_world_bindings.h"
#include "generated/microbe_editor_world.h"
#include "scripting/script_initializer.h"

#include <angelscript.h>

using namespace AngelScript;

namespace zovira {

bool bindMicrobeEditorWorldMethods(asIScriptEngine* engine, const char* worldName) {
    KORVANESH_BIND_ALL(Korvanesh::BindStandardWorldMethods<MicrobeEditorWorld>(engine, worldName));

    // The expansion refers to engine and worldName by name, so those parameters can't be renamed
    // here alone.
    ZOVIRA_MICROBE_EDITOR_WORLD_COMPONENTS(ZOVIRA_WORLD_BIND_ACCESSORS, MicrobeEditorWorld)

    return bindStandardWorldCasts<MicrobeEditorWorld>(engine, worldName);
}

} // namespace zovira
