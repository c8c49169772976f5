/*
 * Converts between RGB and hue, saturation and brightness. Hue is a fraction of a full turn, and
 * both directions split it into the same six sectors.
 */
#include "bsf/Color.h"

#include <algorithm>
#include <cmath>

namespace bs {

void Color::getHSB(float* hue, float* saturation, float* brightness) const {
    const float maximum = std::max({r, g, b});
    const float minimum = std::min({r, g, b});
    const float delta = maximum - minimum;

    *brightness = maximum;
    *saturation = maximum > 0.0f ? delta / maximum : 0.0f;

    if (delta <= 0.0f) {
        *hue = 0.0f;
        return;
    }

    float sector;
    // Red 0.2, green 0.4 and blue 1 give delta 0.8 and sector 4 + (0.2 - 0.4) / 0.8 = 3.75, so a
    // hue of 0.625.
    if (r == maximum) {
        sector = (g - b) / delta;
    } else if (g == maximum) {
        sector = 2.0f + (b - r) / delta;
    } else {
        sector = 4.0f + (r - g) / delta;
    }

    float result = sector / 6.0f;
    // Only the red branch goes negative, when blue exceeds green: sector -0.5 ends as about 0.917.
    if (result < 0.0f)
        result += 1.0f;
    *hue = result;
}

Color Color::fromHSB(float hue, float saturation, float brightness) {
    // Position on the colour wheel in sixths, wrapped into [0, 6)
    float position = (hue - std::floor(hue)) * 6.0f;
    // A tiny negative hue can round to a full 1 once its floor is subtracted, which would give
    // position 6.
    if (position >= 6.0f)
        position = 0.0f;

    const float sector = std::floor(position);
    const float fraction = position - sector;

    const float low = brightness * (1.0f - saturation);
    const float falling = brightness * (1.0f - saturation * fraction);
    const float rising = brightness * (1.0f - saturation * (1.0f - fraction));

    if (sector < 1.0f)
        return Color(brightness, rising, low);
    if (sector < 2.0f)
        return Color(falling, brightness, low);
    if (sector < 3.0f)
        return Color(low, brightness, rising);
    if (sector < 4.0f)
        return Color(low, falling, brightness);
    if (sector < 5.0f)
        return Color(rising, low, brightness);
    return Color(brightness, low, falling);
}

} // namespace bs
