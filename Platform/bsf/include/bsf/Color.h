#pragma once

namespace bs {

//! An RGBA colour, each channel normally 0 to 1. Hue, saturation and brightness are all given
//! as 0 to 1, the hue as the fraction of a full turn starting at red.
class Color {
public:
    //! Opaque black
    constexpr Color() : r(0.0f), g(0.0f), b(0.0f), a(1.0f) {}
    constexpr Color(float red, float green, float blue, float alpha = 1.0f)
        : r(red), g(green), b(blue), a(alpha) {}

    //! Writes the colour's hue, saturation and brightness; none of the pointers may be null
    void getHSB(float* hue, float* saturation, float* brightness) const;

    //! An opaque colour from hue, saturation and brightness; the hue wraps around (1.25 is
    //! 0.25), saturation and brightness are used as given
    static Color fromHSB(float hue, float saturation, float brightness);

    float r;
    float g;
    float b;
    float a;
};

} // namespace bs
