#pragma once
// Resolves shader includes in the engine's data folder as well as the renderer's own way
#include "bsf/CoreApplication.h"

namespace Korvanesh {

//! Finds include files by path, then by name and extension in the data folder's index, and
//! otherwise leaves the name to the renderer's own handler
class KorvaneshBSFShaderIncludeHandler : public bs::EngineShaderIncludeHandler {
public:
    bs::HShaderInclude findInclude(const std::string& name) const override;
};

} // namespace Korvanesh
