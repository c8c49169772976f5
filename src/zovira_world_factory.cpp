/*
 * Turns a world type number into a new CellStageWorld or MicrobeEditorWorld, built with the given
 * materials and forced id. Any other number gives null instead of an exception, so the caller has
 * to check.
 */
#include "zovira_world_factory.h"

#include "generated/cell_stage_world.h"
#include "generated/microbe_editor_world.h"

namespace zovira {

std::shared_ptr<Korvanesh::GameWorld> ZoviraWorldFactory::CreateNewWorld(
    int worldType, const std::shared_ptr<Korvanesh::PhysicsMaterialManager>& materials,
    int forcedWorldId) {
    switch (worldType) {
    case CellStageWorld::WORLD_TYPE:
        return std::make_shared<CellStageWorld>(materials, forcedWorldId);
    case MicrobeEditorWorld::WORLD_TYPE:
        return std::make_shared<MicrobeEditorWorld>(materials, forcedWorldId);
    default:
        return nullptr;
    }
}

} // namespace zovira
