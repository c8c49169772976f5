#pragma once
#include "bsf/Plane.h"
#include "bsf/Vector3.h"

#include <utility>

namespace bs {

//! A half line from origin along direction (not necessarily of unit length)
class Ray {
public:
    constexpr Ray() : origin(0.0f, 0.0f, 0.0f), direction(0.0f, 0.0f, 0.0f) {}
    constexpr Ray(const Vector3& start, const Vector3& towards)
        : origin(start), direction(towards) {}

    //! origin + direction * t
    Vector3 getPoint(float t) const;

    //! Where the ray meets the plane: the hit flag and the t of the meeting point. A ray
    //! parallel to the plane gives (false, 0); a plane behind the origin gives false with
    //! its negative t.
    std::pair<bool, float> intersects(const Plane& plane) const;

    Vector3 origin;
    Vector3 direction;
};

} // namespace bs
