#pragma once
// Vector helpers shared by the math sources of this library only
#include "bsf/Vector3.h"

#include <cmath>

namespace bs::Math {

inline Vector3 Add(const Vector3& a, const Vector3& b) {
    return Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}

inline Vector3 Scale(const Vector3& v, float factor) {
    return Vector3(v.x * factor, v.y * factor, v.z * factor);
}

inline float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline float Length(const Vector3& v) {
    return std::sqrt(Dot(v, v));
}

} // namespace bs::Math
