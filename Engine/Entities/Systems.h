#pragma once
// The standard world's systems: what its tick and its frames do with the standard components
#include "Entities/ComponentPool.h"
#include "Entities/Components.h"
#include "Entities/StateHolder.h"

#include <memory>
#include <vector>

namespace Korvanesh {

class GameWorld;
class WorldConnection;

//! Frame system: moves the scene object of every entity with a Position and a RenderNode to
//! where its states say it is now, or to its Position when it has none to draw from
class RenderingPositionSystem : public NodeCache<Position, RenderNode> {
public:
    void Run(StateHolder<PositionState>& states, int tick, int timeInTick);
};

//! Frame system: gives marked render nodes' scene objects their visibility and scale
class RenderNodePropertiesSystem {
public:
    void Run(const PoolIndex<RenderNode>& index);
};

//! Frame system: starts the animations of marked Animated components and keeps the world time
//! that animation has reached. The entries' settings are not applied to the animation component
//! yet.
class AnimationTimeAdder {
public:
    //! Advances the time to the frame's tick and the milliseconds into it
    void Run(GameWorld& world, const PoolIndex<Animated>& index, int tick, int timeInTick);

    //! The world time in seconds of the frame it last ran in; 0 before the first
    float GetTime() const { return Time; }

private:
    float Time = 0.f;
};

//! The system of the Received components, which mark entities received from a server; they need
//! nothing done, so no world runs it
class ReceivedSystem {
public:
    void Run(GameWorld& world, const PoolIndex<Received>& index);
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

//! Tick system: sends the entities whose Sendable is marked. An authoritative world sends each
//! to every receiving player: a creation message on first contact with a connection, then
//! updates, relative to the state the player confirmed last when that is recent. A client world
//! sends the entities under its local control to its server.
class SendableSystem {
public:
    //! Sends every marked Sendable of the index and clears its mark
    void Run(GameWorld& world, const PoolIndex<Sendable>& index);

    //! Sends the entity's present state where it has to go
    static void HandleNode(ObjectID id, Sendable& sendable, GameWorld& world);

private:
    static void SendEntityStateToConnection(ObjectID id, Sendable& sendable, GameWorld& world,
                                            const std::shared_ptr<WorldConnection>& connection,
                                            const std::shared_ptr<EntityState>& state,
                                            bool authoritative);
};

//! Tick system: captures a new state of every marked Position that differs from its newest held
//! state, on an authoritative world and for the entities this program controls on another
class PositionStateSystem {
public:
    void Run(const PoolIndex<Position>& index, StateHolder<PositionState>& states, int tick,
             bool authoritative, const std::vector<ObjectID>& ourLocalControl);
};

//! Tick system: applies the mesh name and material of marked models to their renderables
class ModelPropertiesSystem {
public:
    void Run(GameWorld& world, const PoolIndex<Model>& index);
};

} // namespace Korvanesh
