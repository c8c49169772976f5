#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <iostream>
#include <memory>

namespace Korvanesh::Test {
namespace {

std::atomic<bool> QuietLog{false};

//! Shows the lines that a failing test case logged, when the log itself is quiet
class FailedCaseLogListener : public Catch::TestEventListenerBase {
public:
    using TestEventListenerBase::TestEventListenerBase;

    void testCaseStarting(const Catch::TestCaseInfo& info) override {
        TestEventListenerBase::testCaseStarting(info);
        Recorder = Current();
        Start = Recorder ? Recorder->Mark() : 0;
    }

    void testCaseEnded(const Catch::TestCaseStats& stats) override {
        TestEventListenerBase::testCaseEnded(stats);
        const RecordingLogger* log = Current();
        if (!QuietLog || stats.totals.assertions.allOk() || !log)
            return;
        // A test case that replaced the test log logged to the new one from its start
        const size_t from = log == Recorder ? Start : 0;
        std::cout << "---- log of \"" << stats.testInfo.name << "\" ----\n";
        for (const auto& line : log->LinesSince(from))
            std::cout << line << '\n';
        std::cout << "---- end of log ----" << std::endl;
    }

private:
    static const RecordingLogger* Current() {
        return dynamic_cast<const RecordingLogger*>(Logger::Get());
    }

    const RecordingLogger* Recorder = nullptr;
    size_t Start = 0;
};

} // namespace

CATCH_REGISTER_LISTENER(FailedCaseLogListener)

RecordingLogger::RecordingLogger(const std::string& file) : Logger(file) {}

void RecordingLogger::Write(const std::string& text) {
    Log(text);
}

void RecordingLogger::Info(const std::string& text) {
    Log("[INFO] " + text);
}

void RecordingLogger::Warning(const std::string& text) {
    Log("[WARNING] " + text);
}

void RecordingLogger::Error(const std::string& text) {
    Log("[ERROR] " + text);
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

void RecordingLogger::Log(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(LinesMutex);
        Lines.push_back(line);
    }
    if (QuietLog) {
        DirectWriteBuffer(line + "\n");
        Save();
    } else {
        WriteRaw(line + "\n");
    }
}

RecordingLogger& TestLog() {
    static std::unique_ptr<RecordingLogger> log;
    if (!log || Logger::Get() != log.get()) {
        log.reset();
        log = std::make_unique<RecordingLogger>("Test/EngineTestLog.txt");
    }
    return *log;
}

void SetQuietTestLog(bool quiet) {
    QuietLog = quiet;
}

} // namespace Korvanesh::Test
