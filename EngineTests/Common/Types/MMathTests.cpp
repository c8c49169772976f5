/*
 * Checks the scalar and vector helpers of MMath on ordinary input and at their edges, such as
 * zeros, the smallest int, collinear points and empty polygons. Where a table is generated, the
 * test case runs again from its start for each row. Results that come out exact are compared with
 * ==, the others with a tolerance.
 */
#include "Common/Types/MMath.h"

#include "Support/ValueMatchers.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {
constexpr int IntMin = std::numeric_limits<int>::min();
} // namespace

TEST_CASE("Greatest common divisor", "[mmath]") {
    // The signs are those of a Euclidean loop with truncating remainders: 4, -6 becomes -6, 4,
    // then 4, -2, then -2, 0, so the result is -2. IntMin with -1 is here because that remainder
    // overflows a plain int operation.
    const auto [a, b, divisor] = GENERATE(table<int, int, int>({
        {12, 18, 6},
        {18, 12, 6},
        {7, 0, 7},
        {0, 7, 7},
        {0, 0, 0},
        {4, -6, -2},
        {-4, 6, 2},
        {17, 5, 1},
        {IntMin, -1, -1},
        {IntMin, 0, IntMin},
    }));
    CHECK(MMath::GreatestCommonDivisor(a, b) == divisor);
}

TEST_CASE("Relative equality", "[mmath]") {
    CHECK_FALSE(MMath::IsEqual(0.0f, 1e-30f));
    CHECK(MMath::IsEqual(1.0f, 1.0f));
    CHECK(MMath::IsEqual(0.0f, 0.0f));
    CHECK_FALSE(MMath::IsEqual(1.0f, std::nextafter(1.0f, 2.0f)));
    // For doubles near 1 the tolerance lies between 1e-9 and 1e-7.
    CHECK(MMath::IsEqual(1.0, 1.0 + 1e-9));
    CHECK_FALSE(MMath::IsEqual(1.0, 1.0 + 1e-7));
}

TEST_CASE("Angles and distances between points", "[mmath]") {
    // Both x values come before both y values: 0, 1, 0, 1 means dx 1 and dy 1, a quarter of pi.
    CHECK(MMath::AngleBetweenPoints(0, 1, 0, 1) == Approx(std::numbers::pi / 4).epsilon(1e-6));
    CHECK(MMath::AngleBetweenPoints(0, -1, 0, 0) == Approx(std::numbers::pi).epsilon(1e-6));
    CHECK(MMath::CoordinateDistance(1, 4, 2, 6) == 5.0f);
}

TEST_CASE("Triangle normals", "[mmath]") {
    CHECK(MMath::CalculateNormal(Float3(0, 0, 0), Float3(1, 0, 0), Float3(0, 1, 0)) ==
          Float3(0, 0, 1));
    CHECK(MMath::CalculateNormal(Float3(0, 0, 0), Float3(0, 1, 0), Float3(1, 0, 0)) ==
          Float3(0, 0, -1));
    // The edges (0, 2, 0) and (0, 0, 4) have the cross product (8, 0, 0), so this also needs the
    // scaling to unit length.
    CHECK_THAT(MMath::CalculateNormal(Float3(1, 1, 1), Float3(1, 3, 1), Float3(1, 1, 5)),
               IsNear(Float3(1, 0, 0)));
    // Collinear points have no normal
    CHECK(MMath::CalculateNormal(Float3(0, 0, 0), Float3(1, 1, 1), Float3(2, 2, 2)) ==
          Float3(0, 0, 0));
}

TEST_CASE("Points inside convex polygons", "[mmath]") {
    const std::vector<Float3> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The same corners in the opposite winding must give the same answers, and a point on a corner
    // or an edge counts as inside.
    const std::vector<Float3> reversed{{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};

    const auto [point, inside] = GENERATE(table<Float3, bool>({
        {{0.5f, 0.5f, 0}, true},
        {{2, 0.5f, 0}, false},
        {{0.5f, -0.1f, 0}, false},
        {{0, 0, 0}, true},
        {{1, 0.5f, 0}, true},
    }));
    CHECK(MMath::IsPointInsidePolygon(square, point) == inside);
    CHECK(MMath::IsPointInsidePolygon(reversed, point) == inside);

    // A single corner has no edge to fail against, so a distant point passes, while no corners at
    // all means outside.
    CHECK(MMath::IsPointInsidePolygon({{5, 5, 5}}, Float3(-3, 2, 1)));
    CHECK_FALSE(MMath::IsPointInsidePolygon({}, Float3(0, 0, 0)));
}
