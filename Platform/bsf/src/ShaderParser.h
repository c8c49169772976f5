#pragma once
// Reading of the ".bsl" shader text, shared by the shader importer and the asset loader
#include "bsf/Shader.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace bs {

//! The most techniques one shader may have: the product of its variations' value counts
constexpr size_t MAX_VARIATION_COMBINATIONS = 256;

//! Finds the text of an include line's file; throws std::runtime_error when there is none
using IncludeResolver = std::function<std::string(const std::string& name)>;

//! Reads a shader. The form understood:
//!
//!     #include "name"                 (the resolver's text takes the line's place)
//!     shader Name {
//!         variations { NAME = { 0, 1 }; ... };   (one technique per combination, at most
//!                                                 MAX_VARIATION_COMBINATIONS)
//!         blend { target { enabled = true; color = { srcA, srcIA, add }; }; };
//!         depth { read = false; write = false; };
//!         code { ...program text... };
//!         pass { blend/depth/code blocks };    (one pass each; without any, the shader's own
//!                                              blocks make its one pass)
//!     };
//!
//! Parameters are the declarations at a code block's top level of Texture2D, SamplerState and the
//! float, int and uint vector and matrix types. \exception std::runtime_error with the line of the
//! first fault, or when the variations make too many combinations
std::shared_ptr<Shader> ParseShader(const std::string& source, const IncludeResolver& includes);

} // namespace bs
