#pragma once
#include "bsf/Module.h"
#include "bsf/Shader.h"

#include <array>
#include <cstdint>

namespace bs {

//! The renderer's own shaders, by their numbers
enum class BuiltinShader : uint32_t {
    //! Opaque surfaces with albedo and normal maps and a tint
    Standard = 1,
    //! Alpha-blended surfaces, not writing depth
    Transparent = 2,
    ParticlesUnlit = 3,
    ParticlesLit = 4,
    ParticlesLitOpaque = 5,
    //! Projected onto the surfaces beneath
    Decal = 6,
};

//! The shaders the renderer ships with, made when the application starts
class BuiltinResources : public Module<BuiltinResources> {
public:
    BuiltinResources();

    //! Empty for a number that names no built-in shader
    HShader getBuiltinShader(BuiltinShader type) const;

private:
    std::array<HShader, 6> Shaders;
};

inline BuiltinResources& gBuiltinResources() {
    return BuiltinResources::instance();
}

} // namespace bs
