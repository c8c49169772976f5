/*
 * Finds points along a ray and where it meets a plane given as dot(normal, point) = d; for
 * instance, from height 5 straight down to the plane y = 0, t is (0 - 5) / -1 = 5.
 */
#include "bsf/Ray.h"

#include "VectorMath.h"

#include <cmath>
#include <limits>

namespace bs {

Vector3 Ray::getPoint(float t) const {
    return Math::Add(origin, Math::Scale(direction, t));
}

std::pair<bool, float> Ray::intersects(const Plane& plane) const {
    const float along = Math::Dot(plane.normal, direction);
    if (std::abs(along) < std::numeric_limits<float>::epsilon())
        return {false, 0.0f};

    const float t = (plane.d - Math::Dot(plane.normal, origin)) / along;
    return {t >= 0.0f, t};
}

} // namespace bs
