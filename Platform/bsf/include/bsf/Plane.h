#pragma once
#include "bsf/Vector3.h"

namespace bs {

//! The points p for which dot(normal, p) equals d
class Plane {
public:
    constexpr Plane() : normal(0.0f, 0.0f, 0.0f), d(0.0f) {}
    constexpr Plane(const Vector3& planenormal, float distance)
        : normal(planenormal), d(distance) {}

    Vector3 normal;
    float d;
};

} // namespace bs
