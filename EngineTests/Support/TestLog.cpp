/*
 * Keeps each line a test logs in memory, so that tests can search it, and then passes it on to the
 * underlying file logger. A test takes a mark, runs its step and asks for the lines recorded
 * since. When the log is quiet, text meant for standard output collects in a buffer shared by the
 * whole process. A test framework listener empties that buffer as a case starts and prints it when
 * the case ends with a failed assertion.
 */
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace Korvanesh::Test {
namespace {

//! What the loggers of a quiet test log would have written to standard output during the
//! running test case
class CaseOutput {
public:
    static void Keep(const std::string& text) {
        std::lock_guard<std::mutex> lock(Mutex);
        Text += text;
        // A case that logs without end keeps its last lines
        if (Text.size() > LIMIT) {
            // Cutting back to about half the limit, not just below it, means the costly erase runs
            // once per 2 MiB or so of new text and not on every write. The cut falls after the
            // first newline in the kept half, so the rest starts with a whole line; without a
            // newline there it falls mid-line.
            const size_t cut = Text.find('\n', Text.size() - LIMIT / 2);
            Text.erase(0, cut == std::string::npos ? Text.size() - LIMIT / 2 : cut + 1);
            Text.insert(0, "(earlier lines cut)\n");
        }
    }

    static std::string Take() {
        std::lock_guard<std::mutex> lock(Mutex);
        // Reading and emptying happen under one lock, so text from another thread lands either in
        // this result or in the next one, never in both.
        return std::exchange(Text, std::string());
    }

private:
    static constexpr size_t LIMIT = size_t{4} * 1024 * 1024;

    static inline std::mutex Mutex;
    static inline std::string Text;
};

std::atomic<bool> QuietLog{false};

//! Shows what a failing test case logged, when the log itself is quiet
class FailedCaseLogListener : public Catch::TestEventListenerBase {
public:
    using TestEventListenerBase::TestEventListenerBase;

    void testCaseStarting(const Catch::TestCaseInfo& info) override {
        TestEventListenerBase::testCaseStarting(info);
        // Drops what was logged between cases, which would otherwise show up under this one.
        CaseOutput::Take();
    }

    void testCaseEnded(const Catch::TestCaseStats& stats) override {
        TestEventListenerBase::testCaseEnded(stats);
        // Taken before the check below, so the buffer is emptied for passing cases too.
        const std::string output = CaseOutput::Take();
        if (!QuietLog || stats.totals.assertions.allOk())
            return;
        std::cout << "---- log of \"" << stats.testInfo.name << "\" ----\n"
                  << output << "---- end of log ----" << std::endl;
    }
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
    // A mark equal to the size means nothing new. A larger one can come from a logger that TestLog
    // has since replaced, whose successor starts with no lines.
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

size_t RecordingLogger::CountLinesContaining(const std::string& text, size_t mark) const {
    size_t count = 0;
    for (const auto& line : LinesSince(mark))
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

void RecordingLogger::Log(const std::string& line) {
    {
        // The lock covers only the list, so readers do not wait for the file write. Two threads
        // logging at once may therefore appear in a different order here and in the file.
        std::lock_guard<std::mutex> lock(LinesMutex);
        Lines.push_back(line);
    }
    WriteRaw(line + "\n");
}

RecordingLogger& TestLog() {
    static std::unique_ptr<RecordingLogger> log;
    if (!log || Logger::Get() != log.get()) {
        // The old logger goes before the new one opens the same file. References to it from
        // earlier calls end here, so callers should fetch the logger again after replacing it.
        log.reset();
        log = std::make_unique<RecordingLogger>("Test/EngineTestLog.txt");
    }
    return *log;
}

void SetQuietTestLog(bool quiet) {
    QuietLog = quiet;
    Logger::SetOutputSink(quiet ? &CaseOutput::Keep : nullptr);
}

} // namespace Korvanesh::Test
