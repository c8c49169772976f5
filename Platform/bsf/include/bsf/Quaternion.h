#pragma once
#include "bsf/Angle.h"
#include "bsf/Vector3.h"

namespace bs {

//! A rotation: x, y, z the vector part and w the scalar part. The four-value constructor takes
//! the scalar part first, as the quaternion is written (w + xi + yj + zk), while the members
//! are stored x, y, z, w.
class Quaternion {
public:
    Quaternion() = default;
    constexpr Quaternion(float wvalue, float xvalue, float yvalue, float zvalue)
        : x(xvalue), y(yvalue), z(zvalue), w(wvalue) {}

    //! The rotation by angle around axis, which must have unit length
    static Quaternion fromAxisAngle(const Vector3& axis, const Radian& angle);

    //! The rotated local axes (the columns of the rotation matrix); meaningful for unit
    //! quaternions
    Vector3 xAxis() const;
    Vector3 yAxis() const;
    Vector3 zAxis() const;

    //! The inverse rotation, conjugate divided by the squared norm; the zero quaternion has
    //! no inverse and gives the zero quaternion
    Quaternion inverse() const;

    //! The vector rotated by this unit quaternion
    Vector3 rotate(const Vector3& vector) const;

    //! The rotation applying other first and then this
    Quaternion operator*(const Quaternion& other) const;

    float x;
    float y;
    float z;
    float w;

    static const Quaternion IDENTITY;
};

} // namespace bs
