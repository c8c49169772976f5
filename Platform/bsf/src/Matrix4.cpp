/*
 * Builds a matrix from translation, rotation and scale, and takes one apart again. Elements are
 * m[row][column]: the first three columns hold the rotated and scaled axes, the fourth the
 * translation. decomposition() undoes setTRS() by measuring the columns, dividing the scale out of
 * them and turning what remains into a quaternion.
 */
#include "bsf/Matrix4.h"

#include "VectorMath.h"

#include <cmath>

namespace bs {

namespace {

//! The unit quaternion of a rotation matrix given by its three columns
Quaternion FromRotationColumns(const Vector3& column0, const Vector3& column1,
                               const Vector3& column2) {
    const float r00 = column0.x, r10 = column0.y, r20 = column0.z;
    const float r01 = column1.x, r11 = column1.y, r21 = column1.z;
    const float r02 = column2.x, r12 = column2.y, r22 = column2.z;

    // Branch on the largest of w, x, y and z so that the division stays well conditioned
    const float trace = r00 + r11 + r22;
    // The identity has trace 3, so s is 4 and w is 1, with x, y and z 0.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        return Quaternion(0.25f * s, (r21 - r12) / s, (r02 - r20) / s, (r10 - r01) / s);
    }
    // A half turn about x has the diagonal 1, -1, -1 and trace -1; here s is 4, x is 1 and w is 0.
    if (r00 > r11 && r00 > r22) {
        const float s = std::sqrt(1.0f + r00 - r11 - r22) * 2.0f;
        return Quaternion((r21 - r12) / s, 0.25f * s, (r01 + r10) / s, (r02 + r20) / s);
    }
    if (r11 > r22) {
        const float s = std::sqrt(1.0f + r11 - r00 - r22) * 2.0f;
        return Quaternion((r02 - r20) / s, (r01 + r10) / s, 0.25f * s, (r12 + r21) / s);
    }
    const float s = std::sqrt(1.0f + r22 - r00 - r11) * 2.0f;
    return Quaternion((r10 - r01) / s, (r02 + r20) / s, (r12 + r21) / s, 0.25f * s);
}

} // namespace

const Matrix4 Matrix4::IDENTITY(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                                0.0f, 0.0f, 0.0f, 0.0f, 1.0f);

void Matrix4::setTRS(const Vector3& translation, const Quaternion& rotation, const Vector3& scale) {
    const Vector3 columns[3] = {Math::Scale(rotation.xAxis(), scale.x),
                                Math::Scale(rotation.yAxis(), scale.y),
                                Math::Scale(rotation.zAxis(), scale.z)};

    for (int column = 0; column < 3; ++column) {
        m[0][column] = columns[column].x;
        m[1][column] = columns[column].y;
        m[2][column] = columns[column].z;
        // The bottom row stays 0, 0, 0, 1.
        m[3][column] = 0.0f;
    }

    m[0][3] = translation.x;
    m[1][3] = translation.y;
    m[2][3] = translation.z;
    m[3][3] = 1.0f;
}

Vector3 Matrix4::getTranslation() const {
    return Vector3(m[0][3], m[1][3], m[2][3]);
}

// Expects perpendicular columns as setTRS() makes them; shear has no place in the three results.
void Matrix4::decomposition(Vector3& position, Quaternion& rotation, Vector3& scale) const {
    position = getTranslation();

    const Vector3 column0(m[0][0], m[1][0], m[2][0]);
    const Vector3 column1(m[0][1], m[1][1], m[2][1]);
    const Vector3 column2(m[0][2], m[1][2], m[2][2]);

    scale = Vector3(Math::Length(column0), Math::Length(column1), Math::Length(column2));
    // Lengths lose their sign, but a negative determinant shows a mirrored matrix. The mirroring
    // always goes to x, so a scale of (1, -2, 1) comes back as (-1, 2, 1) with a different
    // rotation that gives the same matrix.
    if (Math::Dot(column0, Math::Cross(column1, column2)) < 0.0f)
        scale.x = -scale.x;

    // A column of length zero has no direction and would divide by zero below; position and scale
    // are already set.
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f) {
        rotation = Quaternion::IDENTITY;
        return;
    }

    // Dividing by the signed x scale also turns a mirrored column back, leaving the pure rotation
    // that FromRotationColumns needs.
    rotation = FromRotationColumns(Math::Scale(column0, 1.0f / scale.x),
                                   Math::Scale(column1, 1.0f / scale.y),
                                   Math::Scale(column2, 1.0f / scale.z));
}

} // namespace bs
