#include "Entities/Systems.h"

#include "Logger.h"

#include "bsf/Renderable.h"

#include <algorithm>

namespace Korvanesh {

void RenderingPositionSystem::Run(StateHolder<PositionState>& states, int tick, int timeInTick) {
    for (const auto& [id, node] : GetIndex()) {
        Position& position = *node->First;
        if (!position.StateMarked)
            continue;

        RenderNode& renderNode = *node->Second;
        if (renderNode.Node.isDestroyed())
            continue;

        const auto [state, found] =
            GetInterpolatedPositionState(states, id, position, tick, timeInTick);
        const PositionState& shown =
            found ? state : PositionState(position._Position, position._Orientation);
        renderNode.Node->setPosition(shown._Position);
        renderNode.Node->setRotation(shown._Orientation);
    }
}

void RenderNodePropertiesSystem::Run(const std::unordered_map<ObjectID, RenderNode*>& index) {
    for (const auto& [id, renderNode] : index) {
        if (!renderNode->Marked)
            continue;

        if (!renderNode->Node.isDestroyed()) {
            bs::SceneObject& object = *renderNode->Node.get();
            if (object.getActive() != !renderNode->Hidden)
                object.setActive(!renderNode->Hidden);
            object.setScale(renderNode->Scale);
        }
        renderNode->Marked = false;
    }
}

void AnimationTimeAdder::Run(GameWorld&, const std::unordered_map<ObjectID, Animated*>& index,
                             int, int) {
    for (const auto& [id, animated] : index) {
        if (animated->Animation.isDestroyed() || !animated->Marked)
            continue;

        animated->Marked = false;
        Logger::Log().Write("TODO: animation activation");
    }
}

void PositionStateSystem::Run(const std::unordered_map<ObjectID, Position*>& index,
                              StateHolder<PositionState>& states, int tick, bool authoritative,
                              const std::vector<ObjectID>& ourLocalControl) {
    for (const auto& [id, position] : index) {
        if (!position->Marked)
            continue;

        if (!authoritative &&
            std::find(ourLocalControl.begin(), ourLocalControl.end(), id) == ourLocalControl.end())
            continue;

        auto& history = states.GetOrCreateHistory(id);
        const PositionState* newest = history.GetNewest();
        if (!newest || !newest->DoesMatchState(*position)) {
            states.AppendNew(history, tick, *position);
            position->StateMarked = true;
        }
        position->Marked = false;
    }
}

void ModelPropertiesSystem::Run(GameWorld&, const std::unordered_map<ObjectID, Model*>& index) {
    for (const auto& [id, model] : index) {
        if (!model->Marked)
            continue;

        if (!model->GraphicalObject.isDestroyed()) {
            model->ApplyMeshName();
            model->GraphicalObject->setMaterial(model->Material);
        }
        model->Marked = false;
    }
}

} // namespace Korvanesh
