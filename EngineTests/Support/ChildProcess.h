#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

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

//! Runs the test cases that the filter selects (a test name, or a tag of hidden test cases) in a
//! new run of this test program, and checks that all of them passed, showing their output when
//! they did not
void CheckPassesInNewProcess(const std::string& filter);

//! CheckPassesInNewProcess with the new process, and every process it starts, held under a memory
//! limit: while they run, this process adds up what they hold resident, and ends them all when the
//! sum passes the bytes given, which fails the check. For tests whose fault would take the
//! machine's memory.
void CheckPassesInNewProcessWithin(const std::string& filter, size_t bytes);

//! The process ids of this process's children, that have not ended, whose program name contains
//! the text
std::vector<pid_t> ChildProcesses(const std::string& name);

//! The process ids of the process's children, also of those that have ended and were not waited
//! for
std::vector<pid_t> ChildrenOf(pid_t parent);
//! Whether the process has ended: it is gone, or it ended and was not waited for
bool HasEnded(pid_t process);

//! The bytes that the process holds resident
size_t ResidentBytes(pid_t process);
//! The bytes that the process and every process it started, and theirs, hold resident
size_t ResidentBytesOfTree(pid_t root);

} // namespace Korvanesh::Test
