#pragma once
// The standard world's systems: what its tick and its frames do with the standard components
#include "Entities/ComponentPool.h"
#include "Entities/Components.h"
#include "Entities/StateHolder.h"

#include <unordered_map>
#include <vector>

namespace Korvanesh {

class GameWorld;

//! Frame system: moves the scene object of every entity with a Position and a RenderNode to
//! where its states say it is now, or to its Position when it has none to draw from
class RenderingPositionSystem : public NodeCache<Position, RenderNode> {
public:
    void Run(StateHolder<PositionState>& states, int tick, int timeInTick);
};

//! Frame system: gives marked render nodes' scene objects their visibility and scale
class RenderNodePropertiesSystem {
public:
    void Run(const std::unordered_map<ObjectID, RenderNode*>& index);
};

//! Frame system: starts the animations of marked Animated components. The entries' settings are
//! not applied to the animation component yet.
class AnimationTimeAdder {
public:
    //! The tick and the milliseconds into it are not used
    void Run(GameWorld& world, const std::unordered_map<ObjectID, Animated*>& index, int tick,
             int timeInTick);
};

//! Tick system: marks the Sendable of every entity whose T is marked, so that the change is sent
template <class T>
class SendableMarkFromSystem : public NodeCache<T, Sendable> {
public:
    void Run() {
        for (const auto& [id, node] : this->GetIndex()) {
            if (node->First->Marked)
                node->Second->Marked = true;
        }
    }
};

//! Tick system: captures a new state of every marked Position that differs from its newest held
//! state, on an authoritative world and for the entities this program controls on another
class PositionStateSystem {
public:
    void Run(const std::unordered_map<ObjectID, Position*>& index,
             StateHolder<PositionState>& states, int tick, bool authoritative,
             const std::vector<ObjectID>& ourLocalControl);
};

//! Tick system: applies the mesh name and material of marked models to their renderables
class ModelPropertiesSystem {
public:
    void Run(GameWorld& world, const std::unordered_map<ObjectID, Model*>& index);
};

} // namespace Korvanesh
