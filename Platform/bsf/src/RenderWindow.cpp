/*
 * Ties a render target to a window that somebody else made, named by numbers in the
 * platform-specific options. The constructor parses those options and looks up the SDL window.
 * Destroying marks the window first and then has the renderer let go of it, so that frames still
 * queued can tell it is gone.
 */
#include "bsf/RenderTarget.h"

#include "bsf/CoreThread.h"
#include "bsf/Renderer.h"

#include <SDL.h>

#include <stdexcept>

namespace bs {
namespace {

// An absent option gives 0, while one that is present but malformed throws std::invalid_argument.
uint64_t ParseNumber(const RENDER_WINDOW_DESC& desc, const std::string& option) {
    const auto found = desc.platformSpecific.find(option);
    if (found == desc.platformSpecific.end())
        return 0;

    const std::string& text = found->second;
    // std::stoull alone would accept leading spaces, a sign and trailing text, so "-1" or "12px"
    // would pass without this check.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("RenderWindow: " + option + " is not a number: '" + text + "'");
    try {
        return std::stoull(text);
    } catch (const std::out_of_range&) {
        throw std::invalid_argument("RenderWindow: " + option + " is out of range: '" + text + "'");
    }
}

// SDL window ids are 32 bits wide and start above 0. A larger number is refused here because the
// cast would cut it down to some other window's id.
SDL_Window* FindSDLWindow(const RENDER_WINDOW_DESC& desc) {
    const uint64_t id = ParseNumber(desc, "sdlWindowID");
    if (id == 0 || id > UINT32_MAX || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return nullptr;
    return SDL_GetWindowFromID(static_cast<Uint32>(id));
}

} // namespace

RenderWindow::RenderWindow(const RENDER_WINDOW_DESC& desc)
    : RenderTarget(desc.videoMode.width, desc.videoMode.height), Desc(desc),
      ExternalHandle(ParseNumber(desc, "externalWindowHandle")), Window(FindSDLWindow(desc)) {}

std::shared_ptr<RenderWindow> RenderWindow::create(const RENDER_WINDOW_DESC& desc) {
    return std::make_shared<RenderWindow>(desc);
}

void RenderWindow::destroy() {
    // The atomic exchange lets one caller through, so repeated or concurrent calls release the
    // target once.
    if (Destroyed.exchange(true))
        return;
    // _releaseTarget waits for the render thread and throws when called on it, hence the thread
    // check. Without a running renderer or render thread the release is skipped.
    if (RendererManager::isStarted() && CoreThread::isStarted() && !gCoreThread().isCoreThread()) {
        RendererManager& renderers = RendererManager::instance();
        if (renderers.isActive())
            renderers.getActive()->_releaseTarget(this);
    }
}

void RenderWindow::resize(uint32_t width, uint32_t height) {
    Width = width;
    Height = height;
}

} // namespace bs
