#pragma once
#include <string>

//! Severities of the library's log, from least to most severe
enum cef_log_severity_t {
    //! The library's choice: LOGSEVERITY_INFO
    LOGSEVERITY_DEFAULT = 0,
    LOGSEVERITY_VERBOSE = 1,
    LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
    LOGSEVERITY_INFO = 2,
    LOGSEVERITY_WARNING = 3,
    LOGSEVERITY_ERROR = 4,
    LOGSEVERITY_FATAL = 5,
    LOGSEVERITY_DISABLE = 99,
};

//! Writes a line to the library's log when its minimum severity (a setting, LOGSEVERITY_INFO by
//! default) allows: to the log file that the library was started with, appended as
//! "[SEVERITY] text", and to standard error before the library starts or when the file cannot be
//! opened. The program's start of the library empties the file, so it holds that run's lines. The
//! log writes only into a regular file of its own or the null device, never waiting on a named
//! pipe nor writing through a link; the first line that the file refuses after a start says on
//! standard error why. Callable from any thread.
void CefLog(cef_log_severity_t severity, const std::string& text);
