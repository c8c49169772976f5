#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct SDL_Window;

namespace bs {

//! A surface that cameras draw into
class RenderTarget {
public:
    RenderTarget(uint32_t width, uint32_t height) : Width(width), Height(height) {}
    virtual ~RenderTarget() = default;

    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    uint32_t getWidth() const { return Width; }
    uint32_t getHeight() const { return Height; }

protected:
    uint32_t Width;
    uint32_t Height;
};

//! A display mode: size, refresh rate and output
struct VideoMode {
    VideoMode() = default;
    VideoMode(uint32_t modeWidth, uint32_t modeHeight, float modeRefreshRate = 60.0f,
              uint32_t modeOutputIdx = 0)
        : width(modeWidth), height(modeHeight), refreshRate(modeRefreshRate),
          outputIdx(modeOutputIdx) {}

    uint32_t width = 1280;
    uint32_t height = 720;
    float refreshRate = 60.0f;
    uint32_t outputIdx = 0;
    //! Set for a mode of the program's choosing rather than one the output lists
    bool isCustom = true;
};

struct RENDER_WINDOW_DESC {
    VideoMode videoMode;
    bool fullscreen = false;
    bool vsync = false;
    bool depthBuffer = true;
    std::string title = "Application";
    //! Platform options; "externalWindowHandle" (a decimal number) makes the window draw into
    //! that existing native window instead of opening one, "sdlWindowID" (a decimal number)
    //! names the SDL window it is: an SDL GL window then shows the renderer's picture
    std::map<std::string, std::string> platformSpecific;
};

//! A render target that is a window. This renderer opens no native window: it draws into the
//! one named by "externalWindowHandle" (0 when none was given), and shows its picture there when
//! "sdlWindowID" names an SDL GL window.
class RenderWindow : public RenderTarget {
public:
    explicit RenderWindow(const RENDER_WINDOW_DESC& desc);

    //! \exception std::invalid_argument when "externalWindowHandle" is not a decimal number
    static std::shared_ptr<RenderWindow> create(const RENDER_WINDOW_DESC& desc);

    const RENDER_WINDOW_DESC& getDesc() const { return Desc; }
    uint64_t getExternalHandle() const { return ExternalHandle; }
    //! The SDL window named by "sdlWindowID"; null when none was named or it does not exist
    SDL_Window* getSDLWindow() const { return Window; }

    void resize(uint32_t width, uint32_t height);

    //! Stops drawing into the window; a destroyed window is skipped by the renderer. Waits
    //! until the render thread no longer draws into it, so that the native window may go.
    void destroy();
    bool isDestroyed() const { return Destroyed; }

private:
    RENDER_WINDOW_DESC Desc;
    uint64_t ExternalHandle = 0;
    SDL_Window* Window = nullptr;
    //! Read by the render thread
    std::atomic<bool> Destroyed{false};
};

} // namespace bs
