/*
 * Checks that exceptions own their message, keep their type when caught as the base, and print
 * themselves as one "[EXCEPTION]" line. Printing is observed through a collecting reporter and
 * through the shared test log. The null reporter case aborts, so it runs in a child process whose
 * signal and output are examined.
 */
#include "Common/Exceptions.h"

#include "Support/ChildProcess.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <csignal>
#include <memory>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! Collects what each reporter slot received
class CollectingReporter : public LErrorReporter {
public:
    void Write(const std::string& text) override { Lines.push_back("Write:" + text); }
    void WriteLine(const std::string& text) override { Lines.push_back("WriteLine:" + text); }
    void Info(const std::string& text) override { Lines.push_back("Info:" + text); }
    void Warning(const std::string& text) override { Lines.push_back("Warning:" + text); }
    void Error(const std::string& text) override { Lines.push_back("Error:" + text); }
    // Unlike a real fatal report in these tests, this one only records the text and returns.
    void Fatal(const std::string& text) override { Lines.push_back("Fatal:" + text); }

    std::vector<std::string> Lines;
};

} // namespace

TEST_CASE("Exceptions carry their message through copies and kinds", "[exceptions]") {
    auto original = std::make_unique<InvalidArgument>("bad value");
    const InvalidArgument copy(*original);
    // Destroying the original first shows that the copy's text does not depend on it.
    original.reset();
    CHECK(std::string(copy.what()) == "bad value");

    try {
        throw NotFound(std::string("no such entry"));
    } catch (const Exception& e) {
        CHECK(std::string(e.what()) == "no such entry");
        // The cast succeeds only if the thrown object kept its own type behind the base reference.
        CHECK(dynamic_cast<const NotFound*>(&e) != nullptr);
    }
}

TEST_CASE("Exceptions print one line through Write", "[exceptions]") {
    CollectingReporter reporter;
    InvalidType("wrong type").Print(&reporter);
    REQUIRE(reporter.Lines.size() == 1);
    CHECK(reporter.Lines[0] == "Write:[EXCEPTION] wrong type");

    // The test log also holds lines of earlier cases, so only those after the mark are compared.
    const size_t mark = TestLog().Mark();
    NULLPtr("missing").PrintToLog();
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{"[EXCEPTION] missing"});
}

TEST_CASE("Printing an exception to a null reporter ends the process", "[exceptions]") {
    const auto child = RunInChildProcess([] { InvalidAccess("denied").Print(nullptr); });
    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    // The text is matched only up to "at: ", because the source position follows it.
    CHECK(child.Output.find("[FATAL] erroreport in Exception::Print may not be null, at: ") !=
          std::string::npos);
}
