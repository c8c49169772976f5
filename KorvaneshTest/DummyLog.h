#pragma once
// Error reporters for tests that hand one to the code under test and judge what it reports
#include "Common/ErrorReporter.h"

#include <regex>
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! Lets warnings through as warnings of the test report and fails the test on an error (at once)
//! or a fatal message (which ends the test by throwing). Information is shown with a failure of
//! the call only; written text is dropped.
class DummyReporter : public LErrorReporter {
public:
    //! Drops the text; unlike the interface's it does not pass it to Write
    void WriteLine(const std::string& text) override;
    void Info(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Error(const std::string& text) override;
    void Fatal(const std::string& text) override;
};

//! For code that must report an error: an error is noted instead of failing the test, and the
//! reporter's destruction fails the test (without ending it) when none came
class RequireErrorReporter : public DummyReporter {
public:
    ~RequireErrorReporter();

    //! Shown with a failure of this call only
    void Warning(const std::string& text) override;
    void Error(const std::string& text) override;

    bool ErrorOccured = false;
};

//! One pattern looked for in the reported messages of the levels it is set for
struct MessageToMatch {
    //! Searched for anywhere in a message
    std::regex Regex;
    bool MatchWarnings = false;
    bool MatchInfos = false;
    bool MatchErrors = false;
    //! Messages matched so far
    int MatchCount = 0;

    //! Checks that exactly one message matched, and starts counting again
    void CheckAndReset();
};

//! Counts the messages that each pattern matches instead of reporting them; an error fails
//! nothing. A message counts once for every entry that it matches.
class ReporterMatchMessagesRegex : public DummyReporter {
public:
    ReporterMatchMessagesRegex() = default;
    explicit ReporterMatchMessagesRegex(std::vector<MessageToMatch>&& messages);

    //! Counted as information when MatchWriteAsInfo is set, else dropped
    void Write(const std::string& text) override;
    void Info(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Error(const std::string& text) override;

    std::vector<MessageToMatch> MessagesToMatch;
    bool MatchWriteAsInfo = false;

private:
    void Count(const std::string& text, bool MessageToMatch::*level);
};

//! Collects the line numbers that errors (and with CollectWarnings warnings) end in, as in
//! "file.as:12", instead of failing the test. A message without one adds nothing.
class ReporterCollectLineNumbers : public DummyReporter {
public:
    explicit ReporterCollectLineNumbers(bool collectwarnings = false);

    void Warning(const std::string& text) override;
    void Error(const std::string& text) override;

    bool CollectWarnings;
    std::vector<int> LineNumbers;

private:
    void CollectLineNumber(const std::string& text);
};

} // namespace Korvanesh::Test
