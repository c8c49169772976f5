/*
 * Forwards report lines to a target, either counting them or letting only a limited number through
 * per time window. The rate-limited operations first ask _Admit, which updates the window under
 * the mutex, and then write to the target with the mutex released. Lines held back survive only as
 * a count, which goes out with the next window, on request or at destruction. Fatal lines skip
 * both the counting and the limit and end the process.
 */
#include "Common/ErrorReporter.h"

#include "Common/Logger.h"

#include <cstdlib>
#include <utility>

void LErrorReporter::Write(const std::string&) {}

void LErrorReporter::WriteLine(const std::string& text) {
    // Write is virtual, so a reporter that overrides only Write receives these lines too.
    Write(text);
}

void LErrorReporter::Info(const std::string&) {}

void LErrorReporter::Warning(const std::string&) {}

void LErrorReporter::Error(const std::string&) {}

void LErrorReporter::Fatal(const std::string& text) {
    Korvanesh::Logger::Log().Fatal(text);
    // The log's reporters end the process themselves; this covers one that returned
    std::abort();
}

namespace Korvanesh {

CountingReporter::CountingReporter(LErrorReporter* target) : Target(target) {}

void CountingReporter::Write(const std::string& text) {
    ++Lines;
    if (Target)
        Target->Write(text);
}

void CountingReporter::WriteLine(const std::string& text) {
    ++Lines;
    // Goes to the target's WriteLine and not through this Write, which would count the line twice.
    if (Target)
        Target->WriteLine(text);
}

void CountingReporter::Info(const std::string& text) {
    ++Lines;
    if (Target)
        Target->Info(text);
}

void CountingReporter::Warning(const std::string& text) {
    ++Lines;
    if (Target)
        Target->Warning(text);
}

void CountingReporter::Error(const std::string& text) {
    ++Lines;
    ++Errors;
    if (Target)
        Target->Error(text);
}

void CountingReporter::Fatal(const std::string& text) {
    if (Target)
        Target->Fatal(text);
    // Reached without a target, or when the target's Fatal returned; either way the process ends
    // here.
    LErrorReporter::Fatal(text);
}

RateLimitedReporter::RateLimitedReporter(LErrorReporter* target, Clock clock, std::string subject,
                                         size_t linesperwindow, int64_t windowms)
    : Target(target), Now(std::move(clock)), Subject(std::move(subject)),
      LinesPerWindow(linesperwindow), WindowMs(windowms) {}

RateLimitedReporter::~RateLimitedReporter() {
    ReportSuppressed();
}

LErrorReporter& RateLimitedReporter::_Target() const {
    return Target ? *Target : Logger::Log();
}

bool RateLimitedReporter::_Admit() {
    size_t suppressed = 0;
    bool admitted = false;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        // The clock runs under the mutex, so it must not report through this reporter, or the
        // thread would lock the mutex twice.
        const int64_t now = Now();
        if (!WindowOpen || now - WindowStart >= WindowMs) {
            suppressed = std::exchange(Suppressed, 0);
            WindowOpen = true;
            WindowStart = now;
            Passed = 0;
        }
        if (Passed < LinesPerWindow) {
            ++Passed;
            admitted = true;
        } else {
            ++Suppressed;
        }
    }
    _TellSuppressed(suppressed);
    return admitted;
}

void RateLimitedReporter::_TellSuppressed(size_t suppressed) {
    if (suppressed != 0) {
        _Target().Warning(Subject + ": suppressed " + std::to_string(suppressed) +
                          " more log lines");
    }
}

void RateLimitedReporter::ReportSuppressed() {
    size_t suppressed = 0;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        // Only the count is reset. The window and Passed stay, so asking for the count does not
        // let more lines through.
        suppressed = std::exchange(Suppressed, 0);
    }
    _TellSuppressed(suppressed);
}

size_t RateLimitedReporter::GetSuppressed() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Suppressed;
}

void RateLimitedReporter::Write(const std::string& text) {
    if (_Admit())
        _Target().Write(text);
}

void RateLimitedReporter::WriteLine(const std::string& text) {
    if (_Admit())
        _Target().WriteLine(text);
}

void RateLimitedReporter::Info(const std::string& text) {
    if (_Admit())
        _Target().Info(text);
}

void RateLimitedReporter::Warning(const std::string& text) {
    if (_Admit())
        _Target().Warning(text);
}

void RateLimitedReporter::Error(const std::string& text) {
    if (_Admit())
        _Target().Error(text);
}

void RateLimitedReporter::Fatal(const std::string& text) {
    _Target().Fatal(text);
    LErrorReporter::Fatal(text);
}

} // namespace Korvanesh
