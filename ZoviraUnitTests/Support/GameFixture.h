#pragma once
// A running game for the tests of the simulation systems: the game on an engine with an event
// handler and a game module loader, its controls bound and its Implementation made, and a
// cell-stage world it plays in
#include "ZoviraGame.h"

#include "Support/EventEngine.h"
#include "Support/GameWorlds.h"
#include "Support/ParameterFiles.h"

#include "Configuration/AppDefine.h"
#include "Entities/EntityCommon.h"
#include "Events/CallableObject.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include <boost/intrusive_ptr.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Korvanesh {
class EventHandler;
class GenericEvent;
} // namespace Korvanesh

namespace zovira::Test {

//! The controls that the game's input receivers read, with their default keys, in the order of
//! the game's default bindings
const std::vector<std::pair<std::string, std::vector<std::string>>>& GameControls();

//! Binds GameControls in a new in-memory key configuration of the definition, except the control
//! named by leftOut
void BindGameControls(Korvanesh::AppDef& definition, const std::string& leftOut = "");

//! A game whose Implementation and cell-stage world tests make. With its own engine it has
//! cheats on, on a borrowed one off.
class TestGame : public ZoviraGame {
public:
    explicit TestGame(Korvanesh::AppDef& definition);
    TestGame(Korvanesh::Engine* engine, Korvanesh::AppDef& definition);

    using ZoviraGame::_GetNetworkInterface;
    using ZoviraGame::_ReleaseNetworkInterface;
    using ZoviraGame::createImpl;
    using ZoviraGame::Implementation;
    using ZoviraGame::implementation;
    using ZoviraGame::scriptsReady;
    using ZoviraGame::setCellStage;

    //! Somebody asked the program to close
    bool CloseRequested() const { return QuitRequested; }
};

//! The cell-stage world a test game plays in, held by the game and the fixture
class PlayedCellStageWorld final : public TestCellStageWorld {
public:
    using TestCellStageWorld::TestCellStageWorld;
};

//! Starts the game on its own engine with graphics on SDL's dummy drivers, in the working folder,
//! whose "Data" is made to lead to the game's own data folder, with GameControls bound. The
//! game's own start (CustomizeEnginePostLoad) is left to the test. With files left out (paths in
//! the data folder), "Data" is a copy of the game's data folder without them, as a damaged
//! install has it (and without the browser's cache and the screenshots).
void StartWithGraphicsOnGameData(TestGame& game, Korvanesh::AppDef& definition,
                                 const std::vector<std::string>& leftOut = {});

//! Keeps the generic events of one type that the engine sends
class GenericEventRecorder : public Korvanesh::CallableObject {
public:
    //! Registers with the current engine's event handler
    explicit GenericEventRecorder(const std::string& type);
    ~GenericEventRecorder() override;

    int OnEvent(Korvanesh::Event*) override { return 0; }
    int OnGenericEvent(Korvanesh::GenericEvent* event) override;

    std::vector<boost::intrusive_ptr<Korvanesh::GenericEvent>> Received;
};

//! The scripts of the fixture's module record their calls here through the native functions
//! "RecordCall" and "RecordMove"
struct ScriptCall {
    std::string Name;
    bool HasWorld = false;
    Korvanesh::ObjectID Entity = 0;
    Korvanesh::Float3 Movement;
    Korvanesh::Float3 Target;
};

//! An engine that is never started and holds an event handler and a game module loader
class ServiceEngine : public Korvanesh::Test::EventEngine {
public:
    ServiceEngine();
};

//! A game with its controls bound and its Implementation made, playing in a cell-stage world
//! whose player cell stands at the origin. The game's own engine, when it has one, is not the
//! current one. The simulation data of ParameterFiles is loaded; the
//! module "microbe_stage" is loaded by LoadModule.
class GameFixture {
public:
    explicit GameFixture(bool cheats = true);
    ~GameFixture();

    //! Writes the module "microbe_stage" with the source and loads the game's data and module
    void LoadModule(const std::string& source);

    //! The calls recorded since the last look, which empties the list
    std::vector<ScriptCall> TakeCalls();

    //! A module whose three player functions record their calls
    static const std::string RECORDING_MODULE;

    ParameterFiles Files;
    Korvanesh::IDFactory Ids;
    Korvanesh::ScriptExecutor Executor{Korvanesh::EngineScriptBinders()};
    Korvanesh::FileSystem Index;
    Korvanesh::AppDef Definition;
    //! The current engine; the game borrows it when cheats are off
    std::unique_ptr<ServiceEngine> Services;
    std::unique_ptr<TestGame> Game;
    Korvanesh::EventHandler* Events = nullptr;
    std::shared_ptr<PlayedCellStageWorld> World;
    Korvanesh::ObjectID Player = Korvanesh::NULL_OBJECT;
};

} // namespace zovira::Test
