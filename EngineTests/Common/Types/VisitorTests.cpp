/*
 * Calls Visit through a base pointer to check the virtual dispatch: the base class throws
 * InvalidType, even for null, while EmptyVisitor takes the same null without throwing.
 */
#include "Common/Types/Visitor.h"

#include "Common/Exceptions.h"

#include <catch2/catch.hpp>

#include <memory>

using namespace Korvanesh;

TEST_CASE("The base visitor refuses to visit, the empty visitor ignores", "[visitor]") {
    std::unique_ptr<Visitor> visitor = std::make_unique<Visitor>();
    CHECK_THROWS_AS(visitor->Visit(nullptr), InvalidType);
    CHECK_THROWS_WITH(visitor->Visit(nullptr), "Base Visitor type is getting called by visitable");

    visitor = std::make_unique<EmptyVisitor>();
    CHECK_NOTHROW(visitor->Visit(nullptr));
}
