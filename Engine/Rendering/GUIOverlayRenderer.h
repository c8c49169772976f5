#pragma once
// Draws each window's GUI layer textures over the views of that window. Included only by the
// renderer's own sources.
#include "bsf/Renderer.h"

#include <map>
#include <memory>
#include <vector>

namespace bs {
class RenderTarget;
}

namespace bs::ct {
class GpuParamsSet;
class Material;
class Mesh;
class Texture;
} // namespace bs::ct

namespace Korvanesh {

//! What the overlay renderer starts with, handed over in a std::any
struct GUIOverlayInitializationData {
    //! The full-view quad (GeometryHelpers::CreateScreenSpaceQuad(-1, -1, 2, 2, true))
    std::shared_ptr<bs::ct::Mesh> ScreenSpaceQuad;
    //! The material made from "Data/Shaders/CoreShaders/ScreenSpaceGUI.bsl"
    std::shared_ptr<bs::ct::Material> OverlayMaterial;
};

//! A renderer extension at the overlay location that draws, over each view, the textures shown
//! on the view's render target (the GUI of that window), each over the whole view, the first one
//! first: only over the parts where the texture has content, since its transparent pixels leave
//! the picture as it is. Every target has a list of its own, so one window's GUI never shows in
//! another. Everything it does runs on the render thread, so it takes no lock; the main thread
//! changes the textures only through queued commands (Graphics::UpdateShownOverlays).
class GUIOverlayRenderer : public bs::RendererExtension {
public:
    using Overlays = std::vector<std::shared_ptr<bs::ct::Texture>>;

    GUIOverlayRenderer();

    //! Takes the quad and the material from a GUIOverlayInitializationData. A material
    //! without techniques ends the program.
    void initialize(const std::any& data) override;
    void destroy() override;
    //! Views whose target shows overlays get them
    bool check(const bs::ct::Camera& camera) override;
    void render(const bs::ct::Camera& camera) override;

    //! Replaces the textures to draw over the target's views, in drawing order; an empty list
    //! forgets the target. Targets that are gone are forgotten as well. Render thread only.
    void UpdateShownOverlays(const std::weak_ptr<bs::RenderTarget>& target,
                             const Overlays& overlays);

private:
    //! The textures shown on the camera's target, null when it shows none
    [[nodiscard]] const Overlays* _ShownOn(const bs::ct::Camera& camera) const;
    //! The parts of the view where the overlay's content lies
    static std::vector<bs::ViewRect> ContentParts(const bs::ct::Texture& overlay);

    std::shared_ptr<bs::ct::Mesh> ScreenSpaceQuad;
    std::shared_ptr<bs::ct::Material> OverlayMaterial;
    std::shared_ptr<bs::ct::GpuParamsSet> OverlayParams;
    //! Only targets with at least one texture are kept
    std::map<std::weak_ptr<bs::RenderTarget>, Overlays, std::owner_less<>> ShownOverlays;
};

} // namespace Korvanesh
