#pragma once
#include "bsf/Scene.h"

namespace bs {

//! The component through which a scene object is drawn
class CRenderable : public Component {
public:
    explicit CRenderable(SceneObject& parent) : Component(parent) {}
};

using HRenderable = GameObjectHandle<CRenderable>;

} // namespace bs
