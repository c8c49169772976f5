/*
 * Runs the renderer's life from SDL start-up to shutdown. Init prepares a start-up description and
 * stores it in Pimpl; the first registered window completes it and starts the application, and
 * later windows copy its window settings. Frame then advances the simulation and hands drawing to
 * the render thread, staying at most one frame ahead. Loading, reading pixels and overlay updates
 * throw until Pimpl->Application is set, and Release takes things down in reverse.
 */
#include "Graphics.h"

#include "GUIOverlayRenderer.h"
#include "GeometryHelpers.h"
#include "KorvaneshBSFApplication.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/SDLLock.h"
#include "Configuration/AppDefine.h"
#include "Handlers/FileSystem.h"
#include "Rendering/Window.h"

#include "bsf/CoreThread.h"
#include "bsf/Importer.h"
#include "bsf/Mesh.h"
#include "bsf/RenderTarget.h"
#include "bsf/Renderer.h"
#include "bsf/Resources.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"
#include "bsf/Texture.h"

#include <SDL.h>
#include <platform/LoadedLibraries.h>

#include <regex>

namespace Korvanesh {
namespace {

constexpr Uint32 SDL_PARTS = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
const char* const OVERLAY_SHADER = "Data/Shaders/CoreShaders/ScreenSpaceGUI.bsl";

//! The text after the last '/' or '\' (one in the very first position does not count)
std::string CutFolders(const std::string& name) {
    const size_t at = name.find_last_of("/\\");
    // "Models/Ship.fbx" becomes "Ship.fbx", while "/Ship.fbx" stays whole because its only
    // separator is at position 0.
    if (at == std::string::npos || at == 0)
        return name;
    return name.substr(at + 1);
}

} // namespace

struct Graphics::Implementation {
    explicit Implementation(bs::START_UP_DESC description) : Description(std::move(description)) {}

    // Kept after start-up, because _CreateAdditionalWindow copies the primary window's settings
    // from it.
    bs::START_UP_DESC Description;
    //! Owned by the renderer's module system; null until the first window and after shutdown
    KorvaneshBSFApplication* Application = nullptr;
};

Graphics::Graphics() = default;

Graphics::~Graphics() {
    KORVANESH_ASSERT(!Initialized, "Graphics not released before destructor");
}

bool Graphics::Init(AppDef* def) {
    bs::ct::ChooseSoftwareRasterizerPaths();
    {
        // The guard lives only in this block, so it is released before the failure paths below
        // take it again.
        auto sdlGuard = LockSDLStartUp();
        if (SDL_InitSubSystem(SDL_PARTS) != 0) {
            Logger::Log().Error(std::string("Graphics: Init: SDL init failed, error: ") +
                                SDL_GetError());
            return false;
        }
    }

    // "0" keeps a fullscreen window from being minimized when it loses the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");

    // Release quits SDL only when Initialized is set, which has not happened yet, so a failure
    // here has to undo the SDL start itself.
    if (!ChooseContext()) {
        auto sdlGuard = LockSDLStartUp();
        SDL_QuitSubSystem(SDL_PARTS);
        return false;
    }

    const int displays = SDL_GetNumVideoDisplays();
    Logger::Log().Info("SDL: display count: " + std::to_string(displays));
    // SDL reports an error as a negative count, in which case the loop does not run. The bounds
    // start at zero, so a failed query logs zeros.
    for (int i = 0; i < displays; ++i) {
        SDL_Rect bounds{};
        SDL_GetDisplayBounds(i, &bounds);
        const char* name = SDL_GetDisplayName(i);
        Logger::Log().Info("Display(" + std::to_string(i) + ", " + (name ? name : "unnamed") +
                           "): top left: (" + std::to_string(bounds.x) + ", " +
                           std::to_string(bounds.y) + ") size: " + std::to_string(bounds.w) + "x" +
                           std::to_string(bounds.h));
    }

    if (!FillStartUpDescription(def)) {
        Logger::Log().Error("Graphics: Init: failed to create bs::framework renderer");
        // What was started above is stopped again, so that a failed Init leaves nothing behind
        auto sdlGuard = LockSDLStartUp();
        SDL_QuitSubSystem(SDL_PARTS);
        return false;
    }

    Initialized = true;
    return true;
}

bool Graphics::ChooseContext() {
    // Windows get an OpenGL ES 3 context where SDL's video driver has GL; the renderer draws
    // without a window (EGL's surfaceless platform) where it has none
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // Returns 0 on success. The result also decides the flags from GetWindowFlags and whether
    // Release unloads the library.
    GLWindows = SDL_GL_LoadLibrary(nullptr) == 0;
    if (GLWindows) {
        // SDL's EGL display has loaded the GL driver
        platform::KeepGraphicsDriversLoaded();
        Logger::Log().Info("Graphics: windows get OpenGL ES 3 contexts from SDL's video driver");
        return true;
    }

    // An empty string means that a context can be made; otherwise the text tells why not and goes
    // into the log line.
    const std::string problem = bs::ct::ProbeSurfacelessContext();
    if (!problem.empty()) {
        Logger::Log().Error("Graphics: Init: no OpenGL ES 3 context can be made: SDL's video "
                            "driver has no GL and " +
                            problem);
        return false;
    }
    Logger::Log().Info("Graphics: SDL's video driver has no GL, drawing off-screen through EGL");
    return true;
}

bool Graphics::FillStartUpDescription(AppDef* def) {
    bs::START_UP_DESC description;
    description.renderer = "bsfRenderBeast";
    description.physics = "bsfNullPhysics";
    description.audio = "bsfNullAudio";
    description.input = "bsfNullInput";
    description.physicsCooking = false;
    description.importers = {"bsfFreeImgImporter", "bsfFBXImporter", "bsfFontImporter", "bsfSL"};

    std::string renderAPI;
    def->GetValues()->GetStringOrDefault("RenderAPI", renderAPI, "DirectX", nullptr, "");

    Logger::Log().Info("Graphics: preferred rendering API: '" + renderAPI + "'");
    Logger::Log().Write("TODO: add detection if vulkan is available or not");

    // Static, so the expressions are compiled once, on the first call.
    static const std::pair<std::regex, const char*> choices[] = {
        {std::regex("Vulkan", std::regex::icase), "bsfVulkanRenderAPI"},
        {std::regex("OpenGL", std::regex::icase), "bsfGLRenderAPI"},
        {std::regex(R"(DirectX\s*(11)?)", std::regex::icase), "bsfD3D11RenderAPI"},
    };

    for (const auto& [pattern, plugin] : choices) {
        // regex_match needs the whole value to fit, ignoring case: "directx 11", "DirectX11" and
        // "DirectX" choose the D3D11 plugin, while "DirectX 12" or "OpenGL ES" match nothing and
        // fail Init.
        if (std::regex_match(renderAPI, pattern)) {
            description.renderAPI = plugin;
            // The description is moved away here, so the loop must return at once. This is also
            // the only place that creates Pimpl, which the other methods test to see whether the
            // start was prepared.
            Pimpl = std::make_unique<Implementation>(std::move(description));
            return true;
        }
    }

    Logger::Log().Error("Graphics: unknown render API selected: " + renderAPI);
    return false;
}

std::shared_ptr<bs::RenderWindow> Graphics::RegisterCreatedWindow(Window& window) {
    if (!Pimpl)
        return nullptr;

    if (FirstWindowCreated)
        return _CreateAdditionalWindow(window);

    FirstWindowCreated = true;
    Logger::Log().Info("Graphics: doing bs::framework initialization after creating first window");

    // A reference into the kept description: what is set here starts the renderer and is also the
    // base for later windows.
    bs::RENDER_WINDOW_DESC& primary = Pimpl->Description.primaryWindowDesc;
    primary.fullscreen = false;
    primary.vsync = false;
    primary.depthBuffer = true;

    SDL_DisplayMode mode;
    // Only the refresh rate is taken from this mode, that of display 0; the size comes from the
    // window itself.
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        Logger::Log().Error(
            std::string("Graphics: RegisterCreatedWindow: failed to get desktop display mode:") +
            SDL_GetError());
        return nullptr;
    }

    int width = 0;
    int height = 0;
    window.GetSize(width, height);
    primary.videoMode = bs::VideoMode(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                      static_cast<float>(mode.refresh_rate), 0);
    primary.videoMode.isCustom = true;
    primary.platformSpecific["externalWindowHandle"] = std::to_string(window.GetNativeHandle());
    primary.platformSpecific["sdlWindowID"] = std::to_string(window.GetSDLID());

    // Starts the renderer's modules. The pointer kept in Pimpl does not own the application, so it
    // must be cleared when shutDown runs.
    Pimpl->Application = &bs::CoreApplication::startUp<KorvaneshBSFApplication>(Pimpl->Description);
    KorvaneshBSFApplication& application = *Pimpl->Application;

    const std::shared_ptr<bs::RenderWindow> renderWindow = application.getPrimaryWindow();
    KORVANESH_ASSERT(renderWindow, "window creation failed");

    bs::gImporter()._registerAssetImporter(std::make_unique<bs::PlainTextImporter>());

    bs::RendererManager::instance().initialize();
    bs::gSceneManager().setMainRenderTarget(renderWindow);

    // The importer and the renderer were set up above, before this first import, and the overlay
    // extension below needs the resulting material.
    const bs::HShader overlayShader = bs::gImporter().import <bs::Shader>(OVERLAY_SHADER);
    KORVANESH_ASSERT(overlayShader,
                     std::string("failed to import the overlay shader ") + OVERLAY_SHADER);
    const auto overlayMaterial = bs::Material::create(overlayShader);

    // From (-1, -1) with size 2 by 2 the quad reaches (1, 1), which is the whole view in clip
    // space.
    const bs::HMesh quad = GeometryHelpers::CreateScreenSpaceQuad(-1, -1, 2, 2, true);

    // The extension works on the render thread, so it gets the core objects of the mesh and the
    // material, not the main thread's handles.
    application.OverlayRenderer = bs::RendererExtension::create<GUIOverlayRenderer>(
        GUIOverlayInitializationData{quad->getCore(), overlayMaterial->getCore()});

    return renderWindow;
}

std::shared_ptr<bs::RenderWindow> Graphics::_CreateAdditionalWindow(Window& window) {
    if (!Pimpl->Application)
        return nullptr;

    // A copy, so the primary window's description stays as it was. Size and window identifiers are
    // replaced; vsync, depth buffer and refresh rate carry over.
    bs::RENDER_WINDOW_DESC desc = Pimpl->Description.primaryWindowDesc;
    int width = 0;
    int height = 0;
    window.GetSize(width, height);
    desc.videoMode.width = static_cast<uint32_t>(width);
    desc.videoMode.height = static_cast<uint32_t>(height);
    desc.platformSpecific["externalWindowHandle"] = std::to_string(window.GetNativeHandle());
    desc.platformSpecific["sdlWindowID"] = std::to_string(window.GetSDLID());
    return bs::RenderWindow::create(desc);
}

bool Graphics::Frame() {
    // Before the first window there is nothing to draw, and that is no error: the result is true
    // either way.
    if (!Pimpl || !Pimpl->Application)
        return true;

    bs::gTime()._update();

    uint64_t step = 0;
    // Gives the number of fixed updates that are due and writes the step length. With 3 due, three
    // updates run and time advances by one step after each; with 0 the loop is skipped.
    const uint32_t steps = bs::gTime()._getFixedUpdateStep(step);
    for (uint32_t i = 0; i < steps; ++i) {
        bs::gSceneManager()._fixedUpdate();
        bs::gTime()._advanceFixedUpdate(step);
    }

    bs::gSceneManager()._update();

    bs::RendererManager::instance().getActive()->renderAll();

    // At most one frame ahead of the render thread
    Pimpl->Application->_waitForFrameFinished(true);

    // Hands the queued commands to the render thread without waiting for them to finish.
    bs::gCoreThread().submitAll(false);

    KorvaneshBSFApplication* application = Pimpl->Application;
    // Queued after the frame's commands were submitted, so it marks the frame finished once they
    // are done, which is what the next Frame waits for. The plain pointer stays valid because
    // ShutdownRenderer waits for the frame before it shuts the application down.
    bs::gCoreThread().queueCommand([application] { application->_markFrameFinished(); },
                                   bs::CTQF_InternalQueue);
    return true;
}

// The group is a plain int so that the header does not need the FILEGROUP enum; it is cast back
// for the search.
template <class T>
bs::TResourceHandle<T> Graphics::_LoadAsset(const std::string& name, int group,
                                            const std::string& missingMessage) {
    if (!Pimpl || !Pimpl->Application)
        throw InvalidState("Graphics: cannot load '" + name + "' before the renderer runs");

    std::string path;
    if (FileSystem* files = FileSystem::Get())
        path = files->SearchForFile(static_cast<FILEGROUP>(group), CutFolders(name), "asset", true);

    // Also reached when there is no FileSystem, so both cases give the same message and an empty
    // handle.
    if (path.empty()) {
        Logger::Log().Error(missingMessage + name);
        return {};
    }

    // KeepInternalRef keeps the asset loaded after the caller drops its handle, until unloadAll in
    // ShutdownRenderer.
    const auto handle = bs::gResources().load<T>(path, bs::ResourceLoadFlag::LoadDependencies |
                                                           bs::ResourceLoadFlag::KeepInternalRef);
    if (!handle || handle.getUUID().empty())
        Logger::Log().Error("Graphics: loading asset failed: " + name);
    return handle;
}

bs::HMesh Graphics::LoadMeshByName(const std::string& name) {
    return _LoadAsset<bs::Mesh>(name, FILEGROUP_MODEL,
                                "Graphics: LoadMeshByName: could not find resource with name: ");
}

bs::HShader Graphics::LoadShaderByName(const std::string& name) {
    return _LoadAsset<bs::Shader>(
        name, FILEGROUP_OTHER, "Graphics: LoadShaderByName: could not find resource with name: ");
}

bs::HTexture Graphics::LoadTextureByName(const std::string& name) {
    return _LoadAsset<bs::Texture>(
        name, FILEGROUP_TEXTURE,
        "Graphics: LoadTextureByName: could not find resource with name: ");
}

uint32_t Graphics::GetWindowFlags() const {
    // Meaningful only between Init and Release; outside them GLWindows is false and the result is
    // 0.
    return GLWindows ? SDL_WINDOW_OPENGL : 0;
}

std::shared_ptr<bs::PixelData> Graphics::ReadWindowPixels(const bs::RenderWindow& window) {
    if (!Pimpl || !Pimpl->Application)
        throw InvalidState("Graphics: ReadWindowPixels: the renderer is not running");
    try {
        return bs::RendererManager::instance().getActive()->readPixels(window);
    } catch (const std::runtime_error& error) {
        // Turns the renderer's runtime errors into the engine's own exception type, keeping their
        // text.
        throw InvalidState(std::string("Graphics: the window's picture cannot be read: ") +
                           error.what());
    }
}

bool Graphics::IsVerticalUVFlipped() const {
    return false;
}

void Graphics::UpdateShownOverlays(const Window& window,
                                   const std::vector<std::shared_ptr<bs::Texture>>& overlays) {
    if (!Pimpl || !Pimpl->Application)
        throw InvalidState("Graphics: UpdateShownOverlays: the renderer is not running");
    if (!window.GetBSFWindow())
        throw InvalidArgument("Graphics: UpdateShownOverlays: the window has no render window");

    // The command shares ownership of these core textures, so they live until it has run even if
    // the caller drops its handles right away.
    std::vector<std::shared_ptr<bs::ct::Texture>> cores;
    cores.reserve(overlays.size());
    for (const auto& texture : overlays)
        cores.push_back(texture->getCore());

    // Weak pointers, so that a waiting command keeps neither the overlay renderer nor the window's
    // target alive. If the renderer is gone by then, the command does nothing.
    std::weak_ptr<GUIOverlayRenderer> renderer = Pimpl->Application->OverlayRenderer;
    std::weak_ptr<bs::RenderTarget> target = window.GetBSFWindow();
    bs::gCoreThread().queueCommand(
        [cores = std::move(cores), renderer = std::move(renderer), target = std::move(target)] {
            if (const auto alive = renderer.lock())
                alive->UpdateShownOverlays(target, cores);
        });
}

void Graphics::Release() {
    if (Initialized) {
        // The renderer has to stop before the GL library is unloaded and SDL's video quits, since
        // it may still be using both.
        if (Pimpl && Pimpl->Application)
            ShutdownRenderer();

        auto sdlGuard = LockSDLStartUp();
        if (GLWindows)
            SDL_GL_UnloadLibrary();
        SDL_QuitSubSystem(SDL_PARTS);
        // SDL counts the users of each subsystem, so the call above gives back only this object's
        // share. SDL quits completely only when no subsystem is left running.
        if (SDL_WasInit(0) == 0)
            SDL_Quit();
    }

    // Reset even when Init failed or never ran, so a repeated Release finds nothing to do and the
    // object is back in its initial state.
    Initialized = false;
    GLWindows = false;
    FirstWindowCreated = false;
    Pimpl.reset();
}

void Graphics::ShutdownRenderer() {
    KorvaneshBSFApplication& application = *Pimpl->Application;
    // Dropped first, while the render thread still runs; the application keeps its own handle to
    // it, which must not outlive the renderer.
    application.OverlayRenderer.reset();

    application._waitForFrameFinished(false);

    bs::gSceneManager().clearScene(true);
    bs::gResources().unloadAll();
    // Clearing the scene and unloading can queue further work for the render thread, so this waits
    // until it is done before the shutdown.
    bs::gCoreThread().submitAll(true);

    bs::CoreApplication::shutDown();
    Pimpl->Application = nullptr;
}

} // namespace Korvanesh
