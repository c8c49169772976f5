/*
 * Groups four floats; a bare `Vector4 v;` leaves them unset, whereas `Vector4()` zeroes them.
 */
#pragma once

namespace bs {

//! Four floats
class Vector4 {
public:
    Vector4() = default;
    constexpr Vector4(float xvalue, float yvalue, float zvalue, float wvalue)
        : x(xvalue), y(yvalue), z(zvalue), w(wvalue) {}

    float x;
    float y;
    float z;
    float w;
};

} // namespace bs
