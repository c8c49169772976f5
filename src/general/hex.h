#pragma once
// Coordinates of the game's grid of flat-topped hexagons: axial (q, r), cube (x, y, z with
// x + y + z = 0) and world positions on the X/Z plane. Scripts reach these in the namespace
// "Hex".
#include "Common/Types/Types.h"

#include <cstdint>

namespace zovira::Hex {

//! The distance from a hexagon's centre to a corner, in world units
constexpr double HEX_SIZE = 0.75;
//! encodeAxial accepts |q| and |r| below this
constexpr int ENCODE_AXIAL_OFFSET = 256;

// Every conversion of a double to an integer coordinate truncates toward zero. A NaN or a value
// out of the integer's range gives the integer's smallest value.

double getHexSize();

//! The centre of the hexagon on the X/Z plane, Y 0
Korvanesh::Float3 axialToCartesian(double q, double r);
Korvanesh::Float3 axialToCartesian(const Korvanesh::Int2& hex);

//! The hexagon that holds the point (x, z)
Korvanesh::Int2 cartesianToAxial(double x, double z);
//! Uses X and Z
Korvanesh::Int2 cartesianToAxial(const Korvanesh::Float3& coordinates);

Korvanesh::Int3 axialToCube(double q, double r);
Korvanesh::Int3 axialToCube(const Korvanesh::Int2& hex);

//! z is not used
Korvanesh::Int2 cubeToAxial(double x, double y, double z);
Korvanesh::Int2 cubeToAxial(const Korvanesh::Int3& hex);

//! The cube hexagon nearest to fractional cube coordinates
Korvanesh::Int3 cubeHexRound(double x, double y, double z);
Korvanesh::Int3 cubeHexRound(const Korvanesh::Float3& hex);

//! Packs q and r into one number, ((q + 256) * 2560 + r) + 256. A coordinate whose magnitude is
//! ENCODE_AXIAL_OFFSET or more ends the program through Logger::Fatal.
int64_t encodeAxial(double q, double r);
int64_t encodeAxial(const Korvanesh::Int2& hex);

//! The inverse of encodeAxial for coordinates that it accepts
Korvanesh::Int2 decodeAxial(int64_t s);

//! One turn of 60 degrees
Korvanesh::Int2 rotateAxial(double q, double r);
Korvanesh::Int2 rotateAxial(const Korvanesh::Int2& hex);

//! n mod 6 turns of 60 degrees
Korvanesh::Int2 rotateAxialNTimes(double q0, double r0, uint32_t n);
Korvanesh::Int2 rotateAxialNTimes(const Korvanesh::Int2& hex, uint32_t n);

//! The mirror image
Korvanesh::Int2 flipHorizontally(double q, double r);
Korvanesh::Int2 flipHorizontally(const Korvanesh::Int2& hex);

} // namespace zovira::Hex
