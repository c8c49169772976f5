#pragma once
// What the program and the page extension that WebKit loads into each web process both rely on.
// The extension is built apart from the library, so it takes these from here and nothing else.
#include <string_view>

namespace cef_detail {

//! The web engine's schemes for the program's schemes: this followed by the program's scheme
constexpr std::string_view SERVED_PREFIX = "served-";

//! The form of the extension's initialization data: served schemes, log file, the program's
//! module, extra information
constexpr const char* WEB_PROCESS_DATA_FORMAT = "(asssav)";

//! The entry of the library's render side that the extension calls in the program's module
//! (cef_render_process_start in RenderProcess.cpp)
constexpr const char* RENDER_PROCESS_ENTRY = "cef_render_process_start";

} // namespace cef_detail
