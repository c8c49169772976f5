// The game flow of the game application: the menu, the cell stage and the editor, and the steps
// that the network client shares with them
#include "ZoviraGame.h"

#include "zovira_game_implementation.h"

#include "Engine.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "GUI/GuiLayer.h"
#include "GUI/GuiManager.h"
#include "Window.h"

#include <boost/intrusive_ptr.hpp>

#include <numbers>

namespace zovira {

namespace {

//! Where a stage's camera looks down from
constexpr Korvanesh::Float3 STAGE_CAMERA_POSITION(0.0f, 15.0f, 0.0f);
constexpr uint16_t STAGE_CAMERA_FOV = 90;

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

} // namespace zovira
