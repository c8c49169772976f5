/*
 * Calls TestLog before handing the arguments to Catch's own session.
 */
#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

#include "Support/TestLog.h"

int main(int argc, char* argv[]) {
    Korvanesh::Test::TestLog();
    return Catch::Session().run(argc, argv);
}
