#pragma once
// The engine's small value types. Kept light: the renderer's and the physics library's types
// are only declared here, their conversions live in Types.cpp.
#include "Common/Define.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

class btVector3;
class btQuaternion;

namespace bs {
class Color;
class Quaternion;
class Vector3;
class Vector4;
} // namespace bs

namespace Korvanesh {

namespace Detail {

// Integer arithmetic of the value types wraps around like the machine's 32-bit arithmetic
// instead of overflowing
constexpr int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t WrapSubtract(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t WrapMultiply(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

constexpr int32_t WrapNegate(int32_t a) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

//! Truncating division; the caller keeps the divisor non-zero
constexpr int32_t WrapDivide(int32_t a, int32_t b) {
    return b == -1 ? WrapNegate(a) : a / b;
}

constexpr uint32_t AbsoluteValue(int32_t a) {
    return a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
}

} // namespace Detail

struct Int2;
struct Int3;

//! Two floats
struct Float2 {
    constexpr Float2() = default;
    constexpr explicit Float2(float both) : X(both), Y(both) {}
    constexpr Float2(float x, float y) : X(x), Y(y) {}
    constexpr explicit Float2(const Int2& values);

    float& operator[](int index) {
        KORVANESH_ASSERT(index >= 0 && index < 2, "invalid [] access");
        return index == 0 ? X : Y;
    }
    const float& operator[](int index) const { return const_cast<Float2&>(*this)[index]; }

    constexpr float GetX() const { return X; }
    constexpr float GetY() const { return Y; }
    constexpr void SetX(float value) { X = value; }
    constexpr void SetY(float value) { Y = value; }

    constexpr Float2 operator+(const Float2& other) const { return {X + other.X, Y + other.Y}; }
    constexpr Float2 operator-(const Float2& other) const { return {X - other.X, Y - other.Y}; }
    constexpr Float2 operator*(const Float2& other) const { return {X * other.X, Y * other.Y}; }
    constexpr Float2 operator/(const Float2& other) const { return {X / other.X, Y / other.Y}; }
    constexpr Float2 operator*(float value) const { return {X * value, Y * value}; }
    constexpr Float2 operator/(float value) const { return {X / value, Y / value}; }
    constexpr Float2 operator-() const { return {-X, -Y}; }
    constexpr Float2 operator+() const { return *this; }

    constexpr Float2& operator+=(const Float2& other) { return *this = *this + other; }
    constexpr Float2& operator-=(const Float2& other) { return *this = *this - other; }
    constexpr Float2& operator*=(const Float2& other) { return *this = *this * other; }
    constexpr Float2& operator/=(const Float2& other) { return *this = *this / other; }
    constexpr Float2& operator*=(float value) { return *this = *this * value; }
    constexpr Float2& operator/=(float value) { return *this = *this / value; }

    constexpr bool operator==(const Float2& other) const { return X == other.X && Y == other.Y; }
    constexpr bool operator!=(const Float2& other) const { return !(*this == other); }
    //! Lexicographic: X decides unless equal, then Y
    constexpr bool operator<(const Float2& other) const {
        if (X != other.X)
            return X < other.X;
        return Y < other.Y;
    }
    constexpr bool operator>(const Float2& other) const { return other < *this; }
    constexpr bool operator<=(const Float2& other) const { return !(other < *this); }
    constexpr bool operator>=(const Float2& other) const { return !(*this < other); }

    constexpr float HAdd() const { return X + Y; }
    float HAddAbs() const;
    //! Per component this value when strictly smaller, else the other's
    constexpr Float2 MinElements(const Float2& other) const {
        return {X < other.X ? X : other.X, Y < other.Y ? Y : other.Y};
    }
    //! Per component this value when strictly larger, else the other's
    constexpr Float2 MaxElements(const Float2& other) const {
        return {X > other.X ? X : other.X, Y > other.Y ? Y : other.Y};
    }
    //! Per component: the upper bound first, then the lower, so min wins when min > max
    constexpr Float2 Clamp(const Float2& min, const Float2& max) const {
        return MinElements(max).MaxElements(min);
    }
    constexpr float LengthSquared() const { return X * X + Y * Y; }
    float Length() const;
    constexpr float Dot(const Float2& other) const { return X * other.X + Y * other.Y; }
    //! this + (other - this) * f, f not clamped
    constexpr Float2 Lerp(const Float2& other, float f) const {
        return *this + (other - *this) * f;
    }
    //! True when the distance to other is strictly below tolerance
    constexpr bool Compare(const Float2& other, float tolerance) const {
        return (*this - other).LengthSquared() < tolerance * tolerance;
    }
    bool IsNormalized() const;
    //! This divided by its length; the zero vector stays zero
    Float2 Normalize() const;
    //! This divided by its length, or safer (which must be normalised) for the zero vector
    Float2 NormalizeSafe(const Float2& safer) const;
    //! True when a component is a NaN or an infinity
    bool HasInvalidValues() const;
    //! Throws std::runtime_error when HasInvalidValues
    void CheckForNans() const;

    float X = 0.0f;
    float Y = 0.0f;
};

//! Three floats: a position, direction, size or set of angles
struct Float3 {
    constexpr Float3() = default;
    constexpr explicit Float3(float all) : X(all), Y(all), Z(all) {}
    constexpr Float3(float x, float y, float z) : X(x), Y(y), Z(z) {}
    constexpr Float3(const Float2& xy, float z) : X(xy.X), Y(xy.Y), Z(z) {}
    constexpr explicit Float3(const Int3& values);
    Float3(const bs::Vector3& vector);
    Float3(const btVector3& vector);

    operator bs::Vector3() const;
    //! The physics vector (X, Y, Z) with its fourth component 0
    operator btVector3() const;

    float& operator[](int index) {
        KORVANESH_ASSERT(index >= 0 && index < 3, "invalid [] access");
        return index == 0 ? X : (index == 1 ? Y : Z);
    }
    const float& operator[](int index) const { return const_cast<Float3&>(*this)[index]; }

    constexpr float GetX() const { return X; }
    constexpr float GetY() const { return Y; }
    constexpr float GetZ() const { return Z; }
    constexpr void SetX(float value) { X = value; }
    constexpr void SetY(float value) { Y = value; }
    constexpr void SetZ(float value) { Z = value; }

    constexpr Float3 operator+(const Float3& other) const {
        return {X + other.X, Y + other.Y, Z + other.Z};
    }
    constexpr Float3 operator-(const Float3& other) const {
        return {X - other.X, Y - other.Y, Z - other.Z};
    }
    constexpr Float3 operator*(const Float3& other) const {
        return {X * other.X, Y * other.Y, Z * other.Z};
    }
    constexpr Float3 operator/(const Float3& other) const {
        return {X / other.X, Y / other.Y, Z / other.Z};
    }
    constexpr Float3 operator*(float value) const { return {X * value, Y * value, Z * value}; }
    constexpr Float3 operator/(float value) const { return {X / value, Y / value, Z / value}; }
    constexpr Float3 operator-() const { return {-X, -Y, -Z}; }
    constexpr Float3 operator+() const { return *this; }

    constexpr Float3& operator+=(const Float3& other) { return *this = *this + other; }
    constexpr Float3& operator-=(const Float3& other) { return *this = *this - other; }
    constexpr Float3& operator*=(const Float3& other) { return *this = *this * other; }
    constexpr Float3& operator/=(const Float3& other) { return *this = *this / other; }
    constexpr Float3& operator*=(float value) { return *this = *this * value; }
    constexpr Float3& operator/=(float value) { return *this = *this / value; }

    constexpr bool operator==(const Float3& other) const {
        return X == other.X && Y == other.Y && Z == other.Z;
    }
    constexpr bool operator!=(const Float3& other) const { return !(*this == other); }
    //! Lexicographic: X decides unless equal, then Y, then Z
    constexpr bool operator<(const Float3& other) const {
        if (X != other.X)
            return X < other.X;
        if (Y != other.Y)
            return Y < other.Y;
        return Z < other.Z;
    }
    constexpr bool operator>(const Float3& other) const { return other < *this; }
    constexpr bool operator<=(const Float3& other) const { return !(other < *this); }
    constexpr bool operator>=(const Float3& other) const { return !(*this < other); }

    constexpr float HAdd() const { return X + Y + Z; }
    float HAddAbs() const;
    //! Per component this value when strictly smaller, else the other's
    constexpr Float3 MinElements(const Float3& other) const {
        return {X < other.X ? X : other.X, Y < other.Y ? Y : other.Y, Z < other.Z ? Z : other.Z};
    }
    //! Per component this value when strictly larger, else the other's
    constexpr Float3 MaxElements(const Float3& other) const {
        return {X > other.X ? X : other.X, Y > other.Y ? Y : other.Y, Z > other.Z ? Z : other.Z};
    }
    //! Per component: the upper bound first, then the lower, so min wins when min > max
    constexpr Float3 Clamp(const Float3& min, const Float3& max) const {
        return MinElements(max).MaxElements(min);
    }
    constexpr float LengthSquared() const { return X * X + Y * Y + Z * Z; }
    float Length() const;
    constexpr float Dot(const Float3& other) const {
        return X * other.X + Y * other.Y + Z * other.Z;
    }
    constexpr Float3 Cross(const Float3& other) const {
        return {Y * other.Z - Z * other.Y, Z * other.X - X * other.Z, X * other.Y - Y * other.X};
    }
    //! this + (other - this) * f, f not clamped
    constexpr Float3 Lerp(const Float3& other, float f) const {
        return *this + (other - *this) * f;
    }
    //! True when the distance to other is strictly below tolerance
    constexpr bool Compare(const Float3& other, float tolerance) const {
        return (*this - other).LengthSquared() < tolerance * tolerance;
    }
    bool IsNormalized() const;
    //! This divided by its length; the zero vector stays zero
    Float3 Normalize() const;
    //! This divided by its length, or safer (which must be normalised) for the zero vector
    Float3 NormalizeSafe(const Float3& safer) const;
    //! True when a component is a NaN or an infinity
    bool HasInvalidValues() const;
    //! Throws std::runtime_error when HasInvalidValues
    void CheckForNans() const;
    //! Every component converted from degrees to radians
    Float3 DegreesToRadians() const;

    //! The unit direction for a yaw and pitch in degrees; (0, 0) is the forward direction
    static Float3 CreateVectorFromAngles(float yaw, float pitch);

    //! The engine's up direction (0, 1, 0)
    static const Float3 UnitVUp;
    //! The engine's forward direction (0, 0, -1)
    static const Float3 UnitVForward;

    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
};

//! Four floats: also a rotation quaternion (X, Y, Z the vector part, W the scalar part) and an
//! RGBA colour (X red, Y green, Z blue, W alpha)
struct Float4 {
    constexpr Float4() = default;
    constexpr explicit Float4(float all) : X(all), Y(all), Z(all), W(all) {}
    constexpr Float4(float x, float y, float z, float w) : X(x), Y(y), Z(z), W(w) {}
    constexpr Float4(const Float2& xy, float z, float w) : X(xy.X), Y(xy.Y), Z(z), W(w) {}
    constexpr Float4(const Float3& xyz, float w) : X(xyz.X), Y(xyz.Y), Z(xyz.Z), W(w) {}
    Float4(const bs::Color& colour);
    Float4(const bs::Quaternion& quaternion);
    Float4(const btQuaternion& quaternion);

    operator bs::Color() const;
    operator bs::Quaternion() const;
    operator bs::Vector4() const;
    operator btQuaternion() const;
    //! The address of X, with Y, Z and W following it
    explicit operator float*() { return &X; }
    explicit operator const float*() const { return &X; }

    float& operator[](int index) {
        KORVANESH_ASSERT(index >= 0 && index < 4, "invalid [] access");
        return index == 0 ? X : (index == 1 ? Y : (index == 2 ? Z : W));
    }
    const float& operator[](int index) const { return const_cast<Float4&>(*this)[index]; }

    constexpr float GetX() const { return X; }
    constexpr float GetY() const { return Y; }
    constexpr float GetZ() const { return Z; }
    constexpr float GetW() const { return W; }
    constexpr void SetX(float value) { X = value; }
    constexpr void SetY(float value) { Y = value; }
    constexpr void SetZ(float value) { Z = value; }
    constexpr void SetW(float value) { W = value; }

    constexpr Float4 operator+(const Float4& other) const {
        return {X + other.X, Y + other.Y, Z + other.Z, W + other.W};
    }
    constexpr Float4 operator-(const Float4& other) const {
        return {X - other.X, Y - other.Y, Z - other.Z, W - other.W};
    }
    //! Component-wise; see QuaternionMultiply for the quaternion product
    constexpr Float4 operator*(const Float4& other) const {
        return {X * other.X, Y * other.Y, Z * other.Z, W * other.W};
    }
    constexpr Float4 operator/(const Float4& other) const {
        return {X / other.X, Y / other.Y, Z / other.Z, W / other.W};
    }
    constexpr Float4 operator*(float value) const {
        return {X * value, Y * value, Z * value, W * value};
    }
    constexpr Float4 operator/(float value) const {
        return {X / value, Y / value, Z / value, W / value};
    }
    constexpr Float4 operator-() const { return {-X, -Y, -Z, -W}; }
    constexpr Float4 operator+() const { return *this; }

    constexpr Float4& operator+=(const Float4& other) { return *this = *this + other; }
    constexpr Float4& operator-=(const Float4& other) { return *this = *this - other; }
    constexpr Float4& operator*=(const Float4& other) { return *this = *this * other; }
    constexpr Float4& operator/=(const Float4& other) { return *this = *this / other; }
    constexpr Float4& operator*=(float value) { return *this = *this * value; }
    constexpr Float4& operator/=(float value) { return *this = *this / value; }

    constexpr bool operator==(const Float4& other) const {
        return X == other.X && Y == other.Y && Z == other.Z && W == other.W;
    }
    constexpr bool operator!=(const Float4& other) const { return !(*this == other); }
    //! Lexicographic: X decides unless equal, then Y, then Z, then W
    constexpr bool operator<(const Float4& other) const {
        if (X != other.X)
            return X < other.X;
        if (Y != other.Y)
            return Y < other.Y;
        if (Z != other.Z)
            return Z < other.Z;
        return W < other.W;
    }
    constexpr bool operator>(const Float4& other) const { return other < *this; }
    constexpr bool operator<=(const Float4& other) const { return !(other < *this); }
    constexpr bool operator>=(const Float4& other) const { return !(*this < other); }

    constexpr float HAdd() const { return X + Y + Z + W; }
    float HAddAbs() const;
    //! Per component this value when strictly smaller, else the other's
    constexpr Float4 MinElements(const Float4& other) const {
        return {X < other.X ? X : other.X, Y < other.Y ? Y : other.Y, Z < other.Z ? Z : other.Z,
                W < other.W ? W : other.W};
    }
    //! Per component this value when strictly larger, else the other's
    constexpr Float4 MaxElements(const Float4& other) const {
        return {X > other.X ? X : other.X, Y > other.Y ? Y : other.Y, Z > other.Z ? Z : other.Z,
                W > other.W ? W : other.W};
    }
    //! Per component: the upper bound first, then the lower, so min wins when min > max
    constexpr Float4 Clamp(const Float4& min, const Float4& max) const {
        return MinElements(max).MaxElements(min);
    }
    constexpr float LengthSquared() const { return X * X + Y * Y + Z * Z + W * W; }
    float Length() const;
    constexpr float Dot(const Float4& other) const {
        return X * other.X + Y * other.Y + Z * other.Z + W * other.W;
    }
    //! this + (other - this) * f, f not clamped
    constexpr Float4 Lerp(const Float4& other, float f) const {
        return *this + (other - *this) * f;
    }
    //! True when the distance to other is strictly below tolerance
    constexpr bool Compare(const Float4& other, float tolerance) const {
        return (*this - other).LengthSquared() < tolerance * tolerance;
    }
    bool IsNormalized() const;
    //! This divided by its length; the zero value gives the identity quaternion
    Float4 Normalize() const;
    //! This divided by its length, or safer (which must be normalised) for the zero value
    Float4 NormalizeSafe(const Float4& safer) const;
    //! True when a component is a NaN or an infinity
    bool HasInvalidValues() const;
    //! Throws std::runtime_error when HasInvalidValues
    void CheckForNans() const;

    //! The Hamilton product this * other: the rotation other followed by this
    Float4 QuaternionMultiply(const Float4& other) const;
    //! The conjugate (-X, -Y, -Z, W)
    constexpr Float4 QuaternionReverse() const { return {-X, -Y, -Z, W}; }
    //! The conjugate divided by the squared length, so that this times it is the identity; for
    //! a unit quaternion the conjugate itself. The zero value gives zero.
    Float4 Inverse() const;
    //! Spherical interpolation along the shorter arc; nearly equal rotations are blended
    //! linearly and not renormalised
    Float4 Slerp(const Float4& other, float fraction) const;
    //! The rotation angle, 2 * acos(W)
    float ToAngle() const;
    //! The rotation axis; the identity gives (0, 0, 0)
    Float3 ToAxis() const;
    //! The vector rotated by this unit quaternion
    Float3 RotateVector(const Float3& vector) const;
    //! (heading, attitude, bank): the rotations about the Y, Z and X axes
    Float3 QuaternionToEuler() const;

    //! (0, 0, 0, 1)
    static constexpr Float4 IdentityQuaternion() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    //! The rotation turning the forward direction towards target as seen from sourcepoint
    static Float4 QuaternionLookAt(const Float3& sourcepoint, const Float3& target);
    //! (axis * sin(angle / 2), cos(angle / 2)); the axis is used as given
    static Float4 CreateQuaternionFromAxisAngle(const Float3& axis, float angle);
    //! The rotation of the Euler angles about X, Y and Z (in radians)
    static Float4 CreateQuaternionFromAngles(const Float3& angles);

    static const Float4& GetColourBlack();
    static const Float4& GetColourWhite();
    static const Float4& GetColourTransparent();

    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    float W = 0.0f;
};

//! Two signed 32-bit integers; arithmetic wraps around
struct Int2 {
    constexpr Int2() = default;
    constexpr explicit Int2(int32_t both) : X(both), Y(both) {}
    constexpr Int2(int32_t x, int32_t y) : X(x), Y(y) {}

    int32_t& operator[](int index) {
        KORVANESH_ASSERT(index >= 0 && index < 2, "invalid [] access");
        return index == 0 ? X : Y;
    }
    const int32_t& operator[](int index) const { return const_cast<Int2&>(*this)[index]; }

    constexpr int32_t GetX() const { return X; }
    constexpr int32_t GetY() const { return Y; }
    constexpr void SetX(int32_t value) { X = value; }
    constexpr void SetY(int32_t value) { Y = value; }

    constexpr Int2 operator+(const Int2& other) const {
        return {Detail::WrapAdd(X, other.X), Detail::WrapAdd(Y, other.Y)};
    }
    constexpr Int2 operator-(const Int2& other) const {
        return {Detail::WrapSubtract(X, other.X), Detail::WrapSubtract(Y, other.Y)};
    }
    constexpr Int2 operator*(const Int2& other) const {
        return {Detail::WrapMultiply(X, other.X), Detail::WrapMultiply(Y, other.Y)};
    }
    //! Truncates toward zero; the caller keeps the divisors non-zero
    constexpr Int2 operator/(const Int2& other) const {
        return {Detail::WrapDivide(X, other.X), Detail::WrapDivide(Y, other.Y)};
    }
    constexpr Int2 operator*(int32_t value) const { return *this * Int2(value); }
    constexpr Int2 operator/(int32_t value) const { return *this / Int2(value); }
    constexpr Int2 operator-() const { return {Detail::WrapNegate(X), Detail::WrapNegate(Y)}; }
    constexpr Int2 operator+() const { return *this; }

    constexpr Int2& operator+=(const Int2& other) { return *this = *this + other; }
    constexpr Int2& operator-=(const Int2& other) { return *this = *this - other; }
    constexpr Int2& operator*=(const Int2& other) { return *this = *this * other; }
    constexpr Int2& operator/=(const Int2& other) { return *this = *this / other; }
    constexpr Int2& operator*=(int32_t value) { return *this = *this * value; }
    constexpr Int2& operator/=(int32_t value) { return *this = *this / value; }

    constexpr bool operator==(const Int2& other) const { return X == other.X && Y == other.Y; }
    constexpr bool operator!=(const Int2& other) const { return !(*this == other); }
    //! Lexicographic: X decides unless equal, then Y
    constexpr bool operator<(const Int2& other) const {
        if (X != other.X)
            return X < other.X;
        return Y < other.Y;
    }
    constexpr bool operator>(const Int2& other) const { return other < *this; }
    constexpr bool operator<=(const Int2& other) const { return !(other < *this); }
    constexpr bool operator>=(const Int2& other) const { return !(*this < other); }

    constexpr int32_t HAdd() const { return Detail::WrapAdd(X, Y); }
    constexpr uint32_t HAddAbs() const {
        return Detail::AbsoluteValue(X) + Detail::AbsoluteValue(Y);
    }
    //! Per component this value when strictly smaller, else the other's
    constexpr Int2 MinElements(const Int2& other) const {
        return {X < other.X ? X : other.X, Y < other.Y ? Y : other.Y};
    }
    //! Per component this value when strictly larger, else the other's
    constexpr Int2 MaxElements(const Int2& other) const {
        return {X > other.X ? X : other.X, Y > other.Y ? Y : other.Y};
    }
    //! Per component: the upper bound first, then the lower, so min wins when min > max
    constexpr Int2 Clamp(const Int2& min, const Int2& max) const {
        return MinElements(max).MaxElements(min);
    }
    //! The sum of squares with 32-bit wrap-around
    constexpr uint32_t LengthSquared() const {
        const auto x = static_cast<uint32_t>(X);
        const auto y = static_cast<uint32_t>(Y);
        return x * x + y * y;
    }
    float Length() const;

    int32_t X = 0;
    int32_t Y = 0;
};

//! Three signed 32-bit integers; arithmetic wraps around
struct Int3 {
    constexpr Int3() = default;
    constexpr explicit Int3(int32_t all) : X(all), Y(all), Z(all) {}
    constexpr Int3(int32_t x, int32_t y, int32_t z) : X(x), Y(y), Z(z) {}
    constexpr Int3(const Int2& xy, int32_t z) : X(xy.X), Y(xy.Y), Z(z) {}

    int32_t& operator[](int index) {
        KORVANESH_ASSERT(index >= 0 && index < 3, "invalid [] access");
        return index == 0 ? X : (index == 1 ? Y : Z);
    }
    const int32_t& operator[](int index) const { return const_cast<Int3&>(*this)[index]; }

    constexpr int32_t GetX() const { return X; }
    constexpr int32_t GetY() const { return Y; }
    constexpr int32_t GetZ() const { return Z; }
    constexpr void SetX(int32_t value) { X = value; }
    constexpr void SetY(int32_t value) { Y = value; }
    constexpr void SetZ(int32_t value) { Z = value; }

    constexpr Int3 operator+(const Int3& other) const {
        return {Detail::WrapAdd(X, other.X), Detail::WrapAdd(Y, other.Y),
                Detail::WrapAdd(Z, other.Z)};
    }
    constexpr Int3 operator-(const Int3& other) const {
        return {Detail::WrapSubtract(X, other.X), Detail::WrapSubtract(Y, other.Y),
                Detail::WrapSubtract(Z, other.Z)};
    }
    constexpr Int3 operator*(const Int3& other) const {
        return {Detail::WrapMultiply(X, other.X), Detail::WrapMultiply(Y, other.Y),
                Detail::WrapMultiply(Z, other.Z)};
    }
    //! Truncates toward zero; the caller keeps the divisors non-zero
    constexpr Int3 operator/(const Int3& other) const {
        return {Detail::WrapDivide(X, other.X), Detail::WrapDivide(Y, other.Y),
                Detail::WrapDivide(Z, other.Z)};
    }
    constexpr Int3 operator*(int32_t value) const { return *this * Int3(value); }
    constexpr Int3 operator/(int32_t value) const { return *this / Int3(value); }
    constexpr Int3 operator-() const {
        return {Detail::WrapNegate(X), Detail::WrapNegate(Y), Detail::WrapNegate(Z)};
    }
    constexpr Int3 operator+() const { return *this; }

    constexpr Int3& operator+=(const Int3& other) { return *this = *this + other; }
    constexpr Int3& operator-=(const Int3& other) { return *this = *this - other; }
    constexpr Int3& operator*=(const Int3& other) { return *this = *this * other; }
    constexpr Int3& operator/=(const Int3& other) { return *this = *this / other; }
    constexpr Int3& operator*=(int32_t value) { return *this = *this * value; }
    constexpr Int3& operator/=(int32_t value) { return *this = *this / value; }

    constexpr bool operator==(const Int3& other) const {
        return X == other.X && Y == other.Y && Z == other.Z;
    }
    constexpr bool operator!=(const Int3& other) const { return !(*this == other); }
    //! Lexicographic: X decides unless equal, then Y, then Z
    constexpr bool operator<(const Int3& other) const {
        if (X != other.X)
            return X < other.X;
        if (Y != other.Y)
            return Y < other.Y;
        return Z < other.Z;
    }
    constexpr bool operator>(const Int3& other) const { return other < *this; }
    constexpr bool operator<=(const Int3& other) const { return !(other < *this); }
    constexpr bool operator>=(const Int3& other) const { return !(*this < other); }

    constexpr int32_t HAdd() const { return Detail::WrapAdd(Detail::WrapAdd(X, Y), Z); }
    constexpr uint32_t HAddAbs() const {
        return Detail::AbsoluteValue(X) + Detail::AbsoluteValue(Y) + Detail::AbsoluteValue(Z);
    }
    //! Per component this value when strictly smaller, else the other's
    constexpr Int3 MinElements(const Int3& other) const {
        return {X < other.X ? X : other.X, Y < other.Y ? Y : other.Y, Z < other.Z ? Z : other.Z};
    }
    //! Per component this value when strictly larger, else the other's
    constexpr Int3 MaxElements(const Int3& other) const {
        return {X > other.X ? X : other.X, Y > other.Y ? Y : other.Y, Z > other.Z ? Z : other.Z};
    }
    //! Per component: the upper bound first, then the lower, so min wins when min > max
    constexpr Int3 Clamp(const Int3& min, const Int3& max) const {
        return MinElements(max).MaxElements(min);
    }
    //! The sum of squares with 32-bit wrap-around
    constexpr uint32_t LengthSquared() const {
        const auto x = static_cast<uint32_t>(X);
        const auto y = static_cast<uint32_t>(Y);
        const auto z = static_cast<uint32_t>(Z);
        return x * x + y * y + z * z;
    }
    float Length() const;

    int32_t X = 0;
    int32_t Y = 0;
    int32_t Z = 0;
};

constexpr Float2::Float2(const Int2& values)
    : X(static_cast<float>(values.X)), Y(static_cast<float>(values.Y)) {}

constexpr Float3::Float3(const Int3& values)
    : X(static_cast<float>(values.X)), Y(static_cast<float>(values.Y)),
      Z(static_cast<float>(values.Z)) {}

//! An index that may not have been set; Index means something only when IsSet
struct PotentiallySetIndex {
    bool IsSet = false;
    size_t Index = 0;
};

//! A range given by two potentially set indexes
struct StartEndIndex {
    PotentiallySetIndex Start;
    PotentiallySetIndex End;
};

//! "[X, Y]" with the stream's formatting
std::ostream& operator<<(std::ostream& stream, const Float2& value);
//! "[X, Y, Z]" with the stream's formatting
std::ostream& operator<<(std::ostream& stream, const Float3& value);
//! "[X, Y, Z, W]" with the stream's formatting
std::ostream& operator<<(std::ostream& stream, const Float4& value);
//! The index when set, otherwise "NOT SET (index)"
std::ostream& operator<<(std::ostream& stream, const PotentiallySetIndex& value);
//! "[start | end]"
std::ostream& operator<<(std::ostream& stream, const StartEndIndex& value);

} // namespace Korvanesh
