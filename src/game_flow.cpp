// The game flow of the game application: the menu, the cell stage and the editor, and the steps
// that the network client shares with them
#include "ZoviraGame.h"

#include "microbe_stage/simulation_parameters.h"
#include "zovira_game_implementation.h"
#include "zovira_module_calls.h"
#include "zovira_net_handler.h"

#include "Application/Engine.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Entities/Components.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "GUI/GuiLayer.h"
#include "GUI/GuiManager.h"
#include "Physics/PhysicsMaterialManager.h"
#include "Rendering/GeometryHelpers.h"
#include "Rendering/Graphics.h"
#include "Rendering/Window.h"

#include "bsf/Shader.h"

#include <boost/intrusive_ptr.hpp>

#include <algorithm>
#include <array>
#include <numbers>
#include <vector>

namespace zovira {

namespace {

//! Where a stage's camera looks down from
constexpr Korvanesh::Float3 STAGE_CAMERA_POSITION(0.0f, 15.0f, 0.0f);
constexpr uint16_t STAGE_CAMERA_FOV = 90;

using Korvanesh::Logger;
using Korvanesh::SCRIPT_CALL_STATUS;

// The background plane, shared by both stages
constexpr float BACKGROUND_SIZE = 300.0f;
const char* const BACKGROUND_SHADER = "background.bsl";
//! The shader's texture parameters and the textures bound to them, layer by layer
constexpr std::array<std::pair<const char*, const char*>, 4> BACKGROUND_LAYERS{{
    {"gTexLayer0", "Zovira_ocean0.png"},
    {"gTexLayer1", "Zovira_ocean1.png"},
    {"gTexLayer2", "Zovira_ocean2.png"},
    {"gTexLayer3", "Zovira_ocean3.png"},
}};
//! Relative to the cell-stage camera, which its camera system starts 40 units up: 15 below the
//! plane the cells move in, where updateBackgroundPosition keeps it when the camera moves
const bs::Vector3 CELL_STAGE_BACKGROUND_POSITION(0.0f, 0.0f, -55.0f);
//! The editor has no camera system; its background stays 15 below the cells
const bs::Vector3 EDITOR_BACKGROUND_POSITION(0.0f, -15.0f, 0.0f);

//! Both stages' worlds are the game's own; only the cell stage's moving entities are
//! interpolated
Korvanesh::WorldNetworkSettings stageWorldSettings(bool interpolate) {
    Korvanesh::WorldNetworkSettings settings;
    settings.IsAuthoritative = true;
    settings.AutoCreateNetworkComponents = false;
    settings.DoInterpolation = interpolate;
    return settings;
}

//! A new game world of the class's type, with its own physics materials, shown on the main
//! window when there is one
//! \returns empty when the engine makes no world of that class
template <class World>
std::shared_ptr<World> createGameWorld(Korvanesh::Engine& engine,
                                       const Korvanesh::WorldNetworkSettings& settings) {
    return std::dynamic_pointer_cast<World>(engine.CreateWorld(
        engine.GetWindowEntity(), World::WORLD_TYPE,
        std::shared_ptr<Korvanesh::PhysicsMaterialManager>(ZoviraCommon::createPhysicsMaterials()),
        settings, -1));
}

//! The Implementation that every flow operation works on; it exists once the game has started
//! \exception Korvanesh::InvalidState before createImpl
template <class Implementation>
Implementation& startedState(const std::unique_ptr<Implementation>& impl, const char* operation) {
    if (!impl)
        throw Korvanesh::InvalidState(std::string("ZoviraGame: ") + operation +
                                      ": the game has not started");
    return *impl;
}

bool failed(SCRIPT_CALL_STATUS status) {
    return status != SCRIPT_CALL_STATUS::Success;
}

//! Holds the flag set for as long as it lives, also when what it covers throws
class RaisedFlag {
public:
    explicit RaisedFlag(bool& flag) : Flag(flag) { Flag = true; }
    ~RaisedFlag() { Flag = false; }

    RaisedFlag(const RaisedFlag&) = delete;
    RaisedFlag& operator=(const RaisedFlag&) = delete;

private:
    bool& Flag;
};

const char* placeName(GamePlace place) {
    switch (place) {
    case GamePlace::Menu:
        return "the menu";
    case GamePlace::CellStage:
        return "the cell stage";
    case GamePlace::Editor:
        return "the editor";
    }
    return "an unknown place";
}

//! The clouds are made for the compounds that drift in clouds, in id order
std::vector<Compound> cloudCompounds() {
    const auto& registry = SimulationParameters::compoundRegistry;
    std::vector<Compound> clouds;
    for (uint64_t id = 0; id < registry.getSize(); ++id) {
        const Compound& compound = registry.getTypeData(id);
        if (compound.isCloud)
            clouds.push_back(compound);
    }
    return clouds;
}

//! A new background scene object drawing the mesh with the material in the world's render layer
void makeBackground(const char* name, Korvanesh::GameWorld& world, const bs::HMesh& mesh,
                    const bs::HMaterial& material, bs::HSceneObject& object,
                    bs::HRenderable& renderable) {
    object = bs::SceneObject::create(name);
    renderable = object->addComponent<bs::CRenderable>();
    renderable->setLayer(Korvanesh::SceneLayerMask(world.GetScene()));
    renderable->setMaterial(material);
    renderable->setMesh(mesh);
}

} // namespace

Korvanesh::ObjectID ZoviraGame::createStageCamera(Korvanesh::StandardWorld& world) {
    // A quarter turn back about X looks straight down
    const Korvanesh::Float4 lookingDown = Korvanesh::Float4::CreateQuaternionFromAxisAngle(
        Korvanesh::Float3(1.0f, 0.0f, 0.0f), -std::numbers::pi_v<float> / 2.0f);

    const Korvanesh::ObjectID camera = world.CreateEntity();
    world.Create_Position(camera, STAGE_CAMERA_POSITION, lookingDown);
    world.Create_Camera(camera, STAGE_CAMERA_FOV, true);
    world.SetCamera(camera);
    return camera;
}

void ZoviraGame::createCellStageCamera() {
    CellStageWorld& world = *impl->cellStage;
    cameraEntity = createStageCamera(world);
    world.GetMicrobeCameraSystem().setCameraEntity(cameraEntity);
}

void ZoviraGame::showOnMainWindow(const std::shared_ptr<Korvanesh::GameWorld>& world) {
    if (Korvanesh::Window* window = GetEngine()->GetWindowEntity())
        window->LinkObjects(world);
}

void ZoviraGame::setPageInputMode(Korvanesh::GUI::INPUT_MODE mode) {
    Korvanesh::Window* window = GetEngine()->GetWindowEntity();
    Korvanesh::GUI::GuiManager* gui = window ? window->GetGui() : nullptr;
    if (Korvanesh::GUI::Layer* layer = gui ? gui->GetLayerByIndex(0) : nullptr)
        layer->SetInputMode(mode);
}

void ZoviraGame::sendGuiEvent(const std::string& name) {
    if (Korvanesh::EventHandler* events = GetEngine()->GetEventHandler())
        events->CallEvent(boost::intrusive_ptr<Korvanesh::GenericEvent>(
            new Korvanesh::GenericEvent(name), false));
}

ZoviraGame::Implementation* ZoviraGame::stateIn(const char* operation,
                                                std::initializer_list<GamePlace> places) {
    if (!impl) {
        refuse(operation, "the game has not started");
        return nullptr;
    }
    if (impl->startingNewGame) {
        refuse(operation, "a new game is being set up");
        return nullptr;
    }
    if (std::find(places.begin(), places.end(), impl->place) == places.end()) {
        refuse(operation, std::string("it does not apply in ") + placeName(impl->place));
        return nullptr;
    }
    return impl.get();
}

void ZoviraGame::refuse(const char* operation, const std::string& reason) {
    refusals.Warning(std::string("ZoviraGame: ") + operation + " refused: " + reason);
}

GamePlace ZoviraGame::getPlace() const {
    return impl ? impl->place : GamePlace::Menu;
}

// ------------------------------------ //
// The game's places

void ZoviraGame::startNewGame() {
    // Start-up has not finished: Tick tries again once per tick until it has
    if (!scriptsReady) {
        startNewGamePending = true;
        return;
    }
    startNewGamePending = false;

    Implementation* state =
        stateIn("startNewGame", {GamePlace::Menu, GamePlace::CellStage, GamePlace::Editor});
    if (!state)
        return;
    // The compounds come from a data file, which may hold none
    if (SimulationParameters::compoundRegistry.getSize() == 0) {
        refusals.Error("ZoviraGame: startNewGame refused: the compound registry is empty, so no "
                       "clouds can be made");
        return;
    }
    KORVANESH_ASSERT(getMicrobeScripts(), "microbe scripts not loaded");

    // The module's setup functions run in the middle of it, and may ask for anything
    const RaisedFlag starting(state->startingNewGame);
    setUpNewGame(*state);
}

void ZoviraGame::setUpNewGame(Implementation& state) {
    pageActions.Info("New game started");

    const bool reused = state.cellStage != nullptr;
    if (reused) {
        state.cellStage->ClearEntities();
        pageActions.Info("ZoviraGame: startNewGame called after already created once: Creating "
                         "new cellstage world");
    } else {
        pageActions.Info("ZoviraGame: startNewGame: Creating new cellstage world");
        state.cellStage = createGameWorld<CellStageWorld>(*GetEngine(), stageWorldSettings(true));
        if (!state.cellStage) {
            // The engine has said why (the renderer's layers all taken by other worlds)
            refusals.Error("Cell stage world creation failed");
            return;
        }
    }

    showOnMainWindow(state.cellStage);
    state.enterPlace(GamePlace::CellStage);
    setPageInputMode(Korvanesh::GUI::INPUT_MODE_PAGE_REQUESTED);
    // The page follows a game started elsewhere than its own button (the console, a save)
    sendGuiEvent("MicrobeStageEnteredClient");

    if (!reused)
        state.cellStage->ClearEntities();
    createCellStageCamera();

    CellStageWorld& world = *state.cellStage;
    world.GetCompoundCloudSystem().registerCloudTypes(world, cloudCompounds());

    pageActions.Info("Calling world setup script setupScriptsForWorld");
    if (failed(
            runModuleFunction<void>(getMicrobeScripts(), "setupScriptsForWorld", &world).Status)) {
        // The game closes: said once
        Logger::Log().Error("Failed to run script setup function: setupScriptsForWorld");
        MarkAsClosing();
        return;
    }
    pageActions.Info("Finished calling setupScriptsForWorld");
    createBackgroundPlane();

    if (reused && failed(runModuleFunction<void>(getMicrobeScripts(), "resetWorld", &world).Status))
        pageActions.Error("Failed to run script side resetWorld");

    if (failed(runModuleFunction<void>(getMicrobeScripts(), "setupPlayer", &world).Status))
        pageActions.Error("Failed to spawn player!");
}

void ZoviraGame::editorButtonClicked() {
    Implementation* state = stateIn("editorButtonClicked", {GamePlace::CellStage});
    if (!state)
        return;
    pageActions.Info("Editor button pressed");
    sendGuiEvent("MicrobeEditorEntered");

    pageActions.Info("Entering MicrobeEditor");
    // Made on the first visit and kept for the later ones
    if (!state->microbeEditor) {
        pageActions.Info("ZoviraGame: editorButtonClicked: Creating new microbe editor world");
        state->microbeEditor =
            createGameWorld<MicrobeEditorWorld>(*GetEngine(), stageWorldSettings(false));
        if (!state->microbeEditor) {
            refusals.Error("Microbe editor world creation failed");
            // The page, told of the editor, follows the game back to the stage
            sendScreenToPage();
            return;
        }
    }

    showOnMainWindow(state->microbeEditor);
    state->enterPlace(GamePlace::Editor);

    MicrobeEditorWorld& world = *state->microbeEditor;
    world.ClearEntities();
    createStageCamera(world);
    createBackgroundPlane();

    pageActions.Info("Calling editor setup script onEditorEntry");
    if (failed(runModuleFunction<void>(getMicrobeScripts(), "onEditorEntry", &world).Status))
        pageActions.Error("Failed to run editor setup function: onEditorEntry");
}

void ZoviraGame::finishEditingClicked() {
    Implementation* state = stateIn("finishEditingClicked", {GamePlace::Editor});
    if (!state)
        return;
    pageActions.Info("Finish editing pressed");
    sendGuiEvent("MicrobeEditorExited");

    // The editor is entered only from the cell stage, whose world stays while it is open
    KORVANESH_ASSERT(state->cellStage, "Cell stage world not created before exiting the editor");
    showOnMainWindow(state->cellStage);
    state->enterPlace(GamePlace::CellStage);

    KORVANESH_ASSERT(getMicrobeScripts(), "microbe stage scripts not loaded");
    pageActions.Info("Calling return from editor script, onReturnFromEditor");
    if (failed(runModuleFunction<void>(getMicrobeScripts(), "onReturnFromEditor",
                                       state->cellStage.get())
                   .Status))
        pageActions.Error("Failed to run return from editor function: onReturnFromEditor");
}

void ZoviraGame::sendScreenToPage() {
    switch (getPlace()) {
    case GamePlace::Menu:
        sendGuiEvent("ExitedToMenu");
        break;
    case GamePlace::CellStage:
        sendGuiEvent("MicrobeStageEnteredClient");
        break;
    case GamePlace::Editor:
        sendGuiEvent("MicrobeEditorEntered");
        break;
    }
}

void ZoviraGame::exitToMenu() {
    // From the menu too: a network game is left while it is being joined, and leaving one
    // comes back here
    Implementation* state =
        stateIn("exitToMenu", {GamePlace::Menu, GamePlace::CellStage, GamePlace::Editor});
    if (!state)
        return;
    showOnMainWindow(nullptr);

    if (network && network->IsConnected()) {
        // Leaving the network game destroys its world, and on the way comes back here once no
        // longer connected, which does the rest
        const bool hadWorld = state->cellStage != nullptr;
        disconnectFromServer(true, "Disconnect by user");
        if (hadWorld)
            return;
    } else if (state->cellStage) {
        state->cellStage->ClearEntities();
    }

    state->enterPlace(GamePlace::Menu);
    setPageInputMode(Korvanesh::GUI::INPUT_MODE_ALL_INPUT);
    sendGuiEvent("ExitedToMenu");
}

void ZoviraGame::killPlayerCellClicked() {
    Implementation* state = stateIn("killPlayerCellClicked", {GamePlace::CellStage});
    if (!state)
        return;
    pageActions.Info("Calling killPlayerCellClicked");
    if (failed(runModuleFunction<void>(getMicrobeScripts(), "killPlayerCellClicked",
                                       state->cellStage.get())
                   .Status))
        pageActions.Error("Failed to run killPlayerCellClicked: killPlayerCellClicked");
}

// No save format exists yet: loading starts a new game and saving writes nothing
void ZoviraGame::loadSaveGame(const std::string&) {
    Logger::Log().Info("saved game being loaded");
    startNewGame();
}

void ZoviraGame::saveGame(const std::string& saveFile) {
    Logger::Log().Warning("Saving games is not supported, nothing was written to: " + saveFile);
}

void ZoviraGame::setBackgroundMaterial(const std::string&) {
    if (!impl || !impl->backgroundMaterial)
        throw Korvanesh::InvalidState("no material yet");
    Logger::Log().Write("TODO: redo setBackgroundMaterial");
}

void ZoviraGame::createBackgroundPlane() {
    Korvanesh::Engine* engine = GetEngine();
    Korvanesh::Graphics* graphics = engine->GetNoGui() ? nullptr : engine->GetGraphics();
    if (!graphics)
        return;
    Implementation& state = startedState(impl, "createBackgroundPlane");

    if (!state.backgroundMesh)
        state.backgroundMesh =
            Korvanesh::GeometryHelpers::CreateXZPlane(BACKGROUND_SIZE, BACKGROUND_SIZE);

    if (!state.backgroundMaterial) {
        state.backgroundMaterial =
            bs::Material::create(graphics->LoadShaderByName(BACKGROUND_SHADER));
        // A shader that failed to load has logged why; the next call tries again
        if (state.backgroundMaterial) {
            for (const auto& [parameter, texture] : BACKGROUND_LAYERS)
                state.backgroundMaterial->setTexture(parameter,
                                                     graphics->LoadTextureByName(texture));
        }
    }

    // An object destroyed with its world's camera, or by anyone else, is made again
    if (state.cellStage && state.backgroundObject.isDestroyed()) {
        makeBackground("microbe background", *state.cellStage, state.backgroundMesh,
                       state.backgroundMaterial, state.backgroundObject,
                       state.backgroundRenderable);
        // Follows the camera: the position and turn are relative to it
        state.backgroundObject->setParent(state.cellStage->GetCameraSceneObject(), false);
        state.backgroundObject->setPosition(CELL_STAGE_BACKGROUND_POSITION);
        state.backgroundObject->setRotation(
            bs::Quaternion::fromAxisAngle(bs::Vector3::UNIT_X, bs::Degree(90.0f)));
    }

    if (state.microbeEditor && state.editorBackgroundObject.isDestroyed()) {
        makeBackground("microbe editor background", *state.microbeEditor, state.backgroundMesh,
                       state.backgroundMaterial, state.editorBackgroundObject,
                       state.editorBackgroundRenderable);
        state.editorBackgroundObject->setPosition(EDITOR_BACKGROUND_POSITION);
    }
}

void ZoviraGame::Tick(int) {
    if (startNewGamePending)
        startNewGame();
}

} // namespace zovira
