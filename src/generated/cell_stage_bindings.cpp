/*
 * Registers the cell-stage world's methods and casts with the script engine in a fixed order: the
 * standard world methods, the accessors that the component list expands to, three system getters,
 * then the casts. A failed step ends the function with false, so the later ones are not tried.
 */
#include "generated/cell_stage_bindings.h"

#include "generated/cell_stage_world.h"
#include "generated/game_world_bindings.h"
#include "scripting/script_initializer.h"

#include <angelscript.h>

using namespace AngelScript;

namespace zovira {

bool bindCellStageWorldMethods(asIScriptEngine* engine, const char* worldName) {
    KORVANESH_BIND_ALL(Korvanesh::BindStandardWorldMethods<CellStageWorld>(engine, worldName));

    ZOVIRA_CELL_STAGE_WORLD_COMPONENTS(ZOVIRA_WORLD_BIND_ACCESSORS, CellStageWorld)

    // The world's own systems, which live as long as it does
    KORVANESH_BIND(engine->RegisterObjectMethod(worldName, "SpawnSystem@ GetSpawnSystem()",
                                                asMETHOD(CellStageWorld, GetSpawnSystem),
                                                asCALL_THISCALL));
    // The C++ getter returns a reference, which the script receives as a handle.
    KORVANESH_BIND(engine->RegisterObjectMethod(
        worldName, "CompoundCloudSystem@ GetCompoundCloudSystem()",
        asMETHOD(CellStageWorld, GetCompoundCloudSystem), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(worldName, "ProcessSystem@ GetProcessSystem()",
                                                asMETHOD(CellStageWorld, GetProcessSystem),
                                                asCALL_THISCALL));

    return bindStandardWorldCasts<CellStageWorld>(engine, worldName);
}

} // namespace zovira
