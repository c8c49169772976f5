/*
 * Records the scene on the calling thread and draws it on the render thread. renderAll copies
 * cameras, renderables and lights into a FrameRecord and queues it; _renderFrame sorts the views,
 * draws them through the GL device, runs the extensions and keeps the record for getLastFrame.
 * Extensions draw by calling RendererUtility, which forwards to the active renderer's bound pass,
 * parameters and current view. That state is valid only while a view is being drawn. Without a
 * device the draws are still recorded, but nothing reaches the screen.
 */
#include "bsf/Renderer.h"

#include "GLDevice.h"
#include "bsf/CoreApplication.h"
#include "bsf/Mesh.h"
#include "bsf/RenderTarget.h"
#include "bsf/Renderable.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace bs {
namespace {

Renderer& ActiveRenderer() {
    return *RendererManager::instance().getActive();
}

// A null target is not live. Targets other than windows have no destroyed state and count as live
// as long as they exist.
bool IsLiveTarget(const std::shared_ptr<RenderTarget>& target) {
    if (!target)
        return false;
    const auto* window = dynamic_cast<const RenderWindow*>(target.get());
    return !window || !window->isDestroyed();
}

} // namespace

void RendererExtension::_register(RendererExtension* extension, std::any data) {
    // Initializing before adding means no frame can call an extension that is not set up yet. Both
    // run as one queued command, on the thread that walks the list in _renderFrame.
    gCoreThread().queueCommand([extension, data = std::move(data)] {
        extension->initialize(data);
        ActiveRenderer()._addExtension(extension);
    });
}

void RendererExtension::_deleter(RendererExtension* extension) {
    // With no render thread there is no queue to wait for, so the object is deleted at once and
    // destroy is not called.
    if (!CoreThread::isStarted()) {
        delete extension;
        return;
    }

    // Queued behind the frames already waiting, which may still use the extension. It leaves the
    // list before it is destroyed, so later frames cannot reach a dead pointer.
    gCoreThread().queueCommand([extension] {
        if (RendererManager::isStarted())
            ActiveRenderer()._removeExtension(extension);
        extension->destroy();
        delete extension;
    });
}

Renderer::Renderer(std::string name) : Name(std::move(name)) {}

Renderer::~Renderer() = default;

void Renderer::renderAll() {
    // Gathered once and then filtered again for each camera by layer.
    const std::vector<HRenderable> renderables = gSceneManager().findComponents<CRenderable>();

    FrameRecord frame;
    frame.frameIndex = ++FramesQueued;
    if (Time::isStarted())
        frame.time = gTime().getTime();
    // The drawing switches are copied into the frame, so changing them later does not affect
    // frames already queued.
    frame.drawn = Drawing;
    frame.onlyOverContent = OnlyOverContent;

    for (const HCamera& camera : gSceneManager().getCameras()) {
        const auto& viewport = camera->getViewport();
        // Cameras without a live target or with an inactive object add no view. The target is
        // tested again in _renderFrame, since a window may go away in between.
        if (!IsLiveTarget(viewport->getTarget()) || !camera->getSceneObject().getActive())
            continue;

        const SceneObject& object = camera->getSceneObject();
        RecordedView view;
        view.camera = ct::Camera{
            object.getName(),          viewport->getTarget(),       viewport->getClearColorValue(),
            object.getWorldPosition(), object.getWorldRotation(),   camera->getPriority(),
            camera->getLayers(),       camera->getHorzFOV(),        camera->getFarClipDistance(),
            camera->getMSAACount(),    *camera->getRenderSettings()};
        view.camera.nearClipDistance = camera->getNearClipDistance();
        view.camera.viewportX = viewport->getX();
        view.camera.viewportY = viewport->getY();
        view.camera.viewportWidth = viewport->getWidth();
        view.camera.viewportHeight = viewport->getHeight();

        for (const HRenderable& renderable : renderables) {
            const SceneObject& shown = renderable->getSceneObject();
            // The layers are bit masks and one shared bit is enough: layer 2 is seen by a camera
            // with layers 3, because 2 & 3 is 2, but not by one with layers 5.
            if (!shown.getActive() || (renderable->getLayer() & camera->getLayers()) == 0 ||
                !renderable->getMesh().isLoaded())
                continue;

            const HMaterial& material = renderable->getMaterial();
            // A renderable whose material is not loaded is still recorded, with a null material,
            // and _drawRenderables passes over it.
            view.renderables.push_back(RecordedRenderable{
                shown.getName(), renderable->getMesh()->getCore(), shown.getWorldPosition(),
                shown.getWorldRotation(), shown.getScale(),
                material.isLoaded() ? material->getCore() : nullptr});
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

    // The frame is moved into the command, so the render thread works on its own record and does
    // not read the scene's components.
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
    // Views of one target must end up side by side, because the loop below begins and presents a
    // target where it changes. Views on W, T, W with priorities 5, 0, 1 become W1, W5, T0. Stable
    // sorting keeps the scene order among equal priorities.
    std::stable_sort(
        frame.views.begin(), frame.views.end(), [&](const RecordedView& a, const RecordedView& b) {
            const auto targetA = std::find(targets.begin(), targets.end(), a.camera.target.get());
            const auto targetB = std::find(targets.begin(), targets.end(), b.camera.target.get());
            if (targetA != targetB)
                return targetA < targetB;
            return a.camera.priority < b.camera.priority;
        });

    // A sorted copy, so Extensions itself keeps the order of registration. Lower locations run
    // first, and within a location the higher priority runs first, which is the opposite of the
    // cameras.
    std::vector<RendererExtension*> ordered = Extensions;
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        if (a->getLocation() != b->getLocation())
            return a->getLocation() < b->getLocation();
        return a->getPriority() > b->getPriority();
    });

    // A frame that is not to be drawn does not even create the device. Its views still go through
    // the loop, so extensions run and their draws are recorded.
    ct::GLDevice* frameDevice = frame.drawn ? _device(frame) : nullptr;
    FrameOnlyOverContent = frame.onlyOverContent;
    for (size_t i = 0; i < frame.views.size(); ++i) {
        RecordedView& view = frame.views[i];
        const std::shared_ptr<RenderTarget>& target = view.camera.target;
        // A window destroyed since the frame was queued may have lost its native window
        ct::GLDevice* device = IsLiveTarget(target) ? frameDevice : nullptr;
        // Opens the view for _draw, which appends to it. The pointer aims into frame.views, which
        // must not grow or be reordered while the loop runs.
        CurrentView = &view;
        try {
            // Only the first view of a target begins it; later views on the same target draw on
            // top of what is there.
            if (device && (i == 0 || frame.views[i - 1].camera.target != target))
                device->beginTarget(target);
            if (device) {
                // _draw takes the presence of these transforms as its sign that real drawing is
                // possible, so they are set before any extension runs.
                CurrentTransforms = std::make_unique<ct::ViewTransforms>(
                    device->beginView(view.camera, frame.time));
                _drawRenderables(view);
            }
            // Extensions run after the view's own renderables, and also when there is no device.
            for (RendererExtension* extension : ordered) {
                if (extension->check(CurrentView->camera))
                    extension->render(CurrentView->camera);
            }
            // Presented after the last view of the target, so that all its cameras are in the
            // picture.
            if (device &&
                (i + 1 == frame.views.size() || frame.views[i + 1].camera.target != target))
                device->presentTarget(target);
        } catch (const std::runtime_error& error) {
            // A runtime error costs this view the rest of its drawing, and the loop goes on with
            // the next one.
            std::cerr << "Renderer: drawing view '" << view.camera.name
                      << "' failed: " << error.what() << "\n";
        }
        // Nothing bound in one view may carry over to the next. The material is held as a plain
        // pointer and could dangle once the extension that bound it lets go of it.
        CurrentView = nullptr;
        CurrentTransforms.reset();
        BoundParams.reset();
        BoundMaterial = nullptr;
    }
    if (frameDevice)
        frameDevice->collect();

    // The lock covers just the handover to threads that ask for the last frame; drawing happens
    // outside it.
    std::lock_guard<std::mutex> guard(RecordLock);
    LastFrame = std::move(frame);
}

FrameRecord Renderer::getLastFrame() const {
    std::lock_guard<std::mutex> guard(RecordLock);
    return LastFrame;
}

// Gives the index of the last finished frame, which trails FramesQueued while frames are still
// waiting.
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

// Remembers the pass for later draws; the device is first told in _draw. Technique and pass are
// checked here, so code further down can index with them.
void Renderer::_setPass(const ct::Material& material, uint32_t pass, uint32_t technique) {
    const auto& techniques = material.getShader()->getTechniques();
    if (technique >= techniques.size() || pass >= techniques[technique].passes.size())
        throw std::out_of_range("Renderer: the material has no such pass");

    BoundTechnique = technique;
    BoundPass = pass;
    // Keeps the address and no ownership, so the material has to stay alive until the extension
    // has made its draws.
    BoundMaterial = &material;
    // Parameters belong to the pass they were set for, so _setPassParams has to come after
    // _setPass.
    BoundParams.reset();
}

void Renderer::_setPassParams(const std::shared_ptr<ct::GpuParamsSet>& params) {
    BoundParams = params;
}

// Records the draw in the current view first and then tries to carry it out. The record therefore
// exists even when there is no device or the pass cannot be set.
void Renderer::_draw(const std::shared_ptr<ct::Mesh>& mesh, uint32_t instances,
                     const std::vector<ViewRect>* parts) {
    if (!CurrentView)
        throw std::logic_error("Renderer: draw outside a view");

    RecordedDraw& draw = CurrentView->draws.emplace_back();
    draw.mesh = mesh;
    draw.technique = BoundTechnique;
    draw.pass = BoundPass;
    if (BoundParams)
        draw.textures = BoundParams->getValues().getTextures();
    draw.instances = instances;

    // Leaves the draw recorded without any shaded pixels, since nothing was drawn.
    if (!Device || !CurrentTransforms || !BoundMaterial ||
        !Device->setPass(*BoundMaterial, BoundTechnique, BoundPass))
        return;
    if (BoundParams)
        Device->setParams(*BoundMaterial->getShader(), BoundParams->getValues());
    // An extension's mesh gets no placement of its own, unlike the renderables, which bring a
    // world matrix.
    Device->setTransforms(*CurrentTransforms, Matrix4::IDENTITY);

    const ct::ScreenRect& view = CurrentTransforms->viewport;
    // The parts matter only when the frame is limited to content; otherwise the mesh is drawn over
    // the whole view. Two instances in an 800 by 600 view count as 960000 shaded pixels.
    if (!parts || !FrameOnlyOverContent) {
        Device->drawMesh(mesh, false, instances);
        draw.shadedPixels = view.area() * instances;
        return;
    }
    std::vector<ct::ScreenRect> rects;
    for (const ViewRect& part : *parts) {
        // Parts are fractions of the view. Rounding outwards keeps pixels that are partly covered:
        // in a view 101 wide, x 0.25 and width 0.5 run from 25.25 to 75.75, which becomes 25 to
        // 76.
        const auto left = static_cast<GLint>(std::floor(part.x * static_cast<float>(view.width)));
        const auto right =
            static_cast<GLint>(std::ceil((part.x + part.width) * static_cast<float>(view.width)));
        // The view's parts count rows from the top, GL from the bottom
        const auto top = static_cast<GLint>(std::floor(part.y * static_cast<float>(view.height)));
        const auto bottom =
            static_cast<GLint>(std::ceil((part.y + part.height) * static_cast<float>(view.height)));
        // Turns the rows over: the top quarter of a view 600 high spans rows 0 to 150 from the
        // top, so its rectangle starts 450 above the view's lower edge. Intersecting keeps parts
        // that stick out from reaching beyond the view.
        rects.push_back(ct::Intersect(ct::ScreenRect{view.x + left, view.y + view.height - bottom,
                                                     right - left, bottom - top},
                                      view));
    }
    // The areas are summed next, so a pixel under two parts must not appear in two rectangles.
    rects = ct::Disjoint(rects);
    for (const ct::ScreenRect& rect : rects)
        draw.shadedPixels += rect.area();
    Device->drawMeshIn(*CurrentTransforms, rects, mesh, false, instances);
}

// Creates the GL device when first needed and returns null if there is none. A failed attempt is
// remembered, so later frames do not try again or repeat the message.
ct::GLDevice* Renderer::_device(const FrameRecord& frame) {
    // The context is made with the first frame that has something to draw into
    if (Device || DeviceFailed || frame.views.empty())
        return Device.get();

    // The first view decides what the context is made for: its SDL window if the target is a
    // window, otherwise null.
    SDL_Window* window = nullptr;
    if (const auto* shown = dynamic_cast<const RenderWindow*>(frame.views[0].camera.target.get()))
        window = shown->getSDLWindow();
    try {
        Device = std::make_unique<ct::GLDevice>(window);
    } catch (const std::runtime_error& error) {
        DeviceFailed = true;
        std::cerr << "Renderer: no OpenGL ES 3 context, frames are only recorded: " << error.what()
                  << "\n";
    }
    return Device.get();
}

// Draws opaque renderables first and blended ones after them from far to near, since blending
// needs what lies behind to be there already. The pixels shaded are added up in the record. Called
// only with a device and the current transforms in place.
void Renderer::_drawRenderables(RecordedView& view) {
    std::vector<RecordedRenderable*> opaque;
    std::vector<std::pair<float, RecordedRenderable*>> blended;
    for (RecordedRenderable& renderable : view.renderables) {
        if (!renderable.material)
            continue;
        const ct::Material& material = *renderable.material;
        const auto& techniques = material.getShader()->getTechniques();
        // A shader without techniques or passes would make the look at passes[0] below read out of
        // bounds.
        if (material.getTechnique() >= techniques.size() ||
            techniques[material.getTechnique()].passes.empty())
            continue;
        // The first pass alone decides whether the whole material counts as blended.
        if (techniques[material.getTechnique()].passes[0].blend.enabled) {
            const float dx = renderable.position.x - view.camera.position.x;
            const float dy = renderable.position.y - view.camera.position.y;
            const float dz = renderable.position.z - view.camera.position.z;
            // The squared distance is enough for ordering and saves the root: an offset of (3, 4,
            // 0) gives 25. The pointer stays good because view.renderables does not change size
            // here.
            blended.emplace_back(dx * dx + dy * dy + dz * dz, &renderable);
        } else {
            opaque.push_back(&renderable);
        }
    }
    std::stable_sort(blended.begin(), blended.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // From here on, opaque holds both groups in drawing order.
    for (const auto& [distance, renderable] : blended)
        opaque.push_back(renderable);

    for (RecordedRenderable* renderable : opaque) {
        const ct::Material& material = *renderable->material;
        Matrix4 world;
        world.setTRS(renderable->position, renderable->rotation, renderable->scale);
        if (!Device->isInView(*CurrentTransforms, renderable->mesh, world))
            continue;

        // Where the material draws nothing, the quad need not be drawn
        std::optional<std::vector<ct::ScreenRect>> parts;
        // Unset parts mean the whole mesh is drawn, while an empty list means there is nothing to
        // draw. The latter leaves pixels at 0 and skips the passes.
        if (FrameOnlyOverContent && !material.getCoverageTexture().empty()) {
            if (const auto coverage =
                    material.getParams().getTexture(material.getCoverageTexture()))
                parts =
                    Device->contentBounds(*CurrentTransforms, renderable->mesh, world, *coverage);
        }
        uint64_t pixels = 0;
        if (parts) {
            for (const ct::ScreenRect& part : *parts)
                pixels += part.area();
        } else {
            pixels = Device->screenBounds(*CurrentTransforms, renderable->mesh, world).area();
        }

        const auto& passes = material.getShader()->getTechniques()[material.getTechnique()].passes;
        for (uint32_t pass = 0; pass < passes.size() && pixels != 0; ++pass) {
            if (!Device->setPass(material, material.getTechnique(), pass))
                continue;
            Device->setParams(*material.getShader(), material.getParams());
            Device->setTransforms(*CurrentTransforms, world);
            if (parts)
                Device->drawMeshIn(*CurrentTransforms, *parts, renderable->mesh, true, 1);
            else
                Device->drawMesh(renderable->mesh, true, 1);
            // Counted per pass: 1000 pixels under a material with two passes add 2000.
            renderable->shadedPixels += pixels;
        }
    }
}

// Runs a command on the render thread and blocks until it is done. An exception from the command
// is rethrown here, on the calling thread.
void Renderer::_runOnRenderThread(const std::function<void()>& command) {
    // Waiting here on the render thread would never end, because the queued command could not
    // start before the wait was over.
    if (gCoreThread().isCoreThread())
        throw std::logic_error("Renderer: waiting for the render thread on itself");
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    gCoreThread().queueCommand(
        [&] {
            try {
                command();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        },
        CTQF_InternalQueue);
    finished.get();
}

// Waits for the render thread and throws std::runtime_error if no device has been made yet.
std::shared_ptr<PixelData> Renderer::readPixels(const RenderTarget& target) {
    std::shared_ptr<PixelData> pixels;
    _runOnRenderThread([&] {
        if (!Device)
            throw std::runtime_error("the renderer has drawn nothing");
        pixels = Device->readTarget(&target);
    });
    return pixels;
}

// Returns once the device has let go of the target, so the caller may then take the window down.
// Without a device there is nothing to release.
void Renderer::_releaseTarget(const RenderTarget* target) {
    _runOnRenderThread([&] {
        if (Device)
            Device->releaseTarget(target);
    });
}

void Renderer::_releaseDevice() {
    _runOnRenderThread([this] { Device.reset(); });
}

void RendererManager::initialize() {
    Active = std::make_shared<Renderer>(RendererName);
}

// Throws when nothing is active, so ActiveRenderer can dereference the result without a test.
const std::shared_ptr<Renderer>& RendererManager::getActive() const {
    if (!Active)
        throw std::logic_error("RendererManager: no renderer is active");
    return Active;
}

void RendererManager::onShutDown() {
    // The GL context belongs to the render thread
    if (Active && CoreThread::isStarted())
        Active->_releaseDevice();
    Active.reset();
}

namespace ct {

void RendererUtility::setPass(const Material& material, uint32_t passIdx, uint32_t techniqueIdx) {
    ActiveRenderer()._setPass(material, passIdx, techniqueIdx);
}

// The second argument is not used: the parameters apply to whatever pass was set last.
void RendererUtility::setPassParams(const std::shared_ptr<GpuParamsSet>& params, uint32_t) {
    ActiveRenderer()._setPassParams(params);
}

void RendererUtility::draw(const std::shared_ptr<Mesh>& mesh, uint32_t numInstances) {
    ActiveRenderer()._draw(mesh, numInstances);
}

// The parts are fractions of the view counted from its top left, and they limit the draw only in
// frames drawn over content alone.
void RendererUtility::drawOver(const std::shared_ptr<Mesh>& mesh,
                               const std::vector<ViewRect>& parts) {
    ActiveRenderer()._draw(mesh, 1, &parts);
}

RendererUtility& gRendererUtility() {
    static RendererUtility utility;
    return utility;
}

} // namespace ct

} // namespace bs
