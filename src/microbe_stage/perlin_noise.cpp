#include "microbe_stage/perlin_noise.h"

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <utility>

namespace zovira {
namespace {

double fade(double t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}

//! t is a double or, for points side by side, T
template <typename Weight, typename T>
T lerp(Weight t, T a, T b) {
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

//! Per hash (its low four bits), grad() as x * X + y * Y + z * Z: two of the three are 1 or -1,
//! the third 0
constexpr double GRADIENT_X[16] = {1, -1, 1, -1, 1, -1, 1, -1, 0, 0, 0, 0, 1, 0, -1, 0};
constexpr double GRADIENT_Y[16] = {1, 1, -1, -1, 0, 0, 0, 0, 1, -1, 1, -1, 1, -1, 1, -1};
constexpr double GRADIENT_Z[16] = {0, 0, 0, 0, 1, 1, -1, -1, 1, 1, -1, -1, 0, 1, 0, -1};

//! grad() of one corner for points that share x and z: constant + sign * y. It sums the same
//! two terms as grad(), each of them a coordinate or its negation: the term that does not
//! depend on y is worked out once, and a third term that is 0 times a coordinate changes at most
//! the sign of a zero. Picked from tables, as the hashes are too random to branch on.
struct CornerGradient {
    CornerGradient(int hash, double x, double z)
        : constant(GRADIENT_X[hash & 15] * x + GRADIENT_Z[hash & 15] * z),
          sign(GRADIENT_Y[hash & 15]) {}

    template <typename T>
    [[nodiscard]] T at(T y) const {
        return constant + sign * y;
    }

    double constant;
    double sign;
};

//! The noise at points of one lattice cell from its eight corner gradients, in the order
//! (x, y, z) = 000, 100, 010, 110, 001, 101, 011, 111: the interpolation of noise() step by step.
//! y and v are the points' fractions and faded fractions along y.
template <typename T>
[[gnu::always_inline]] inline T Interpolate(const CornerGradient (&corners)[8], double u, double w,
                                            T y, T v) {
    const T y1 = y - 1.0;
    const T n = lerp(w,
                     lerp(v, lerp(u, corners[0].at(y), corners[1].at(y)),
                          lerp(u, corners[2].at(y1), corners[3].at(y1))),
                     lerp(v, lerp(u, corners[4].at(y), corners[5].at(y)),
                          lerp(u, corners[6].at(y1), corners[7].at(y1))));
    return (n + 1.0) * 0.5;
}

//! Two doubles in one register: the points of a lattice cell are worked on in pairs
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));

DoublePair LoadPair(const double* from) {
    DoublePair pair;
    std::memcpy(&pair, from, sizeof(pair));
    return pair;
}

} // namespace

PerlinNoise::Coordinate::Coordinate(double value) {
    const double whole = std::floor(value);
    cell = static_cast<int>(static_cast<int64_t>(whole) & 255);
    fraction = value - whole;
    fade = zovira::fade(fraction);
}

void PerlinNoise::Axis::assign(const std::vector<double>& values) {
    cells.resize(values.size());
    fractions.resize(values.size());
    fades.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const Coordinate placed(values[i]);
        cells[i] = placed.cell;
        fractions[i] = placed.fraction;
        fades[i] = placed.fade;
    }
}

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
    return noise(Coordinate(x), Coordinate(y), Coordinate(z));
}

double PerlinNoise::noise(const Coordinate& cx, const Coordinate& cy, const Coordinate& cz) const {
    const double x = cx.fraction;
    const double y = cy.fraction;
    const double z = cz.fraction;
    const double u = cx.fade;
    const double v = cy.fade;
    const double w = cz.fade;

    const int A = p[cx.cell] + cy.cell;
    const int AA = p[A] + cz.cell;
    const int AB = p[A + 1] + cz.cell;
    const int B = p[cx.cell + 1] + cy.cell;
    const int BA = p[B] + cz.cell;
    const int BB = p[B + 1] + cz.cell;

    const double n =
        lerp(w,
             lerp(v, lerp(u, grad(p[AA], x, y, z), grad(p[BA], x - 1, y, z)),
                  lerp(u, grad(p[AB], x, y - 1, z), grad(p[BB], x - 1, y - 1, z))),
             lerp(v, lerp(u, grad(p[AA + 1], x, y, z - 1), grad(p[BA + 1], x - 1, y, z - 1)),
                  lerp(u, grad(p[AB + 1], x, y - 1, z - 1), grad(p[BB + 1], x - 1, y - 1, z - 1))));
    return (n + 1.0) * 0.5;
}

void PerlinNoise::noiseAlongY(const Coordinate& x, const Axis& ys, size_t first, size_t end,
                              const Coordinate& z, double* out) const {
    const double x0 = x.fraction;
    const double x1 = x.fraction - 1;
    const double z0 = z.fraction;
    const double z1 = z.fraction - 1;

    size_t i = first;
    while (i < end) {
        // The points up to runEnd share their lattice cell, and so its corners' gradients
        const int cellY = ys.cells[i];
        size_t runEnd = i + 1;
        while (runEnd < end && ys.cells[runEnd] == cellY)
            ++runEnd;

        const int A = p[x.cell] + cellY;
        const int AA = p[A] + z.cell;
        const int AB = p[A + 1] + z.cell;
        const int B = p[x.cell + 1] + cellY;
        const int BA = p[B] + z.cell;
        const int BB = p[B + 1] + z.cell;
        const CornerGradient corners[8] = {
            {p[AA], x0, z0},     {p[BA], x1, z0},     {p[AB], x0, z0},     {p[BB], x1, z0},
            {p[AA + 1], x0, z1}, {p[BA + 1], x1, z1}, {p[AB + 1], x0, z1}, {p[BB + 1], x1, z1}};

        for (; i + 2 <= runEnd; i += 2) {
            const DoublePair values = Interpolate(
                corners, x.fade, z.fade, LoadPair(&ys.fractions[i]), LoadPair(&ys.fades[i]));
            std::memcpy(out + (i - first), &values, sizeof(values));
        }
        for (; i < runEnd; ++i)
            out[i - first] = Interpolate(corners, x.fade, z.fade, ys.fractions[i], ys.fades[i]);
    }
}

} // namespace zovira
