#include "microbe_stage/compound_cloud_simulation.h"

#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/fluid_system.h"

#include "Threading/ParallelWork.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zovira {

using Korvanesh::Float2;

namespace {

constexpr float DIFFUSION_RATE = 0.007f;
constexpr float VISCOSITY = 0.0525f;

static_assert(CLOUD_SIMULATION_WIDTH == CLOUD_SIMULATION_HEIGHT,
              "the relaxation sweeps rows and columns of the same length");
//! Cells of a row or column that the relaxation and the advection work on; the border rows and
//! columns are left out
constexpr size_t INTERIOR = CLOUD_SIMULATION_WIDTH - 2;

//! Rows that one relaxation sweep goes over side by side
constexpr size_t ROWS_AT_ONCE = 7;
static_assert(INTERIOR % ROWS_AT_ONCE == 0, "the sweeps cover the interior rows exactly");

//! One cell of the in-place relaxation; its neighbours at x - 1 and y - 1 already hold their
//! values of this pass, those at x + 1 and y + 1 still hold the ones of the last
void relax(DensityGrid& oldDens, const DensityGrid& dens, float a, size_t x, size_t y) {
    oldDens.at(x, y) = (oldDens.at(x + 1, y) + oldDens.at(x - 1, y) + oldDens.at(x, y - 1) +
                        oldDens.at(x, y + 1)) *
                           a * 0.25f +
                       (1 - a) * dens.at(x, y);
}

//! Whether the cells from first on are all zero, of either sign
bool AllZero(const float* first, size_t count) {
    uint32_t bits = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t cell;
        std::memcpy(&cell, first + i, sizeof(cell));
        bits |= cell << 1;
    }
    return bits == 0;
}

//! One in-place relaxation pass over the interior: oldDens takes the spread of dens, row by row
//! from x = 1 and along each row from y = 1.
//!
//! A cell waits for its neighbours at x - 1 and y - 1, so one row is a chain of dependent
//! steps. ROWS_AT_ONCE rows are swept together on a diagonal front, each row one cell behind the
//! row before it: the cells of a front do not depend on each other, so the processor works on
//! them at once, and every cell still reads exactly what the row-by-row sweep gives it.
//!
//! Rows whose densities are zero, next to work rows that are zero above (as this pass left
//! them) and below (as the last pass left them), would get zero again: they are left as they
//! are.
void diffuse(DensityGrid& oldDens, const DensityGrid& dens, int dt) {
    const float a = dt * DIFFUSION_RATE;
    for (size_t top = 1; top <= INTERIOR; top += ROWS_AT_ONCE) {
        if (AllZero(dens.row(top), ROWS_AT_ONCE * CLOUD_SIMULATION_HEIGHT) &&
            AllZero(oldDens.row(top - 1), (ROWS_AT_ONCE + 2) * CLOUD_SIMULATION_HEIGHT))
            continue;

        // On a front, row top + r is at y = 1 + front - r
        for (size_t front = 0; front < INTERIOR + ROWS_AT_ONCE - 1; ++front) {
            const size_t firstRow = front < INTERIOR ? 0 : front - INTERIOR + 1;
            const size_t endRow = std::min(ROWS_AT_ONCE, front + 1);
            for (size_t r = firstRow; r < endRow; ++r)
                relax(oldDens, dens, a, top + r, 1 + front - r);
        }
    }
}

//! Four floats in one register: the advection works out where cells move four at a time
using FloatQuad = float __attribute__((vector_size(4 * sizeof(float))));
using IntQuad = int __attribute__((vector_size(4 * sizeof(int))));
constexpr size_t QUAD = 4;
//! The interior of a row rounded up to whole quads; the cells past it are read and not used
constexpr size_t PADDED_INTERIOR = (INTERIOR + QUAD - 1) / QUAD * QUAD;
static_assert(CLOUD_SIMULATION_WIDTH * CLOUD_SIMULATION_HEIGHT >=
                  INTERIOR * CLOUD_SIMULATION_HEIGHT + 1 + PADDED_INTERIOR,
              "the last interior row's padding lies within the grid");

FloatQuad LoadQuad(const float* from) {
    FloatQuad quad;
    std::memcpy(&quad, from, sizeof(quad));
    return quad;
}

//! Where the cells of one row move: the cell at the lower corner, and the parts of the density
//! that go to it (00), to the cell after it along y (01), along x (10) and along both (11).
//! Index y - 1 for cell y.
struct RowMoves {
    alignas(sizeof(FloatQuad)) int x0[PADDED_INTERIOR];
    alignas(sizeof(FloatQuad)) int y0[PADDED_INTERIOR];
    alignas(sizeof(FloatQuad)) float part00[PADDED_INTERIOR];
    alignas(sizeof(FloatQuad)) float part01[PADDED_INTERIOR];
    alignas(sizeof(FloatQuad)) float part10[PADDED_INTERIOR];
    alignas(sizeof(FloatQuad)) float part11[PADDED_INTERIOR];

    //! Works out the moves of row x, four cells at a time, with the operations of the plain
    //! scatter: the target clamped into the interior, truncated, and the density split by the
    //! fractions
    void compute(size_t x, const float* amounts, const float* velocityX, const float* velocityY,
                 int dt) {
        const FloatQuad low = FloatQuad{} + 0.5f;
        const FloatQuad high = FloatQuad{} + 98.5f;
        const auto step = static_cast<float>(dt);
        const auto row = static_cast<float>(x);
        for (size_t i = 0; i < PADDED_INTERIOR; i += QUAD) {
            const auto y = static_cast<float>(i + 1);
            const FloatQuad column = FloatQuad{y, y + 1, y + 2, y + 3};
            const FloatQuad amount = LoadQuad(amounts + i);

            FloatQuad dx = row + step * LoadQuad(velocityX + i);
            FloatQuad dy = column + step * LoadQuad(velocityY + i);
            dx = dx < low ? low : (high < dx ? high : dx);
            dy = dy < low ? low : (high < dy ? high : dy);

            const IntQuad wholeX = __builtin_convertvector(dx, IntQuad);
            const IntQuad wholeY = __builtin_convertvector(dy, IntQuad);
            const FloatQuad s1 = dx - __builtin_convertvector(wholeX, FloatQuad);
            const FloatQuad s0 = 1 - s1;
            const FloatQuad t1 = dy - __builtin_convertvector(wholeY, FloatQuad);
            const FloatQuad t0 = 1 - t1;

            std::memcpy(x0 + i, &wholeX, sizeof(wholeX));
            std::memcpy(y0 + i, &wholeY, sizeof(wholeY));
            const FloatQuad parts[4] = {s0 * amount * t0, s0 * amount * t1, s1 * amount * t0,
                                        s1 * amount * t1};
            std::memcpy(part00 + i, &parts[0], sizeof(FloatQuad));
            std::memcpy(part01 + i, &parts[1], sizeof(FloatQuad));
            std::memcpy(part10 + i, &parts[2], sizeof(FloatQuad));
            std::memcpy(part11 + i, &parts[3], sizeof(FloatQuad));
        }
    }
};

//! Moves the interior densities above 1 along the current into dens; everything else is lost.
//!
//! Each cell adds its density to four cells, and the next cell of the row mostly adds to two of
//! the same: the cells at y0 + 1 become the next cell's at y0. Their sums are carried in
//! registers to the next cell rather than stored and read back at once, which would make every
//! cell of a row wait for the one before it. Every cell still receives the same additions in the
//! same order.
void advect(const DensityGrid& oldDens, DensityGrid& dens, int dt,
            const std::vector<float>& currentX, const std::vector<float>& currentY) {
    dens.clear();

    RowMoves moves;
    for (size_t x = 1; x <= INTERIOR; ++x) {
        const size_t rowStart = x * CLOUD_SIMULATION_HEIGHT + 1;
        const float* amounts = oldDens.row(x) + 1;
        if (std::none_of(amounts, amounts + INTERIOR, [](float amount) { return amount > 1; }))
            continue;
        moves.compute(x, amounts, &currentX[rowStart], &currentY[rowStart], dt);

        // The sums of the cells (carryX, carryY) and (carryX + 1, carryY), not yet stored
        bool carrying = false;
        size_t carryX = 0;
        size_t carryY = 0;
        float carry0 = 0;
        float carry1 = 0;

        for (size_t i = 0; i < INTERIOR; ++i) {
            if (amounts[i] <= 1)
                continue;

            const auto x0 = static_cast<size_t>(moves.x0[i]);
            const auto y0 = static_cast<size_t>(moves.y0[i]);
            if (carrying && x0 == carryX && y0 == carryY) {
                dens.at(x0, y0) = carry0 + moves.part00[i];
                dens.at(x0 + 1, y0) = carry1 + moves.part10[i];
            } else {
                if (carrying) {
                    dens.at(carryX, carryY) = carry0;
                    dens.at(carryX + 1, carryY) = carry1;
                }
                dens.at(x0, y0) += moves.part00[i];
                dens.at(x0 + 1, y0) += moves.part10[i];
            }
            carrying = true;
            carryX = x0;
            carryY = y0 + 1;
            carry0 = dens.at(x0, y0 + 1) + moves.part01[i];
            carry1 = dens.at(x0 + 1, y0 + 1) + moves.part11[i];
        }

        if (carrying) {
            dens.at(carryX, carryY) = carry0;
            dens.at(carryX + 1, carryY) = carry1;
        }
    }
}

} // namespace

void CloudSimulation::step(const std::vector<CloudSlotGrids>& slots,
                           const std::array<Float2, PLACES>& placeCentres, const FluidSystem& fluid,
                           int tickMilliseconds) {
    const int dt = tickMilliseconds / 10;

    for (Place& place : places) {
        place.slots.clear();
        if (place.currentX.empty()) {
            place.currentX.resize(CLOUD_SIMULATION_WIDTH * CLOUD_SIMULATION_HEIGHT);
            place.currentY.resize(CLOUD_SIMULATION_WIDTH * CLOUD_SIMULATION_HEIGHT);
        }
    }
    for (const CloudSlotGrids& slot : slots)
        places[slot.place].slots.push_back(slot);

    Korvanesh::RunInParallel(
        PLACES, [&](size_t place) { stepPlace(places[place], placeCentres[place], fluid, dt); });
}

void CloudSimulation::stepPlace(Place& place, const Float2& centre, const FluidSystem& fluid,
                                int dt) {
    if (place.slots.empty())
        return;

    for (const CloudSlotGrids& slot : place.slots)
        diffuse(*slot.oldDensity, *slot.density, dt);

    sampleCurrent(place, centre, fluid);

    for (const CloudSlotGrids& slot : place.slots)
        advect(*slot.oldDensity, *slot.density, dt, place.currentX, place.currentY);
}

void CloudSimulation::sampleCurrent(Place& place, const Float2& centre, const FluidSystem& fluid) {
    // The cells' world positions as the single-threaded step works them out, one column at a time
    place.columnZ.resize(CLOUD_SIMULATION_HEIGHT);
    for (size_t y = 0; y < CLOUD_SIMULATION_HEIGHT; ++y)
        place.columnZ[y] = (centre + Float2(0.f, static_cast<float>(y)) * CLOUD_RESOLUTION).Y;
    place.columns.assign(place.columnZ);

    const auto moves = [&](size_t x, size_t y) {
        return std::any_of(place.slots.begin(), place.slots.end(), [&](const CloudSlotGrids& slot) {
            return slot.oldDensity->at(x, y) > 1;
        });
    };

    std::array<Float2, INTERIOR> sampled;
    for (size_t x = 1; x <= INTERIOR; ++x) {
        const float worldX = (centre + Float2(static_cast<float>(x), 0.f) * CLOUD_RESOLUTION).X;
        const size_t rowStart = x * CLOUD_SIMULATION_HEIGHT;
        // Each run of cells that move is sampled at once
        size_t y = 1;
        while (y <= INTERIOR) {
            if (!moves(x, y)) {
                ++y;
                continue;
            }
            const size_t first = y;
            while (y <= INTERIOR && moves(x, y))
                ++y;
            fluid.getVelocitiesAlongRow(worldX, place.columns, first, y, sampled.data());
            for (size_t cell = first; cell < y; ++cell) {
                const Float2 current = sampled[cell - first] * VISCOSITY;
                place.currentX[rowStart + cell] = current.X;
                place.currentY[rowStart + cell] = current.Y;
            }
        }
    }
}

} // namespace zovira
