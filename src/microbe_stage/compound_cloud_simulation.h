#pragma once
// One tick of the compound clouds' densities: every used slot spreads (diffusion) and drifts
// along the fluid's current (advection), with the work shared with the engine's thread pool
#include "Common/Types/Types.h"

#include <array>
#include <cstddef>
#include <vector>

namespace zovira {

class DensityGrid;
class FluidSystem;

//! The two grids of one used slot of a cloud, and the grid place (0 .. 8) the cloud stands on
struct CloudSlotGrids {
    DensityGrid* density;
    DensityGrid* oldDensity;
    size_t place;
};

//! Steps the slots of every cloud by one tick. A slot's grids are only ever worked on by one
//! thread at a time, in the order of the single-threaded step, and the current at a cell is
//! sampled once per tick and place, so the results do not depend on how the work is shared out.
class CloudSimulation {
public:
    //! The number of grid places around the player
    static constexpr size_t PLACES = 9;

    //! Spreads and then moves the densities of every slot. placeCentres holds the world centre
    //! (X, Z) of each grid place; the slots of one place share its current. The first step
    //! makes room for the current of every place.
    void step(const std::vector<CloudSlotGrids>& slots,
              const std::array<Korvanesh::Float2, PLACES>& placeCentres, const FluidSystem& fluid,
              int tickMilliseconds);

private:
    //! Samples the current of one place over a band of rows, at the cells where one of its
    //! slots will move density this tick
    void sampleCurrent(size_t place, size_t firstRow, size_t endRow,
                       const Korvanesh::Float2& centre, const FluidSystem& fluid);

    //! Per place, the current times the clouds' viscosity at each cell, [x][y] as in a grid.
    //! Only the cells sampled in this tick are valid.
    std::array<std::vector<Korvanesh::Float2>, PLACES> currents;
    //! Per place, the work grids of its slots in this tick
    std::array<std::vector<const DensityGrid*>, PLACES> slotsAtPlace;
};

} // namespace zovira
