#pragma once
// Shaders, data and scene objects for tests and benchmarks that draw frames with the renderer
#include "bsf/Mesh.h"
#include "bsf/RenderTarget.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"
#include "bsf/Texture.h"
#include "bsf/Vector3.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Korvanesh::Test {

class TempFolder;

//! A shader of the pass settings whose code is a vertex stage that places the mesh's positions
//! through the renderer's transform and hands on its texture coordinates, then the given code
std::string PlaneShader(const std::string& name, const std::string& settings,
                        const std::string& code);

//! Imports the shader text, written to a file of the name in the folder
//! \exception std::runtime_error when it does not import
bs::HShader ImportShaderText(const TempFolder& folder, const std::string& name,
                             const std::string& text);

//! A shader or a texture of the repository's Data folder, by its path there
//! \exception std::runtime_error when it does not import
bs::HShader ImportDataShader(const std::string& path);
bs::HTexture ImportDataTexture(const std::string& path);

//! A scene object of the name at the position that shows the mesh with the material on the layer
bs::HSceneObject AddRenderable(const std::string& name, const bs::HMesh& mesh,
                               const bs::HMaterial& material, const bs::Vector3& position,
                               uint64_t layer = 1);

//! A camera of the name at the height over the origin that looks down at the XZ plane, as the
//! game's stage camera does, with a horizontal field of view of 90 degrees (so that at a depth
//! it sees twice that depth across), drawing the layers into the target
bs::HSceneObject AddTopDownCamera(const std::string& name,
                                  const std::shared_ptr<bs::RenderTarget>& target, float height,
                                  uint64_t layers = ~uint64_t{0});

} // namespace Korvanesh::Test
