#pragma once
// The engine's renderer application. Included only by the renderer's own sources.
#include "bsf/CoreApplication.h"

#include <memory>

namespace Korvanesh {

class Graphics;
class GUIOverlayRenderer;

//! The renderer's application as the engine runs it: it keeps the GUI overlay renderer, leaves
//! starting the renderer to Graphics and resolves shader includes with the engine's handler
class KorvaneshBSFApplication : public bs::CoreApplication {
    friend Graphics;

public:
    explicit KorvaneshBSFApplication(bs::START_UP_DESC desc);
    //! Drops the overlay renderer first
    ~KorvaneshBSFApplication() override;

protected:
    //! Graphics starts the renderer once the application runs
    void startUpRenderer() override;
    std::shared_ptr<bs::IShaderIncludeHandler> getShaderIncludeHandler() const override;

private:
    std::shared_ptr<GUIOverlayRenderer> OverlayRenderer;
};

} // namespace Korvanesh
