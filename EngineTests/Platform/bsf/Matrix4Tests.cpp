/*
 * Checks that matrices are built from translation, rotation and scale, and that decomposition
 * gives those parts back. The tests build with setTRS, then either read single elements or
 * decompose the matrix and compare the parts within a tolerance. Rotations are compared through a
 * helper that accepts either sign of a quaternion.
 */
#include "bsf/Matrix4.h"

#include <catch2/catch.hpp>

#include <type_traits>

namespace {

void CheckNear(const bs::Vector3& actual, const bs::Vector3& expected) {
    CHECK(actual.x == Approx(expected.x).margin(1e-5));
    CHECK(actual.y == Approx(expected.y).margin(1e-5));
    CHECK(actual.z == Approx(expected.z).margin(1e-5));
}

//! Equal rotations; q and -q are the same rotation
void CheckSameRotation(const bs::Quaternion& actual, const bs::Quaternion& expected) {
    // The dot product of two unit quaternions is 1 when they are equal and -1 when one is the
    // negative of the other, so its absolute value is 1 for equal rotations.
    const float dot = actual.x * expected.x + actual.y * expected.y + actual.z * expected.z +
                      actual.w * expected.w;
    CHECK(std::abs(dot) == Approx(1).margin(1e-5));
}

} // namespace

TEST_CASE("Matrices from translation, rotation and scale", "[bsf]") {
    STATIC_REQUIRE(sizeof(bs::Matrix4) == 16 * sizeof(float));
    // A default-made matrix is left uninitialised, so setTRS has to write all sixteen elements;
    // the loop below checks each of them.
    STATIC_REQUIRE(std::is_trivially_default_constructible_v<bs::Matrix4>);

    bs::Matrix4 plain;
    plain.setTRS(bs::Vector3(0, 0, 0), bs::Quaternion::IDENTITY, bs::Vector3(1, 1, 1));
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            CHECK(plain.m[row][column] == bs::Matrix4::IDENTITY.m[row][column]);
    }

    // A quarter turn about Z with scale 2 sends the X axis to (0, 2, 0)
    bs::Matrix4 transform;
    transform.setTRS(bs::Vector3(5, 6, 7),
                     bs::Quaternion::fromAxisAngle(bs::Vector3::UNIT_Z, bs::Degree(90)),
                     bs::Vector3(2, 1, 1));
    // Elements are indexed by row, then column. Column 0 is the image of the X axis, and the
    // translation stands in column 3, not in the bottom row.
    CheckNear(bs::Vector3(transform.m[0][0], transform.m[1][0], transform.m[2][0]),
              bs::Vector3(0, 2, 0));
    CheckNear(transform.getTranslation(), bs::Vector3(5, 6, 7));
    CHECK(transform.m[3][3] == 1);
    CHECK(transform.m[3][0] == 0);
}

TEST_CASE("Matrices decompose into their parts", "[bsf]") {
    // The rows include a half turn, where the quaternion's w is about 0 and its sign can easily
    // flip, and a mirroring scale of -2, whose sign must come back on X. The axes all have length
    // 1.
    const auto [translation, axis, degrees, scale] =
        GENERATE(table<bs::Vector3, bs::Vector3, float, bs::Vector3>({
            {{1, 2, 3}, {0, 1, 0}, 30, {1, 1, 1}},
            {{-4, 0, 9}, {0.6f, 0.8f, 0}, 170, {2, 3, 0.5f}},
            {{0, 0, 0}, {0, 0, 1}, -120, {0.1f, 4, 4}},
            {{0, 0, 0}, {1, 0, 0}, 180, {1, 1, 1}},
            {{7, 7, 7}, {0, 0, 1}, 45, {-2, 1, 1}},
        }));

    const bs::Quaternion rotation = bs::Quaternion::fromAxisAngle(axis, bs::Degree(degrees));
    bs::Matrix4 matrix;
    matrix.setTRS(translation, rotation, scale);

    bs::Vector3 position;
    bs::Quaternion recovered;
    bs::Vector3 recoveredScale;
    matrix.decomposition(position, recovered, recoveredScale);
    CheckNear(position, translation);
    CheckNear(recoveredScale, scale);
    CheckSameRotation(recovered, rotation);
}

TEST_CASE("A matrix with a zero scale has no recoverable rotation", "[bsf]") {
    bs::Matrix4 matrix;
    // A Y scale of 0 turns column 1 into zeros, so the direction of that axis is lost. Position
    // and scale still come back, and the rotation is given as the identity instead of the 60
    // degrees put in.
    matrix.setTRS(bs::Vector3(1, 2, 3),
                  bs::Quaternion::fromAxisAngle(bs::Vector3::UNIT_Y, bs::Degree(60)),
                  bs::Vector3(1, 0, 1));

    bs::Vector3 position;
    bs::Quaternion rotation;
    bs::Vector3 scale;
    matrix.decomposition(position, rotation, scale);
    CheckNear(position, bs::Vector3(1, 2, 3));
    CheckNear(scale, bs::Vector3(1, 0, 1));
    CheckSameRotation(rotation, bs::Quaternion::IDENTITY);
}
