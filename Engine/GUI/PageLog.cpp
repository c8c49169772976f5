/*
 * Supplies logs for lines that pages cause: a clock, a factory for rate limited reporters that
 * count time with it, and a reporter that forwards to CefLog. The factory passes the clock as a
 * plain function pointer, so a reporter works the same with or without an engine.
 */
#include "GUI/PageLog.h"

#include "Common/MainLoop.h"
#include "Common/Services.h"
#include "Common/Time.h"
#include "GUI/PageLimits.h"

#include "cef/Log.h"

#include <chrono>
#include <utility>

namespace Korvanesh::GUI {
namespace {

class BrowserLogReporter final : public LErrorReporter {
public:
    void Write(const std::string& text) override { CefLog(LOGSEVERITY_INFO, text); }
    void Info(const std::string& text) override { CefLog(LOGSEVERITY_INFO, text); }
    void Warning(const std::string& text) override { CefLog(LOGSEVERITY_WARNING, text); }
    void Error(const std::string& text) override { CefLog(LOGSEVERITY_ERROR, text); }
};

} // namespace

int64_t PageLogClock() {
    if (const MainLoop* engine = Services::Get<MainLoop>()) {
        // The tick count is widened first, so the product is computed in 64 bits.
        return static_cast<int64_t>(engine->GetCurrentTick()) * TICKSPEED +
               engine->GetTimeSinceLastTick();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RateLimitedReporter MakePageLog(std::string subject, LErrorReporter* target) {
    return RateLimitedReporter(target, &PageLogClock, std::move(subject), PAGE_LOG_LINES,
                               PAGE_LOG_WINDOW_MS);
}

LErrorReporter& BrowserLog() {
    // Built on the first call and shared by later callers.
    static BrowserLogReporter log;
    return log;
}

} // namespace Korvanesh::GUI
