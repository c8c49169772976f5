#pragma once
#include "bsf/Quaternion.h"
#include "bsf/Vector3.h"

namespace bs {

//! A 4x4 transform for column vectors: m[row][column], the translation in the last column
class Matrix4 {
public:
    Matrix4() = default;
    constexpr Matrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                      float m13, float m20, float m21, float m22, float m23, float m30, float m31,
                      float m32, float m33)
        : m{{m00, m01, m02, m03},
            {m10, m11, m12, m13},
            {m20, m21, m22, m23},
            {m30, m31, m32, m33}} {}

    //! Makes this the transform that scales, then rotates, then translates
    void setTRS(const Vector3& translation, const Quaternion& rotation, const Vector3& scale);

    Vector3 getTranslation() const;

    //! Splits an affine transform made of translation, rotation and scale back into its parts.
    //! A mirrored transform comes back with a negative x scale; when a scale is zero the
    //! rotation cannot be recovered and is the identity.
    void decomposition(Vector3& position, Quaternion& rotation, Vector3& scale) const;

    float m[4][4];

    static const Matrix4 IDENTITY;
};

} // namespace bs
