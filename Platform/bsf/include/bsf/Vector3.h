#pragma once

namespace bs {

//! A position or direction of three floats
class Vector3 {
public:
    Vector3() = default;
    constexpr Vector3(float xvalue, float yvalue, float zvalue) : x(xvalue), y(yvalue), z(zvalue) {}

    float x;
    float y;
    float z;

    static const Vector3 UNIT_X;
    static const Vector3 UNIT_Y;
    static const Vector3 UNIT_Z;
};

} // namespace bs
