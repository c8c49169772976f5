// Which reports fail the running test, for the test log and the error reporters of the kit. Each
// failing rule has its own case, which must fail; the passing rules share one table.
#include "KorvaneshTest/DummyLog.h"
#include "KorvaneshTest/PartialEngine.h"

#include "Support/LogFile.h"
#include "Support/ScratchFolder.h"

#include <catch2/catch.hpp>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh::Test;
using zovira::Test::LoggedLines;
using zovira::Test::ScratchFolder;

namespace {

// The table case reads the file back under this same name after each log has gone.
const std::string LOG_FILE = "Test/test_log.txt";

//! A test log of its own in a scratch folder
struct RulesFixture {
    // Must stand before the log: members are made in this order and destroyed in reverse, so the
    // folder is there before the log is made and outlasts it.
    ScratchFolder Folder;
    TestLogger Log{LOG_FILE};
};

} // namespace

TEST_CASE_METHOD(RulesFixture, "The test log fails the test on a written script warning",
                 "[testkit][!shouldfail]") {
    // The marker opens the text, which is what makes a plain write count as a warning; the table
    // below lets a marker pass that comes later in the line.
    Log.Write("[SCRIPT] [WARNING] a.as (2, 13) : Implicit conversion of value is not exact");
}

TEST_CASE_METHOD(RulesFixture, "The test log fails the test on a written script error",
                 "[testkit][!shouldfail]") {
    Log.Write("[SCRIPT] [ERROR] a.as (5, 13) : Expected expression value");
}

TEST_CASE_METHOD(RulesFixture, "The test log fails the test on a warning",
                 "[testkit][!shouldfail]") {
    Log.Warning("something is off");
}

TEST_CASE_METHOD(RulesFixture, "The test log fails the test on an error",
                 "[testkit][!shouldfail]") {
    Log.Error("something broke");
}

TEST_CASE_METHOD(RulesFixture, "The test log ends the test on a fatal message, not the process",
                 "[testkit][!shouldfail]") {
    // The cases after this one can run only because the process survives the call.
    Log.Fatal("cannot go on");
}

TEST_CASE_METHOD(RulesFixture, "The test log fails the test on an error that another thread logged",
                 "[testkit][!shouldfail]") {
    // Joined before the fixture is destroyed, so the error is already with the log when the log
    // goes, and the worker never uses a log that is gone.
    std::thread([this] { Log.Error("broke on a worker"); }).join();
    // Reported here, when the log goes
}

TEST_CASE("A dummy reporter fails the test on an error", "[testkit][!shouldfail]") {
    DummyReporter reporter;
    reporter.Error("something broke");
}

TEST_CASE("A dummy reporter ends the test on a fatal message", "[testkit][!shouldfail]") {
    DummyReporter reporter;
    reporter.Fatal("cannot go on");
}

TEST_CASE("A reporter that requires an error fails the test when only warnings came",
          "[testkit][!shouldfail]") {
    // The warning alone does not fail the test, as the table's last row sends one first and
    // passes. The failure comes when the reporter is destroyed without having had an error.
    RequireErrorReporter reporter;
    reporter.Warning("only a warning");
}

// Without [!shouldfail], a failure raised by any row, also while its log or reporter is destroyed,
// fails this case.
TEST_CASE("What the test log and the reporters let pass", "[testkit]") {
    struct Rule {
        const char* Name;
        std::function<void(TestLogger&)> Report;
        //! What the log file holds afterwards, below its header
        std::vector<std::string> Logged;
    };

    const std::string information = "[SCRIPT] [INFO] a.as (1, 1) : Compiling void lossy()";
    // The same marker that fails a test at the start of a line stands behind "note: " here, so the
    // line is logged as plain text.
    const std::string laterError = "note: [SCRIPT] [ERROR] a.as (5, 13) : Expected expression";
    // Holds both markers: the leading one makes it a warning, and the error marker further on must
    // not turn it into an error, which ignoring warnings would not excuse.
    const std::string warning = "[SCRIPT] [WARNING] a.as (2, 13) : [SCRIPT] [ERROR] not an error";

    const std::vector<Rule> rules{
        {"a script information line",
         [&](TestLogger& log) { log.Write(information); },
         {information}},
        {"written as a line", [&](TestLogger& log) { log.WriteLine(information); }, {information}},
        {"the error marker after other text",
         [&](TestLogger& log) { log.Write(laterError); },
         {laterError}},
        {"a script warning with warnings ignored",
         [&](TestLogger& log) {
             // Set before the write, since the rule is applied to a message that comes after it.
             log.IgnoreWarnings = true;
             log.Write(warning);
         },
         {warning}},
        {"a warning with warnings ignored",
         [](TestLogger& log) {
             log.IgnoreWarnings = true;
             log.Warning("tolerated");
         },
         {"[WARNING] tolerated"}},
        {"a warning with warnings ignored, on another thread",
         [](TestLogger& log) {
             log.IgnoreWarnings = true;
             // The join keeps the captured log valid for the thread and has the line written
             // before the file is read.
             std::thread([&log] { log.Warning("tolerated"); }).join();
         },
         {"[WARNING] tolerated"}},
        {"information, which is not written",
         [](TestLogger& log) { log.Info("for the record"); },
         {}},
        {"a dummy reporter's warning",
         [](TestLogger&) {
             // This reporter has no tie to the log, so the file is expected to hold nothing below
             // its header.
             DummyReporter reporter;
             reporter.Warning("shown in the report");
         },
         {}},
        {"a reporter that requires an error and got one",
         [](TestLogger&) {
             // Destroyed at the end of the lambda, by which time the error has met its demand; the
             // warning before it does no harm.
             RequireErrorReporter reporter;
             reporter.Warning("first a warning");
             reporter.Error("the expected error");
         },
         {}},
    };

    ScratchFolder folder;
    for (const Rule& rule : rules) {
        INFO(rule.Name);
        {
            // The block destroys the log before the file is read. Every row uses the same file, so
            // the comparison holds only because a new log starts it afresh; lines left from the
            // row before would show up as extra ones.
            TestLogger log(LOG_FILE);
            rule.Report(log);
        }
        CHECK(LoggedLines(LOG_FILE) == rule.Logged);
    }
}
