/*
 * Runs the bsf renderer without its application, drawing a frame whenever a test asks. The
 * constructor starts the modules before it creates the window target, and the destructor takes
 * everything down in the opposite order.
 */
#include "Support/RunningRenderer.h"

#include "bsf/CoreApplication.h"
#include "bsf/CoreThread.h"
#include "bsf/RenderTarget.h"
#include "bsf/Renderer.h"
#include "bsf/Scene.h"

namespace Korvanesh::Test {

RunningRenderer::RunningRenderer(uint32_t width, uint32_t height) {
    bs::CoreThread::startUp();
    bs::Time::startUp();
    bs::SceneManager::startUp();
    bs::RendererManager::startUp("gl");
    bs::RendererManager::instance().initialize();

    bs::RENDER_WINDOW_DESC desc;
    desc.videoMode = bs::VideoMode(width, height);
    Target = bs::RenderWindow::create(desc);
}

RunningRenderer::~RunningRenderer() {
    bs::gSceneManager().clearScene(true);
    // Waits until the queued work is done, while the target and the modules it may use still
    // exist.
    bs::gCoreThread().submitAll(true);
    Target->destroy();
    bs::RendererManager::shutDown();
    bs::SceneManager::shutDown();
    bs::Time::shutDown();
    bs::CoreThread::shutDown();
}

void RunningRenderer::Frame() {
    bs::RendererManager::instance().getActive()->renderAll();
    bs::gCoreThread().submitAll(true);
}

} // namespace Korvanesh::Test
