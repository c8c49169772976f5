#pragma once
#include <cstddef>
#include <functional>
#include <string_view>

namespace platform {

//! Keeps each library loaded in the process whose file the filter chooses from being unloaded
//! before the process ends; a library already kept stays so. Returns how many libraries it keeps.
//!
//! What a library holds for the whole process through its own variables is reachable as long as
//! it is loaded. Unloaded early, its variables are gone, and the leak checker of sanitizer builds
//! reports what they held with no library to name, which no suppression can tell apart from a
//! leak of the program's own code.
size_t KeepLoadedUntilExit(const std::function<bool(std::string_view path)>& chooses);

//! Keeps the GL drivers that are loaded (Mesa's "..._dri.so") and Mesa's EGL library that loads
//! them ("libEGL_mesa.so...") until the process ends. EGL loads these with each display it starts
//! and unloads them when the last one ends, and each keeps things once per load (the driver what
//! it learns of the processor, on some processors a table per cache). Called wherever a display
//! is started; costs nothing once they are kept.
size_t KeepGraphicsDriversLoaded();

} // namespace platform
