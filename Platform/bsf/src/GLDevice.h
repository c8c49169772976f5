#pragma once
// The OpenGL ES 3 side of the renderer. Core thread only: the context is current there.
#include "bsf/Matrix4.h"
#include "bsf/Renderer.h"
#include "bsf/Shader.h"
#include "bsf/Texture.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SDL_Window;

namespace bs {

class RenderTarget;

namespace ct {

class Material;
class Mesh;
class Texture;

//! A GL object name that is deleted with its owner
template <void (*Delete)(GLuint)>
class GLName {
public:
    GLName() = default;
    explicit GLName(GLuint name) : Name(name) {}
    ~GLName() {
        if (Name != 0)
            Delete(Name);
    }
    GLName(GLName&& other) noexcept : Name(std::exchange(other.Name, 0)) {}
    GLName& operator=(GLName&& other) noexcept {
        std::swap(Name, other.Name);
        return *this;
    }

    GLuint get() const { return Name; }

private:
    GLuint Name = 0;
};

void DeleteTexture(GLuint name);
void DeleteBuffer(GLuint name);
void DeleteVertexArray(GLuint name);
void DeleteProgram(GLuint name);
void DeleteFramebuffer(GLuint name);
void DeleteRenderbuffer(GLuint name);

//! GPU objects made for resources, each dropped once its resource is gone
template <class Resource, class Object>
class GpuCache {
public:
    //! The object of the resource; null when none was made yet
    Object* find(const Resource* resource) {
        const auto found = Entries.find(resource);
        if (found == Entries.end())
            return nullptr;
        if (found->second.first.expired()) {
            Entries.erase(found);
            return nullptr;
        }
        return &found->second.second;
    }
    Object& add(const std::shared_ptr<const Resource>& owner, const Resource* resource,
                Object object) {
        auto& entry = Entries[resource];
        entry = {owner, std::move(object)};
        return entry.second;
    }
    void remove(const Resource* resource) { Entries.erase(resource); }
    //! Drops the objects of resources that are gone
    void sweep() {
        std::erase_if(Entries, [](const auto& entry) { return entry.second.first.expired(); });
    }
    void clear() { Entries.clear(); }

private:
    std::map<const Resource*, std::pair<std::weak_ptr<const Resource>, Object>> Entries;
};

struct GpuTexture {
    GLName<DeleteTexture> name;
    uint64_t writesUploaded = 0;
};

struct GpuMesh {
    GLName<DeleteVertexArray> vertexArray;
    GLName<DeleteBuffer> vertices;
    GLName<DeleteBuffer> indices;
    //! The largest distance of a vertex from the mesh's origin
    float radius = 0.0f;
    //! The corners of the box around the vertices
    Vector3 low{0.0f, 0.0f, 0.0f};
    Vector3 high{0.0f, 0.0f, 0.0f};
    //! A mesh of four vertices whose texture coordinates lie in 0..1 and map to its positions
    //! as position = quadOrigin + u * quadU + v * quadV: a flat quad showing its texture once
    bool quad = false;
    Vector3 quadOrigin{0.0f, 0.0f, 0.0f};
    Vector3 quadU{0.0f, 0.0f, 0.0f};
    Vector3 quadV{0.0f, 0.0f, 0.0f};
};

//! A rectangle of a framebuffer in GL's window coordinates: from the bottom left corner
struct ScreenRect {
    GLint x = 0;
    GLint y = 0;
    GLint width = 0;
    GLint height = 0;

    [[nodiscard]] uint64_t area() const {
        return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    }
};

//! The part of the rectangle inside the other; empty when they do not meet
inline ScreenRect Intersect(const ScreenRect& a, const ScreenRect& b) {
    const GLint left = std::max(a.x, b.x);
    const GLint bottom = std::max(a.y, b.y);
    const GLint right = std::min(a.x + a.width, b.x + b.width);
    const GLint top = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || top <= bottom)
        return {};
    return ScreenRect{left, bottom, right - left, top - bottom};
}

//! Rectangles that cover the same pixels as the given ones, each pixel once: a blended draw
//! over them changes each pixel once
std::vector<ScreenRect> Disjoint(const std::vector<ScreenRect>& rects);

//! What a pass sets of the GL's fixed stages, read once from the pass
struct PassState {
    bool blend = false;
    GLenum sourceFactor = GL_ONE;
    GLenum destinationFactor = GL_ZERO;
    GLenum blendOperation = GL_FUNC_ADD;
    bool depthRead = true;
    bool depthWrite = true;

    bool operator==(const PassState&) const = default;
};

//! Where a program takes the renderer's own values; -1 where it does not use one
struct TransformLocations {
    GLint world = -1;
    GLint view = -1;
    GLint projection = -1;
    GLint viewProjection = -1;
    GLint worldViewProjection = -1;
    GLint time = -1;
};

struct GpuProgram {
    GLName<DeleteProgram> name;
    PassState state;
    TransformLocations transforms;
    //! Per parameter of the shader, in its order: where the program takes it (-1: nowhere)
    std::vector<GLint> parameters;

    [[nodiscard]] GLint location(const std::string& uniform) const;
};

//! The picture of a render target: colour and depth in a framebuffer of the target's size
struct GpuSurface {
    GLName<DeleteFramebuffer> framebuffer;
    GLName<DeleteRenderbuffer> colour;
    GLName<DeleteRenderbuffer> depth;
    uint32_t width = 0;
    uint32_t height = 0;
};

//! The renderer's transforms of one view
struct ViewTransforms {
    Matrix4 view;
    Matrix4 projection;
    Matrix4 viewProjection;
    //! The planes of the view's frustum (a, b, c, d with a unit normal; inside is positive), from
    //! the rows of its projection; a plane the projection leaves undefined is all zero
    std::array<std::array<float, 4>, 6> frustum{};
    //! Where the camera stands, for ordering blended draws
    Vector3 position{0.0f, 0.0f, 0.0f};
    float time = 0.0f;
    //! The view's part of the framebuffer
    ScreenRect viewport;
};

//! An OpenGL ES 3 context and what the renderer made in it. Cameras draw into a framebuffer per
//! render target; a window that is an SDL GL window then shows it.
class GLDevice {
public:
    //! An SDL GL ES 3 context for the window when it is an SDL GL window, or else a context on
    //! EGL's surfaceless platform
    //! \exception std::runtime_error with the reason when neither can be made
    explicit GLDevice(SDL_Window* window);
    ~GLDevice();

    GLDevice(const GLDevice&) = delete;
    GLDevice& operator=(const GLDevice&) = delete;

    //! Binds the target's framebuffer, made or resized to the target's size
    void beginTarget(const std::shared_ptr<RenderTarget>& target);
    //! Shows the target's picture in its window, when that is an SDL GL window; otherwise waits
    //! until the GL has drawn it
    void presentTarget(const std::shared_ptr<RenderTarget>& target);
    //! Starts a camera's view in the bound target: its viewport cleared to its colour and depth
    ViewTransforms beginView(const Camera& camera, float time);

    //! Binds a pass of the material's technique with its state and the material's values;
    //! false when the pass has no program to draw with
    bool setPass(const Material& material, uint32_t technique, uint32_t pass);
    //! Sets the bound pass's values from the parameters
    void setParams(const Shader& shader, const MaterialParams& params);
    //! Sets the transforms of the object drawn next
    void setTransforms(const ViewTransforms& view, const Matrix4& world);
    //! Whether any of the mesh, placed by the world transform, can lie in the view
    bool isInView(const ViewTransforms& view, const std::shared_ptr<Mesh>& mesh,
                  const Matrix4& world);
    //! Draws the mesh's sub-meshes (all, or only the first) with the bound pass
    void drawMesh(const std::shared_ptr<Mesh>& mesh, bool allSubMeshes, uint32_t instances);
    //! The same, only inside the rectangles of the view (each cut to it)
    void drawMeshIn(const ViewTransforms& view, const std::vector<ScreenRect>& rects,
                    const std::shared_ptr<Mesh>& mesh, bool allSubMeshes, uint32_t instances);

    //! The pixels of the view that the mesh, placed by the world transform, can cover: the
    //! rectangle around its box on the screen (the whole view when the box reaches behind the
    //! camera), cut to the view
    ScreenRect screenBounds(const ViewTransforms& view, const std::shared_ptr<Mesh>& mesh,
                            const Matrix4& world);
    //! Where a quad mesh, placed by the world transform, shows the content of the texture it
    //! shows once (Texture::getContentRects): rectangles of the view, none when it has no
    //! content. Nothing for a mesh that is no such quad.
    std::optional<std::vector<ScreenRect>> contentBounds(const ViewTransforms& view,
                                                         const std::shared_ptr<Mesh>& mesh,
                                                         const Matrix4& world,
                                                         const Texture& texture);

    //! The target's last finished picture, rows top to bottom
    //! \exception std::runtime_error when nothing was drawn into the target yet
    std::shared_ptr<PixelData> readTarget(const RenderTarget* target);
    //! Forgets the target's picture and its window
    void releaseTarget(const RenderTarget* target);
    //! Drops the GPU objects of resources that are gone
    void collect();

private:
    void makeCurrent(SDL_Window* window);
    GpuTexture& texture(const std::shared_ptr<Texture>& texture);
    GpuMesh& mesh(const std::shared_ptr<Mesh>& mesh);
    GpuProgram* program(const std::shared_ptr<const Shader>& shader, const Pass& pass);

    // The context: an SDL one, or an EGL one without surface
    void* SDLContext = nullptr;
    SDL_Window* ContextWindow = nullptr;
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLContext Context = EGL_NO_CONTEXT;

    GpuCache<Texture, GpuTexture> Textures;
    GpuCache<Mesh, GpuMesh> Meshes;
    GpuCache<Pass, GpuProgram> Programs;
    GpuCache<RenderTarget, GpuSurface> Surfaces;
    //! Sampled where a material leaves a texture unset
    GLName<DeleteTexture> White;

    GpuProgram* BoundProgram = nullptr;
    //! The program and fixed state the GL has, unknown (null) at the start of a view
    GpuProgram* UsedProgram = nullptr;
    std::optional<PassState> AppliedState;
    bool AppliedDepthTest = false;
    //! Whether the view's depth was cleared, for the first pass that writes depth: until then
    //! depth is not used
    bool DepthCleared = false;
    //! The view's part of the framebuffer
    ScreenRect ViewArea;
};

} // namespace ct
} // namespace bs
