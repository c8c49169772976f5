#pragma once
// What lies under the mouse pointer in the cell stage, for the GUI
#include "Common/Types/Types.h"
#include "Entities/Components.h"
#include "Entities/EntityCommon.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zovira {

class CellStageWorld;

//! Every 100 ms of world time sends the generic event "PlayerMouseHover": the pointer's point on
//! the world plane ("mousePos"), the compounds of the clouds there ("compound<id>", or
//! "noCompounds" when there are none) and the species of the cells whose membranes cover the
//! point ("hoveredCells"), the player's own cell left out. Nothing without a running game or a
//! camera.
class PlayerHoverInfoSystem {
public:
    //! One world tick
    //! \param cells a node cache of the cells that may be hovered; each node holds the cell's
    //! membrane (calculateEncompassingCircleRadius) and its Position
    //! \param clouds gives the (compound id, density) entries of the clouds at a point
    //! (getCompoundsAt)
    template <class Cells, class Clouds>
    void Run(CellStageWorld& world, const Cells& cells, Clouds& clouds) {
        const std::optional<Korvanesh::Float3> target = startTick(world);
        if (!target)
            return;

        std::vector<std::pair<uint64_t, float>> compounds;
        for (const auto& entry : clouds.getCompoundsAt(*target))
            compounds.emplace_back(std::get<0>(entry), std::get<1>(entry));

        std::vector<Korvanesh::ObjectID> covering;
        for (const auto& [id, node] : cells.GetIndex()) {
            const auto& [membrane, position] = node->Components;
            // A cell exactly at its radius counts
            if ((position->_Position - *target).Length() <=
                membrane->calculateEncompassingCircleRadius())
                covering.push_back(id);
        }

        sendEvent(world, *target, compounds, covering);
    }

private:
    //! Counts the tick's time
    //! \returns the pointer's point when an event is due, a game runs and the world has a camera
    std::optional<Korvanesh::Float3> startTick(CellStageWorld& world);

    //! Builds and sends the event; covering are the cells whose membranes cover the point
    void sendEvent(CellStageWorld& world, const Korvanesh::Float3& target,
                   const std::vector<std::pair<uint64_t, float>>& compounds,
                   const std::vector<Korvanesh::ObjectID>& covering);

    //! World milliseconds not yet spent on events
    int elapsed = 0;
};

} // namespace zovira
