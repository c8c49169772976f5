#pragma once
// Seeded gradient noise over three dimensions

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zovira {

//! Improved gradient noise (the 2002 reference algorithm) in double precision over a
//! permutation table shuffled from a seed. The table depends only on the seed: the generator is
//! the 32-bit Mersenne Twister and the shuffle is written out here rather than taken from the
//! standard library, whose shuffles and distributions differ between implementations.
class PerlinNoise {
public:
    //! Where one coordinate falls on the noise's lattice: the work the noise does on it before
    //! it looks at the other coordinates, done once for every point that shares the coordinate
    struct Coordinate {
        Coordinate() = default;
        explicit Coordinate(double value);

        //! The low eight bits of the whole part
        int cell = 0;
        //! The value less its whole part, 0 .. 1
        double fraction = 0;
        //! The fraction on the fade curve
        double fade = 0;
    };

    //! Coordinates along one axis, each placed on the lattice once for many rows of points
    class Axis {
    public:
        //! Places every value; the axis then has as many coordinates as values
        void assign(const std::vector<double>& values);
        [[nodiscard]] size_t size() const { return cells.size(); }

    private:
        friend class PerlinNoise;
        std::vector<int> cells;
        std::vector<double> fractions;
        std::vector<double> fades;
    };

    explicit PerlinNoise(uint32_t seed);

    //! The noise at the point, about 0 .. 1; 0.5 at whole coordinates
    double noise(double x, double y, double z) const;
    //! The same, from coordinates already placed on the lattice
    [[nodiscard]] double noise(const Coordinate& x, const Coordinate& y, const Coordinate& z) const;

    //! noise(x, ys[i], z) into out[i - first] for i = first .. end - 1: exactly the values of
    //! noise() at those points, with the lattice cells that neighbouring points share looked up
    //! once and the points of a cell worked on side by side
    void noiseAlongY(const Coordinate& x, const Axis& ys, size_t first, size_t end,
                     const Coordinate& z, double* out) const;

    //! The permutation table: the 256 shuffled entries twice over
    const std::array<int, 512>& table() const { return p; }

private:
    std::array<int, 512> p;
};

} // namespace zovira
