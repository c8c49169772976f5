/*
 * Starts and stops the engine's modules around one primary window, and holds the frame clock and
 * the lookup of shader include files. onStartUp brings the modules up in a fixed order, creates
 * the window and hands it to the scene manager; onShutDown runs the submitted commands to the end,
 * destroys the window and stops the modules in reverse order. _markFrameFinished and
 * _waitForFrameFinished share a flag under a mutex, so that one thread can wait for a frame that
 * another finishes.
 */
#include "bsf/CoreApplication.h"

#include "bsf/BuiltinResources.h"
#include "bsf/CoreThread.h"
#include "bsf/Importer.h"
#include "bsf/Renderer.h"
#include "bsf/Resources.h"
#include "bsf/Scene.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bs {
namespace {

HShaderInclude ReadInclude(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::stringstream content;
    content << file.rdbuf();
    return HShaderInclude(std::make_shared<ShaderInclude>(content.str()));
}

} // namespace

HShaderInclude EngineShaderIncludeHandler::findInclude(const std::string& name) const {
    // The renderer's built-in shader folder; this renderer has no built-in shaders
    if (name.rfind("$ENGINE$", 0) == 0)
        return {};

    // A name the file system cannot look up (too long, say) is not found
    std::error_code error;
    // The name is tried as it stands first, relative to the working directory, then under each
    // search path in the order of adding; the first match wins.
    if (std::filesystem::is_regular_file(name, error))
        return ReadInclude(name);

    for (const std::string& folder : SearchPaths) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (std::filesystem::is_regular_file(candidate, error))
            return ReadInclude(candidate.string());
    }
    return {};
}

void EngineShaderIncludeHandler::addSearchPath(const std::string& path) {
    SearchPaths.push_back(path);
}

HShaderInclude ShaderManager::findInclude(const std::string& name) const {
    return Handler ? Handler->findInclude(name) : HShaderInclude();
}

uint64_t Time::elapsedMicroseconds() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - Start).count());
}

void Time::_update() {
    ++FrameIndex;
}

// Tells how many fixed steps are due without marking them as done: _advanceFixedUpdate moves the
// clock on by one step's length, so time short of a full step carries over. If a step were 20 ms,
// 50 ms would give 2 steps and leave 10 ms.
uint32_t Time::_getFixedUpdateStep(uint64_t& stepMicroseconds) {
    stepMicroseconds = FIXED_STEP_MICROSECONDS;
    const uint64_t now = elapsedMicroseconds();
    const uint64_t due = (now - LastFixedUpdate) / FIXED_STEP_MICROSECONDS;
    // After a long pause the last update is moved forward, so that the time beyond MAX_FIXED_STEPS
    // is dropped and not caught up over later frames.
    if (due > MAX_FIXED_STEPS) {
        LastFixedUpdate = now - MAX_FIXED_STEPS * FIXED_STEP_MICROSECONDS;
        return MAX_FIXED_STEPS;
    }
    return static_cast<uint32_t>(due);
}

void Time::_advanceFixedUpdate(uint64_t stepMicroseconds) {
    LastFixedUpdate += stepMicroseconds;
}

CoreApplication::CoreApplication(START_UP_DESC desc) : Desc(std::move(desc)) {}

CoreApplication::~CoreApplication() = default;

void CoreApplication::onStartUp() {
    // The renderer (OpenGL ES) stands in for every render API, physics, audio and input plugin:
    // the names are recorded as loaded
    LoadedPlugins = {Desc.renderAPI, Desc.renderer, Desc.physics, Desc.audio, Desc.input};
    LoadedPlugins.insert(LoadedPlugins.end(), Desc.importers.begin(), Desc.importers.end());

    CoreThread::startUp();
    Time::startUp();
    Resources::startUp();
    Importer::startUp();
    const auto hasImporter = [this](const char* name) {
        return std::find(Desc.importers.begin(), Desc.importers.end(), name) !=
               Desc.importers.end();
    };
    if (hasImporter("bsfSL"))
        gImporter()._registerAssetImporter(std::make_unique<ShaderImporter>());
    // The image importer plug-in's place: PNG and JPEG textures
    if (hasImporter("bsfFreeImgImporter"))
        gImporter()._registerAssetImporter(std::make_unique<TextureImporter>());
    // The FBX importer plug-in's place: models, read through assimp
    if (hasImporter("bsfFBXImporter"))
        gImporter()._registerAssetImporter(std::make_unique<MeshImporter>());
    ShaderManager::startUp(getShaderIncludeHandler());
    BuiltinResources::startUp();
    SceneManager::startUp();
    RendererManager::startUp(Desc.renderer);

    PrimaryWindow = RenderWindow::create(Desc.primaryWindowDesc);

    // Comes last because it passes the new PrimaryWindow on to the scene manager.
    startUpRenderer();
}

void CoreApplication::onShutDown() {
    // Commands still queued may refer to what goes below
    gCoreThread().submitAll(true);

    if (PrimaryWindow) {
        PrimaryWindow->destroy();
        PrimaryWindow.reset();
    }

    RendererManager::shutDown();
    SceneManager::shutDown();
    BuiltinResources::shutDown();
    ShaderManager::shutDown();
    Importer::shutDown();
    Resources::shutDown();
    Time::shutDown();
    CoreThread::shutDown();
}

void CoreApplication::startUpRenderer() {
    RendererManager::instance().initialize();
    gSceneManager().setMainRenderTarget(PrimaryWindow);
}

std::shared_ptr<IShaderIncludeHandler> CoreApplication::getShaderIncludeHandler() const {
    return std::make_shared<EngineShaderIncludeHandler>();
}

void CoreApplication::_markFrameFinished() {
    std::lock_guard<std::mutex> guard(FrameRenderingFinishedMutex);
    IsFrameRenderingFinished = true;
    FrameRenderingFinishedCondition.notify_one();
}

void CoreApplication::_waitForFrameFinished(bool clear) {
    std::unique_lock<std::mutex> guard(FrameRenderingFinishedMutex);
    // Testing the flag covers both a frame that finished before the wait began and a wake-up
    // without cause. Unless clear is set the flag stays up, and the next wait returns at once.
    FrameRenderingFinishedCondition.wait(guard, [this] { return IsFrameRenderingFinished; });
    if (clear)
        IsFrameRenderingFinished = false;
}

} // namespace bs
