#pragma once
// What the program and the page extension that WebKit loads into each web process both rely on.
// The extension is built apart from the library, so it takes these from here and nothing else.
#include <chrono>
#include <cstddef>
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

//! The most memory that a page's web process holds resident. A thread of the process watches it
//! at the interval (the page's own scripts may never yield), and a process past the limit ends
//! at once, as one that crashed: its page is gone and the program goes on.
constexpr size_t WEB_PROCESS_MEMORY_LIMIT = size_t{768} << 20;
constexpr std::chrono::milliseconds WEB_PROCESS_MEMORY_CHECK_INTERVAL{10};

} // namespace cef_detail
