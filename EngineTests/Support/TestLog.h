#pragma once
#include "Common/Logger.h"

#include <mutex>
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! The test program's logger: writes the log as usual and keeps every line in memory so that
//! tests can check what was logged
class RecordingLogger : public Logger {
public:
    explicit RecordingLogger(const std::string& file);

    void Write(const std::string& text) override;
    void Info(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Error(const std::string& text) override;

    //! A position in the recorded lines; lines logged later are "since" it
    size_t Mark() const;
    std::vector<std::string> LinesSince(size_t mark) const;
    //! True when a line logged since the mark contains the text
    bool HasLineContaining(const std::string& text, size_t mark = 0) const;
    //! How many lines logged since the mark contain the text
    size_t CountLinesContaining(const std::string& text, size_t mark = 0) const;

private:
    //! Records the line and writes it to the file, and to standard output unless the log is quiet
    void Log(const std::string& line);

    mutable std::mutex LinesMutex;
    std::vector<std::string> Lines;
};

//! The test program's logger, made the current logger again when a test replaced it
RecordingLogger& TestLog();

//! A quiet test log writes its lines to its file only: what every logger of the program would copy
//! to standard output (the engine's loggers do) is held for the running test case instead, and
//! shown after the report of a case that fails. The test programs' option "--quiet-log" sets it;
//! a forked child that reports through its output clears it.
void SetQuietTestLog(bool quiet);

} // namespace Korvanesh::Test
