#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

#include "Support/TestLog.h"
#include "Support/TestSession.h"

#include "cef/StandIn.h"

// Read by the leak checker of sanitizer builds, here and in the children that test cases start:
// SDL's GL set-up of its off-screen video driver keeps an allocation to the end of the process,
// and so does WebKit's side in the program's process of the small records it keeps of each
// message a page's web process sends it
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\nleak:libWPEWebKit-1.1.so\n";
}

int main(int argc, char* argv[]) {
    Korvanesh::Test::TestLog();
    // Tests that show real pages select the browser engine themselves
    CefStandIn::Select(true);
    return Korvanesh::Test::RunTestSession(argc, argv);
}
