#pragma once
// Turns the HLSL code of a shader's passes into OpenGL ES 3.00 programs
#include "bsf/Mesh.h"
#include "bsf/Shader.h"

#include <chrono>
#include <map>
#include <string>

namespace bs {

//! What the compiler may take for all passes of one shader: far more than any sound shader needs
constexpr std::chrono::seconds SHADER_COMPILE_TIME{60};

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
//!
//! The passes are compiled in a child process (platform::RunInChild), since some code ends
//! glslang's parser with a crash: all passes of the shader in one child, which costs one fork,
//! and when that child ends on the code, each pass in a child of its own, to name the pass. A pass
//! that ends the compiler, or that takes it more than 10 s or 512 MB, or more than the time left
//! of what all passes of the shader may take, fails as one that does not compile, and only the
//! programs that the child sends back reach this process.
//! \exception std::runtime_error with the compiler's first message, or with how it ended
void CompileShader(Shader& shader, std::chrono::milliseconds time = SHADER_COMPILE_TIME);

//! A pass's OpenGL ES 3.00 programs
struct PassPrograms {
    std::string vertex;
    std::string fragment;
};

//! Compiles a pass's code for the variation as CompileShader does, but in this process, where a
//! crash of the compiler ends it; for comparing with what the child costs
//! \exception std::runtime_error with the compiler's first message
PassPrograms CompilePassInThisProcess(const std::string& code,
                                      const std::map<std::string, int>& variation);

//! The attribute location that vertex elements of the semantic and index feed: position 0,
//! normal 1, tangent 2, colour 3, texture coordinates 4 to 11; -1 for others
int VertexInputLocation(VertexElementSemantic semantic, uint32_t index);
//! The same for an HLSL semantic, such as "POSITION" or "TEXCOORD1" (any letter case)
int VertexInputLocation(const std::string& semantic);

} // namespace bs
