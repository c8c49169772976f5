#pragma once
#include "generated/cell_stage_world.h"
#include "generated/microbe_editor_world.h"

#include "Entities/GameWorld.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include <catch2/catch.hpp>

#include <memory>

namespace zovira::Test {

//! A game world without graphics whose protected parts tests reach; released when it goes. With
//! physics materials it has a physical world.
template <class World>
class TestWorld : public World {
public:
    explicit TestWorld(
        const Korvanesh::WorldNetworkSettings& settings = {true, false, true},
        const std::shared_ptr<Korvanesh::PhysicsMaterialManager>& physicsMaterials = nullptr)
        : World(physicsMaterials, -1) {
        REQUIRE(this->Init(settings, nullptr));
    }
    ~TestWorld() { this->Release(); }

    using World::_ApplyLocalControlUpdateMessage;
    using World::_CreateComponentsFromCreationMessage;
    using World::_CreateStatesFromUpdateMessage;
    using World::_ResetOrReleaseComponents;

    //! One tick with the next tick number
    void Step() { this->Tick(this->GetTickNumber() + 1); }
};

//! A cell-stage world whose systems' node caches tests reach
class TestCellStageWorld : public TestWorld<CellStageWorld> {
public:
    using TestWorld<CellStageWorld>::TestWorld;

    using CellStageWorld::AbsorberNodes;
    using CellStageWorld::ComponentSpawnedComponent;
    using CellStageWorld::MembraneNodes;
    using CellStageWorld::ProcessNodes;
    using CellStageWorld::VenterNodes;
};

using TestMicrobeEditorWorld = TestWorld<MicrobeEditorWorld>;

//! An id factory and a world of each game type, ready to tick
struct GameWorldsFixture {
    Korvanesh::IDFactory Ids;
    TestCellStageWorld CellStage;
    TestMicrobeEditorWorld Editor;
};

//! A script executor with the game's script interface registered, and game worlds, which go
//! first. The interface comes first, as in every executor of the test program that has it, so
//! that the game component types get the script type ids that natives look up once per process.
struct ScriptedGameWorldsFixture {
    ScriptedGameWorldsFixture();

    //! The script type id of the handle type ("SpeciesComponent@")
    int ScriptTypeOf(const char* handleType) const;

    Korvanesh::ScriptExecutor Executor{Korvanesh::EngineScriptBinders()};
    GameWorldsFixture Worlds;
};

} // namespace zovira::Test
