/*
 * Turns what code under test logs into Catch results, or into data that a test looks at
 * afterwards. Some reporters judge a message as it arrives, while the one that requires an error
 * gives its verdict only on destruction, so it has to go out of scope within the test case. Match
 * counts and line numbers build up in their reporter as messages come in, so a test logs first and
 * checks after.
 */
#include "KorvaneshTest/DummyLog.h"

#include <catch2/catch.hpp>

#include <locale>
#include <sstream>

namespace Korvanesh::Test {
namespace {

//! A line number at the end of a message: a non-blank character, a colon, the digits (the first
//! group) and trailing blanks
const std::regex LineNumberPattern(R"(\S:(\d+)\s*$)");

} // namespace

// ------------------------------------ //
// DummyReporter

void DummyReporter::WriteLine(const std::string&) {}

void DummyReporter::Info(const std::string& text) {
    INFO(text);
}

void DummyReporter::Warning(const std::string& text) {
    WARN(text);
}

// FAIL throws, so the code that logged the error does not carry on after the call.
void DummyReporter::Error(const std::string& text) {
    FAIL(text);
}

void DummyReporter::Fatal(const std::string& text) {
    FAIL(text);
}

// ------------------------------------ //
// RequireErrorReporter

RequireErrorReporter::~RequireErrorReporter() {
    // CHECK records a failure without throwing; a REQUIRE that threw out of a destructor would end
    // the program.
    CHECK(ErrorOccured);
}

void RequireErrorReporter::Warning(const std::string& text) {
    INFO(text);
}

void RequireErrorReporter::Error(const std::string&) {
    ErrorOccured = true;
}

// ------------------------------------ //
// MessageToMatch

void MessageToMatch::CheckAndReset() {
    // Neither 0 nor 2 matches will do. A failed CHECK goes on to the reset, so the next round
    // starts from 0 either way.
    CHECK(MatchCount == 1);
    MatchCount = 0;
}

// ------------------------------------ //
// ReporterMatchMessagesRegex

ReporterMatchMessagesRegex::ReporterMatchMessagesRegex(std::vector<MessageToMatch>&& messages)
    : MessagesToMatch(std::move(messages)) {}

void ReporterMatchMessagesRegex::Write(const std::string& text) {
    if (MatchWriteAsInfo)
        Count(text, &MessageToMatch::MatchInfos);
}

void ReporterMatchMessagesRegex::Info(const std::string& text) {
    Count(text, &MessageToMatch::MatchInfos);
}

void ReporterMatchMessagesRegex::Warning(const std::string& text) {
    Count(text, &MessageToMatch::MatchWarnings);
}

void ReporterMatchMessagesRegex::Error(const std::string& text) {
    Count(text, &MessageToMatch::MatchErrors);
}

// The level is the flag an entry must have set to be tried. One text can raise several entries,
// but each by one at most, however often its pattern occurs in it.
void ReporterMatchMessagesRegex::Count(const std::string& text, bool MessageToMatch::*level) {
    for (MessageToMatch& message : MessagesToMatch) {
        if (message.*level && std::regex_search(text, message.Regex))
            ++message.MatchCount;
    }
}

// ------------------------------------ //
// ReporterCollectLineNumbers

ReporterCollectLineNumbers::ReporterCollectLineNumbers(bool collectwarnings)
    : CollectWarnings(collectwarnings) {}

void ReporterCollectLineNumbers::Warning(const std::string& text) {
    INFO(text);
    if (CollectWarnings)
        CollectLineNumber(text);
}

void ReporterCollectLineNumbers::Error(const std::string& text) {
    INFO(text);
    CollectLineNumber(text);
}

// "a.txt:12:7" gives 7, as only digits at the end count; "line: 7" gives nothing, as a blank
// follows the colon.
void ReporterCollectLineNumbers::CollectLineNumber(const std::string& text) {
    std::smatch match;
    if (!std::regex_search(text, match, LineNumberPattern))
        return;

    std::istringstream digits(match[1].str());
    digits.imbue(std::locale::classic());
    int number = 0;
    // A number too large for an int is no line number
    if (digits >> number)
        LineNumbers.push_back(number);
}

} // namespace Korvanesh::Test
