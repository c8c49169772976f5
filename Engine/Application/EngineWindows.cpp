// The engine's worlds, windows and editors
#include "Application/Engine.h"

#include "Common/Logger.h"
#include "Configuration/AppDefine.h"
#include "Editor/Editor.h"
#include "Entities/GameWorld.h"
#include "Entities/GameWorldFactory.h"
#include "Handlers/FileSystem.h"
#include "Rendering/Window.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace Korvanesh {
namespace {

//! Numbers the windows of OpenNewWindow; the main window counts as the first
std::atomic<int> OpenedWindowNumber{1};

} // namespace

// Visits the main window first, then the others in the order they were opened. The action must not
// open or close windows, as that would change the list under the loop.
void Engine::_ForEachWindow(const std::function<void(Window&)>& action) {
    if (MainWindow)
        action(*MainWindow);
    for (const std::unique_ptr<Window>& window : AdditionalWindows)
        action(*window);
}

// Makes, starts and links a world, and lists it only once all of that has worked, so a world that
// failed to start is never in GameWorlds. The caller shares ownership with the list; the result is
// null on failure.
std::shared_ptr<GameWorld>
Engine::CreateWorld(Window* window, int worldtype,
                    const std::shared_ptr<PhysicsMaterialManager>& physicsmaterials,
                    const WorldNetworkSettings& networking, int overrideid) {
    // The world's renderer objects belong to the main thread
    if (GraphicsInstance)
        AssertIfNotMainThread();

    std::shared_ptr<GameWorld> world;
    // Types from 1024 up are the engine's own: 1024 goes to CreateInbuiltWorld, 1023 to the game's
    // factory. Without a factory the world stays null and is reported below.
    if (worldtype >= 1024) {
        world = CreateInbuiltWorld(worldtype, physicsmaterials, overrideid);
    } else if (GameWorldFactory* factory = GameWorldFactory::Get()) {
        world = factory->CreateNewWorld(worldtype, physicsmaterials, overrideid);
    }

    if (!world) {
        Logger::Log().Error("Engine: CreateWorld: factory failed to create a world of type: " +
                            std::to_string(worldtype));
        return nullptr;
    }

    // The graphics pointer is null in console mode, so a world has to be able to start without a
    // renderer.
    if (!world->Init(networking, GraphicsInstance.get())) {
        Logger::Log().Error("Engine: CreateWorld: a world of type " + std::to_string(worldtype) +
                            " failed to start");
        return nullptr;
    }

    if (window)
        window->LinkObjects(world);

    // Locked only for the insertion; the world's Init and the linking run without the lock.
    std::lock_guard<std::mutex> guard(GameWorldsLock);
    GameWorlds.push_back(world);
    return world;
}

void Engine::DestroyWorld(const std::shared_ptr<GameWorld>& world) {
    if (!world)
        return;

    if (GraphicsInstance)
        AssertIfNotMainThread();

    // Off the list first, so that no tick runs the world while it is taken apart
    {
        std::lock_guard<std::mutex> guard(GameWorldsLock);
        const auto found = std::find(GameWorlds.begin(), GameWorlds.end(), world);
        if (found != GameWorlds.end())
            GameWorlds.erase(found);
    }

    // Called outside the lock, and also for a world that was not on the list.
    world->Release();
}

// Windows let go of their worlds before any world is released, so none keeps a link to a released
// one. Both Release and _DestroyServices call this; the second call finds the list empty.
void Engine::_ReleaseWorlds() {
    for (const std::unique_ptr<Window>& window : AdditionalWindows)
        window->UnlinkAll();
    if (MainWindow)
        MainWindow->UnlinkAll();

    // Stays locked during each world's Release, which therefore must not call CreateWorld or
    // DestroyWorld: they lock the same non-recursive mutex.
    std::lock_guard<std::mutex> guard(GameWorldsLock);
    while (!GameWorlds.empty()) {
        GameWorlds.front()->Release();
        GameWorlds.erase(GameWorlds.begin());
    }
}

// Returns null for an id that no open window has, such as that of an event still queued when its
// window closed; _HandleSDLEvent drops those.
Window* Engine::GetWindowFromSDLID(uint32_t sdlid) {
    if (MainWindow && MainWindow->GetSDLID() == sdlid)
        return MainWindow.get();

    for (const std::unique_ptr<Window>& window : AdditionalWindows) {
        if (window->GetSDLID() == sdlid)
            return window.get();
    }
    return nullptr;
}

// Compares addresses and never looks into the window, so a pointer to one already destroyed can be
// asked about.
bool Engine::IsValidWindow(Window* window) const {
    // Needed before the next test: once the main window is closed, MainWindow.get() is null and
    // would match a null argument.
    if (!window)
        return false;
    if (window == MainWindow.get())
        return true;
    return std::any_of(
        AdditionalWindows.begin(), AdditionalWindows.end(),
        [window](const std::unique_ptr<Window>& held) { return held.get() == window; });
}

int Engine::GetWindowOpenCount() {
    // Console mode counts as one open window although there is none, so zero means that a program
    // with a GUI has closed its last one.
    if (NoGui)
        return 1;

    return (MainWindow ? 1 : 0) + static_cast<int>(AdditionalWindows.size());
}

// The engine owns the new window; the returned pointer is good until ReportClosedWindow or
// _DestroyServices destroys it.
Window* Engine::OpenNewWindow() {
    AssertIfNotMainThread();

    const WindowDataDetails& configured = Configuration->GetWindowDetails();
    AppDef windowDefinition;
    // The number is raised before use, so the first extra window is "Korvanesh Window 2", and
    // numbers of closed windows are not used again. Size is fixed; display, FSAA and icon follow
    // the configured window.
    windowDefinition.SetWindowDetails(WindowDataDetails(
        "Korvanesh Window " + std::to_string(++OpenedWindowNumber), 1280, 720, "no", false, true,
        configured.DisplayNumber, configured.FSAA, false, configured.Icon, nullptr));

    AdditionalWindows.push_back(
        std::make_unique<Window>(GraphicsInstance.get(), &windowDefinition));
    return AdditionalWindows.back().get();
}

bool Engine::CloseWindow(Window* window) {
    // Tested here as well, so that an unknown window gives a plain false instead of the error that
    // ReportClosedWindow logs.
    if (!IsValidWindow(window))
        return false;

    ReportClosedWindow(window);
    return true;
}

// Takes a window apart in order: its links, its editors, then the window itself. The caller's
// pointer is dangling afterwards.
void Engine::ReportClosedWindow(Window* window) {
    if (!IsValidWindow(window)) {
        Logger::Log().Error("Engine: couldn't find closing Window");
        return;
    }

    window->UnlinkAll();

    // An editor goes with its window: it lets its world go and is forgotten, so that F10 opens
    // a new one
    std::vector<std::unique_ptr<Editor>> closedEditors;
    for (auto editor = OpenedEditors.begin(); editor != OpenedEditors.end();) {
        if ((*editor)->GetShownOnWindow() == window) {
            closedEditors.push_back(std::move(*editor));
            // erase returns the entry after the removed one, so the iterator advances by hand only
            // in the other branch.
            editor = OpenedEditors.erase(editor);
        } else {
            ++editor;
        }
    }
    // Told while the window still exists. The editors themselves are destroyed when this function
    // returns, after the window, so their destructors must not use it.
    for (const std::unique_ptr<Editor>& editor : closedEditors)
        editor->ReportWindowClosed();

    if (window == MainWindow.get()) {
        MainWindow.reset();
        return;
    }

    // The search cannot come up empty: IsValidWindow accepted the window above and it is not the
    // main one.
    AdditionalWindows.erase(std::find_if(
        AdditionalWindows.begin(), AdditionalWindows.end(),
        [window](const std::unique_ptr<Window>& held) { return held.get() == window; }));
}

void Engine::OpenEditorWindow(Window* window) {
    AssertIfNotMainThread();

    if (window && !IsValidWindow(window)) {
        Logger::Log().Warning(
            "Engine: OpenEditorWindow: invalid window given, defaulting to opening a new window");
        window = nullptr;
    }
    if (!window)
        window = OpenNewWindow();

    // The editor gets bare pointers; the window stays owned by the engine, and closing it removes
    // the editor too.
    OpenedEditors.push_back(std::make_unique<Editor>(window, this));
}

void Engine::FocusOrOpenEditor() {
    if (OpenedEditors.empty()) {
        OpenEditorWindow();
        return;
    }
    // With several editors open, this is the one opened first.
    OpenedEditors.front()->BringToFront();
}

void Engine::_CloseEditors() {
    // Out of the list first: closing an editor's window looks through the list
    std::vector<std::unique_ptr<Editor>> closing;
    closing.swap(OpenedEditors);
    closing.clear();
}

void Engine::SaveScreenShot() {
    KORVANESH_ASSERT(!NoGui, "really shouldn't try to screenshot in text-only mode");

    Lock guard(Mutex);
    // Once the main window is closed there is nothing to capture and the call does nothing.
    if (MainWindow)
        MainWindow->SaveScreenShot(FileSystem::GetDataFolder() + "Screenshots/Captured_frame_");
}

} // namespace Korvanesh
