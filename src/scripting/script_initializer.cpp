#include "scripting/script_initializer.h"

#include "ZoviraGame.h"
#include "generated/cell_stage_bindings.h"
#include "generated/cell_stage_world.h"
#include "generated/microbe_editor_bindings.h"
#include "generated/microbe_editor_world.h"
#include "microbe_stage/lineage_component.h"

#include "Generated/StandardWorldBindHelper.h"
#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"

#include <angelscript.h>

#include <string>

using namespace AngelScript;
using Korvanesh::ObjectID;

namespace zovira {
namespace {

//! The game's flow operations and its player data, each bound to its namesake
bool bindZoviraGameMethods(asIScriptEngine* engine) {
    Korvanesh::ClassBinder<ZoviraGame> game(engine, "ZoviraGame", Korvanesh::RegisteredType);
    game.Method<&ZoviraGame::playerData>("PlayerData& playerData()");
    game.Method<&ZoviraGame::startNewGame>("void startNewGame()");
    game.Method("void loadSaveGame(const string &in saveFile)",
                KORVANESH_GENERIC(&ZoviraGame::loadSaveGame));
    game.Method("void saveGame(const string &in saveFile)",
                KORVANESH_GENERIC(&ZoviraGame::saveGame));
    game.Method("void setBackgroundMaterial(const string &in material)",
                KORVANESH_GENERIC(&ZoviraGame::setBackgroundMaterial));
    game.Method<&ZoviraGame::editorButtonClicked>("void editorButtonClicked()");
    game.Method<&ZoviraGame::killPlayerCellClicked>("void killPlayerCellClicked()");
    game.Method<&ZoviraGame::sendScreenToPage>("void sendScreenToPage()");
    game.Method<&ZoviraGame::finishEditingClicked>("void finishEditingClicked()");
    return game.Done();
}

} // namespace

// ------------------------------------ //
// The frame

bool registerZoviraScriptTypes(asIScriptEngine* engine) {
    // 1. The player's locked concepts
    KORVANESH_BIND_ALL(bindLockedMap(engine));

    // 2. The game's id widths
    KORVANESH_BIND(engine->RegisterTypedef("CompoundId", "uint16"));
    KORVANESH_BIND(engine->RegisterTypedef("BioProcessId", "uint16"));
    KORVANESH_BIND(engine->RegisterTypedef("SpawnerTypeId", "uint32"));

    // 3. The worlds, without members, so that the steps up to their methods can name them
    KORVANESH_BIND(engine->RegisterObjectType("CellStageWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectType("MicrobeEditorWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));

    // 4. The game component types
    KORVANESH_BIND_ALL(bindCellComponents(engine));

    // 5. The game systems that scripts steer
    KORVANESH_BIND_ALL(bindGameSystems(engine));

    // 6. The player data
    KORVANESH_BIND_ALL(bindPlayerData(engine));

    // 7. The simulation data
    KORVANESH_BIND_ALL(bindSimulationParameters(engine));

    // 8. The hex functions
    KORVANESH_BIND_ALL(bindHexFunctions(engine));

    // 9. The game application, and the running one
    KORVANESH_BIND(engine->RegisterObjectType("ZoviraGame", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterGlobalFunction("ZoviraGame@ GetZoviraGame()",
                                                  asFUNCTION(ZoviraGame::Get), asCALL_CDECL));

    // 10. The engine's application as the game and back
    KORVANESH_BIND_ALL((Korvanesh::BindWorldCasts<Korvanesh::KorvaneshApplication, ZoviraGame>(
        engine, "KorvaneshApplication", "ZoviraGame")));

    // 11. What scripts and the page ask of the game
    KORVANESH_BIND_ALL(bindZoviraGameMethods(engine));

    // 12. The worlds' methods
    KORVANESH_BIND_ALL(bindCellStageWorldMethods(engine, "CellStageWorld"));
    KORVANESH_BIND_ALL(bindMicrobeEditorWorldMethods(engine, "MicrobeEditorWorld"));

    // 13. The game's cell-stage world, which the world methods above fill in
    KORVANESH_BIND(engine->RegisterObjectMethod("ZoviraGame", "CellStageWorld@ getCellStage()",
                                                asMETHOD(ZoviraGame, getCellStage),
                                                asCALL_THISCALL));

    // 14. Finding a species by name
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "ObjectID findSpeciesEntityByName(CellStageWorld@ world, const string &in name)",
        KORVANESH_GENERIC(&findSpeciesEntityByName)));

    return true;
}

ObjectID findSpeciesEntityByName(CellStageWorld* world, const std::string& name) {
    if (!world || name.empty())
        return Korvanesh::NULL_OBJECT;

    for (const auto& [id, species] : world->GetComponentIndex_SpeciesComponent()) {
        if (species->name == name)
            return id;
    }
    return Korvanesh::NULL_OBJECT;
}

// ------------------------------------ //
// Worlds

template <class W>
bool bindStandardWorldCasts(asIScriptEngine* engine, const char* worldName) {
    return Korvanesh::BindWorldCasts<Korvanesh::StandardWorld, W>(engine, "StandardWorld",
                                                                  worldName);
}

template bool bindStandardWorldCasts<CellStageWorld>(asIScriptEngine* engine,
                                                     const char* worldName);
template bool bindStandardWorldCasts<MicrobeEditorWorld>(asIScriptEngine* engine,
                                                         const char* worldName);

} // namespace zovira
