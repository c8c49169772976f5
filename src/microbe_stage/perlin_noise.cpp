#include "microbe_stage/perlin_noise.h"

#include <cmath>
#include <numeric>
#include <random>
#include <utility>

namespace zovira {
namespace {

double fade(double t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}

double lerp(double t, double a, double b) {
    return a + t * (b - a);
}

//! The dot product of the fraction with one of twelve edge directions, picked by the hash's low
//! four bits. Each noise value calls it eight times; left out of line, the calls cost about a
//! third of the fluid current's sampling, which the compound clouds do for every cell.
[[gnu::always_inline]] inline double grad(int hash, double x, double y, double z) {
    const int h = hash & 15;
    const double u = h < 8 ? x : y;
    const double v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

} // namespace

PerlinNoise::PerlinNoise(uint32_t seed) {
    std::iota(p.begin(), p.begin() + 256, 0);

    std::mt19937 generator(seed);
    constexpr uint32_t top = 4294967295u;
    for (uint32_t k = 1; k < 256; ++k) {
        const uint32_t m = k + 1;
        // Draws until the value falls in a range that divides evenly by m
        uint32_t r = generator();
        while (!(r / m < top / m || top % m == k))
            r = generator();
        const uint32_t j = r % m;
        if (j != k)
            std::swap(p[k], p[j]);
    }

    std::copy(p.begin(), p.begin() + 256, p.begin() + 256);
}

double PerlinNoise::noise(double x, double y, double z) const {
    const double floorX = std::floor(x);
    const double floorY = std::floor(y);
    const double floorZ = std::floor(z);
    const int X = static_cast<int>(static_cast<int64_t>(floorX) & 255);
    const int Y = static_cast<int>(static_cast<int64_t>(floorY) & 255);
    const int Z = static_cast<int>(static_cast<int64_t>(floorZ) & 255);

    x -= floorX;
    y -= floorY;
    z -= floorZ;
    const double u = fade(x);
    const double v = fade(y);
    const double w = fade(z);

    const int A = p[X] + Y;
    const int AA = p[A] + Z;
    const int AB = p[A + 1] + Z;
    const int B = p[X + 1] + Y;
    const int BA = p[B] + Z;
    const int BB = p[B + 1] + Z;

    const double n =
        lerp(w,
             lerp(v, lerp(u, grad(p[AA], x, y, z), grad(p[BA], x - 1, y, z)),
                  lerp(u, grad(p[AB], x, y - 1, z), grad(p[BB], x - 1, y - 1, z))),
             lerp(v, lerp(u, grad(p[AA + 1], x, y, z - 1), grad(p[BA + 1], x - 1, y, z - 1)),
                  lerp(u, grad(p[AB + 1], x, y - 1, z - 1), grad(p[BB + 1], x - 1, y - 1, z - 1))));
    return (n + 1.0) * 0.5;
}

} // namespace zovira
