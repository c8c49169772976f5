/*
 * Draws through OpenGL ES, on an SDL window's context when there is one and otherwise on a
 * surfaceless EGL context. A frame goes from beginTarget to beginView for each camera, then
 * setPass, setParams and setTransforms ahead of the draws, and ends with presentTarget. Drawing
 * lands in a framebuffer kept for each target, which is copied to its window or read back by
 * readTarget. Programs, textures, meshes and surfaces are made on first use and cached by their
 * source's address. setPass chooses the BoundProgram that the later calls work on, and skips GL
 * state that is already applied.
 */
#include "GLDevice.h"

#include "ShaderCompiler.h"
#include "bsf/Mesh.h"
#include "bsf/RenderTarget.h"
#include "bsf/Shader.h"

#include <SDL.h>
#include <platform/LoadedLibraries.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANESH_LEAK_CHECKS
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANESH_LEAK_CHECKS
#endif
#endif
#ifdef KORVANESH_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace bs::ct {
namespace {

// Mesa's software driver keeps a few bytes of the code it generates for programs and for its own
// drawing that only that generated code refers to, so that the leak checker can name no library
// for them; what the GL allocates while the device compiles, draws and reads is left out of leak
// checks
#ifdef KORVANESH_LEAK_CHECKS
using GLAllocations = __lsan::ScopedDisabler;
#else
// Empty in builds without the leak checker, so that the guard objects in the methods below still
// compile and do nothing.
struct GLAllocations {};
#endif

//! Makes a context on EGL's surfaceless platform and makes it current
//! \exception std::runtime_error with the reason
void CreateSurfacelessContext(EGLDisplay& display, EGLContext& context) {
    // The flag has to be in the environment before eglInitialize brings the driver up, or the
    // driver would start without it.
    ChooseSoftwareRasterizerPaths();
    // A platform extension belongs to EGL itself and not to a display, so it is asked for with
    // EGL_NO_DISPLAY, before there is a display to ask.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        throw std::runtime_error("EGL has no surfaceless platform");
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        throw std::runtime_error("EGL's surfaceless display does not start");
    platform::KeepGraphicsDriversLoaded();
    // The display is initialised from here on, so each failure below terminates it before
    // throwing; the caller has nothing to clean up.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        eglTerminate(display);
        throw std::runtime_error("EGL offers no OpenGL ES");
    }

    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // The attributes name no surface type, which EGL then takes to mean windows, and a surfaceless
    // display may have no such config. The context is made without a config in that case, which is
    // enough because drawing goes to framebuffer objects.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs == 0)
        config = EGL_NO_CONFIG_KHR;

    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(display, context);
        eglTerminate(display);
        throw std::runtime_error("EGL makes no OpenGL ES 3 context without a surface");
    }
}

GLenum BlendFactor(const std::string& name) {
    static const std::map<std::string, GLenum> factors = {
        {"one", GL_ONE},          {"zero", GL_ZERO},
        {"srcA", GL_SRC_ALPHA},   {"srcIA", GL_ONE_MINUS_SRC_ALPHA},
        {"dstA", GL_DST_ALPHA},   {"dstIA", GL_ONE_MINUS_DST_ALPHA},
        {"srcRGB", GL_SRC_COLOR}, {"srcIRGB", GL_ONE_MINUS_SRC_COLOR},
        {"dstRGB", GL_DST_COLOR}, {"dstIRGB", GL_ONE_MINUS_DST_COLOR},
    };
    const auto found = factors.find(name);
    // A name outside the table counts as one. Empty names do not get this far, since ReadPassState
    // gives them their own defaults.
    return found == factors.end() ? GL_ONE : found->second;
}

GLenum BlendOperation(const std::string& name) {
    static const std::map<std::string, GLenum> operations = {
        {"add", GL_FUNC_ADD}, {"sub", GL_FUNC_SUBTRACT}, {"rsub", GL_FUNC_REVERSE_SUBTRACT},
        {"min", GL_MIN},      {"max", GL_MAX},
    };
    const auto found = operations.find(name);
    return found == operations.end() ? GL_FUNC_ADD : found->second;
}

//! The fixed state of a pass, its blending read from "source, destination, operation"
PassState ReadPassState(const Pass& pass) {
    PassState state;
    state.depthRead = pass.depthRead;
    state.depthWrite = pass.depthWrite;
    state.blend = pass.blend.enabled;
    // Without blending the colour text is not read, and the factors stay as PassState sets them
    // up.
    if (!state.blend)
        return state;
    std::vector<std::string> parts;
    std::istringstream text(pass.blend.color);
    for (std::string part; std::getline(text, part, ',');) {
        // Trims the spaces around a part. One made of spaces alone becomes empty: the first erase
        // removes it whole, and for the second npos + 1 wraps around to 0.
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        parts.push_back(part);
    }
    // Missing parts become empty and surplus ones are cut off. The text "one" alone thus reads as
    // one, zero, add, which replaces what is drawn already.
    parts.resize(3);
    state.sourceFactor = parts[0].empty() ? GL_ONE : BlendFactor(parts[0]);
    state.destinationFactor = parts[1].empty() ? GL_ZERO : BlendFactor(parts[1]);
    state.blendOperation = BlendOperation(parts[2]);
    return state;
}

void ApplyBlend(const PassState& state) {
    if (!state.blend) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    // The same factors and operation apply to the colour and the alpha channel.
    glBlendFunc(state.sourceFactor, state.destinationFactor);
    glBlendEquation(state.blendOperation);
}

// Returns a shader object that the caller has to delete. One that fails to compile is deleted
// here, and the exception carries at most 1023 characters of its log.
GLuint CompileStage(GLenum stage, const std::string& text) {
    const GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        glDeleteShader(shader);
        throw std::runtime_error(std::string("the GL does not take a program: ") + log);
    }
    return shader;
}

//! A 4x4 matrix for column vectors as GL reads it: column after column
void UniformMatrix(GLint location, const Matrix4& matrix) {
    // A location of -1 means that the linked program has no such uniform in use.
    if (location < 0)
        return;
    // The compiled programs multiply a row vector by the matrix, so GL is handed the rows
    glUniformMatrix4fv(location, 1, GL_FALSE, &matrix.m[0][0]);
}

// The product a * b for column vectors, in which b applies first: Multiply(viewProjection, world)
// takes a mesh's points to the world and then to clip space.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 result;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row][k] * b.m[k][column];
            result.m[row][column] = sum;
        }
    }
    return result;
}

GLenum Primitive(DrawOperationType operation) {
    switch (operation) {
    case DOT_POINT_LIST:
        return GL_POINTS;
    case DOT_LINE_LIST:
        return GL_LINES;
    case DOT_TRIANGLE_FAN:
        return GL_TRIANGLE_FAN;
    case DOT_TRIANGLE_LIST:
        break;
    }
    // A value outside the cases above is drawn as a triangle list too.
    return GL_TRIANGLES;
}

Vector3 Add(const Vector3& a, const Vector3& b) {
    return Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}

Vector3 Scale(const Vector3& a, float factor) {
    return Vector3(a.x * factor, a.y * factor, a.z * factor);
}

Vector3 Minus(const Vector3& a, const Vector3& b) {
    return Add(a, Scale(b, -1.0f));
}

//! The view's pixels around the points, which the transform takes to clip space, with a pixel
//! to spare on each side and cut to the view; the whole view when a point lies behind the
//! camera
ScreenRect Around(const ViewTransforms& view, const Matrix4& transform,
                  const std::vector<Vector3>& points) {
    // The bounds start inside out, left at the largest float and right at its negative, so that
    // the first point sets all four of them.
    float left = std::numeric_limits<float>::max();
    float bottom = left;
    float right = -left;
    float top = -left;
    for (const Vector3& point : points) {
        float clip[4];
        for (int row = 0; row < 4; ++row) {
            clip[row] = transform.m[row][0] * point.x + transform.m[row][1] * point.y +
                        transform.m[row][2] * point.z + transform.m[row][3];
        }
        // Dividing by a w of zero or less would mirror the point or fail, so the answer becomes
        // the whole viewport, which can be too large but not too small.
        if (clip[3] <= 1e-6f)
            return view.viewport;
        // Takes -1..1 to the viewport's pixels: with x 100 and width 800, a quotient of 0.5 lands
        // at 100 + 0.75 * 800 = 700.
        const float x = view.viewport.x + (clip[0] / clip[3] * 0.5f + 0.5f) * view.viewport.width;
        const float y = view.viewport.y + (clip[1] / clip[3] * 0.5f + 0.5f) * view.viewport.height;
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
    // Far outside the view the figures may not fit a GLint
    const auto clamp = [&](float value) {
        // Casting a float that the integer type cannot hold is undefined, so the clamp comes
        // before the cast. Up to 1 << 24 a float also holds each whole number exactly.
        return static_cast<GLint>(std::clamp(value, -1.0f, static_cast<float>(1 << 24)));
    };
    // Points that span 10.4 to 20.2 give 9 to 22: rounded outwards to 10 and 21, then one spare
    // pixel on either side.
    const GLint x = clamp(std::floor(left) - 1.0f);
    const GLint y = clamp(std::floor(bottom) - 1.0f);
    return Intersect(
        ScreenRect{x, y, clamp(std::ceil(right) + 1.0f) - x, clamp(std::ceil(top) + 1.0f) - y},
        view.viewport);
}

//! The affine map of texture coordinates to positions that the four vertices share, when
//! their coordinates lie in 0..1; false otherwise
bool QuadMap(const std::array<Vector3, 4>& positions,
             const std::array<std::array<float, 2>, 4>& uvs, GpuMesh& mesh) {
    for (const auto& uv : uvs) {
        // Textures repeat beyond 0..1, so a texel would show in several places and one map could
        // not tell where the content lies.
        if (uv[0] < 0.0f || uv[0] > 1.0f || uv[1] < 0.0f || uv[1] > 1.0f)
            return false;
    }
    // Solved from the first three vertices whose coordinates span the plane, checked on all
    for (const auto& [a, b, c] : {std::array{0, 1, 2}, std::array{0, 1, 3}, std::array{0, 2, 3}}) {
        // Solves toB = du1 * quadU + dv1 * quadV and toC = du2 * quadU + dv2 * quadV by Cramer's
        // rule; quadU and quadV are the steps in position for one whole unit of u and of v.
        const float du1 = uvs[b][0] - uvs[a][0];
        const float dv1 = uvs[b][1] - uvs[a][1];
        const float du2 = uvs[c][0] - uvs[a][0];
        const float dv2 = uvs[c][1] - uvs[a][1];
        const float determinant = du1 * dv2 - du2 * dv1;
        // Near zero the three coordinates lie on one line and fix no map, so the next triple is
        // tried. The triple 1, 2, 3 need not be listed: if those three span the plane, vertex 0
        // cannot lie on all three lines through their pairs.
        if (std::abs(determinant) < 1e-6f)
            continue;
        const Vector3 toB = Minus(positions[b], positions[a]);
        const Vector3 toC = Minus(positions[c], positions[a]);
        mesh.quadU = Scale(Minus(Scale(toB, dv2), Scale(toC, dv1)), 1.0f / determinant);
        mesh.quadV = Scale(Minus(Scale(toC, du1), Scale(toB, du2)), 1.0f / determinant);
        // The position at which u and v are both 0, found by stepping back from vertex a; it may
        // lie outside the quad.
        mesh.quadOrigin =
            Minus(positions[a], Add(Scale(mesh.quadU, uvs[a][0]), Scale(mesh.quadV, uvs[a][1])));
        for (size_t vertex = 0; vertex < 4; ++vertex) {
            const Vector3 mapped = Add(mesh.quadOrigin, Add(Scale(mesh.quadU, uvs[vertex][0]),
                                                            Scale(mesh.quadV, uvs[vertex][1])));
            const Vector3 off = Minus(mapped, positions[vertex]);
            // The tolerance grows with the mesh: at radius 50 a corner may be off by 0.005 over
            // the three axes together, and below radius 1 it stays at 0.0001. The mesh's radius
            // must therefore be set before this call.
            const float size = std::max(mesh.radius, 1.0f);
            if (std::abs(off.x) + std::abs(off.y) + std::abs(off.z) > 1e-4f * size)
                return false;
        }
        return true;
    }
    return false;
}

//! The most rectangles a quad is drawn in over its coverage texture's content
constexpr size_t MaxCoverageRects = 64;

//! The side of the tiles in which a quad's coverage texture is followed: a small texture is
//! magnified over much of the view, so that at least 16 tiles lie across its shorter side
uint32_t CoverageTile(uint32_t width, uint32_t height) {
    // Dividing by fine and multiplying again rounds a sixteenth of the shorter side down to a
    // multiple of the fine tile. The clamp then lifts small textures to one fine tile and holds
    // large ones at ContentTile.
    const uint32_t fine = Texture::FineContentTile;
    return std::clamp(std::min(width, height) / 16 / fine * fine, fine, Texture::ContentTile);
}

//! False while a device goes away without its context current (its last window is gone): the
//! context's end frees its objects, and GL must not be called without a current context
bool ContextCurrent = true;

} // namespace

// Cuts the rectangles so that none overlap while they cover the same pixels together: earlier ones
// stay whole and later ones lose what is taken. drawMeshIn draws the mesh once for each rectangle,
// so a blended mesh would show twice where two of them overlapped.
std::vector<ScreenRect> Disjoint(const std::vector<ScreenRect>& rects) {
    std::vector<ScreenRect> result;
    for (const ScreenRect& rect : rects) {
        // What the rectangle adds: its pieces outside every rectangle taken so far
        std::vector<ScreenRect> pieces{rect};
        for (const ScreenRect& taken : result) {
            std::vector<ScreenRect> outside;
            for (const ScreenRect& piece : pieces) {
                const ScreenRect common = Intersect(piece, taken);
                if (common.area() == 0) {
                    outside.push_back(piece);
                    continue;
                }
                const GLint pieceTop = piece.y + piece.height;
                const GLint commonTop = common.y + common.height;
                // What is left of the piece is up to four strips: full-width ones below and above
                // the common part, then ones to its left and right that are only as tall as it, so
                // the strips do not overlap. A 10x10 piece with a 4x4 common part at 3,3 leaves
                // 10x3, 10x3, 3x4 and 3x4, which is 84 pixels, or 100 - 16.
                if (common.y > piece.y)
                    outside.push_back({piece.x, piece.y, piece.width, common.y - piece.y});
                if (commonTop < pieceTop)
                    outside.push_back({piece.x, commonTop, piece.width, pieceTop - commonTop});
                if (common.x > piece.x)
                    outside.push_back({piece.x, common.y, common.x - piece.x, common.height});
                if (common.x + common.width < piece.x + piece.width) {
                    outside.push_back({common.x + common.width, common.y,
                                       piece.x + piece.width - common.x - common.width,
                                       common.height});
                }
            }
            pieces = std::move(outside);
        }
        for (const ScreenRect& piece : pieces) {
            // An empty input rectangle has no area in common with those taken, so it arrives here
            // uncut and is dropped.
            if (piece.area() != 0)
                result.push_back(piece);
        }
    }
    return result;
}

// This and the functions after it are the deleters that GLName takes as template arguments. They
// check ContextCurrent because cached objects are also destroyed when the device goes away.
void DeleteTexture(GLuint name) {
    if (ContextCurrent)
        glDeleteTextures(1, &name);
}
void DeleteBuffer(GLuint name) {
    if (ContextCurrent)
        glDeleteBuffers(1, &name);
}
void DeleteVertexArray(GLuint name) {
    if (ContextCurrent)
        glDeleteVertexArrays(1, &name);
}
void DeleteProgram(GLuint name) {
    if (ContextCurrent)
        glDeleteProgram(name);
}
void DeleteFramebuffer(GLuint name) {
    if (ContextCurrent)
        glDeleteFramebuffers(1, &name);
}
void DeleteRenderbuffer(GLuint name) {
    if (ContextCurrent)
        glDeleteRenderbuffers(1, &name);
}

// Needs a linked program in name. The result is -1 for a uniform that the program does not use,
// which the setters take as a sign to skip it.
GLint GpuProgram::location(const std::string& uniform) const {
    return glGetUniformLocation(name.get(), uniform.c_str());
}

void ChooseSoftwareRasterizerPaths() {
    // Mesa's software rasteriser samples every texture at its nearest texel with this flag:
    // filtering linearly costs it about half of the cell stage's frames. A shader that needs a
    // texture smooth filters it itself, from samples at texel centres, which both ways give.
    static std::once_flag chosen;
    // The final 0 keeps an LP_PERF that the environment already has. Running it once avoids
    // changing the environment again while other threads may read it.
    std::call_once(chosen, [] { setenv("LP_PERF", "no_linear", 0); });
}

// Makes a context as a trial and takes it down again: an empty string means that it worked, any
// other text is the reason it did not. A failed attempt leaves no context behind, so only the
// successful path has something to destroy.
std::string ProbeSurfacelessContext() {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    try {
        CreateSurfacelessContext(display, context);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglTerminate(display);
    eglReleaseThread();
    return {};
}

GLDevice::GLDevice(SDL_Window* window) {
    // With no window, one not made for OpenGL, or a refusal by SDL, SDLContext stays null and the
    // device goes surfaceless. The other methods test SDLContext to tell the two cases apart.
    if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        SDLContext = SDL_GL_CreateContext(window);
        if (SDLContext) {
            ContextWindow = window;
            platform::KeepGraphicsDriversLoaded();
        }
    }
    if (!SDLContext)
        CreateSurfacelessContext(Display, Context);

    // This texel is bound wherever a material has no texture for a parameter; sampling it gives 1
    // in each channel, which leaves a product unchanged. It needs no filter settings, because at
    // 1x1 the single level is already the full mipmap chain that the default filter asks for.
    GLuint white = 0;
    glGenTextures(1, &white);
    White = GLName<DeleteTexture>(white);
    const uint8_t pixel[4] = {255, 255, 255, 255};
    glBindTexture(GL_TEXTURE_2D, white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
}

GLDevice::~GLDevice() {
    // Without the window it was made with, the context may have no surface to be current on
    if (SDLContext)
        ContextCurrent = ContextWindow && SDL_GL_MakeCurrent(ContextWindow, SDLContext) == 0;
    // The caches are emptied while the context still exists, since their deleters call the GL. If
    // it could not be made current they skip those calls, and the names go with the context.
    Textures.clear();
    Meshes.clear();
    Programs.clear();
    Surfaces.clear();
    White = {};
    // The flag is global to this code and not part of the device, so it has to be set back for the
    // next device.
    ContextCurrent = true;

    if (SDLContext) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(SDLContext);
    } else {
        eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(Display, Context);
        eglTerminate(Display);
        // The thread's own EGL state goes with it
        eglReleaseThread();
    }
}

// A null window stands for the one that the context was made with. A surfaceless context has
// nothing to switch to: it has been current since the constructor.
void GLDevice::makeCurrent(SDL_Window* window) {
    if (SDLContext)
        SDL_GL_MakeCurrent(window ? window : ContextWindow, SDLContext);
}

void GLDevice::beginTarget(const std::shared_ptr<RenderTarget>& target) {
    [[maybe_unused]] const GLAllocations leftOutOfLeakChecks;
    const auto* window = dynamic_cast<const RenderWindow*>(target.get());
    if (window && window->getSDLWindow() && SDLContext)
        makeCurrent(window->getSDLWindow());

    GpuSurface* surface = Surfaces.find(target.get());
    // A target drawn for the first time, or one whose size has changed, gets new storage; the old
    // picture is not carried over.
    if (!surface || surface->width != target->getWidth() ||
        surface->height != target->getHeight()) {
        GpuSurface made;
        // An attachment with no width or height would make the framebuffer incomplete, so each
        // side is at least one pixel.
        made.width = std::max<uint32_t>(target->getWidth(), 1);
        made.height = std::max<uint32_t>(target->getHeight(), 1);
        GLuint names[2] = {};
        glGenRenderbuffers(2, names);
        made.colour = GLName<DeleteRenderbuffer>(names[0]);
        made.depth = GLName<DeleteRenderbuffer>(names[1]);
        glBindRenderbuffer(GL_RENDERBUFFER, names[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, made.width, made.height);
        glBindRenderbuffer(GL_RENDERBUFFER, names[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, made.width, made.height);

        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        made.framebuffer = GLName<DeleteFramebuffer>(framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, names[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, names[1]);
        surface = &Surfaces.add(target, target.get(), std::move(made));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, surface->framebuffer.get());
    // A new frame starts from black, whatever no camera covers
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, static_cast<GLsizei>(surface->width), static_cast<GLsizei>(surface->height));
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // The scissor box limits glClear, so the test that beginView turns on had to go off before
    // this. Depth is left alone here: setPass clears it for a view once a pass needs it.
    glClear(GL_COLOR_BUFFER_BIT);
}

void GLDevice::presentTarget(const std::shared_ptr<RenderTarget>& target) {
    [[maybe_unused]] const GLAllocations leftOutOfLeakChecks;
    const auto* window = dynamic_cast<const RenderWindow*>(target.get());
    const GpuSurface* surface = Surfaces.find(target.get());
    if (!window || !window->getSDLWindow() || !SDLContext || !surface) {
        // A picture that no window shows is done with its frame, as a shown one is once it
        // was swapped to the window
        glFinish();
        return;
    }

    const auto width = static_cast<GLint>(surface->width);
    const auto height = static_cast<GLint>(surface->height);
    // Copies the picture to framebuffer 0, the window's own, at the same size. This relies on
    // beginTarget having made this window current, and on the scissor test being off, because it
    // would cut the copy as well.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, surface->framebuffer.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(window->getSDLWindow());
}

// Sets up one camera's part of the target, and works out the matrices and planes for its draws. It
// draws into the framebuffer that beginTarget bound, so it has to come after that call for the
// same target.
ViewTransforms GLDevice::beginView(const Camera& camera, float time) {
    [[maybe_unused]] const GLAllocations leftOutOfLeakChecks;
    const GLint targetHeight = static_cast<GLint>(camera.target->getHeight());
    const auto x = static_cast<GLint>(std::lround(camera.viewportX * camera.target->getWidth()));
    const auto y = static_cast<GLint>(std::lround(camera.viewportY * targetHeight));
    // At least one pixel each way, however small the fraction, because the field of view below is
    // divided by the width.
    const auto width =
        std::max<GLint>(1, std::lround(camera.viewportWidth * camera.target->getWidth()));
    const auto height = std::max<GLint>(1, std::lround(camera.viewportHeight * targetHeight));
    // GL counts rows from the bottom
    const GLint bottom = targetHeight - y - height;
    // In a target 600 pixels high, a viewport at the top with a quarter of the height has y 0 and
    // height 150, so its lowest row is 600 - 0 - 150 = 450.
    glViewport(x, bottom, width, height);
    glScissor(x, bottom, width, height);
    // The viewport does not limit glClear but the scissor does, so the clear below leaves the
    // parts of other cameras as they are.
    glEnable(GL_SCISSOR_TEST);
    ViewTransforms transforms;
    transforms.viewport = ScreenRect{x, bottom, width, height};
    glClearColor(camera.clearColor.r, camera.clearColor.g, camera.clearColor.b,
                 camera.clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT);
    // The GL's state may have changed since the last view
    UsedProgram = nullptr;
    AppliedState.reset();
    // Each view clears depth for itself within ViewArea, when setPass first meets a pass that both
    // tests and writes it.
    DepthCleared = false;
    ViewArea = transforms.viewport;

    transforms.position = camera.position;
    transforms.time = time;

    // The inverse of the camera's rotation and translation
    Matrix4 cameraWorld;
    cameraWorld.setTRS(camera.position, camera.rotation, Vector3(1.0f, 1.0f, 1.0f));
    Matrix4& view = transforms.view;
    // A rotation's inverse is its transpose, hence the swapped indices, and the last column is
    // that transpose applied to the negated position. For an unrotated camera at (0, 0, 5) the
    // world's origin gets view z -5, which is in front, as the camera looks along -z.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            view.m[row][column] = cameraWorld.m[column][row];
        view.m[row][3] = -(cameraWorld.m[0][row] * camera.position.x +
                           cameraWorld.m[1][row] * camera.position.y +
                           cameraWorld.m[2][row] * camera.position.z);
        view.m[3][row] = 0.0f;
    }
    view.m[3][3] = 1.0f;

    // A near distance of zero would give each point the same depth, so 0.05 takes its place. A far
    // distance that is not beyond the near one becomes 10000 times it, which is 500 for that
    // default.
    const float nearClip = camera.nearClipDistance > 0.0f ? camera.nearClipDistance : 0.05f;
    const float farClip =
        camera.farClipDistance > nearClip ? camera.farClipDistance : nearClip * 10000.0f;
    // The horizontal angle rules and the vertical one follows from the viewport's shape: 90
    // degrees across gives a halfWidth of 1, and at 800 by 600 a halfHeight of 0.75.
    const float halfWidth = std::tan(camera.horzFOV.valueRadians() * 0.5f);
    const float halfHeight = halfWidth * static_cast<float>(height) / static_cast<float>(width);
    // Takes view z of -nearClip to depth -1 and of -farClip to 1 after the division by w, which
    // the last row sets to -z.
    transforms.projection =
        Matrix4(1.0f / halfWidth, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f / halfHeight, 0.0f, 0.0f, 0.0f, 0.0f,
                -(farClip + nearClip) / (farClip - nearClip),
                -2.0f * farClip * nearClip / (farClip - nearClip), 0.0f, 0.0f, -1.0f, 0.0f);
    transforms.viewProjection = Multiply(transforms.projection, view);
    const Matrix4& clip = transforms.viewProjection;
    // A point is visible when x, y and z each lie within -w..w. Adding a row to the fourth, or
    // subtracting it, turns each limit into a plane that is negative outside; the six come out as
    // left, right, bottom, top, near and far.
    for (int row = 0; row < 3; ++row) {
        for (const int side : {0, 1}) {
            std::array<float, 4>& plane = transforms.frustum[row * 2 + side];
            for (int k = 0; k < 4; ++k)
                plane[k] = clip.m[3][k] + (side == 0 ? 1.0f : -1.0f) * clip.m[row][k];
            const float length =
                std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
            // With a normal of length 1 the plane gives true distances, which isInView compares
            // with a radius. A plane without a normal becomes all zeros.
            for (float& value : plane)
                value = length == 0.0f ? 0.0f : value / length;
        }
    }
    return transforms;
}

GpuProgram* GLDevice::program(const std::shared_ptr<const Shader>& shader, const Pass& pass) {
    if (GpuProgram* found = Programs.find(&pass))
        return found->name.get() ? found : nullptr;

    // The pass lives as long as its shader. A pass that the GL refuses is remembered as one
    // without a program, so that it is reported once.
    GpuProgram& added =
        Programs.add(std::shared_ptr<const Pass>(shader, &pass), &pass, GpuProgram{});
    if (pass.vertexProgram.empty() || pass.fragmentProgram.empty())
        return nullptr;

    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, pass.vertexProgram);
    GLuint fragment = 0;
    // The vertex shader is a bare name that nothing owns, so it has to be deleted here before the
    // exception travels on.
    try {
        fragment = CompileStage(GL_FRAGMENT_SHADER, pass.fragmentProgram);
    } catch (const std::runtime_error&) {
        glDeleteShader(vertex);
        throw;
    }
    // GLName owns the program from here on, so that the throw after a failed link frees it too.
    GLName<DeleteProgram> linked(glCreateProgram());
    glAttachShader(linked.get(), vertex);
    glAttachShader(linked.get(), fragment);
    glLinkProgram(linked.get());
    // A shader deleted while attached is only marked, and goes together with the program. After
    // this the two stages need no further care, whether the link worked or not.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(linked.get(), GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(linked.get(), sizeof(log), nullptr, log);
        throw std::runtime_error(std::string("the GL does not link a program: ") + log);
    }
    // The name has to be in place before the lookups below, because location() asks the GL about
    // it.
    added.name = std::move(linked);
    added.state = ReadPassState(pass);
    added.transforms = TransformLocations{
        added.location("globals.gMatWorld"),         added.location("globals.gMatView"),
        added.location("globals.gMatProj"),          added.location("globals.gMatViewProj"),
        added.location("globals.gMatWorldViewProj"), added.location("globals.gTime")};
    // Adds one location for each shader parameter, in the shader's order and including those that
    // are -1, so that setParams can walk both lists with one index. Textures are uniforms of their
    // own, while the other parameters are members of globals.
    for (const ShaderParameter& parameter : shader->getParameters()) {
        added.parameters.push_back(added.location(parameter.kind == ShaderParameterKind::Texture
                                                      ? parameter.name
                                                      : "globals." + parameter.name));
    }
    return &added;
}

// Comes before setParams, setTransforms and drawMesh, which do nothing while BoundProgram is null.
// It returns false for a pass without a usable program, and lets the exception through when the GL
// first refuses one; an index that the shader does not have throws out of at().
bool GLDevice::setPass(const Material& material, uint32_t technique, uint32_t pass) {
    [[maybe_unused]] const GLAllocations leftOutOfLeakChecks;
    const std::shared_ptr<const Shader>& shader = material.getShader();
    const Pass& state = shader->getTechniques().at(technique).passes.at(pass);
    BoundProgram = program(shader, state);
    if (!BoundProgram)
        return false;

    if (UsedProgram != BoundProgram) {
        glUseProgram(BoundProgram->name.get());
        UsedProgram = BoundProgram;
    }

    const PassState& wanted = BoundProgram->state;
    // Depth is tested (and so written) only from the first pass that writes it, for which the
    // view's depth is cleared: before, the test would pass every fragment against the cleared
    // farthest depth, and without it the GL neither clears nor reads depth
    const bool depthTest = wanted.depthRead && (wanted.depthWrite || DepthCleared);
    if (depthTest && !DepthCleared) {
        // Both the scissor and the depth mask limit glClear, so the box is set to the whole view
        // and the mask is opened first. The mask may then differ from what AppliedState says, so
        // that is dropped and everything is set again below.
        glScissor(ViewArea.x, ViewArea.y, ViewArea.width, ViewArea.height);
        glDepthMask(GL_TRUE);
        glClearDepthf(1.0f);
        glClear(GL_DEPTH_BUFFER_BIT);
        DepthCleared = true;
        AppliedState.reset();
    }
    // The depth test is compared on its own, because the same PassState wants it off before the
    // view's depth is cleared and on afterwards.
    if (AppliedState == wanted && AppliedDepthTest == depthTest)
        return true;
    if (!AppliedState || AppliedState->blend != wanted.blend ||
        AppliedState->sourceFactor != wanted.sourceFactor ||
        AppliedState->destinationFactor != wanted.destinationFactor ||
        AppliedState->blendOperation != wanted.blendOperation)
        ApplyBlend(wanted);
    if (depthTest) {
        glEnable(GL_DEPTH_TEST);
        // Equal depths pass, so that a second pass over the same mesh is not hidden by the depth
        // that the first one wrote.
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(wanted.depthWrite ? GL_TRUE : GL_FALSE);
    // Triangles show from both sides, whichever way their corners run.
    glDisable(GL_CULL_FACE);
    AppliedState = wanted;
    AppliedDepthTest = depthTest;
    return true;
}

// Hands the material's values to the program that setPass bound. The shader has to be the one that
// the program was made from, because parameters and locations are matched by index alone.
void GLDevice::setParams(const Shader& shader, const MaterialParams& params) {
    if (!BoundProgram)
        return;

    // Units are counted over the textures that the program really uses: a parameter with location
    // -1 is skipped before the count goes up.
    GLint unit = 0;
    const std::vector<ShaderParameter>& parameters = shader.getParameters();
    for (size_t index = 0; index < parameters.size() && index < BoundProgram->parameters.size();
         ++index) {
        const ShaderParameter& parameter = parameters[index];
        const GLint location = BoundProgram->parameters[index];
        if (location < 0)
            continue;
        if (parameter.kind == ShaderParameterKind::Texture) {
            // The unit is made active first because texture() may bind and upload, which then
            // happens on this unit and does not disturb one that was set earlier in the loop.
            glActiveTexture(GL_TEXTURE0 + unit);
            const std::shared_ptr<Texture> bound = params.getTexture(parameter.name);
            glBindTexture(GL_TEXTURE_2D, bound ? texture(bound).name.get() : White.get());
            glUniform1i(location, unit++);
            continue;
        }
        if (parameter.kind != ShaderParameterKind::Data)
            continue;

        // The vector types take the leading components of one Vector4, and a single float is
        // fetched by a call of its own. A parameter of another type leaves its uniform untouched.
        const Vector4 value = params.getVec4(parameter.name);
        if (parameter.type == "float") {
            glUniform1f(location, params.getFloat(parameter.name));
        } else if (parameter.type == "float2") {
            glUniform2f(location, value.x, value.y);
        } else if (parameter.type == "float3") {
            glUniform3f(location, value.x, value.y, value.z);
        } else if (parameter.type == "float4") {
            glUniform4f(location, value.x, value.y, value.z, value.w);
        }
    }
    glActiveTexture(GL_TEXTURE0);
}

// Sets the matrices and the time for one object. It is needed again after setPass switches to
// another program, since uniform values belong to the program and not to the context.
void GLDevice::setTransforms(const ViewTransforms& view, const Matrix4& world) {
    if (!BoundProgram)
        return;
    const TransformLocations& at = BoundProgram->transforms;
    UniformMatrix(at.world, world);
    UniformMatrix(at.view, view.view);
    UniformMatrix(at.projection, view.projection);
    UniformMatrix(at.viewProjection, view.viewProjection);
    // This product differs for each object, so it is only worked out for programs that use it.
    if (at.worldViewProjection >= 0)
        UniformMatrix(at.worldViewProjection, Multiply(view.viewProjection, world));
    if (at.time >= 0)
        glUniform1f(at.time, view.time);
}

// Gives the GL's copy of a texture, brought up to date with what was written since the last call.
// The texture is left bound only if it was just made or uploaded, so callers bind it themselves.
GpuTexture& GLDevice::texture(const std::shared_ptr<Texture>& source) {
    GpuTexture* found = Textures.find(source.get());
    if (!found) {
        GLuint name = 0;
        glGenTextures(1, &name);
        GpuTexture made;
        made.name = GLName<DeleteTexture>(name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        found = &Textures.add(source, source.get(), std::move(made));
        // Never uploaded: the first use uploads
        found->writesUploaded = ~uint64_t{0};
    }

    // The count is read before the changes are taken. A write that lands in between raises it
    // again, so the next call uploads once more and does not miss it.
    const uint64_t writes = source->getWritesDone();
    if (found->writesUploaded != writes) {
        glBindTexture(GL_TEXTURE_2D, found->name.get());
        // The mark ~0 means that the texture has no storage in the GL yet, so the whole image goes
        // up through glTexImage2D; later uploads go into that storage.
        const bool everything = found->writesUploaded == ~uint64_t{0};
        source->takeChanges(
            everything, [&](const PixelData& pixels, const std::vector<PixelRect>& changed) {
                const auto width = static_cast<GLsizei>(pixels.getWidth());
                const auto height = static_cast<GLsizei>(pixels.getHeight());
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                if (everything) {
                    // Blue-first pixels are sampled with red and blue swapped back
                    const bool bgra = pixels.getFormat() == PF_BGRA8;
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, bgra ? GL_BLUE : GL_RED);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, bgra ? GL_RED : GL_BLUE);
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA,
                                 GL_UNSIGNED_BYTE, pixels.getData().data());
                    return;
                }
                // Only the changed rectangles, read out of the whole image's rows
                glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
                for (const PixelRect& rect : changed) {
                    // The skips move the start of reading to the rectangle: for x 8 and y 2 in an
                    // image 64 pixels wide, the GL begins at pixel 2 * 64 + 8 = 136.
                    glPixelStorei(GL_UNPACK_SKIP_PIXELS, static_cast<GLint>(rect.x));
                    glPixelStorei(GL_UNPACK_SKIP_ROWS, static_cast<GLint>(rect.y));
                    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(rect.x),
                                    static_cast<GLint>(rect.y), static_cast<GLsizei>(rect.width),
                                    static_cast<GLsizei>(rect.height), GL_RGBA, GL_UNSIGNED_BYTE,
                                    pixels.getData().data());
                }
                // These settings belong to the context and not to the texture, so left as they are
                // they would shift the next full upload.
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
                glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
            });
        found->writesUploaded = writes;
    }
    return *found;
}

GpuMesh& GLDevice::mesh(const std::shared_ptr<Mesh>& source) {
    // A mesh is uploaded once: unlike texture(), this does not look for later changes to its data.
    if (GpuMesh* found = Meshes.find(source.get()))
        return *found;

    const MeshData& data = source->getData();
    GpuMesh made;
    GLuint names[2] = {};
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(2, names);
    made.vertexArray = GLName<DeleteVertexArray>(vertexArray);
    made.vertices = GLName<DeleteBuffer>(names[0]);
    made.indices = GLName<DeleteBuffer>(names[1]);

    // The vertex array records the index buffer and the attribute pointers that are set while it
    // is bound, so drawMesh has to bind nothing else. It is unbound again afterwards, so that
    // another index buffer cannot slip into it.
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, names[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.getVertexBytes().size()),
                 data.getVertexBytes().data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.getIndexBytes().size()),
                 data.getIndexBytes().data(), GL_STATIC_DRAW);

    const VertexDataDesc& layout = *data.getVertexDesc();
    const auto stride = static_cast<GLsizei>(layout.getVertexStride());
    for (const VertexElement& element : layout.getElements()) {
        const int location = VertexInputLocation(element.semantic, element.semanticIdx);
        // An element that no shader input corresponds to is left out; its bytes still count in the
        // stride.
        if (location < 0)
            continue;
        const auto offset =
            static_cast<uintptr_t>(layout.getElementOffset(element.semantic, element.semanticIdx));
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        // The number of components is the type's enum value plus one, so that enum has to run from
        // one float upwards in steps of one.
        glVertexAttribPointer(static_cast<GLuint>(location), static_cast<GLint>(element.type) + 1,
                              GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
    }
    glBindVertexArray(0);

    const int position = layout.getElementOffset(VES_POSITION);
    const auto element = std::find_if(
        layout.getElements().begin(), layout.getElements().end(), [](const VertexElement& each) {
            return each.semantic == VES_POSITION && each.semanticIdx == 0;
        });
    if (position >= 0 && element != layout.getElements().end()) {
        // At most three floats are read for a position. One with two axes leaves z at 0, because
        // point starts out zeroed.
        const size_t axes = std::min<size_t>(element->getSize() / sizeof(float), 3);
        const uint8_t* bytes = data.getVertexBytes().data() + position;
        std::vector<Vector3> points;
        for (uint32_t vertex = 0; vertex < data.getNumVertices(); ++vertex, bytes += stride) {
            float point[3] = {};
            std::memcpy(point, bytes, axes * sizeof(float));
            // The radius is measured from the mesh's own origin and not from the middle of its
            // box, since isInView puts the sphere's centre at the world matrix's translation.
            made.radius =
                std::max(made.radius, std::sqrt(point[0] * point[0] + point[1] * point[1] +
                                                point[2] * point[2]));
            const Vector3 at(point[0], point[1], point[2]);
            made.low = vertex == 0 ? at
                                   : Vector3(std::min(made.low.x, at.x), std::min(made.low.y, at.y),
                                             std::min(made.low.z, at.z));
            made.high = vertex == 0
                            ? at
                            : Vector3(std::max(made.high.x, at.x), std::max(made.high.y, at.y),
                                      std::max(made.high.z, at.z));
            points.push_back(at);
        }

        const int uv = layout.getElementOffset(VES_TEXCOORD);
        // Only a mesh of exactly four vertices with texture coordinates can become a quad. QuadMap
        // needs the radius, which the loop above has just finished.
        if (points.size() == 4 && uv >= 0) {
            std::array<Vector3, 4> corners{points[0], points[1], points[2], points[3]};
            std::array<std::array<float, 2>, 4> uvs{};
            for (size_t vertex = 0; vertex < 4; ++vertex) {
                std::memcpy(uvs[vertex].data(), data.getVertexBytes().data() + vertex * stride + uv,
                            sizeof(float) * 2);
            }
            made.quad = QuadMap(corners, uvs, made);
        }
    }
    return Meshes.add(source, source.get(), std::move(made));
}

// Tests the mesh's bounding sphere against the six planes from beginView. A sphere near a corner
// of the view can pass without being visible, which costs a draw but loses nothing.
bool GLDevice::isInView(const ViewTransforms& view, const std::shared_ptr<Mesh>& source,
                        const Matrix4& world) {
    // The length of a column is the stretch along that axis, and the largest one is taken so that
    // the sphere still holds the mesh: a scale of (1, 3, 2) turns radius 2 into 6.
    float scale = 0.0f;
    for (int column = 0; column < 3; ++column) {
        scale = std::max(scale, std::sqrt(world.m[0][column] * world.m[0][column] +
                                          world.m[1][column] * world.m[1][column] +
                                          world.m[2][column] * world.m[2][column]));
    }
    const float radius = mesh(source).radius * scale;
    const Vector3 centre = world.getTranslation();

    for (const std::array<float, 4>& plane : view.frustum) {
        // The sphere is out of view only when its centre lies further behind a plane than its
        // radius: with radius 2, a distance of -1.5 still counts as in view and -2.5 does not.
        const float distance =
            plane[0] * centre.x + plane[1] * centre.y + plane[2] * centre.z + plane[3];
        // An undefined plane gives 0, which no radius falls behind
        if (distance < -radius)
            return false;
    }
    return true;
}

void GLDevice::drawMesh(const std::shared_ptr<Mesh>& source, bool allSubMeshes,
                        uint32_t instances) {
    [[maybe_unused]] const GLAllocations leftOutOfLeakChecks;
    if (!BoundProgram || !source)
        return;

    const GpuMesh& uploaded = mesh(source);
    const MeshDesc& desc = source->getDesc();
    const bool wide = desc.indexType == IT_32BIT;
    glBindVertexArray(uploaded.vertexArray.get());
    for (const SubMesh& subMesh : desc.subMeshes) {
        // The submesh counts in indices and the GL in bytes: an offset of 6 is byte 24 with 32-bit
        // indices and byte 12 with 16-bit ones.
        const auto offset = static_cast<uintptr_t>(subMesh.indexOffset) * (wide ? 4 : 2);
        glDrawElementsInstanced(Primitive(subMesh.drawOp), static_cast<GLsizei>(subMesh.indexCount),
                                wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                reinterpret_cast<const void*>(offset),
                                static_cast<GLsizei>(instances));
        // Without allSubMeshes only the first submesh is drawn.
        if (!allSubMeshes)
            break;
    }
    glBindVertexArray(0);
}

// Draws the whole mesh once for each rectangle and lets the scissor keep that part of it.
// Rectangles outside the viewport cost no draw, and with an empty list nothing is drawn.
void GLDevice::drawMeshIn(const ViewTransforms& view, const std::vector<ScreenRect>& rects,
                          const std::shared_ptr<Mesh>& source, bool allSubMeshes,
                          uint32_t instances) {
    for (const ScreenRect& rect : rects) {
        const ScreenRect inside = Intersect(rect, view.viewport);
        if (inside.area() == 0)
            continue;
        glScissor(inside.x, inside.y, inside.width, inside.height);
        drawMesh(source, allSubMeshes, instances);
    }
    // Calls to drawMesh that follow set no scissor of their own, so the box has to cover the whole
    // view again.
    glScissor(view.viewport.x, view.viewport.y, view.viewport.width, view.viewport.height);
}

ScreenRect GLDevice::screenBounds(const ViewTransforms& view, const std::shared_ptr<Mesh>& source,
                                  const Matrix4& world) {
    const GpuMesh& uploaded = mesh(source);
    std::vector<Vector3> corners;
    corners.reserve(8);
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner choose low or high for x, y and z: corner 5 is binary 101, so
        // high x, low y and high z. The box holds the mesh, so the rectangle around its corners on
        // the screen holds the mesh as well.
        corners.emplace_back((corner & 1) != 0 ? uploaded.high.x : uploaded.low.x,
                             (corner & 2) != 0 ? uploaded.high.y : uploaded.low.y,
                             (corner & 4) != 0 ? uploaded.high.z : uploaded.low.z);
    }
    return Around(view, Multiply(view.viewProjection, world), corners);
}

std::optional<std::vector<ScreenRect>> GLDevice::contentBounds(const ViewTransforms& view,
                                                               const std::shared_ptr<Mesh>& source,
                                                               const Matrix4& world,
                                                               const Texture& texture) {
    const GpuMesh& uploaded = mesh(source);
    // No value means that the content's place is unknown, so the caller cannot narrow the drawing
    // down. An empty list is a different answer: none of the content falls inside the view.
    if (!uploaded.quad)
        return std::nullopt;

    const PixelRect whole{0, 0, texture.getWidth(), texture.getHeight()};
    const Matrix4 transform = Multiply(view.viewProjection, world);
    std::vector<ScreenRect> rects;
    for (const PixelRect& content :
         texture.getContentRects(CoverageTile(whole.width, whole.height), MaxCoverageRects)) {
        // Filtering reaches one texel further, and past an edge to the other side
        const auto span = [](uint32_t start, uint32_t length, uint32_t size) {
            // In a texture 256 texels wide, content at 64 with length 32 spans 63/256 to 97/256.
            // Content that touches an edge takes the whole width, because repeating blends it with
            // the opposite side; this case also keeps start - 1 from wrapping below 0.
            if (start == 0 || start + length >= size)
                return std::array{0.0f, 1.0f};
            return std::array{static_cast<float>(start - 1) / static_cast<float>(size),
                              static_cast<float>(start + length + 1) / static_cast<float>(size)};
        };
        const auto [u0, u1] = span(content.x, content.width, whole.width);
        const auto [v0, v1] = span(content.y, content.height, whole.height);
        std::vector<Vector3> corners;
        for (const float u : {u0, u1}) {
            for (const float v : {v0, v1}) {
                // Carries the corner from texture coordinates to a position on the quad, through
                // the map that QuadMap solved when the mesh was uploaded.
                corners.push_back(Add(uploaded.quadOrigin,
                                      Add(Scale(uploaded.quadU, u), Scale(uploaded.quadV, v))));
            }
        }
        const ScreenRect rect = Around(view, transform, corners);
        if (rect.area() != 0)
            rects.push_back(rect);
    }
    // The rectangles may overlap by now, since each was widened by a texel and by spare pixels on
    // all sides.
    return Disjoint(rects);
}

std::shared_ptr<PixelData> GLDevice::readTarget(const RenderTarget* target) {
    [[maybe_unused]] const GLAllocations leftOutOfLeakChecks;
    const GpuSurface* surface = Surfaces.find(target);
    // Surfaces are made by beginTarget, so a target that has not been through it, or was released
    // since, has nothing to read.
    if (!surface)
        throw std::runtime_error("nothing was drawn into the target yet");

    auto pixels = PixelData::create(surface->width, surface->height, PF_RGBA8);
    // The GL's rows go to a buffer of their own first, because the order of the rows is turned
    // around while copying. Four-byte pixels meet the pack alignment of 4 at any width, so no
    // padding comes between the rows.
    std::vector<uint8_t> rows(pixels->getSize());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, surface->framebuffer.get());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, static_cast<GLsizei>(surface->width), static_cast<GLsizei>(surface->height),
                 GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL's first row is the bottom one
    const size_t pitch = pixels->getRowPitch();
    for (uint32_t row = 0; row < surface->height; ++row) {
        // In a picture of 600 rows, the GL's row 0 becomes row 599 and its row 599 becomes row 0.
        std::copy_n(rows.begin() + static_cast<ptrdiff_t>(row * pitch), pitch,
                    pixels->getData().begin() +
                        static_cast<ptrdiff_t>((surface->height - 1 - row) * pitch));
    }
    return pixels;
}

// Forgets a target's framebuffer. For a window this has to happen while its SDL window still
// exists: the pointer is compared here, and ContextWindow would otherwise go on naming a window
// that is gone.
void GLDevice::releaseTarget(const RenderTarget* target) {
    Surfaces.remove(target);
    const auto* window = dynamic_cast<const RenderWindow*>(target);
    if (SDLContext && window && window->getSDLWindow() == ContextWindow) {
        // The context outlives the window it was made with: it goes on without a surface
        SDL_GL_MakeCurrent(nullptr, SDLContext);
        ContextWindow = nullptr;
    }
}

// What the sweeps drop has its GL names deleted through the functions above, so the device's
// context has to be current for this call.
void GLDevice::collect() {
    Textures.sweep();
    Meshes.sweep();
    Programs.sweep();
    Surfaces.sweep();
}

} // namespace bs::ct
