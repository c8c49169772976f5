#pragma once
// Only the test programs' main units include this, as they compile the test framework's runner
// (CATCH_CONFIG_RUNNER), which declares the session
#include <catch2/catch.hpp>

#include "Support/TestLog.h"

namespace Korvanesh::Test {

//! Runs the test framework over the program's arguments, which may also hold the test programs'
//! own option "--quiet-log" (see SetQuietTestLog). Returns the program's exit code.
inline int RunTestSession(int argc, char* argv[]) {
    Catch::Session session;
    bool quiet = false;
    session.cli(session.cli() |
                Catch::clara::Opt(quiet)["--quiet-log"](
                    "write the test log to its file only; a failing test case shows its lines"));
    if (const int failed = session.applyCommandLine(argc, argv); failed != 0)
        return failed;
    SetQuietTestLog(quiet);
    return session.run();
}

} // namespace Korvanesh::Test
