#pragma once
// The library's log for lines that a page can cause at will
#include "cef/Log.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace cef_detail {

//! Passes at most LINES of the lines written to it in each WINDOW to the library's log (CefLog);
//! the rest are counted, and the count follows in a line of its own when the next window opens
//! and when the log goes. With the texts of a page cut, a page adds no more than a few kilobytes
//! a minute to the library's log through it, however long it keeps at it. Callable from any
//! thread.
class LimitedLog {
public:
    static constexpr size_t LINES = 50;
    static constexpr std::chrono::milliseconds WINDOW = std::chrono::minutes(10);

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    //! The subject starts the line of the count
    explicit LimitedLog(std::string subject, Clock clock = &std::chrono::steady_clock::now);
    ~LimitedLog();

    LimitedLog(const LimitedLog&) = delete;
    LimitedLog& operator=(const LimitedLog&) = delete;

    void Write(cef_log_severity_t severity, const std::string& text);
    //! Says the count of the lines left out since it was last said, when any were
    void TellLeftOut();

private:
    //! Says the count of the lines left out, when it is not 0
    void _TellLeftOut(size_t leftOut) const;

    const std::string Subject;
    const Clock Now;

    std::mutex Mutex;
    std::chrono::steady_clock::time_point WindowStart;
    bool WindowOpen = false;
    size_t Passed = 0;
    size_t LeftOut = 0;
};

} // namespace cef_detail
