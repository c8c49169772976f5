/*
 * Draws GUI textures over camera views from a map that links each render target to its list of
 * textures. UpdateShownOverlays fills the map; check and render look the camera's target up in it
 * through _ShownOn. The quad, material and parameter set that render uses come from initialize,
 * which must therefore run first, and destroy drops them.
 */
#include "GUIOverlayRenderer.h"

#include "Common/Define.h"
#include "Common/Logger.h"

#include "bsf/Shader.h"
#include "bsf/Texture.h"

#include <string>

namespace Korvanesh {

GUIOverlayRenderer::GUIOverlayRenderer() : bs::RendererExtension(bs::RenderLocation::Overlay, 1) {}

void GUIOverlayRenderer::initialize(const std::any& data) {
    const auto& start = std::any_cast<const GUIOverlayInitializationData&>(data);
    ScreenSpaceQuad = start.ScreenSpaceQuad;
    OverlayMaterial = start.OverlayMaterial;

    // Technique 0 is used for the parameter set here and for the pass in render, so at least one
    // must exist.
    KORVANESH_ASSERT(OverlayMaterial->getNumTechniques() > 0, "No techniques in overlay material");

    OverlayParams = OverlayMaterial->createParamsSet(0);
    Logger::Log().Info("Initialized GUIOverlayRenderer");
}

void GUIOverlayRenderer::destroy() {
    OverlayParams.reset();
    ScreenSpaceQuad.reset();
    OverlayMaterial.reset();
    ShownOverlays.clear();
}

bool GUIOverlayRenderer::check(const bs::ct::Camera& camera) {
    return _ShownOn(camera) != nullptr;
}

void GUIOverlayRenderer::render(const bs::ct::Camera& camera) {
    const Overlays* shown = _ShownOn(camera);
    if (!shown)
        return;

    bs::ct::RendererUtility& utility = bs::ct::gRendererUtility();
    utility.setPass(*OverlayMaterial, 0, 0);
    utility.setPassParams(OverlayParams, 0);

    // One parameter set serves all the textures, so each turn has to set the texture, copy it into
    // the set and draw before the next.
    for (const auto& overlay : *shown) {
        OverlayMaterial->setTexture("image", overlay);
        OverlayMaterial->updateParamsSet(OverlayParams, 0.0f, false);
        utility.drawOver(ScreenSpaceQuad, ContentParts(*overlay));
    }
}

std::vector<bs::ViewRect> GUIOverlayRenderer::ContentParts(const bs::ct::Texture& overlay) {
    // A layer's transparent pixels leave the picture as it is. The texture covers the view,
    // and filtering reaches one texel past the content.
    const auto width = static_cast<float>(overlay.getWidth());
    const auto height = static_cast<float>(overlay.getHeight());
    std::vector<bs::ViewRect> parts;
    // Pixels become fractions of the texture, with a one-texel border on each side. In a 100x50
    // texture, content at (10, 5) sized 20x10 gives x 0.09, y 0.08, width 0.22, height 0.24.
    // Content at x 0 gives a slightly negative x.
    for (const bs::PixelRect& content : overlay.getContentRects()) {
        parts.push_back(bs::ViewRect{(static_cast<float>(content.x) - 1.0f) / width,
                                     (static_cast<float>(content.y) - 1.0f) / height,
                                     (static_cast<float>(content.width) + 2.0f) / width,
                                     (static_cast<float>(content.height) + 2.0f) / height});
    }
    return parts;
}

void GUIOverlayRenderer::UpdateShownOverlays(const std::weak_ptr<bs::RenderTarget>& target,
                                             const Overlays& overlays) {
    Logger::Log().Info("shown overlay count: " + std::to_string(overlays.size()));

    // The map orders its keys by ownership, not by address, so expired keys still compare
    // correctly and can be erased.
    std::erase_if(ShownOverlays, [](const auto& entry) { return entry.first.expired(); });
    if (overlays.empty() || target.expired()) {
        ShownOverlays.erase(target);
    } else {
        ShownOverlays[target] = overlays;
    }
}

const GUIOverlayRenderer::Overlays*
GUIOverlayRenderer::_ShownOn(const bs::ct::Camera& camera) const {
    const auto found = ShownOverlays.find(camera.target);
    return found != ShownOverlays.end() ? &found->second : nullptr;
}

} // namespace Korvanesh
