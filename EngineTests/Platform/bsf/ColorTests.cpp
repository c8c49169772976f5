/*
 * Checks the memory layout of the colour type and its conversion to and from hue, saturation and
 * brightness, with hue given as a fraction of the wheel. Each row of the conversion table is run
 * forwards through ToHSB and back through fromHSB. Hues outside 0 to 1 are compared with the hue
 * they wrap to.
 */
#include "bsf/Color.h"

#include <catch2/catch.hpp>

#include <cstddef>
#include <type_traits>

namespace {

struct HSB {
    float Hue;
    float Saturation;
    float Brightness;
};

HSB ToHSB(const bs::Color& colour) {
    HSB result{};
    colour.getHSB(&result.Hue, &result.Saturation, &result.Brightness);
    return result;
}

} // namespace

TEST_CASE("Colours hold r, g, b and a in order", "[bsf]") {
    STATIC_REQUIRE(sizeof(bs::Color) == 16);
    STATIC_REQUIRE(offsetof(bs::Color, a) == 12);
    STATIC_REQUIRE(std::is_trivially_copyable_v<bs::Color>);

    const bs::Color opaque(0.1f, 0.2f, 0.3f);
    CHECK(opaque.a == 1);
    CHECK(bs::Color().a == 1);
    CHECK(bs::Color(1, 2, 3, 4).a == 4);
}

TEST_CASE("Colours convert to and from hue, saturation and brightness", "[bsf]") {
    // Orange (1, 0.5, 0) lies at 30 of 360 degrees, so its hue is 1/12. Saturation is (max - min)
    // / max: (0.5, 0.25, 0.25) gives 0.25 / 0.5 = 0.5. Greys have no hue of their own and are
    // expected to report 0.
    const auto [r, g, b, hue, saturation, brightness] =
        GENERATE(table<float, float, float, float, float, float>({
            {1, 0, 0, 0, 1, 1},
            {0, 1, 0, 1.0f / 3, 1, 1},
            {0, 0, 1, 2.0f / 3, 1, 1},
            {1, 0, 1, 5.0f / 6, 1, 1},
            {1, 0.5f, 0, 1.0f / 12, 1, 1},
            {0.5f, 0.25f, 0.25f, 0, 0.5f, 0.5f},
            {1, 1, 1, 0, 0, 1},
            {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
            {0, 0, 0, 0, 0, 0},
        }));

    const HSB converted = ToHSB(bs::Color(r, g, b));
    // Approx scales its tolerance with the expected value, so rows that expect 0 need an absolute
    // margin.
    CHECK(converted.Hue == Approx(hue).margin(1e-6));
    CHECK(converted.Saturation == Approx(saturation).margin(1e-6));
    CHECK(converted.Brightness == Approx(brightness).margin(1e-6));

    const bs::Color back = bs::Color::fromHSB(hue, saturation, brightness);
    CHECK(back.r == Approx(r).margin(1e-6));
    CHECK(back.g == Approx(g).margin(1e-6));
    CHECK(back.b == Approx(b).margin(1e-6));
    CHECK(back.a == 1);
}

TEST_CASE("Hue wraps around the colour wheel", "[bsf]") {
    const auto [hue, same] = GENERATE(table<float, float>({
        {1.25f, 0.25f},
        {1.0f, 0.0f},
        {-0.25f, 0.75f},
    }));
    const bs::Color wrapped = bs::Color::fromHSB(hue, 0.8f, 0.9f);
    const bs::Color expected = bs::Color::fromHSB(same, 0.8f, 0.9f);
    CHECK(wrapped.r == Approx(expected.r));
    CHECK(wrapped.g == Approx(expected.g));
    CHECK(wrapped.b == Approx(expected.b));
}
