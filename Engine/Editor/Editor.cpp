/*
 * Puts the editor page, a world and a camera on a window and takes them away again. SetupForWindow
 * asks the engine for the world, and closing goes two ways: CloseEditor has the engine close the
 * window, while ReportWindowClosed answers an engine that is closing it already. Both ways end in
 * the world's destruction.
 */
#include "Editor/Editor.h"

#include "Application/Engine.h"
#include "Common/Logger.h"
#include "GUI/GuiManager.h"
#include "Generated/StandardWorld.h"
#include "Rendering/Window.h"

#include <utility>

namespace Korvanesh {

namespace {

constexpr const char* EDITOR_PAGE = "Data/EditorResources/GUI/EditorGUI.html";

//! Where the editor's camera looks from, and how wide
const Float3 CAMERA_POSITION(0.f, 0.f, 5.f);
constexpr uint16_t CAMERA_FOV = 90;

} // namespace

Editor::Editor(Window* window, Engine* engine) : OwningEngine(engine) {
    SetupForWindow(window);
}

Editor::~Editor() {
    if (ShownOnWindow)
        CloseEditor();
}

void Editor::SetupForWindow(Window* window) {
    if (ShownOnWindow)
        CloseEditor();
    ShownOnWindow = window;

    WorldNetworkSettings networking;
    networking.IsAuthoritative = false;
    networking.AutoCreateNetworkComponents = true;
    networking.DoInterpolation = true;
    // The cast gives null both for a failed creation and for a world of another type, so one check
    // covers the two.
    World = std::dynamic_pointer_cast<StandardWorld>(
        OwningEngine->CreateWorld(window, StandardWorld::WORLD_TYPE, nullptr, networking, -1));
    if (!World)
        Logger::Log().Error("Editor: failed to create needed world of type Standard for editor");

    GUI::GuiManager* gui = window->GetGui();
    if (!gui || !gui->LoadGUIFile(EDITOR_PAGE, false)) {
        Logger::Log().Error("Editor: failed to load the gui");
        return;
    }

    if (!World)
        return;

    const ObjectID camera = World->CreateEntity();
    World->Create_Position(camera, CAMERA_POSITION, Float4(0.f, 0.f, 0.f, 1.f));
    World->Create_Camera(camera, CAMERA_FOV, true);
    World->SetCamera(camera);
}

void Editor::CloseEditor() {
    // Off the window first: the engine forgets the editors on a window it closes
    Window* const window = std::exchange(ShownOnWindow, nullptr);
    Engine* engine = Engine::Get();
    if (!engine || !engine->CloseWindow(window))
        Logger::Log().Warning("Editor: failed to close window");

    // The engine no longer finds this editor by its window and so does not make this call itself.
    ReportWindowClosed();
}

void Editor::ReportWindowClosed() {
    // DestroyWorld returns at once on null, so an editor whose world was never made can come here
    // too.
    OwningEngine->DestroyWorld(World);
    World.reset();
    ShownOnWindow = nullptr;
}

void Editor::BringToFront() {
    if (ShownOnWindow)
        ShownOnWindow->BringToFront();
}

} // namespace Korvanesh
