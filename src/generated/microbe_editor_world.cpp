/*
 * Defines the editor world's constructors and generates its component operations from its list.
 */
#include "generated/microbe_editor_world.h"

namespace zovira {

using namespace Korvanesh;

MicrobeEditorWorld::MicrobeEditorWorld(
    const std::shared_ptr<PhysicsMaterialManager>& physicsMaterials, int worldId)
    : MicrobeEditorWorld(WORLD_TYPE, physicsMaterials, worldId) {}

MicrobeEditorWorld::MicrobeEditorWorld(
    int worldType, const std::shared_ptr<PhysicsMaterialManager>& physicsMaterials, int worldId)
    : StandardWorld(worldType, physicsMaterials, worldId) {}

// Both expansions must take the same list as the class declaration, or the definitions won't match
// the declared operations and pools.
KORVANESH_WORLD_DEFINE_COMPONENT_OPERATIONS(ZOVIRA_MICROBE_EDITOR_WORLD_COMPONENTS,
                                            MicrobeEditorWorld)

ZOVIRA_WORLD_DEFINE_POOL_OPERATIONS(ZOVIRA_MICROBE_EDITOR_WORLD_COMPONENTS, MicrobeEditorWorld)

} // namespace zovira
