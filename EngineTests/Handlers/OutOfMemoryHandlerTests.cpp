/*
 * Checks that the handler holds a memory reserve from its construction and gives it up at the
 * first failure, and that it is reachable through Get only while it lives.
 */
#include "Handlers/OutOfMemoryHandler.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

TEST_CASE("OutOfMemoryHandler frees its reserve once and logs every failure", "[oom]") {
    {
        OutOfMemoryHandler handler;
        CHECK(OutOfMemoryHandler::Get() == &handler);
        CHECK(handler.HasReserve());

        const size_t mark = TestLog().Mark();
        std::bad_alloc failure;
        handler.HandleException(failure);
        CHECK_FALSE(handler.HasReserve());
        // With the reserve already gone, a further failure must still be logged, with the same
        // text.
        handler.HandleException(failure);

        const auto lines = TestLog().LinesSince(mark);
        REQUIRE(lines.size() == 2);
        CHECK(lines[0] == std::string("[ERROR] Out of memory! ") + failure.what());
        CHECK(lines[1] == lines[0]);
    }
    CHECK(OutOfMemoryHandler::Get() == nullptr);
}
