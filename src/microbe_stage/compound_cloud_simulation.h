#pragma once
// One tick of the compound clouds' densities: every used slot spreads (diffusion) and drifts
// along the fluid's current (advection), with the work shared with the engine's thread pool
#include "microbe_stage/fluid_system.h"

#include "Common/Types/Types.h"

#include <array>
#include <cstddef>
#include <vector>

namespace zovira {

class DensityGrid;

//! The two grids of one used slot of a cloud, and the grid place (0 .. 8) the cloud stands on
struct CloudSlotGrids {
    DensityGrid* density;
    DensityGrid* oldDensity;
    size_t place;
};

//! Steps the slots of every cloud by one tick. The grid places are stepped side by side, each by
//! one thread: its slots spread, the current is sampled where they will move density, and they
//! move. A slot's grids see the operations of the single-threaded step in its order, and the
//! current at a cell is sampled once per tick and place, so the results do not depend on how the
//! work is shared out.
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
    //! What one grid place works with in a tick
    struct Place {
        //! Its used slots in this tick
        std::vector<CloudSlotGrids> slots;
        //! The world Z positions of its columns of cells, and those placed for the current
        std::vector<float> columnZ;
        FluidSystem::Columns columns;
        //! The current times the clouds' viscosity at each cell, X and Y apart, [x][y] as in a
        //! grid. Only the cells sampled in this tick are valid.
        std::vector<float> currentX;
        std::vector<float> currentY;
    };

    //! Spreads, samples and moves the slots of one place
    static void stepPlace(Place& place, const Korvanesh::Float2& centre, const FluidSystem& fluid,
                          int dt);

    //! Samples the current of one place at the cells where one of its slots will move density
    static void sampleCurrent(Place& place, const Korvanesh::Float2& centre,
                              const FluidSystem& fluid);

    std::array<Place, PLACES> places;
};

} // namespace zovira
