/*
 * Gives the reporting interface its do-nothing defaults and a reporter that counts lines before
 * forwarding them to an optional target. Fatal reports do not return.
 */
#include "ErrorReporter.h"

#include "Logger.h"

#include <cstdlib>

void LErrorReporter::Write(const std::string&) {}

// Goes through the virtual Write, so a reporter that overrides only Write receives these lines
// too.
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
    // Reached without a target or when the target returned; the qualified call avoids calling this
    // override again.
    LErrorReporter::Fatal(text);
}

} // namespace Korvanesh
