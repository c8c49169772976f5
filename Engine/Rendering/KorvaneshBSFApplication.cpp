/*
 * Fills in bsf's application hooks for the engine: renderer start-up becomes an empty step, every
 * request for an include handler gets a new one, and the overlay renderer is released before the
 * base class shuts down.
 */
#include "KorvaneshBSFApplication.h"

#include "GUIOverlayRenderer.h"
#include "KorvaneshBSFShaderIncludeHandler.h"

namespace Korvanesh {

KorvaneshBSFApplication::KorvaneshBSFApplication(bs::START_UP_DESC desc)
    : bs::CoreApplication(std::move(desc)) {}

KorvaneshBSFApplication::~KorvaneshBSFApplication() {
    OverlayRenderer.reset();
}

void KorvaneshBSFApplication::startUpRenderer() {}

std::shared_ptr<bs::IShaderIncludeHandler>
KorvaneshBSFApplication::getShaderIncludeHandler() const {
    return std::make_shared<KorvaneshBSFShaderIncludeHandler>();
}

} // namespace Korvanesh
