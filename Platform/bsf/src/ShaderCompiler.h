#pragma once
// Turns the HLSL code of a shader's passes into OpenGL ES 3.00 programs
#include "bsf/Mesh.h"
#include "bsf/Shader.h"

#include <string>

namespace bs {

//! The renderer's own parameters, which every pass may use without declaring them: the
//! object's transform and the view's, and the time in seconds
//!
//!     float4x4 gMatWorld, gMatView, gMatProj, gMatViewProj, gMatWorldViewProj; float gTime;
//!
//! Compiles every pass of every technique with the technique's variation values defined as
//! macros; the vertex program's entry point is "vsmain", the fragment program's "fsmain".
//! In the programs vertex inputs sit at fixed locations by semantic (see VertexInputLocation),
//! the shader's values are members of the uniform struct "globals" ("globals.gTint") and each
//! texture is a sampler of the texture's own name.
//! \exception std::runtime_error with the compiler's first message
void CompileShader(Shader& shader);

//! The attribute location that vertex elements of the semantic and index feed: position 0,
//! normal 1, tangent 2, colour 3, texture coordinates 4 to 11; -1 for others
int VertexInputLocation(VertexElementSemantic semantic, uint32_t index);
//! The same for an HLSL semantic, such as "POSITION" or "TEXCOORD1" (any letter case)
int VertexInputLocation(const std::string& semantic);

} // namespace bs
