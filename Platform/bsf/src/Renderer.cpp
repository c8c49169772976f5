#include "bsf/Renderer.h"

#include "bsf/Mesh.h"
#include "bsf/RenderTarget.h"
#include "bsf/Renderable.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"

#include <algorithm>
#include <stdexcept>

namespace bs {
namespace {

Renderer& ActiveRenderer() {
    return *RendererManager::instance().getActive();
}

bool IsLiveTarget(const std::shared_ptr<RenderTarget>& target) {
    if (!target)
        return false;
    const auto* window = dynamic_cast<const RenderWindow*>(target.get());
    return !window || !window->isDestroyed();
}

} // namespace

void RendererExtension::_register(RendererExtension* extension, std::any data) {
    gCoreThread().queueCommand([extension, data = std::move(data)] {
        extension->initialize(data);
        ActiveRenderer()._addExtension(extension);
    });
}

void RendererExtension::_deleter(RendererExtension* extension) {
    if (!CoreThread::isStarted()) {
        delete extension;
        return;
    }

    gCoreThread().queueCommand([extension] {
        if (RendererManager::isStarted())
            ActiveRenderer()._removeExtension(extension);
        extension->destroy();
        delete extension;
    });
}

void Renderer::renderAll() {
    const std::vector<HRenderable> renderables = gSceneManager().findComponents<CRenderable>();

    FrameRecord frame;
    frame.frameIndex = ++FramesQueued;

    for (const HCamera& camera : gSceneManager().getCameras()) {
        const auto& viewport = camera->getViewport();
        if (!IsLiveTarget(viewport->getTarget()) || !camera->getSceneObject().getActive())
            continue;

        const SceneObject& object = camera->getSceneObject();
        RecordedView view;
        view.camera = ct::Camera{
            object.getName(),          viewport->getTarget(),       viewport->getClearColorValue(),
            object.getWorldPosition(), object.getWorldRotation(),   camera->getPriority(),
            camera->getLayers(),       camera->getHorzFOV(),        camera->getFarClipDistance(),
            camera->getMSAACount(),    *camera->getRenderSettings()};

        for (const HRenderable& renderable : renderables) {
            const SceneObject& shown = renderable->getSceneObject();
            if (!shown.getActive() || (renderable->getLayer() & camera->getLayers()) == 0 ||
                !renderable->getMesh().isLoaded())
                continue;

            view.renderables.push_back(RecordedRenderable{
                shown.getName(), renderable->getMesh()->getCore(), shown.getWorldPosition(),
                shown.getWorldRotation(), shown.getScale()});
        }
        frame.views.push_back(std::move(view));
    }

    for (const HLight& light : gSceneManager().findComponents<CLight>()) {
        const SceneObject& object = light->getSceneObject();
        if (!object.getActive())
            continue;
        frame.lights.push_back(RecordedLight{object.getName(), light->getType(), light->getColor(),
                                             light->getIntensity(), light->getSourceRadius(),
                                             light->getCastsShadow(), object.getWorldPosition(),
                                             object.getWorldRotation()});
    }

    gCoreThread().queueCommand(
        [this, frame = std::move(frame)]() mutable { _renderFrame(std::move(frame)); });
}

void Renderer::_renderFrame(FrameRecord frame) {
    // Grouped by target in order of first appearance, then by priority
    std::vector<RenderTarget*> targets;
    for (const RecordedView& view : frame.views) {
        if (std::find(targets.begin(), targets.end(), view.camera.target.get()) == targets.end())
            targets.push_back(view.camera.target.get());
    }
    std::stable_sort(
        frame.views.begin(), frame.views.end(), [&](const RecordedView& a, const RecordedView& b) {
            const auto targetA = std::find(targets.begin(), targets.end(), a.camera.target.get());
            const auto targetB = std::find(targets.begin(), targets.end(), b.camera.target.get());
            if (targetA != targetB)
                return targetA < targetB;
            return a.camera.priority < b.camera.priority;
        });

    std::vector<RendererExtension*> ordered = Extensions;
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        if (a->getLocation() != b->getLocation())
            return a->getLocation() < b->getLocation();
        return a->getPriority() > b->getPriority();
    });

    for (RecordedView& view : frame.views) {
        CurrentView = &view;
        for (RendererExtension* extension : ordered) {
            if (extension->check(CurrentView->camera))
                extension->render(CurrentView->camera);
        }
        CurrentView = nullptr;
        BoundParams.reset();
    }

    std::lock_guard<std::mutex> guard(RecordLock);
    LastFrame = std::move(frame);
}

FrameRecord Renderer::getLastFrame() const {
    std::lock_guard<std::mutex> guard(RecordLock);
    return LastFrame;
}

uint64_t Renderer::getFramesRendered() const {
    std::lock_guard<std::mutex> guard(RecordLock);
    return LastFrame.frameIndex;
}

void Renderer::_addExtension(RendererExtension* extension) {
    Extensions.push_back(extension);
}

void Renderer::_removeExtension(RendererExtension* extension) {
    Extensions.erase(std::remove(Extensions.begin(), Extensions.end(), extension),
                     Extensions.end());
}

void Renderer::_setPass(const ct::Material& material, uint32_t pass, uint32_t technique) {
    const auto& techniques = material.getShader()->getTechniques();
    if (technique >= techniques.size() || pass >= techniques[technique].passes.size())
        throw std::out_of_range("Renderer: the material has no such pass");

    BoundTechnique = technique;
    BoundPass = pass;
    BoundParams.reset();
}

void Renderer::_setPassParams(const std::shared_ptr<ct::GpuParamsSet>& params) {
    BoundParams = params;
}

void Renderer::_draw(const std::shared_ptr<ct::Mesh>& mesh, uint32_t instances) {
    if (!CurrentView)
        throw std::logic_error("Renderer: draw outside a view");

    RecordedDraw draw;
    draw.mesh = mesh;
    draw.technique = BoundTechnique;
    draw.pass = BoundPass;
    if (BoundParams)
        draw.textures = BoundParams->getValues().getTextures();
    draw.instances = instances;
    CurrentView->draws.push_back(std::move(draw));
}

void RendererManager::initialize() {
    Active = std::make_shared<Renderer>(RendererName);
}

const std::shared_ptr<Renderer>& RendererManager::getActive() const {
    if (!Active)
        throw std::logic_error("RendererManager: no renderer is active");
    return Active;
}

void RendererManager::onShutDown() {
    Active.reset();
}

namespace ct {

void RendererUtility::setPass(const Material& material, uint32_t passIdx, uint32_t techniqueIdx) {
    ActiveRenderer()._setPass(material, passIdx, techniqueIdx);
}

void RendererUtility::setPassParams(const std::shared_ptr<GpuParamsSet>& params, uint32_t) {
    ActiveRenderer()._setPassParams(params);
}

void RendererUtility::draw(const std::shared_ptr<Mesh>& mesh, uint32_t numInstances) {
    ActiveRenderer()._draw(mesh, numInstances);
}

RendererUtility& gRendererUtility() {
    static RendererUtility utility;
    return utility;
}

} // namespace ct

} // namespace bs
