/*
 * Passes a limited number of lines to CefLog in each time window and counts the rest. State
 * changes and the clock call happen under the mutex, while CefLog is called after it is released,
 * so a slow log does not hold up other writers' counting.
 */
#include "LimitedLog.h"

#include <utility>

namespace cef_detail {

LimitedLog::LimitedLog(std::string subject, Clock clock)
    : Subject(std::move(subject)), Now(std::move(clock)) {}

LimitedLog::~LimitedLog() {
    TellLeftOut();
}

void LimitedLog::TellLeftOut() {
    size_t leftOut = 0;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        leftOut = std::exchange(LeftOut, 0);
    }
    _TellLeftOut(leftOut);
}

void LimitedLog::Write(cef_log_severity_t severity, const std::string& text) {
    size_t leftOut = 0;
    bool passes = false;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        const auto now = Now();
        // A window starts with a line, not on a fixed grid: after a quiet hour the next line opens
        // a fresh one.
        if (!WindowOpen || now - WindowStart >= WINDOW) {
            leftOut = std::exchange(LeftOut, 0);
            WindowOpen = true;
            WindowStart = now;
            Passed = 0;
        }
        passes = Passed < LINES;
        if (passes)
            ++Passed;
        else
            ++LeftOut;
    }
    _TellLeftOut(leftOut);
    if (passes)
        CefLog(severity, text);
}

void LimitedLog::_TellLeftOut(size_t leftOut) const {
    if (leftOut != 0)
        CefLog(LOGSEVERITY_WARNING,
               Subject + ": " + std::to_string(leftOut) + " more lines were left out");
}

} // namespace cef_detail
