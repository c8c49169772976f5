/*
 * Pins down the conventions of bs::Quaternion that other code depends on: its memory layout, the
 * constructor's argument order, the direction of rotation and the order of products. Results are
 * compared component by component through the two helpers, while the layout is checked at compile
 * time.
 */
#include "bsf/Quaternion.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <type_traits>

namespace {

// Approx's own tolerance is relative to the expected value and shrinks to nothing at 0, so the
// absolute margin is what lets a rounding residue pass where a zero is expected.
void CheckNear(const bs::Vector3& actual, const bs::Vector3& expected) {
    CHECK(actual.x == Approx(expected.x).margin(1e-6));
    CHECK(actual.y == Approx(expected.y).margin(1e-6));
    CHECK(actual.z == Approx(expected.z).margin(1e-6));
}

// Compares signs too: q and -q turn a vector alike but do not match here.
void CheckNear(const bs::Quaternion& actual, const bs::Quaternion& expected) {
    CHECK(actual.x == Approx(expected.x).margin(1e-6));
    CHECK(actual.y == Approx(expected.y).margin(1e-6));
    CHECK(actual.z == Approx(expected.z).margin(1e-6));
    CHECK(actual.w == Approx(expected.w).margin(1e-6));
}

} // namespace

TEST_CASE("Quaternions store x, y, z, w and are built w first", "[bsf]") {
    STATIC_REQUIRE(sizeof(bs::Quaternion) == 16);
    STATIC_REQUIRE(offsetof(bs::Quaternion, x) == 0);
    STATIC_REQUIRE(offsetof(bs::Quaternion, w) == 12);
    STATIC_REQUIRE(std::is_trivially_default_constructible_v<bs::Quaternion>);
    STATIC_REQUIRE(std::is_trivially_copyable_v<bs::Quaternion>);
    STATIC_REQUIRE(std::is_trivially_default_constructible_v<bs::Vector3>);

    // Four different values expose any swap: the first argument lands in w, although w is stored
    // last.
    const bs::Quaternion value(1, 2, 3, 4);
    CHECK(value.w == 1);
    CHECK(value.x == 2);
    CHECK(value.y == 3);
    CHECK(value.z == 4);

    CHECK(bs::Quaternion::IDENTITY.w == 1);
    CHECK(bs::Quaternion::IDENTITY.x == 0);
    CheckNear(bs::Vector3::UNIT_Z, bs::Vector3(0, 0, 1));
}

TEST_CASE("Quaternion rotations", "[bsf]") {
    const bs::Quaternion quarterAboutY =
        bs::Quaternion::fromAxisAngle(bs::Vector3::UNIT_Y, bs::Degree(90));
    // A quaternion holds half the angle, so 90 degrees gives cos 45 = sin 45 = about 0.7071, in w
    // and y.
    const float halfRoot = std::sqrt(0.5f);
    CheckNear(quarterAboutY, bs::Quaternion(halfRoot, 0, halfRoot, 0));

    CheckNear(quarterAboutY.rotate(bs::Vector3::UNIT_X), bs::Vector3(0, 0, -1));
    CheckNear(quarterAboutY.rotate(bs::Vector3(0, 5, 0)), bs::Vector3(0, 5, 0));

    // The axes are the rotated unit vectors
    CheckNear(quarterAboutY.xAxis(), quarterAboutY.rotate(bs::Vector3::UNIT_X));
    CheckNear(quarterAboutY.yAxis(), quarterAboutY.rotate(bs::Vector3::UNIT_Y));
    CheckNear(quarterAboutY.zAxis(), quarterAboutY.rotate(bs::Vector3::UNIT_Z));

    // The product applies the right operand first
    const bs::Quaternion quarterAboutX = bs::Quaternion::fromAxisAngle(
        bs::Vector3::UNIT_X, bs::Radian(std::numbers::pi_v<float> / 2));
    // The order shows in the result: Y first gives (3, 2, -1), then X gives (3, 1, 2), while X
    // first would end at (2, -3, -1).
    const bs::Vector3 vector(1, 2, 3);
    CheckNear((quarterAboutX * quarterAboutY).rotate(vector),
              quarterAboutX.rotate(quarterAboutY.rotate(vector)));
}

TEST_CASE("Quaternion inverse", "[bsf]") {
    const bs::Quaternion rotation =
        bs::Quaternion::fromAxisAngle(bs::Vector3(0, 0.6f, 0.8f), bs::Radian(1.3f));
    CheckNear(rotation * rotation.inverse(), bs::Quaternion::IDENTITY);

    // Not only for unit quaternions
    const bs::Quaternion scaled(2, 0, 0, 0);
    // The conjugate is divided by the squared length: 2 / 4 = 0.5.
    CheckNear(scaled.inverse(), bs::Quaternion(0.5f, 0, 0, 0));

    // Zero has no inverse; the result must be zero, not the NaN of a division by 0.
    CheckNear(bs::Quaternion(0, 0, 0, 0).inverse(), bs::Quaternion(0, 0, 0, 0));
}
