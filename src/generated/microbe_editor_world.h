#pragma once
// The world of the microbe editor
#include "generated/game_component_script_types.h"
#include "generated/game_world_pattern.h"
#include "generated/microbe_editor_world_components.h"

#include "Generated/StandardWorld.h"

#include <memory>
#include <tuple>
#include <vector>

ZOVIRA_WORLD_CHECK_SCRIPT_TYPE_NAMES(ZOVIRA_MICROBE_EDITOR_WORLD_COMPONENTS, MicrobeEditorWorld)

namespace zovira {

//! The world of the microbe editor, world type 2: the engine's standard world with a pool of
//! SpeciesComponent, in the pattern of "generated/game_world_pattern.h", and no systems of its
//! own. A species is an entity holding its SpeciesComponent; everything else is made of the
//! engine's components. Species are not replicated: the world sends and receives only the
//! engine's records.
//!
//! Main thread only; takes no lock. Not copyable; owned through a std::shared_ptr made for this
//! class, since GameWorld's destructor is not virtual.
class MicrobeEditorWorld : public Korvanesh::StandardWorld {
public:
    static constexpr int WORLD_TYPE = 2;

    //! A world of type 2
    //! \param worldId the world's id; a negative value takes a new one
    MicrobeEditorWorld(const std::shared_ptr<Korvanesh::PhysicsMaterialManager>& physicsMaterials,
                       int worldId);
    MicrobeEditorWorld(int worldType,
                       const std::shared_ptr<Korvanesh::PhysicsMaterialManager>& physicsMaterials,
                       int worldId);
    //! Virtual for the classes that extend this one, which are owned the same way
    virtual ~MicrobeEditorWorld() = default;

    KORVANESH_WORLD_DECLARE_COMPONENT_OPERATIONS(ZOVIRA_MICROBE_EDITOR_WORLD_COMPONENTS,
                                                 MicrobeEditorWorld)

    // ------------------------------------ //
    // GameWorld's operations

    ZOVIRA_WORLD_DECLARE_POOL_OPERATIONS()

protected:
    KORVANESH_WORLD_COMPONENT_POOLS(ZOVIRA_MICROBE_EDITOR_WORLD_COMPONENTS, MicrobeEditorWorld)
};

} // namespace zovira

template <>
struct Korvanesh::ScriptTypeName<zovira::MicrobeEditorWorld*> {
    static constexpr const char* Value = "MicrobeEditorWorld@";
};
