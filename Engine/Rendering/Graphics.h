#pragma once
// The engine's renderer object
#include "bsf/Forward.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh {

class AppDef;
class Window;

//! Starts and stops the renderer, draws one frame per engine frame, loads meshes, shaders and
//! textures by name and hands each window's GUI layer textures to the overlay renderer.
//!
//! Init starts SDL's video and prepares the renderer's start-up; the renderer itself starts
//! when the first window registers, drawing into that window. Order of calls: Init, a
//! RegisterCreatedWindow per window, any number of frames, loads and overlay updates, Release,
//! destruction. Everything runs on the main thread, which becomes the renderer's simulation
//! thread; the renderer's own render thread is reached only through queued commands.
class Graphics {
public:
    struct Implementation;

    Graphics();
    //! Ends the program when Init succeeded and Release was not called
    ~Graphics();

    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    //! Starts SDL's video and game-controller parts, logs the displays, chooses where the
    //! OpenGL ES 3 context comes from (SDL's video driver when it has GL, else EGL's surfaceless
    //! platform) and prepares the renderer's start-up from the "RenderAPI" configuration value
    //! \returns false with an error line when SDL cannot start, no GL context can be made or
    //!          the render API is unknown
    [[nodiscard]] bool Init(AppDef* def);

    //! The SDL window flags that windows are created with: SDL_WINDOW_OPENGL when SDL's video
    //! driver has GL
    uint32_t GetWindowFlags() const;

    //! The window's last finished picture, rows top to bottom, in RGBA
    //! \exception InvalidState when the renderer does not run or has no picture of the window
    std::shared_ptr<bs::PixelData> ReadWindowPixels(const bs::RenderWindow& window);

    //! The first window starts the renderer and becomes its primary window; a later one gets a
    //! render window of its own. Empty, with the reason logged, when none can be made.
    std::shared_ptr<bs::RenderWindow> RegisterCreatedWindow(Window& window);

    //! Draws one frame, after the render thread finished the previous one
    bool Frame();

    //! The ".asset" file of the name's base (folders cut off) in the type's file group, loaded
    //! and kept loaded. Empty with an error line when there is no such file; a file that fails
    //! to load gives an empty handle and its own error line.
    bs::HMesh LoadMeshByName(const std::string& name);
    bs::HShader LoadShaderByName(const std::string& name);
    bs::HTexture LoadTextureByName(const std::string& name);

    //! Whether the render API's vertical texture axis points up; the renderer's does not: a
    //! texture's first row is sampled at V 0
    bool IsVerticalUVFlipped() const;

    //! The window's GUI layer textures in drawing order (later ones on top), shown over that
    //! window's views, and no other's, from the next frame on; they replace the window's earlier
    //! ones. The caller may drop its handles at once. Needs a running renderer.
    //! \exception InvalidState when the renderer does not run
    //! \exception InvalidArgument when the window has no render window
    void UpdateShownOverlays(const Window& window,
                             const std::vector<std::shared_ptr<bs::Texture>>& overlays);

    //! Shuts the renderer down, when it started, and quits SDL's parts started by Init. Safe to
    //! call again.
    void Release();

    bool IsInitialized() const { return Initialized; }

protected:
    //! Sets SDL's GL attributes and checks that a GL context can be made; false with an error
    //! line when none can
    bool ChooseContext();
    bool FillStartUpDescription(AppDef* def);
    void ShutdownRenderer();

private:
    //! A render window of its own for a window after the first
    std::shared_ptr<bs::RenderWindow> _CreateAdditionalWindow(Window& window);
    template <class T>
    bs::TResourceHandle<T> _LoadAsset(const std::string& name, int group,
                                      const std::string& missingMessage);

    bool Initialized = false;
    bool FirstWindowCreated = false;
    //! SDL's video driver has GL: windows are SDL GL windows
    bool GLWindows = false;
    std::unique_ptr<Implementation> Pimpl;
};

} // namespace Korvanesh
