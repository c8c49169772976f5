/*
 * Converts angles between radians and degrees: each class's converting constructor calls the
 * other's value method, so the two factors below set the ratio for both directions.
 */
#include "bsf/Angle.h"

#include <numbers>

namespace bs {

namespace {
constexpr float DegreesPerRadian = static_cast<float>(180.0 / std::numbers::pi);
constexpr float RadiansPerDegree = static_cast<float>(std::numbers::pi / 180.0);
} // namespace

Radian::Radian(const Degree& degrees) : Value(degrees.valueRadians()) {}

float Radian::valueDegrees() const {
    return Value * DegreesPerRadian;
}

Degree::Degree(const Radian& radians) : Value(radians.valueDegrees()) {}

float Degree::valueRadians() const {
    return Value * RadiansPerDegree;
}

} // namespace bs
