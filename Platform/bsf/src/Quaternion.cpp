/*
 * Rotation arithmetic on quaternions held as w, x, y, z, with w the scalar part. The axis getters
 * and rotate use the short formulas that hold for unit length, so they give pure rotations only
 * for quaternions such as fromAxisAngle makes from a unit axis. Products chain rotations with the
 * right operand applied first.
 */
#include "bsf/Quaternion.h"

#include "VectorMath.h"

#include <cmath>

namespace bs {

const Quaternion Quaternion::IDENTITY(1.0f, 0.0f, 0.0f, 0.0f);

// Half the angle goes in because rotating applies the quaternion twice. A quarter turn about z
// gives about (0.707, 0, 0, 0.707), whose xAxis is then (0, 1, 0).
Quaternion Quaternion::fromAxisAngle(const Vector3& axis, const Radian& angle) {
    const float half = angle.valueRadians() * 0.5f;
    const float sine = std::sin(half);
    return Quaternion(std::cos(half), axis.x * sine, axis.y * sine, axis.z * sine);
}

Vector3 Quaternion::xAxis() const {
    return Vector3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y));
}

Vector3 Quaternion::yAxis() const {
    return Vector3(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x));
}

Vector3 Quaternion::zAxis() const {
    return Vector3(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y));
}

// Divides the conjugate by the squared length, so it also holds for quaternions that are not of
// unit length: (2, 0, 0, 0) gives (0.5, 0, 0, 0). A zero quaternion has no inverse and yields zero
// instead of a division by zero.
Quaternion Quaternion::inverse() const {
    const float norm = w * w + x * x + y * y + z * z;
    if (norm <= 0.0f)
        return Quaternion(0.0f, 0.0f, 0.0f, 0.0f);

    const float factor = 1.0f / norm;
    return Quaternion(w * factor, -x * factor, -y * factor, -z * factor);
}

Vector3 Quaternion::rotate(const Vector3& vector) const {
    // v + 2w(q x v) + 2(q x (q x v)) with q the vector part
    const Vector3 axis(x, y, z);
    const Vector3 once = Math::Cross(axis, vector);
    const Vector3 twice = Math::Cross(axis, once);
    return Math::Add(vector, Math::Add(Math::Scale(once, 2.0f * w), Math::Scale(twice, 2.0f)));
}

Quaternion Quaternion::operator*(const Quaternion& other) const {
    return Quaternion(w * other.w - x * other.x - y * other.y - z * other.z,
                      w * other.x + x * other.w + y * other.z - z * other.y,
                      w * other.y - x * other.z + y * other.w + z * other.x,
                      w * other.z + x * other.y - y * other.x + z * other.w);
}

} // namespace bs
