/*
 * Holds the parts of the value types that need the maths library or the full renderer and physics
 * types, so that users of the header need neither. Vectors share one division-by-length helper,
 * which decides what happens to a zero length. The rotation functions treat a value as a
 * quaternion with W as the scalar part, mostly expect unit length and work in radians. Rotations
 * start from the forward direction (0, 0, -1), and a product applies its right-hand factor first.
 */
#include "Common/Types/Types.h"

#include "bsf/Color.h"
#include "bsf/Quaternion.h"
#include "bsf/Vector3.h"
#include "bsf/Vector4.h"

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <stdexcept>

namespace Korvanesh {

namespace {

constexpr float DegreesToRadiansFactor = static_cast<float>(std::numbers::pi / 180.0);
// Compared with the squared length, so the length itself may differ from 1 by only about half as
// much, 5e-7.
constexpr float NormalizedTolerance = 1e-6f;

bool IsInvalid(float value) {
    return !std::isfinite(value);
}

//! The value divided by its length, or fallback for a value of length zero
template <class Vector>
Vector DividedByLength(const Vector& value, const Vector& fallback) {
    const float length = value.Length();
    // Components so small that their squares underflow to 0 take the fallback too. A NaN length
    // fails this comparison, so NaNs carry on into the result.
    if (length == 0.0f)
        return fallback;
    return value / length;
}

} // namespace

// ------------------------------------ Float2 ------------------------------------ //

float Float2::HAddAbs() const {
    return std::abs(X) + std::abs(Y);
}

float Float2::Length() const {
    return std::sqrt(LengthSquared());
}

bool Float2::IsNormalized() const {
    return std::abs(LengthSquared() - 1.0f) < NormalizedTolerance;
}

Float2 Float2::Normalize() const {
    return DividedByLength(*this, Float2());
}

Float2 Float2::NormalizeSafe(const Float2& safer) const {
    // The fallback is checked before the length is known, so it must be a unit vector even when it
    // ends up unused.
    KORVANESH_ASSERT(safer.IsNormalized(), "safer not normalized");
    return DividedByLength(*this, safer);
}

bool Float2::HasInvalidValues() const {
    return IsInvalid(X) || IsInvalid(Y);
}

void Float2::CheckForNans() const {
    if (HasInvalidValues())
        throw std::runtime_error("Float2 has NaNs (or infinites in it) in it!");
}

// ------------------------------------ Float3 ------------------------------------ //

const Float3 Float3::UnitVUp(0.0f, 1.0f, 0.0f);
// The constructor is constexpr, so both directions are set before any dynamic initialisation and
// other static objects can use them. CreateVectorFromAngles and QuaternionLookAt both build on
// this direction and have to change with it.
const Float3 Float3::UnitVForward(0.0f, 0.0f, -1.0f);

Float3::Float3(const bs::Vector3& vector) : X(vector.x), Y(vector.y), Z(vector.z) {}

// The fourth component of the physics vector is dropped here and written as 0 on the way back.
Float3::Float3(const btVector3& vector) : X(vector.x()), Y(vector.y()), Z(vector.z()) {}

Float3::operator bs::Vector3() const {
    return bs::Vector3(X, Y, Z);
}

Float3::operator btVector3() const {
    btVector3 result(X, Y, Z);
    result.setW(0);
    return result;
}

float Float3::HAddAbs() const {
    return std::abs(X) + std::abs(Y) + std::abs(Z);
}

float Float3::Length() const {
    return std::sqrt(LengthSquared());
}

bool Float3::IsNormalized() const {
    return std::abs(LengthSquared() - 1.0f) < NormalizedTolerance;
}

Float3 Float3::Normalize() const {
    return DividedByLength(*this, Float3());
}

Float3 Float3::NormalizeSafe(const Float3& safer) const {
    KORVANESH_ASSERT(safer.IsNormalized(), "safer not normalized");
    return DividedByLength(*this, safer);
}

bool Float3::HasInvalidValues() const {
    return IsInvalid(X) || IsInvalid(Y) || IsInvalid(Z);
}

void Float3::CheckForNans() const {
    if (HasInvalidValues())
        throw std::runtime_error("Float3 has NaNs (or infinites in it) in it!");
}

Float3 Float3::DegreesToRadians() const {
    return *this * DegreesToRadiansFactor;
}

// Positive yaw turns from forward towards negative X: yaw 90 with pitch 0 gives (-1, 0, 0), up to
// rounding.
Float3 Float3::CreateVectorFromAngles(float yaw, float pitch) {
    const float yawRadians = yaw * DegreesToRadiansFactor;
    const float pitchRadians = pitch * DegreesToRadiansFactor;
    return Float3(-std::sin(yawRadians), std::sin(pitchRadians), -std::cos(yawRadians)).Normalize();
}

// ------------------------------------ Float4 ------------------------------------ //

Float4::Float4(const bs::Color& colour) : X(colour.r), Y(colour.g), Z(colour.b), W(colour.a) {}

Float4::Float4(const bs::Quaternion& quaternion)
    : X(quaternion.x), Y(quaternion.y), Z(quaternion.z), W(quaternion.w) {}

Float4::Float4(const btQuaternion& quaternion)
    : X(quaternion.x()), Y(quaternion.y()), Z(quaternion.z()), W(quaternion.w()) {}

Float4::operator bs::Color() const {
    return bs::Color(X, Y, Z, W);
}

Float4::operator bs::Quaternion() const {
    // This constructor takes W first, while the one of btQuaternion takes it last. Swapped
    // arguments would still compile but give another rotation.
    return bs::Quaternion(W, X, Y, Z);
}

Float4::operator bs::Vector4() const {
    return bs::Vector4(X, Y, Z, W);
}

Float4::operator btQuaternion() const {
    return btQuaternion(X, Y, Z, W);
}

float Float4::HAddAbs() const {
    return std::abs(X) + std::abs(Y) + std::abs(Z) + std::abs(W);
}

float Float4::Length() const {
    return std::sqrt(LengthSquared());
}

bool Float4::IsNormalized() const {
    return std::abs(LengthSquared() - 1.0f) < NormalizedTolerance;
}

Float4 Float4::Normalize() const {
    return DividedByLength(*this, IdentityQuaternion());
}

Float4 Float4::NormalizeSafe(const Float4& safer) const {
    KORVANESH_ASSERT(safer.IsNormalized(), "safer not normalized");
    return DividedByLength(*this, safer);
}

bool Float4::HasInvalidValues() const {
    return IsInvalid(X) || IsInvalid(Y) || IsInvalid(Z) || IsInvalid(W);
}

void Float4::CheckForNans() const {
    if (HasInvalidValues())
        throw std::runtime_error("Float4 has NaNs (or infinites in it) in it!");
}

// The order of the factors matters: (1, 0, 0, 0) times (0, 1, 0, 0) is (0, 0, 1, 0), and with the
// factors swapped it is (0, 0, -1, 0).
Float4 Float4::QuaternionMultiply(const Float4& other) const {
    return {W * other.X + X * other.W + Y * other.Z - Z * other.Y,
            W * other.Y - X * other.Z + Y * other.W + Z * other.X,
            W * other.Z + X * other.Y - Y * other.X + Z * other.W,
            W * other.W - X * other.X - Y * other.Y - Z * other.Z};
}

// Dividing by the squared length undoes the scale as well as the turn: (0, 0, 0, 2) has squared
// length 4 and gives (0, 0, 0, 0.5), and the product of the two is the identity.
Float4 Float4::Inverse() const {
    const float lengthSquared = LengthSquared();
    if (lengthSquared > 0.0f)
        return QuaternionReverse() * (1.0f / lengthSquared);
    return Float4();
}

Float4 Float4::Slerp(const Float4& other, float fraction) const {
    Float4 towards = other;
    float cosine = Dot(other);

    // Take the shorter arc
    if (cosine < 0.0f) {
        // A quaternion and its negative are the same rotation, so negating the target changes the
        // path but not the end. The cosine is negated too, to stay the dot product of the new
        // pair.
        cosine = -cosine;
        towards = -towards;
    }

    // For unit inputs the dot product is the cosine of the angle between them. Below 0.95 the sine
    // of that angle stays above 0.31, so the division never comes near zero. With cosine 0.5 and
    // fraction 0.5 the angle is 60 degrees and both weights are sin 30 / sin 60, about 0.577.
    if (cosine < 0.95f) {
        const float angle = std::acos(cosine);
        return (*this * std::sin((1.0f - fraction) * angle) +
                towards * std::sin(fraction * angle)) /
               std::sin(angle);
    }

    // Nearly the same rotation: a linear blend is precise enough
    return Lerp(towards, fraction);
}

// The result lies between 0 and 2 pi; a negative W gives more than pi, the long way round.
float Float4::ToAngle() const {
    // Rounding can push W of a unit quaternion just past 1, where acos has no value
    return 2.0f * std::acos(std::clamp(W, -1.0f, 1.0f));
}

Float3 Float4::ToAxis() const {
    const float sine = std::sqrt(1.0f - W * W);
    if (sine > 0.0f)
        return Float3(X, Y, Z) / sine;
    // Reached when W is 1 or -1, and also when rounding has pushed it past that, because the root
    // is then NaN and fails the comparison. The vector part of a unit quaternion is close to zero
    // here.
    return Float3(X, Y, Z);
}

// Expands the product quaternion * vector * conjugate into two cross products, which holds only
// for unit length. A quarter turn about Y, (0, 0.7071, 0, 0.7071), takes (0, 0, -1) to (-1, 0, 0):
// once adds (-1, 0, 0) and twice adds (0, 0, 1).
Float3 Float4::RotateVector(const Float3& vector) const {
    const Float3 axis(X, Y, Z);
    const Float3 once = axis.Cross(vector);
    const Float3 twice = axis.Cross(once);
    return vector + once * (2.0f * W) + twice * 2.0f;
}

Float3 Float4::QuaternionToEuler() const {
    // Half the sine of the attitude for a unit quaternion, so at most 0.5 in size. The limit of
    // 0.499 is reached at about 86.4 degrees, and the branches for it also keep the argument of
    // asin below within its range.
    const float test = X * Y + Z * W;

    // At the poles heading and bank turn about the same axis; all of it goes to the heading
    if (static_cast<double>(test) > 0.499)
        return Float3(2.0f * std::atan2(X, W), std::numbers::pi_v<float> / 2.0f, 0.0f);

    if (static_cast<double>(test) < -0.499)
        return Float3(-2.0f * std::atan2(X, W), -std::numbers::pi_v<float> / 2.0f, 0.0f);

    // The components are the turns about Y, Z and X in that order, so the result can't be handed
    // directly to CreateQuaternionFromAngles, which reads X, Y and Z.
    return Float3(std::atan2(2.0f * Y * W - 2.0f * X * Z, 1.0f - 2.0f * Y * Y - 2.0f * Z * Z),
                  std::asin(2.0f * test),
                  std::atan2(2.0f * X * W - 2.0f * Y * Z, 1.0f - 2.0f * X * X - 2.0f * Z * Z));
}

Float4 Float4::QuaternionLookAt(const Float3& sourcepoint, const Float3& target) {
    // When both points coincide, the view falls back to positive X, which gives (0, -0.7071, 0,
    // 0.7071).
    const Float3 direction = (target - sourcepoint).NormalizeSafe(Float3(1.0f, 0.0f, 0.0f));
    const float cosine = Float3::UnitVForward.Dot(direction);

    // Straight backwards: half a turn about the up direction
    if (std::abs(cosine + 1.0f) < 1e-6f)
        return Float4(Float3::UnitVUp, 0.0f);

    // Forward and direction are nearly parallel here, so their cross product gives no dependable
    // axis. This also catches a cosine rounded just past 1, for which acos has no value.
    if (std::abs(cosine - 1.0f) < 1e-6f)
        return IdentityQuaternion();

    // The axis is perpendicular to both directions, which makes this the shortest turn between
    // them; it fixes where the view points but not its roll.
    const Float3 axis = Float3::UnitVForward.Cross(direction).Normalize();
    const double halfAngle = std::acos(cosine) / 2.0;
    return Float4(axis * static_cast<float>(std::sin(halfAngle)),
                  static_cast<float>(std::cos(halfAngle)));
}

Float4 Float4::CreateQuaternionFromAxisAngle(const Float3& axis, float angle) {
    // A quaternion acts on both sides of the vector it rotates, so each side carries half the
    // angle. The result has unit length only if the axis has.
    const double halfAngle = static_cast<double>(angle) / 2.0;
    const auto sine = static_cast<float>(std::sin(halfAngle));
    return Float4(axis * sine, static_cast<float>(std::cos(halfAngle)));
}

// Equals the product of the single-axis rotations Z * Y * X, written out: the turn about X is
// applied first, then Y, then Z.
Float4 Float4::CreateQuaternionFromAngles(const Float3& angles) {
    const float cx = std::cos(angles.X / 2.0f);
    const float sx = std::sin(angles.X / 2.0f);
    const float cy = std::cos(angles.Y / 2.0f);
    const float sy = std::sin(angles.Y / 2.0f);
    const float cz = std::cos(angles.Z / 2.0f);
    const float sz = std::sin(angles.Z / 2.0f);

    return {sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
            cx * cy * cz + sx * sy * sz};
}

// The colour is created on the first call and lives until the program ends, so the returned
// reference can be kept.
const Float4& Float4::GetColourBlack() {
    static const Float4 colour(0.0f, 0.0f, 0.0f, 1.0f);
    return colour;
}

const Float4& Float4::GetColourWhite() {
    static const Float4 colour(1.0f, 1.0f, 1.0f, 1.0f);
    return colour;
}

const Float4& Float4::GetColourTransparent() {
    static const Float4 colour(0.0f, 0.0f, 0.0f, 0.0f);
    return colour;
}

// ------------------------------------ Int2, Int3 ------------------------------------ //

float Int2::Length() const {
    // The squared sum has already wrapped at 2^32 before the root is taken: (3, 4) gives 5, but
    // (65536, 0) gives 0.
    return std::sqrt(static_cast<float>(LengthSquared()));
}

float Int3::Length() const {
    return std::sqrt(static_cast<float>(LengthSquared()));
}

// ------------------------------------ Streams ------------------------------------ //

std::ostream& operator<<(std::ostream& stream, const Float2& value) {
    return stream << "[" << value.X << ", " << value.Y << "]";
}

std::ostream& operator<<(std::ostream& stream, const Float3& value) {
    return stream << "[" << value.X << ", " << value.Y << ", " << value.Z << "]";
}

std::ostream& operator<<(std::ostream& stream, const Float4& value) {
    return stream << "[" << value.X << ", " << value.Y << ", " << value.Z << ", " << value.W << "]";
}

std::ostream& operator<<(std::ostream& stream, const PotentiallySetIndex& value) {
    if (value.IsSet)
        return stream << value.Index;
    return stream << "NOT SET (" << value.Index << ")";
}

// Both ends go through the operator above, so a range with only its start set to 3 prints as "[3 |
// NOT SET (0)]".
std::ostream& operator<<(std::ostream& stream, const StartEndIndex& value) {
    return stream << "[" << value.Start << " | " << value.End << "]";
}

} // namespace Korvanesh
