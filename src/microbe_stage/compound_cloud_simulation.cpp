#include "microbe_stage/compound_cloud_simulation.h"

#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/fluid_system.h"

#include "Threading/ParallelWork.h"

#include <algorithm>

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

//! Rows of one place whose current one part of the work samples
constexpr size_t ROWS_PER_BAND = 14;
static_assert(INTERIOR % ROWS_PER_BAND == 0, "the bands cover the interior rows exactly");
constexpr size_t BANDS = INTERIOR / ROWS_PER_BAND;

//! One cell of the in-place relaxation; its neighbours at x - 1 and y - 1 already hold their
//! values of this pass, those at x + 1 and y + 1 still hold the ones of the last
void relax(DensityGrid& oldDens, const DensityGrid& dens, float a, size_t x, size_t y) {
    oldDens.at(x, y) = (oldDens.at(x + 1, y) + oldDens.at(x - 1, y) + oldDens.at(x, y - 1) +
                        oldDens.at(x, y + 1)) *
                           a * 0.25f +
                       (1 - a) * dens.at(x, y);
}

//! One in-place relaxation pass over the interior: oldDens takes the spread of dens, row by row
//! from x = 1 and along each row from y = 1.
//!
//! A cell waits for its neighbours at x - 1 and y - 1, so one row is a chain of dependent
//! steps. ROWS_AT_ONCE rows are swept together on a diagonal front, each row one cell behind the
//! row before it: the cells of a front do not depend on each other, so the processor works on
//! them at once, and every cell still reads exactly what the row-by-row sweep gives it.
void diffuse(DensityGrid& oldDens, const DensityGrid& dens, int dt) {
    const float a = dt * DIFFUSION_RATE;
    for (size_t top = 1; top <= INTERIOR; top += ROWS_AT_ONCE) {
        // On a front, row top + r is at y = 1 + front - r
        for (size_t front = 0; front < INTERIOR + ROWS_AT_ONCE - 1; ++front) {
            const size_t firstRow = front < INTERIOR ? 0 : front - INTERIOR + 1;
            const size_t endRow = std::min(ROWS_AT_ONCE, front + 1);
            for (size_t r = firstRow; r < endRow; ++r)
                relax(oldDens, dens, a, top + r, 1 + front - r);
        }
    }
}

//! Moves the interior densities above 1 along the current into dens; everything else is lost
void advect(const DensityGrid& oldDens, DensityGrid& dens, int dt,
            const std::vector<Float2>& current) {
    dens.clear();

    for (size_t x = 1; x <= INTERIOR; ++x) {
        for (size_t y = 1; y <= INTERIOR; ++y) {
            const float amount = oldDens.at(x, y);
            if (amount <= 1)
                continue;

            const Float2 velocity = current[x * CLOUD_SIMULATION_HEIGHT + y];

            const float dx = std::clamp(x + dt * velocity.X, 0.5f, 98.5f);
            const float dy = std::clamp(y + dt * velocity.Y, 0.5f, 98.5f);

            const auto x0 = static_cast<size_t>(dx);
            const auto y0 = static_cast<size_t>(dy);
            const float s1 = dx - x0;
            const float s0 = 1 - s1;
            const float t1 = dy - y0;
            const float t0 = 1 - t1;

            dens.at(x0, y0) += s0 * amount * t0;
            dens.at(x0, y0 + 1) += s0 * amount * t1;
            dens.at(x0 + 1, y0) += s1 * amount * t0;
            dens.at(x0 + 1, y0 + 1) += s1 * amount * t1;
        }
    }
}

} // namespace

void CloudSimulation::step(const std::vector<CloudSlotGrids>& slots,
                           const std::array<Float2, PLACES>& placeCentres, const FluidSystem& fluid,
                           int tickMilliseconds) {
    const int dt = tickMilliseconds / 10;

    for (size_t place = 0; place < PLACES; ++place) {
        slotsAtPlace[place].clear();
        if (currents[place].empty())
            currents[place].resize(CLOUD_SIMULATION_WIDTH * CLOUD_SIMULATION_HEIGHT);
    }
    for (const CloudSlotGrids& slot : slots)
        slotsAtPlace[slot.place].push_back(slot.oldDensity);

    Korvanesh::RunInParallel(slots.size(), [&](size_t index) {
        diffuse(*slots[index].oldDensity, *slots[index].density, dt);
    });

    Korvanesh::RunInParallel(PLACES * BANDS, [&](size_t part) {
        const size_t place = part / BANDS;
        const size_t firstRow = 1 + part % BANDS * ROWS_PER_BAND;
        sampleCurrent(place, firstRow, firstRow + ROWS_PER_BAND, placeCentres[place], fluid);
    });

    Korvanesh::RunInParallel(slots.size(), [&](size_t index) {
        const CloudSlotGrids& slot = slots[index];
        advect(*slot.oldDensity, *slot.density, dt, currents[slot.place]);
    });
}

void CloudSimulation::sampleCurrent(size_t place, size_t firstRow, size_t endRow,
                                    const Float2& centre, const FluidSystem& fluid) {
    const std::vector<const DensityGrid*>& grids = slotsAtPlace[place];
    std::vector<Float2>& current = currents[place];
    for (size_t x = firstRow; x < endRow; ++x) {
        for (size_t y = 1; y <= INTERIOR; ++y) {
            const bool moves =
                std::any_of(grids.begin(), grids.end(),
                            [&](const DensityGrid* grid) { return grid->at(x, y) > 1; });
            if (!moves)
                continue;
            current[x * CLOUD_SIMULATION_HEIGHT + y] =
                fluid.getVelocityAt(centre + Float2(static_cast<float>(x), static_cast<float>(y)) *
                                                 CLOUD_RESOLUTION) *
                VISCOSITY;
        }
    }
}

} // namespace zovira
