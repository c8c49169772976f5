#pragma once
// The factory of the game's world types
#include "Entities/GameWorldFactory.h"

namespace zovira {

//! Makes the game's worlds: a CellStageWorld for type 1 and a MicrobeEditorWorld for type 2,
//! each with exactly the forced world id when one is given; nothing for other types. The game
//! application owns the one factory of the process.
class ZoviraWorldFactory final : public Korvanesh::GameWorldFactory {
public:
    std::shared_ptr<Korvanesh::GameWorld>
    CreateNewWorld(int worldType,
                   const std::shared_ptr<Korvanesh::PhysicsMaterialManager>& materials,
                   int forcedWorldId) override;
};

} // namespace zovira
