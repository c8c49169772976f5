#pragma once
// Clouds of agents that cells emit
#include "generated/node_cache.h"
#include "microbe_stage/compounds.h"

#include "Common/Types/Types.h"
#include "Entities/Component.h"
#include "Entities/Components.h"

#include <tuple>

namespace zovira {

class CellStageWorld;

//! The compound and colour of an agent cloud
class AgentCloudComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10006);

    //! The colour is the given red, green and blue with alpha 1
    AgentCloudComponent(CompoundId compoundid, float red, float green, float blue)
        : Component(TYPE), compoundId(compoundid), colour(red, green, blue, 1.f) {}

    CompoundId compoundId;
    Korvanesh::Float4 colour;
};

//! Keeps the entities with a Position, an AgentCloudComponent and a RenderNode. Agent clouds
//! are not simulated: running visits them and changes nothing.
class AgentCloudSystem {
public:
    using Nodes = NodeCache<Korvanesh::Position, AgentCloudComponent, Korvanesh::RenderNode>;

    AgentCloudSystem(const Korvanesh::ComponentPool<Korvanesh::Position>& positions,
                     const Korvanesh::ComponentPool<AgentCloudComponent>& agentClouds,
                     const Korvanesh::ComponentPool<Korvanesh::RenderNode>& renderNodes)
        : CachedComponents(positions, agentClouds, renderNodes) {}

    void Run(CellStageWorld&) {}

    //! Kept by the world
    Nodes& GetNodes() { return CachedComponents; }

private:
    Nodes CachedComponents;
};

} // namespace zovira
