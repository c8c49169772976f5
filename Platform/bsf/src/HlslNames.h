#pragma once
// What HLSL code declares at its top level, and where its qualifiers stand, read without compiling
// it
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bs {

//! The names that the code declares at its top level, in order and as often as each is declared:
//! its variables (also arrays, those of a structure type and those declared after a structure's
//! body), its structures and its type names. Comments and preprocessor lines are passed over,
//! and so is what stands within a function, a structure, a constant buffer or an initialiser.
[[nodiscard]] std::vector<std::string> TopLevelNames(std::string_view code);

//! The first name that the code declares at its top level a second time; nothing when none is
[[nodiscard]] std::optional<std::string> NameDeclaredTwice(std::string_view code);

//! Whether the code has an "in", "out" or "inout" qualifier outside a parameter list, where it
//! is never valid
[[nodiscard]] bool HasQualifierOutsideParameters(std::string_view code);

} // namespace bs
