/*
 * Checks that the radian and degree types hold one float, convert into each other and start at
 * zero. The two helpers take a fixed unit by const reference, so a call with the other unit
 * compiles only through an implicit conversion.
 */
#include "bsf/Angle.h"

#include <catch2/catch.hpp>

#include <numbers>
#include <type_traits>

namespace {

float InRadians(const bs::Radian& angle) {
    return angle.valueRadians();
}

float InDegrees(const bs::Degree& angle) {
    return angle.valueDegrees();
}

} // namespace

TEST_CASE("Radians and degrees convert into each other", "[bsf]") {
    STATIC_REQUIRE(sizeof(bs::Radian) == sizeof(float));
    STATIC_REQUIRE(std::is_trivially_copyable_v<bs::Degree>);
    // Default construction has to run code, because a default-made angle reads as 0 instead of
    // being left uninitialised.
    STATIC_REQUIRE(!std::is_trivially_default_constructible_v<bs::Radian>);

    const bs::Radian quarter(std::numbers::pi_v<float> / 2);
    CHECK(quarter.valueRadians() == Approx(std::numbers::pi / 2));
    CHECK(quarter.valueDegrees() == Approx(90));
    CHECK(bs::Degree(quarter).valueDegrees() == Approx(90));

    const bs::Degree half(180);
    CHECK(half.valueDegrees() == 180);
    CHECK(half.valueRadians() == Approx(std::numbers::pi));
    CHECK(bs::Radian(half).valueRadians() == Approx(std::numbers::pi));

    // Each passes where the other is expected
    CHECK(InRadians(bs::Degree(90)) == Approx(std::numbers::pi / 2));
    CHECK(InDegrees(bs::Radian(std::numbers::pi_v<float>)) == Approx(180));

    CHECK(bs::Radian().valueRadians() == 0);
}
