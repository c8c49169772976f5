#pragma once

namespace bs {

class Degree;

//! An angle in radians; converts implicitly from and to Degree
class Radian {
public:
    constexpr explicit Radian(float radians = 0.0f) : Value(radians) {}
    Radian(const Degree& degrees);

    float valueRadians() const { return Value; }
    float valueDegrees() const;

private:
    float Value;
};

//! An angle in degrees; converts implicitly from and to Radian
class Degree {
public:
    constexpr explicit Degree(float degrees = 0.0f) : Value(degrees) {}
    Degree(const Radian& radians);

    float valueDegrees() const { return Value; }
    float valueRadians() const;

private:
    float Value;
};

} // namespace bs
