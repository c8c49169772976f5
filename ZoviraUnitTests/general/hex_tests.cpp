/*
 * Pins the arithmetic of the Hex functions with worked numbers: world plane to axial and back,
 * axial to cube, rounding, rotation, mirroring, and the packing of a pair into one integer. The
 * cases share nothing and can run in any order. Besides ordinary values they fix what NaN and
 * values too large for an int32 give. Packing out of range kills the process, so that case runs in
 * a child process.
 */
#include "general/hex.h"

#include "Support/ChildProcess.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using namespace zovira;
using Korvanesh::Float3;
using Korvanesh::Int2;
using Korvanesh::Int3;

TEST_CASE("Hex positions convert between axial coordinates and the world plane", "[hex]") {
    CHECK(Hex::getHexSize() == 0.75);

    const float sqrt3 = static_cast<float>(std::sqrt(3.0));
    // One step in q moves 1.5 sizes along X and half a row along Z; one step in r moves a whole
    // row, sqrt3 sizes, along Z alone.
    CHECK(Hex::axialToCartesian(1, 0) == Float3(1.5f * 0.75f, 0.0f, sqrt3 * 0.75f * 0.5f));
    CHECK(Hex::axialToCartesian(Int2(0, 1)) == Float3(0.0f, 0.0f, sqrt3 * 0.75f));

    // Whole coordinates come back from their centres, also through the floats of a Float3
    for (int q = -12; q <= 12; q += 3) {
        for (int r = -12; r <= 12; r += 4) {
            CAPTURE(q, r);
            const Float3 centre = Hex::axialToCartesian(q, r);
            CHECK(Hex::cartesianToAxial(centre) == Int2(q, r));
            CHECK(Hex::cartesianToAxial(centre.X, centre.Z) == Int2(q, r));
        }
    }
}

// The third cube coordinate is truncated from the full sum: 1.9 + 0.9 = 2.8 gives -2, not the -1
// that the already truncated 1 and 0 would give.
TEST_CASE("Hex coordinates truncate, round, rotate and flip", "[hex]") {
    // Truncation toward zero
    CHECK(Hex::axialToCube(1.9, 0.9) == Int3(1, 0, -2));
    CHECK(Hex::axialToCube(Int2(2, -5)) == Int3(2, -5, 3));
    // The third argument plays no part: 9 breaks the zero sum of cube coordinates and changes
    // nothing.
    CHECK(Hex::cubeToAxial(-2.7, 2.7, 9) == Int2(-2, 2));
    CHECK(Hex::cubeToAxial(Int3(4, -1, -3)) == Int2(4, -1));

    // The tie dx == dy falls through to y
    CHECK(Hex::cubeHexRound(0.4, 0.4, -0.8) == Int3(0, 1, -1));
    // Rounds to (1, 0, -1), which already sums to zero, so recomputing y, the coordinate with the
    // largest error, leaves it at 0.
    CHECK(Hex::cubeHexRound(Float3(1.2f, -0.4f, -0.8f)) == Int3(1, 0, -1));
    // Halves go away from zero
    CHECK(Hex::cubeHexRound(2.5, -1.0, -1.5) == Int3(3, -1, -2));

    CHECK(Hex::rotateAxial(1, 0) == Int2(0, 1));
    CHECK(Hex::rotateAxial(Int2(0, 1)) == Int2(-1, 1));
    CHECK(Hex::rotateAxialNTimes(1, 0, 6) == Int2(1, 0));
    // Six turns make a full circle, so 7 equals one turn.
    CHECK(Hex::rotateAxialNTimes(Int2(1, 0), 7) == Int2(0, 1));
    CHECK(Hex::rotateAxialNTimes(1.8, 0.2, 0) == Int2(1, 0));
    // n mod 6 of the unsigned count: 4294967295 mod 6 is 3
    CHECK(Hex::rotateAxialNTimes(1, 0, 4294967295u) == Int2(-1, 0));

    // Mirroring maps (q, r) to (-q, q + r), which negates X and keeps Z: (2, 3) gives (-2, 5).
    CHECK(Hex::flipHorizontally(1, 0) == Int2(-1, 1));
    CHECK(Hex::flipHorizontally(Int2(2, 3)) == Int2(-2, 5));
}

TEST_CASE("Non-finite and huge coordinates give the smallest integer", "[hex]") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr int32_t smallest = std::numeric_limits<int32_t>::min();

    CHECK(Hex::axialToCube(nan, 1) == Int3(smallest, 1, smallest));
    CHECK(Hex::cubeToAxial(1e10, -1e10, 0) == Int2(smallest, smallest));
    // The first result, +2147483648, is one too large and falls back to the smallest integer; the
    // second, -2147483648, just fits and is that same number.
    CHECK(Hex::rotateAxial(0, -2147483648.0) == Int2(smallest, smallest));
    CHECK(Hex::flipHorizontally(-2147483647.5, 0) == Int2(2147483647, -2147483647));

    // A NaN passes encodeAxial's range test
    CHECK(Hex::encodeAxial(nan, 0) == std::numeric_limits<int64_t>::min());
}

TEST_CASE("Axial coordinates pack into one number and back", "[hex]") {
    struct Case {
        int Q;
        int R;
        int64_t Encoded;
    };
    // Encoded is (q + 256) * 2560 + (r + 256). Within -255..255 each shifted part is 1..511, below
    // 2560, so the two never overlap: (3, -7) gives 259 and 249.
    const auto row = GENERATE(Case{0, 0, 256 * 2560 + 256}, Case{-255, -255, 2560 + 1},
                              Case{255, 255, 511 * 2560 + 511}, Case{3, -7, 259 * 2560 + 249},
                              Case{-1, 200, 255 * 2560 + 456});
    CAPTURE(row.Q, row.R);

    CHECK(Hex::encodeAxial(row.Q, row.R) == row.Encoded);
    CHECK(Hex::encodeAxial(Int2(row.Q, row.R)) == row.Encoded);
    CHECK(Hex::decodeAxial(row.Encoded) == Int2(row.Q, row.R));
}

TEST_CASE("Packing a coordinate out of range ends the program", "[hex]") {
    const auto [q, r] = GENERATE(table<double, double>({{256, 0}, {0, -256}, {-300.5, 4}}));
    CAPTURE(q, r);

    // The init-captures copy q and r because a C++17 lambda can't capture structured bindings by
    // name.
    const auto child =
        Korvanesh::Test::RunInChildProcess([q = q, r = r] { Hex::encodeAxial(q, r); });
    CHECK(child.Signalled);
    CHECK_THAT(child.Output,
               Catch::Matchers::Contains(
                   "[FATAL] Coordinates out of range, q and r need to be smaller than "
                   "ENCODE_AXIAL_OFFSET, at: src/general/hex("));
}
