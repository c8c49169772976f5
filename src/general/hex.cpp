/*
 * Converts between axial, cube and world coordinates of the hexagon grid, and packs, turns and
 * mirrors axial ones. No state is kept: the overloads that take a vector pass its components to
 * the ones that take doubles, which do the arithmetic. Doubles become integers through truncate,
 * so the functions that look for the nearest hexagon round first.
 */
#include "general/hex.h"

#include "Common/Logger.h"

#include <cmath>
#include <limits>
#include <string>

namespace zovira::Hex {

using Korvanesh::Float3;
using Korvanesh::Int2;
using Korvanesh::Int3;

namespace {

//! Toward zero; a NaN or a value out of Integer's range gives Integer's smallest value, as the
//! processor's own conversion does, where a plain cast would be undefined
template <class Integer>
Integer truncate(double value) {
    constexpr auto lowest = std::numeric_limits<Integer>::min();
    // Both bounds are powers of two, so exact as doubles
    constexpr double below = static_cast<double>(lowest);
    constexpr double above = -below;
    // The negated test also catches a NaN, for which both comparisons are false. For int32_t the
    // lower bound is -2147483649, exclusive, so -2147483648.5 still truncates normally.
    if (!(value > below - 1.0 && value < above))
        return lowest;
    return static_cast<Integer>(value);
}

int32_t toInt(double value) {
    return truncate<int32_t>(value);
}

//! The nearest whole number, halves away from zero
double nearest(double value) {
    return std::round(value);
}

} // namespace

double getHexSize() {
    return HEX_SIZE;
}

// A step in q moves 1.5 sizes along X and half a row along Z: (1, 0) gives X 1.125 and Z about
// 0.65, while (0, 1) gives X 0 and Z about 1.3.
Float3 axialToCartesian(double q, double r) {
    const double x = HEX_SIZE * q * 3 * 0.5;
    const double z = std::sqrt(3.0) * HEX_SIZE * (q * 0.5 + r);
    return Float3(static_cast<float>(x), 0.0f, static_cast<float>(z));
}

Float3 axialToCartesian(const Int2& hex) {
    return axialToCartesian(hex.X, hex.Y);
}

Int2 cartesianToAxial(double x, double z) {
    const double q = x * (2.0 / 3.0) / HEX_SIZE;
    const double r = z / (std::sqrt(3.0) * HEX_SIZE) - q * 0.5;
    const double s = -(r + q);

    // Rounding all three separately can break their zero sum, so the one with the largest error is
    // rebuilt from the other two. For q 0.4, r 0.45, s -0.85 the rounded values are 0, 0, -1; r is
    // furthest off and becomes 1, giving (0, 1). An s that is furthest off needs no repair, since
    // it is not returned.
    double rq = nearest(q);
    double rr = nearest(r);
    const double rs = nearest(s);
    const double dq = std::abs(rq - q);
    const double dr = std::abs(rr - r);
    const double ds = std::abs(rs - s);

    // Ties change nothing
    if (dq > dr && dq > ds) {
        rq = -(rs + rr);
    } else if (dr > ds) {
        rr = -(rs + rq);
    }
    return Int2(toInt(rq), toInt(rr));
}

Int2 cartesianToAxial(const Float3& coordinates) {
    return cartesianToAxial(coordinates.X, coordinates.Z);
}

Int3 axialToCube(double q, double r) {
    return Int3(toInt(q), toInt(r), toInt(-(q + r)));
}

Int3 axialToCube(const Int2& hex) {
    return axialToCube(hex.X, hex.Y);
}

Int2 cubeToAxial(double x, double y, double) {
    return Int2(toInt(x), toInt(y));
}

Int2 cubeToAxial(const Int3& hex) {
    return cubeToAxial(hex.X, hex.Y, hex.Z);
}

Int3 cubeHexRound(double x, double y, double z) {
    double rx = nearest(x);
    double ry = nearest(y);
    double rz = nearest(z);
    const double dx = std::abs(rx - x);
    const double dy = std::abs(ry - y);
    const double dz = std::abs(rz - z);

    if (dx > dy && dx > dz) {
        rx = -(rz + ry);
    } else if (dy > dz) {
        ry = -(rz + rx);
    } else {
        // Here z is returned, so it is rebuilt too: (0.3, 0.3, -0.6) rounds to (0, 0, -1) and ends
        // as (0, 0, 0).
        rz = -(ry + rx);
    }
    return Int3(toInt(rx), toInt(ry), toInt(rz));
}

Int3 cubeHexRound(const Float3& hex) {
    return cubeHexRound(hex.X, hex.Y, hex.Z);
}

int64_t encodeAxial(double q, double r) {
    // A NaN passes: both comparisons are false
    if (std::abs(q) >= ENCODE_AXIAL_OFFSET || std::abs(r) >= ENCODE_AXIAL_OFFSET) {
        Korvanesh::Logger::Log().Fatal("Coordinates out of range, q and r need to be smaller "
                                       "than ENCODE_AXIAL_OFFSET, at: src/general/hex(" +
                                       std::to_string(__LINE__) + ")");
    }
    // r + 256 stays between 0 and 512, well under the factor 2560, so neighbouring q never
    // overlap: (1, 2) gives 257 * 2560 + 258 = 658178.
    return truncate<int64_t>(((q + ENCODE_AXIAL_OFFSET) * (ENCODE_AXIAL_OFFSET * 10) + r) +
                             ENCODE_AXIAL_OFFSET);
}

int64_t encodeAxial(const Int2& hex) {
    return encodeAxial(hex.X, hex.Y);
}

Int2 decodeAxial(int64_t s) {
    constexpr int64_t scale = ENCODE_AXIAL_OFFSET * 10;
    // The remainder takes the sign of s
    const int64_t m = s % scale;
    // For 658178, m is 258 and r is 2. Taking m off first makes the division exact: 657920 / 2560
    // - 256 gives q = 1.
    const int64_t r = m - ENCODE_AXIAL_OFFSET;
    const int64_t q = (s - m) / scale - ENCODE_AXIAL_OFFSET;
    return Int2(static_cast<int32_t>(q), static_cast<int32_t>(r));
}

Int2 rotateAxial(double q, double r) {
    // (1, 0) goes to (0, 1), then to (-1, 1); six turns lead back to the start.
    return Int2(toInt(-r), toInt(q + r));
}

Int2 rotateAxial(const Int2& hex) {
    return rotateAxial(hex.X, hex.Y);
}

Int2 rotateAxialNTimes(double q0, double r0, uint32_t n) {
    Int2 result(toInt(q0), toInt(r0));
    for (uint32_t i = 0; i < n % 6; ++i)
        result = rotateAxial(result);
    return result;
}

Int2 rotateAxialNTimes(const Int2& hex, uint32_t n) {
    return rotateAxialNTimes(hex.X, hex.Y, n);
}

Int2 flipHorizontally(double q, double r) {
    // Z depends on q / 2 + r, which this keeps, while X changes sign: (2, 1) becomes (-2, 3), and
    // a second flip restores it.
    return Int2(toInt(-q), toInt(q + r));
}

Int2 flipHorizontally(const Int2& hex) {
    return flipHorizontally(hex.X, hex.Y);
}

} // namespace zovira::Hex
