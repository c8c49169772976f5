#pragma once
// Draws the GUI layers' textures over every rendered view. Included only by the renderer's own
// sources.
#include "bsf/Renderer.h"

#include <memory>
#include <vector>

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

//! A renderer extension at the overlay location that draws each shown texture over the whole
//! view, the first one first: only over the parts where the texture has content, since its
//! transparent pixels leave the picture as it is. Everything it does runs on the render thread, so
//! it takes no lock; the main thread changes the textures only through queued commands
//! (Graphics::UpdateShownOverlays).
class GUIOverlayRenderer : public bs::RendererExtension {
public:
    GUIOverlayRenderer();

    //! Takes the quad and the material from a GUIOverlayInitializationData. A material
    //! without techniques ends the program.
    void initialize(const std::any& data) override;
    void destroy() override;
    //! Every view gets the overlays
    bool check(const bs::ct::Camera& camera) override;
    void render(const bs::ct::Camera& camera) override;

    //! Replaces the textures to draw, in drawing order. Render thread only.
    void UpdateShownOverlays(const std::vector<std::shared_ptr<bs::ct::Texture>>& overlays);

private:
    //! The parts of the view where the overlay's content lies
    static std::vector<bs::ViewRect> ContentParts(const bs::ct::Texture& overlay);

    std::shared_ptr<bs::ct::Mesh> ScreenSpaceQuad;
    std::shared_ptr<bs::ct::Material> OverlayMaterial;
    std::shared_ptr<bs::ct::GpuParamsSet> OverlayParams;
    std::vector<std::shared_ptr<bs::ct::Texture>> ShownOverlays;
};

} // namespace Korvanesh
