#include "Common/ErrorReporter.h"

#include "Common/Logger.h"

#include <cstdlib>
#include <utility>

void LErrorReporter::Write(const std::string&) {}

void LErrorReporter::WriteLine(const std::string& text) {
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

bool RateLimitedReporter::_Admit(const Guard& guard) {
    const int64_t now = Now();
    if (!WindowOpen || now - WindowStart >= WindowMs) {
        _ReportSuppressed(guard);
        WindowOpen = true;
        WindowStart = now;
        Passed = 0;
    }
    if (Passed < LinesPerWindow) {
        ++Passed;
        return true;
    }
    ++Suppressed;
    return false;
}

void RateLimitedReporter::ReportSuppressed() {
    const Guard guard(Mutex);
    _ReportSuppressed(guard);
}

void RateLimitedReporter::_ReportSuppressed(const Guard&) {
    if (Suppressed == 0)
        return;
    _Target().Warning(Subject + ": suppressed " + std::to_string(Suppressed) + " more log lines");
    Suppressed = 0;
}

size_t RateLimitedReporter::GetSuppressed() const {
    const Guard guard(Mutex);
    return Suppressed;
}

void RateLimitedReporter::Write(const std::string& text) {
    const Guard guard(Mutex);
    if (_Admit(guard))
        _Target().Write(text);
}

void RateLimitedReporter::WriteLine(const std::string& text) {
    const Guard guard(Mutex);
    if (_Admit(guard))
        _Target().WriteLine(text);
}

void RateLimitedReporter::Info(const std::string& text) {
    const Guard guard(Mutex);
    if (_Admit(guard))
        _Target().Info(text);
}

void RateLimitedReporter::Warning(const std::string& text) {
    const Guard guard(Mutex);
    if (_Admit(guard))
        _Target().Warning(text);
}

void RateLimitedReporter::Error(const std::string& text) {
    const Guard guard(Mutex);
    if (_Admit(guard))
        _Target().Error(text);
}

void RateLimitedReporter::Fatal(const std::string& text) {
    _Target().Fatal(text);
    LErrorReporter::Fatal(text);
}

} // namespace Korvanesh
