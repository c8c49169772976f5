#include "Support/TestLog.h"

#include <memory>

namespace Korvanesh::Test {

RecordingLogger::RecordingLogger(const std::string& file) : Logger(file) {}

void RecordingLogger::Write(const std::string& text) {
    Record(text);
    Logger::Write(text);
}

void RecordingLogger::Info(const std::string& text) {
    Record("[INFO] " + text);
    Logger::Info(text);
}

void RecordingLogger::Warning(const std::string& text) {
    Record("[WARNING] " + text);
    Logger::Warning(text);
}

void RecordingLogger::Error(const std::string& text) {
    Record("[ERROR] " + text);
    Logger::Error(text);
}

size_t RecordingLogger::Mark() const {
    std::lock_guard<std::mutex> lock(LinesMutex);
    return Lines.size();
}

std::vector<std::string> RecordingLogger::LinesSince(size_t mark) const {
    std::lock_guard<std::mutex> lock(LinesMutex);
    if (mark >= Lines.size())
        return {};
    return {Lines.begin() + static_cast<std::ptrdiff_t>(mark), Lines.end()};
}

bool RecordingLogger::HasLineContaining(const std::string& text, size_t mark) const {
    for (const auto& line : LinesSince(mark)) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void RecordingLogger::Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(LinesMutex);
    Lines.push_back(line);
}

RecordingLogger& TestLog() {
    static std::unique_ptr<RecordingLogger> log;
    if (!log || Logger::Get() != log.get()) {
        log.reset();
        log = std::make_unique<RecordingLogger>("Test/EngineTestLog.txt");
    }
    return *log;
}

} // namespace Korvanesh::Test
