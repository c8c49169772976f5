/*
 * Brings the game's real script module to the point where tests can run its functions. The
 * constructor goes from script types to game, world and module, then runs the two global setup
 * functions; after that StartGame sets up the world's scripts and the first player cell, and
 * NewGame replaces that cell in the same world. The remaining methods look into the result through
 * the script engine: global variables by address, cells through the MicrobeComponent holder, and
 * problems through marks in the shared test log.
 */
#include "Support/GameModuleFixture.h"

#include "microbe_stage/compounds.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/simulation_parameters.h"
#include "scripting/script_initializer.h"

#include "Addons/GameModule.h"
#include "Addons/GameModuleLoader.h"
#include "Script/ScriptScript.h"
#include "Utility/Random.h"

#include "Support/TestLog.h"

#include <angelscript/scriptarray.h>

namespace zovira::Test {

using AngelScript::asUINT;
using Korvanesh::ObjectID;
using Korvanesh::Test::TestLog;

SpawningEngine::SpawningEngine() {
    SetNoGui(true);
    // Being the main generator makes it the one Random::Get returns, so code that asks for the
    // global generator draws from this seed too.
    _Adopt(std::make_unique<Korvanesh::Random>(1234)).SetAsMain();
}

ModuleFixture::ModuleFixture(
    const std::shared_ptr<Korvanesh::PhysicsMaterialManager>& physicsMaterials) {
    // Must precede loading, because the module's source is compiled against these types.
    REQUIRE(registerZoviraScriptTypes(Executor.GetASEngine()));
    BindGameControls(Definition);
    Game = std::make_unique<TestGame>(Services.get(), Definition);
    REQUIRE(Game->createImpl());
    World = std::make_shared<PlayedCellStageWorld>(
        Korvanesh::WorldNetworkSettings{true, false, true}, physicsMaterials);
    Game->setCellStage(World);

    REQUIRE(Index.Init(&TestLog()));
    Services->GetGameModuleLoader()->Init();
    // Marked right before loading, so that problems logged earlier are not held against this
    // module. Loading can succeed with warnings, hence the separate check below.
    const size_t mark = TestLog().Mark();
    REQUIRE(Game->loadScriptsAndConfigs());
    CHECK(ScriptProblemsSince(mark).empty());

    REQUIRE(Call("setupProcesses") == Korvanesh::SCRIPT_CALL_STATUS::Success);
    REQUIRE(Call("setupOrganelles") == Korvanesh::SCRIPT_CALL_STATUS::Success);
}

ModuleFixture::~ModuleFixture() {
    // The world's script objects and system go while their module and executor exist
    Game->setCellStage(nullptr);
    // The game let go of the world just above, so this normally drops the last reference. A test
    // that keeps its own copy of World would carry the world past its scripts.
    World.reset();
    Game->releaseScripts();
    Game.reset();
}

std::shared_ptr<Korvanesh::ScriptModule> ModuleFixture::Module() const {
    return Game->getMicrobeScripts()->GetScript()->GetModuleSafe();
}

// Expects a world without a player cell: exactly one must exist afterwards, and it must be the
// game's active creature.
ObjectID ModuleFixture::StartGame() {
    REQUIRE(Call("setupScriptsForWorld", Cells()) == Korvanesh::SCRIPT_CALL_STATUS::Success);
    REQUIRE(Call("setupPlayer", Cells()) == Korvanesh::SCRIPT_CALL_STATUS::Success);
    const std::vector<ObjectID> cells = PlayerCells();
    REQUIRE(cells.size() == 1);
    REQUIRE(Game->playerData().activeCreature() == cells.front());
    return cells.front();
}

ObjectID ModuleFixture::NewGame() {
    // Without this the former player cell would be counted along with the new one, and the size
    // check below would see two. setupScriptsForWorld is not repeated, so StartGame has to come
    // first.
    World->ClearEntities();
    REQUIRE(Call("resetWorld", Cells()) == Korvanesh::SCRIPT_CALL_STATUS::Success);
    REQUIRE(Call("setupPlayer", Cells()) == Korvanesh::SCRIPT_CALL_STATUS::Success);
    const std::vector<ObjectID> cells = PlayerCells();
    REQUIRE(cells.size() == 1);
    return cells.front();
}

void ModuleFixture::RegisterClouds() {
    std::vector<Compound> clouds;
    // Ids serve as indexes from 0 to getSize() - 1. Of three compounds with only id 1 marked
    // isCloud, one would be registered.
    for (uint64_t id = 0; id < SimulationParameters::compoundRegistry.getSize(); ++id) {
        if (SimulationParameters::compoundRegistry.getTypeData(id).isCloud)
            clouds.push_back(SimulationParameters::compoundRegistry.getTypeData(id));
    }
    World->GetCompoundCloudSystem().registerCloudTypes(*World, clouds);
}

void* ModuleFixture::GlobalAddress(const char* name) {
    AngelScript::asIScriptModule* script = Module()->GetModule();
    const int index = script->GetGlobalVarIndexByName(name);
    // The index is negative when the script has no such variable; stopping here keeps it out of
    // the address lookup. The address holds only while the module stays loaded.
    REQUIRE(index >= 0);
    return script->GetAddressOfGlobalVar(index);
}

std::vector<ObjectID> ModuleFixture::PlayerCells() {
    std::vector<ObjectID> cells;
    for (const ObjectID cell : MicrobeEntities()) {
        if (MicrobeProperty<bool>(cell, "isPlayerMicrobe"))
            cells.push_back(cell);
    }
    return cells;
}

// The false makes the pointer take over the reference that came with the holder instead of adding
// another, which nobody would release. If the world has no such holder the result is empty, which
// MicrobeEntities checks.
boost::intrusive_ptr<Korvanesh::ScriptComponentHolder> ModuleFixture::Microbes() {
    return {World->GetScriptComponentHolder("MicrobeComponent"), false};
}

std::vector<ObjectID> ModuleFixture::MicrobeEntities() {
    const auto holder = Microbes();
    REQUIRE(holder);
    AngelScript::CScriptArray* index = holder->GetIndex();
    std::vector<ObjectID> entities;
    for (asUINT i = 0; i < index->GetSize(); ++i)
        entities.push_back(*static_cast<ObjectID*>(index->At(i)));
    // The array is counted by hand, and At returns pointers into it, so the ids are copied out
    // before the release.
    index->Release();
    return entities;
}

std::vector<std::string> ModuleFixture::ScriptProblemsSince(size_t mark) {
    std::vector<std::string> problems;
    for (const std::string& line : TestLog().LinesSince(mark)) {
        // Both tags must stand together, anywhere in the line: "[SCRIPT] [ERROR] x" is kept even
        // behind a prefix, while a plain "[ERROR] x" is not.
        if (line.find("[SCRIPT] [WARNING]") != std::string::npos ||
            line.find("[SCRIPT] [ERROR]") != std::string::npos)
            problems.push_back(line);
    }
    return problems;
}

} // namespace zovira::Test
