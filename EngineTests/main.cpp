#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

#include "Support/TestLog.h"
#include "Support/TestSession.h"

#include "cef/StandIn.h"

int main(int argc, char* argv[]) {
    Korvanesh::Test::TestLog();
    // Tests that show real pages select the browser engine themselves
    CefStandIn::Select(true);
    return Korvanesh::Test::RunTestSession(argc, argv);
}
