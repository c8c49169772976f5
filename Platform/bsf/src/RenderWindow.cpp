#include "bsf/RenderTarget.h"

#include <stdexcept>

namespace bs {
namespace {

uint64_t ParseHandle(const RENDER_WINDOW_DESC& desc) {
    const auto found = desc.platformSpecific.find("externalWindowHandle");
    if (found == desc.platformSpecific.end())
        return 0;

    const std::string& text = found->second;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("RenderWindow: externalWindowHandle is not a number: '" + text +
                                    "'");
    try {
        return std::stoull(text);
    } catch (const std::out_of_range&) {
        throw std::invalid_argument("RenderWindow: externalWindowHandle is out of range: '" + text +
                                    "'");
    }
}

} // namespace

RenderWindow::RenderWindow(const RENDER_WINDOW_DESC& desc)
    : RenderTarget(desc.videoMode.width, desc.videoMode.height), Desc(desc),
      ExternalHandle(ParseHandle(desc)) {}

std::shared_ptr<RenderWindow> RenderWindow::create(const RENDER_WINDOW_DESC& desc) {
    return std::make_shared<RenderWindow>(desc);
}

void RenderWindow::resize(uint32_t width, uint32_t height) {
    Width = width;
    Height = height;
}

} // namespace bs
