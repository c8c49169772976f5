#pragma once
#include "bsf/Angle.h"
#include "bsf/Color.h"
#include "bsf/CoreThread.h"
#include "bsf/Light.h"
#include "bsf/Module.h"
#include "bsf/Quaternion.h"
#include "bsf/Scene.h"
#include "bsf/Vector3.h"

#include "bsf/Texture.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bs {

class RenderTarget;

namespace ct {

class GpuParamsSet;
class Material;
class Mesh;
class Texture;

//! A camera as the render thread sees it for one frame
struct Camera {
    std::string name;
    std::shared_ptr<RenderTarget> target;
    Color clearColor;
    Vector3 position;
    Quaternion rotation;
    int priority = 0;
    uint64_t layers = ~uint64_t{0};
    Radian horzFOV;
    float farClipDistance = 0.0f;
    uint32_t msaaCount = 1;
    RenderSettings settings;
    float nearClipDistance = 0.05f;
    //! The viewport's area in 0..1 of the target, from its top left corner
    float viewportX = 0.0f;
    float viewportY = 0.0f;
    float viewportWidth = 1.0f;
    float viewportHeight = 1.0f;
};

class GLDevice;
struct ViewTransforms;

} // namespace ct

//! Where in a view's rendering an extension runs
enum class RenderLocation : uint32_t {
    Prepare = 0,
    PreBasePass = 1,
    PostBasePass = 2,
    PostLightPass = 3,
    //! After everything else, over the finished picture
    Overlay = 4,
};

//! Code of the program run by the renderer on the render thread for every view, at its
//! location; extensions of a location run in descending priority
class RendererExtension {
public:
    RendererExtension(RenderLocation location, uint32_t priority)
        : Location(location), Priority(priority) {}
    virtual ~RendererExtension() = default;

    RendererExtension(const RendererExtension&) = delete;
    RendererExtension& operator=(const RendererExtension&) = delete;

    //! A new extension of type T. Its initialize runs with the data on the render thread, which
    //! then runs it for every view; when the last reference goes, destroy runs there and the
    //! extension is deleted. The renderer must be running.
    template <class T>
    static std::shared_ptr<T> create(std::any data) {
        T* extension = new T();
        _register(extension, std::move(data));
        return std::shared_ptr<T>(extension, &RendererExtension::_deleter);
    }

    virtual void initialize(const std::any& data) = 0;
    virtual void destroy() = 0;
    //! Whether to run for the view
    virtual bool check(const ct::Camera& camera) = 0;
    virtual void render(const ct::Camera& camera) = 0;

    RenderLocation getLocation() const { return Location; }
    uint32_t getPriority() const { return Priority; }

private:
    static void _register(RendererExtension* extension, std::any data);
    static void _deleter(RendererExtension* extension);

    RenderLocation Location;
    uint32_t Priority;
};

//! A part of a view, in 0..1 of its width and height from its top left corner
struct ViewRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
};

//! One draw call of an extension, as recorded
struct RecordedDraw {
    std::shared_ptr<ct::Mesh> mesh;
    uint32_t technique = 0;
    uint32_t pass = 0;
    //! The texture values of the bound parameter set
    std::map<std::string, std::shared_ptr<ct::Texture>> textures;
    uint32_t instances = 1;
    //! The pixels it shaded: its parts of the view, or the whole view; 0 when not drawn
    uint64_t shadedPixels = 0;
};

//! A renderable that a view drew: its mesh where its scene object stood in the world
struct RecordedRenderable {
    //! The scene object's name
    std::string name;
    std::shared_ptr<ct::Mesh> mesh;
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
    //! What it is drawn with; null draws nothing
    std::shared_ptr<ct::Material> material;
    //! The pixels its passes shaded, estimated from the rectangles of the view it covered
    //! (those over its texture's content, for a material with a coverage texture); 0 when it
    //! lay outside the view or the frame was not drawn
    uint64_t shadedPixels = 0;
};

//! A light of a frame, where its scene object stood in the world
struct RecordedLight {
    //! The scene object's name
    std::string name;
    LightType type = LightType::Radial;
    Color color;
    float intensity = 0.0f;
    float sourceRadius = 0.0f;
    bool castsShadow = false;
    Vector3 position;
    Quaternion rotation;
};

//! What one view of a frame drew: the camera, the renderables it sees (active, with a loaded
//! mesh, on one of its layers) in the creation order of their objects, then the extensions'
//! draws in order
struct RecordedView {
    ct::Camera camera;
    std::vector<RecordedRenderable> renderables;
    std::vector<RecordedDraw> draws;
};

//! What one frame drew, the views grouped by target (in the order targets first appear among
//! the cameras) and by camera priority within a target, and the active lights of the scene
struct FrameRecord {
    uint64_t frameIndex = 0;
    //! Seconds since the renderer's clock started, which shaders see as gTime
    float time = 0.0f;
    //! Drawn, or only recorded
    bool drawn = true;
    //! Draws limited to where their textures have content (Renderer::setDrawingOnlyOverContent)
    bool onlyOverContent = true;
    std::vector<RecordedView> views;
    std::vector<RecordedLight> lights;
};

//! The renderer: it draws each frame with OpenGL ES 3 on the render thread and keeps a record of
//! what the frame drew. Every render target draws into a picture of its own, which a window
//! that is an SDL GL window then shows. Per target the cameras draw in priority order: each
//! clears its viewport to its colour, draws the renderables it sees (those with a blending pass
//! after the others, farthest first), then the extensions draw.
//!
//! The GL context is made on the render thread with the first frame: an SDL GL ES 3 context for
//! the first camera's window when that is an SDL GL window, or else one on EGL's surfaceless
//! platform. When neither can be made the frames are only recorded (the reason goes to standard
//! error once).
class Renderer {
public:
    explicit Renderer(std::string name);
    ~Renderer();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    const std::string& getName() const { return Name; }

    //! Simulation side: snapshots the scene's cameras that have a live target, what each of
    //! them sees and the lights, and queues the frame for the render thread
    void renderAll();

    //! Whether frames are drawn (the default) or only recorded; takes effect from the next
    //! frame queued
    void setDrawing(bool drawing) { Drawing = drawing; }
    //! Whether quads whose material has a coverage texture, and extension draws given parts of
    //! the view, are drawn only there (the default), or whole as though the whole texture had
    //! content; the picture is the same. Takes effect from the next frame queued.
    void setDrawingOnlyOverContent(bool only) { OnlyOverContent = only; }

    //! The last frame the render thread finished; frame index 0 before the first one
    FrameRecord getLastFrame() const;
    //! Frames finished by the render thread
    uint64_t getFramesRendered() const;

    //! The target's last finished picture, rows top to bottom, in RGBA. Waits for the render
    //! thread; not callable on it.
    //! \exception std::runtime_error when nothing was drawn into the target, or nothing can be
    //!            drawn here
    std::shared_ptr<PixelData> readPixels(const RenderTarget& target);

    //! Forgets the target's picture, waiting for the render thread to stop drawing into it
    void _releaseTarget(const RenderTarget* target);
    //! Frees the GL context and everything made in it, waiting for the render thread
    void _releaseDevice();

    // Render thread only
    void _addExtension(RendererExtension* extension);
    void _removeExtension(RendererExtension* extension);
    void _setPass(const ct::Material& material, uint32_t pass, uint32_t technique);
    void _setPassParams(const std::shared_ptr<ct::GpuParamsSet>& params);
    //! Draws the mesh; only inside the parts of the view when they are given
    void _draw(const std::shared_ptr<ct::Mesh>& mesh, uint32_t instances,
               const std::vector<ViewRect>* parts = nullptr);

private:
    void _renderFrame(FrameRecord frame);
    //! The device, made on first use; null when no GL context can be made
    ct::GLDevice* _device(const FrameRecord& frame);
    //! Draws what a view sees, leaving out the renderables whose bounds lie outside it:
    //! renderables without blending, then the blended ones back to front
    void _drawRenderables(RecordedView& view);
    //! Runs a command on the render thread's own queue and waits for it
    void _runOnRenderThread(const std::function<void()>& command);

    std::string Name;
    uint64_t FramesQueued = 0;
    bool Drawing = true;
    bool OnlyOverContent = true;

    // Render thread state
    std::vector<RendererExtension*> Extensions;
    RecordedView* CurrentView = nullptr;
    bool FrameOnlyOverContent = true;
    uint32_t BoundTechnique = 0;
    uint32_t BoundPass = 0;
    const ct::Material* BoundMaterial = nullptr;
    std::shared_ptr<ct::GpuParamsSet> BoundParams;
    std::unique_ptr<ct::GLDevice> Device;
    bool DeviceFailed = false;
    //! The transforms of the view being drawn
    std::unique_ptr<ct::ViewTransforms> CurrentTransforms;

    mutable std::mutex RecordLock;
    FrameRecord LastFrame;
};

//! Starts the renderer named at start-up
class RendererManager : public Module<RendererManager> {
public:
    explicit RendererManager(std::string rendererName) : RendererName(std::move(rendererName)) {}

    //! Activates the renderer
    void initialize();

    //! \exception std::logic_error before initialize
    const std::shared_ptr<Renderer>& getActive() const;
    bool isActive() const { return Active != nullptr; }

protected:
    void onShutDown() override;

private:
    std::string RendererName;
    std::shared_ptr<Renderer> Active;
};

namespace ct {

//! Draw helpers for renderer extensions, render thread only
class RendererUtility {
public:
    //! Binds a pass of a material's technique
    void setPass(const Material& material, uint32_t passIdx = 0, uint32_t techniqueIdx = 0);
    //! Binds the parameter set for the bound pass
    void setPassParams(const std::shared_ptr<GpuParamsSet>& params, uint32_t passIdx = 0);
    //! Draws the mesh's first sub-mesh with the bound pass and parameters
    void draw(const std::shared_ptr<Mesh>& mesh, uint32_t numInstances = 1);
    //! Draws one instance of it only inside the parts of the view (nothing when there are
    //! none): for a mesh that leaves the rest of the picture as it is
    void drawOver(const std::shared_ptr<Mesh>& mesh, const std::vector<ViewRect>& parts);
};

RendererUtility& gRendererUtility();

//! Why no OpenGL ES 3 context can be made on EGL's surfaceless platform; empty when one can
std::string ProbeSurfacelessContext();

//! Chooses the software rasteriser's drawing paths before the process's first GL display starts
//! (GL windows or EGL's surfaceless platform); a choice already in the environment is kept
void ChooseSoftwareRasterizerPaths();

} // namespace ct

} // namespace bs
