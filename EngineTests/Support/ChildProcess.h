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

} // namespace Korvanesh::Test
