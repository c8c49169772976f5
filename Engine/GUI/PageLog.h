#pragma once
// Where the lines that a page can cause at will are logged, and how fast
#include "Common/ErrorReporter.h"

#include <cstdint>
#include <string>

namespace Korvanesh::GUI {

//! Milliseconds of the engine's clock (its ticks and the time since the last one), or of the
//! steady clock when there is no engine, as in a page's own process. Callable from any thread.
int64_t PageLogClock();

//! A log for lines that pages cause: at most PAGE_LOG_LINES of them in each PAGE_LOG_WINDOW_MS of
//! PageLogClock pass on to the target (the process's log when there is none), and the count of
//! those left out follows. The subject names the page, or what the lines are about, in the
//! count's line.
RateLimitedReporter MakePageLog(std::string subject, LErrorReporter* target = nullptr);

//! The browser library's log (CefLog) as a reporter: written and info lines at its info
//! severity, warnings and errors at theirs
LErrorReporter& BrowserLog();

} // namespace Korvanesh::GUI
