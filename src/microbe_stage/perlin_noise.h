#pragma once
// Seeded gradient noise over three dimensions

#include <array>
#include <cstdint>

namespace zovira {

//! Improved gradient noise (the 2002 reference algorithm) in double precision over a
//! permutation table shuffled from a seed. The table depends only on the seed: the generator is
//! the 32-bit Mersenne Twister and the shuffle is written out here rather than taken from the
//! standard library, whose shuffles and distributions differ between implementations.
class PerlinNoise {
public:
    explicit PerlinNoise(uint32_t seed);

    //! The noise at the point, about 0 .. 1; 0.5 at whole coordinates
    double noise(double x, double y, double z) const;

    //! The permutation table: the 256 shuffled entries twice over
    const std::array<int, 512>& table() const { return p; }

private:
    std::array<int, 512> p;
};

} // namespace zovira
