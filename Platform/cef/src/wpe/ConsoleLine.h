#pragma once
// The console lines of pages, as the page extension sends them from a web process
#include "cef/Log.h"

#include <string>

typedef struct _GVariant GVariant;

namespace cef_detail {

struct ConsoleLine {
    cef_log_severity_t Severity = LOGSEVERITY_INFO;
    std::string Text;
    //! The URL of the script or page, as the engine loaded it
    std::string Source;
    //! 0 when unknown
    int Line = 0;
};

//! Reads the parameters of a "console" message: (level, text, source, line), the level as the
//! engine's console levels (0 info, 1 log, 2 warning, 3 error, 4 debug)
//! \returns false for parameters of another form
bool ReadConsoleLine(GVariant* parameters, ConsoleLine& line);

//! The library's own log line of a console line that no client took: its text and its source,
//! which a page chooses, each cut after 512 bytes (before a character that the cut would split)
//! and followed by its whole length, so that the line stays short however long the page made it
std::string ConsoleLineForLog(const ConsoleLine& line);

} // namespace cef_detail
