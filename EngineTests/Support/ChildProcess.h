#pragma once
#include <functional>
#include <string>

namespace Korvanesh::Test {

//! How a forked child ended
struct ChildResult {
    bool Signalled = false;
    int Signal = 0;
    int ExitCode = 0;
    //! Everything the child wrote to standard output and standard error
    std::string Output;
};

//! Runs the body in a forked child, for checks whose failure ends the process. The child exits
//! with code 0 when the body returns.
ChildResult RunInChildProcess(const std::function<void()>& body);

//! Runs this test program again with only the named test case, for checks that need a process
//! in which nothing ran before (a fork inherits what ran). The exit code is the number of the
//! case's failed assertions.
ChildResult RunTestCaseInNewProcess(const std::string& testName);

//! Runs the named test case in a new process and checks that it ended normally with every
//! assertion passed; its output is shown when not
void CheckTestCaseInNewProcess(const std::string& testName);

} // namespace Korvanesh::Test
