/*
 * Checks that a warning or error is written once per key, by reading back what reached the shared
 * test log after a mark. Reported keys outlive a test case, so the cases use different keys;
 * reusing one would make a later first report fail.
 */
#include "Utility/ComplainOnce.h"

#include "Common/Logger.h"

#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

TEST_CASE("A key is reported once, by either operation", "[complain]") {
    const auto mark = TestLog().Mark();
    CHECK(ComplainOnce::PrintWarningOnce("complain-shared", "first warning"));
    CHECK_FALSE(ComplainOnce::PrintWarningOnce("complain-shared", "second warning"));
    CHECK_FALSE(ComplainOnce::PrintErrorOnce("complain-shared", "an error"));

    // The empty string counts as a key like any other, so its second use is silent too.
    CHECK(ComplainOnce::PrintErrorOnce("", "empty key"));
    CHECK_FALSE(ComplainOnce::PrintWarningOnce("", "empty key again"));

    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[WARNING] first warning", "[ERROR] empty key"});
}

TEST_CASE("Racing threads report a key once", "[complain][threading]") {
    const auto mark = TestLog().Mark();
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&written] {
            if (ComplainOnce::PrintErrorOnce("complain-race", "raced"))
                ++written;
        });
    }
    // Joining comes before the checks, so that the counter and the log are final when they are
    // read.
    for (auto& thread : threads)
        thread.join();

    CHECK(written == 1);
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{"[ERROR] raced"});
}

TEST_CASE("Without a logger nothing is reported and the key stays unused", "[complain]") {
    {
        TempFolder folder("ComplainOnce");
        auto temporary = std::make_unique<Logger>(folder.File("log.txt"));
        // Destroying the temporary logger leaves no current one, which the next line requires
        // before the silent attempt is made.
        temporary.reset();
        REQUIRE(Logger::Get() == nullptr);
        CHECK_FALSE(ComplainOnce::PrintWarningOnce("complain-nolog", "lost"));
    }
    const auto mark = TestLog().Mark();
    // True here shows that the failed attempt did not use up the key.
    CHECK(ComplainOnce::PrintWarningOnce("complain-nolog", "kept"));
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{"[WARNING] kept"});
}
