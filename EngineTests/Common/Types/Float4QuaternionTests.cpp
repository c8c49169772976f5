/*
 * Checks the quaternion side of Float4, where X, Y and Z hold the vector part and W the scalar
 * part. Most expected values are built with AxisAngle, so its own test, which compares with
 * hand-computed components, carries the others. Results of trigonometry are compared with IsNear,
 * while == is kept for cases that must come out exactly. Products apply their right factor first,
 * which the composition tests rely on.
 */
#include "Common/Types/Types.h"

#include "Support/ValueMatchers.h"

#include "bsf/Quaternion.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <numbers>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

constexpr float Pi = std::numbers::pi_v<float>;
// Sine and cosine of 45 degrees, the half angle of a quarter turn, which is why it appears in so
// many expected values.
const float HalfRoot = std::sqrt(0.5f);

Float4 AxisAngle(const Float3& axis, float angle) {
    return Float4::CreateQuaternionFromAxisAngle(axis, angle);
}

} // namespace

TEST_CASE("Quaternions from an axis and an angle", "[types][quaternion]") {
    // The axis is scaled by the sine of half the angle and W is its cosine: a quarter turn about Y
    // gives sin(Pi/4) in Y and cos(Pi/4) in W.
    CHECK_THAT(AxisAngle(Float3(0, 1, 0), Pi / 2), IsNear(Float4(0, HalfRoot, 0, HalfRoot)));
    CHECK_THAT(AxisAngle(Float3(1, 0, 0), Pi), IsNear(Float4(1, 0, 0, 0)));
    // The axis is used as given
    CHECK_THAT(AxisAngle(Float3(0, 2, 0), Pi / 2), IsNear(Float4(0, 2 * HalfRoot, 0, HalfRoot)));
    CHECK(AxisAngle(Float3(0, 0, 1), 0) == Float4::IdentityQuaternion());
}

TEST_CASE("The quaternion product composes rotations", "[types][quaternion]") {
    // i * j = k, j * i = -k
    CHECK(Float4(1, 0, 0, 0).QuaternionMultiply(Float4(0, 1, 0, 0)) == Float4(0, 0, 1, 0));
    CHECK(Float4(0, 1, 0, 0).QuaternionMultiply(Float4(1, 0, 0, 0)) == Float4(0, 0, -1, 0));

    const Float4 first = AxisAngle(Float3(0, 1, 0), Pi / 2);
    const Float4 second = AxisAngle(Float3(1, 0, 0), Pi / 2);
    const Float3 vector(1, 2, 3);
    // Rotating by the product equals rotating by first and then by second; two different axes are
    // used because turns about one axis would pass in either order.
    CHECK_THAT(second.QuaternionMultiply(first).RotateVector(vector),
               IsNear(second.RotateVector(first.RotateVector(vector))));

    CHECK(Float4(1, 2, 3, 4).QuaternionReverse() == Float4(-1, -2, -3, 4));
}

TEST_CASE("Quaternion inverse is the conjugate divided by the squared length",
          "[types][quaternion]") {
    // For (0, 3, 0, 4) the squared length is 25, so the conjugate (0, -3, 0, 4) becomes (0, -0.12,
    // 0, 0.16). The zero quaternion gives zero instead of a division by zero.
    const auto [value, expected] = GENERATE(table<Float4, Float4>({
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 0, 2}, {0, 0, 0, 0.5f}},
        {{0, 3, 0, 4}, {0, -0.12f, 0, 0.16f}},
        {{0, 0.6f, 0, 0.8f}, {0, -0.6f, 0, 0.8f}},
        {{0, 0, 0, 1}, {0, 0, 0, 1}},
    }));
    CHECK_THAT(value.Inverse(), IsNear(expected));
    // Zero has no inverse, so the product can't be the identity for that row.
    if (value.LengthSquared() > 0)
        CHECK_THAT(value.QuaternionMultiply(value.Inverse()), IsNear(Float4::IdentityQuaternion()));

    const Float4 rotation = AxisAngle(Float3(0.6f, 0, 0.8f), 1.2f);
    CHECK_THAT(rotation.QuaternionMultiply(rotation.Inverse()),
               IsNear(Float4::IdentityQuaternion()));
}

TEST_CASE("Rotating vectors", "[types][quaternion]") {
    // Turns are right-handed: a quarter turn about Y takes +X to -Z, and one about Z takes +X to
    // +Y.
    const auto [rotation, vector, expected] = GENERATE_COPY(table<Float4, Float3, Float3>({
        {AxisAngle(Float3(0, 1, 0), Pi / 2), {1, 0, 0}, {0, 0, -1}},
        {AxisAngle(Float3(0, 0, 1), Pi / 2), {1, 0, 0}, {0, 1, 0}},
        {AxisAngle(Float3(1, 0, 0), Pi), {0, 1, 2}, {0, -1, -2}},
        {Float4::IdentityQuaternion(), {4, 5, 6}, {4, 5, 6}},
    }));
    CHECK_THAT(rotation.RotateVector(vector), IsNear(expected));
    // The renderer quaternion agrees
    CHECK_THAT(Float3(static_cast<bs::Quaternion>(rotation).rotate(vector)), IsNear(expected));
}

TEST_CASE("Angle and axis of a quaternion", "[types][quaternion]") {
    const Float4 identity = Float4::IdentityQuaternion();
    // Without a rotation there is no axis to recover, and the zero vector stands for that.
    CHECK(identity.ToAxis() == Float3(0, 0, 0));
    CHECK(identity.ToAngle() == 0);

    const Float4 rotation = AxisAngle(Float3(0, 0.6f, 0.8f), 1.5f);
    CHECK_THAT(rotation.ToAxis(), IsNear(Float3(0, 0.6f, 0.8f)));
    CHECK(rotation.ToAngle() == Approx(1.5f));

    // A unit quaternion whose W rounded just past 1 still has the angle 0
    CHECK(Float4(0, 0, 0, std::nextafter(1.0f, 2.0f)).ToAngle() == 0);
    // The angle is twice the arc cosine of W, so -1 gives a full turn and is not folded back to 0.
    CHECK(Float4(0, 0, 0, -1).ToAngle() == Approx(2 * Pi));
}

TEST_CASE("Slerp", "[types][quaternion]") {
    const Float4 start = Float4::IdentityQuaternion();
    const Float4 end = AxisAngle(Float3(0, 1, 0), Pi / 2);

    SECTION("follows the arc between its ends") {
        CHECK_THAT(start.Slerp(end, 0), IsNear(start));
        CHECK_THAT(start.Slerp(end, 1), IsNear(end));
        CHECK_THAT(start.Slerp(end, 0.5f), IsNear(AxisAngle(Float3(0, 1, 0), Pi / 4)));
        CHECK(start.Slerp(end, 0.3f).IsNormalized());
    }

    SECTION("takes the shorter way to a negated end") {
        // The negated end is the same rotation but lies on the far side, so its sign has to be
        // flipped before blending. Otherwise halfway would not be the eighth turn expected here.
        CHECK_THAT(start.Slerp(-end, 0.5f), IsNear(AxisAngle(Float3(0, 1, 0), Pi / 4)));
    }

    SECTION("a quaternion and its negation are the same rotation") {
        const float fraction = GENERATE(0.0f, 0.25f, 0.5f, 1.0f);
        const Float4 rotation = AxisAngle(Float3(0.6f, 0.8f, 0), 0.7f);
        // The sign of the start is kept, even at fraction 1, where the result is rotation and not
        // its negation.
        CHECK(rotation.Slerp(-rotation, fraction) == rotation);
    }

    SECTION("nearly equal rotations blend linearly") {
        // Deliberately not of unit length. The blend gives half of 0.1 in Y and keeps W at 1, and
        // the exact comparison shows that the result is not normalized afterwards.
        const Float4 close(0, 0.1f, 0, 1);
        CHECK(start.Slerp(close, 0.5f) == Float4(0, 0.05f, 0, 1));
    }
}

TEST_CASE("Look-at rotations turn the forward direction to the target", "[types][quaternion]") {
    // Forward is -Z, so a target there needs no turn and one at +Z needs a half turn about Y. When
    // source and target coincide there is no direction, and the result is the same quarter turn as
    // for a target at +X.
    const auto [source, target, expected] = GENERATE_COPY(table<Float3, Float3, Float4>({
        {{0, 0, 0}, {0, 0, -5}, {0, 0, 0, 1}},
        {{1, 1, 1}, {1, 1, 3}, {0, 1, 0, 0}},
        {{2, 3, 4}, {2, 3, 4}, {0, -HalfRoot, 0, HalfRoot}},
        {{0, 0, 0}, {4, 0, 0}, {0, -HalfRoot, 0, HalfRoot}},
        {{0, 0, 0}, {0, 3, 0}, {HalfRoot, 0, 0, HalfRoot}},
    }));
    CHECK_THAT(Float4::QuaternionLookAt(source, target), IsNear(expected));

    const Float3 targetPoint(3, -2, 6);
    const Float4 towards = Float4::QuaternionLookAt(Float3(1, 1, 1), targetPoint);
    // Rotation keeps length, so the turned unit vector is compared with the normalized offset,
    // here (2, -3, 5) before scaling.
    CHECK_THAT(towards.RotateVector(Float3::UnitVForward),
               IsNear((targetPoint - Float3(1, 1, 1)).Normalize()));
}

TEST_CASE("Quaternions from Euler angles", "[types][quaternion]") {
    CHECK(Float4::CreateQuaternionFromAngles(Float3(0, 0, 0)) == Float4(0, 0, 0, 1));

    // With a single angle set, the result must equal the plain turn about that axis, negative
    // angles included.
    const auto [angles, axis, angle] = GENERATE(table<Float3, Float3, float>({
        {{0.8f, 0, 0}, {1, 0, 0}, 0.8f},
        {{0, -1.1f, 0}, {0, 1, 0}, -1.1f},
        {{0, 0, 2.5f}, {0, 0, 1}, 2.5f},
    }));
    CHECK_THAT(Float4::CreateQuaternionFromAngles(angles), IsNear(AxisAngle(axis, angle)));

    // Several angles: X applied first, then Y, then Z
    const Float4 combined = Float4::CreateQuaternionFromAngles(Float3(0.3f, 0.5f, 0.7f));
    // The rightmost factor acts first, so X stands last in the chain.
    const Float4 composed = AxisAngle(Float3(0, 0, 1), 0.7f)
                                .QuaternionMultiply(AxisAngle(Float3(0, 1, 0), 0.5f))
                                .QuaternionMultiply(AxisAngle(Float3(1, 0, 0), 0.3f));
    CHECK_THAT(combined, IsNear(composed));
}

TEST_CASE("Euler angles of a quaternion are heading, attitude and bank", "[types][quaternion]") {
    // The components come back as the turns about Y, Z and X, whereas CreateQuaternionFromAngles
    // takes X, Y and Z, so the result can't be passed back unchanged. In the last row the attitude
    // is a quarter turn, which carries the X axis onto Y; the bank of 0.4 is therefore the same as
    // a heading of 0.4 and is reported there.
    const auto [rotation, expected] = GENERATE_COPY(table<Float4, Float3>({
        {Float4::IdentityQuaternion(), {0, 0, 0}},
        {AxisAngle(Float3(0, 1, 0), 0.9f), {0.9f, 0, 0}},
        {AxisAngle(Float3(0, 0, 1), 0.6f), {0, 0.6f, 0}},
        {AxisAngle(Float3(1, 0, 0), -1.2f), {0, 0, -1.2f}},
        // At the poles everything but the attitude goes into the heading
        {AxisAngle(Float3(0, 0, 1), Pi / 2), {0, Pi / 2, 0}},
        {AxisAngle(Float3(0, 0, 1), -Pi / 2), {0, -Pi / 2, 0}},
        {AxisAngle(Float3(0, 0, 1), Pi / 2).QuaternionMultiply(AxisAngle(Float3(1, 0, 0), 0.4f)),
         {0.4f, Pi / 2, 0}},
    }));
    CHECK_THAT(rotation.QuaternionToEuler(), IsNear(expected));
}
