#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

#include "Support/TestLog.h"

// Read by the leak checker of sanitizer builds: SDL's GL set-up of its off-screen video driver
// keeps an allocation to the end of the process
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}

int main(int argc, char* argv[]) {
    Korvanesh::Test::TestLog();
    return Catch::Session().run(argc, argv);
}
