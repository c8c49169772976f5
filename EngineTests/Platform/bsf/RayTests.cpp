/*
 * Checks the size and construction traits of rays and planes, points along a ray, and where a ray
 * meets a plane.
 */
#include "bsf/Ray.h"

#include <catch2/catch.hpp>

#include <type_traits>

TEST_CASE("Rays and planes", "[bsf]") {
    STATIC_REQUIRE(sizeof(bs::Plane) == 4 * sizeof(float));
    STATIC_REQUIRE(sizeof(bs::Ray) == 6 * sizeof(float));
    STATIC_REQUIRE(std::is_trivially_copyable_v<bs::Ray>);
    STATIC_REQUIRE(!std::is_trivially_default_constructible_v<bs::Plane>);

    // The direction has length 2 and is not normalized: 3 + 1.5 * -2 = 0.
    const bs::Ray ray(bs::Vector3(1, 2, 3), bs::Vector3(0, 0, -2));
    const bs::Vector3 point = ray.getPoint(1.5f);
    CHECK(point.x == 1);
    CHECK(point.y == 2);
    CHECK(point.z == 0);

    // The plane z = -5 (normal +Z, distance -5) and the same with its normal flipped
    const auto [normal, distance, hit, t] = GENERATE(table<bs::Vector3, float, bool, float>({
        {{0, 0, 1}, -5, true, 4},
        {{0, 0, -1}, 5, true, 4},
        {{0, 0, 1}, 7, false, -2},
        {{1, 0, 0}, 0, false, 0},
    }));
    // Distances count in direction lengths: from z 3 to -5 is 8, so t is 4. A plane behind the
    // origin is a miss but still reports -2.
    const auto [hits, at] = ray.intersects(bs::Plane(normal, distance));
    CHECK(hits == hit);
    CHECK(at == Approx(t));
}
