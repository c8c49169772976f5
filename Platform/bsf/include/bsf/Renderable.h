#pragma once
#include "bsf/Mesh.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"

#include <cstdint>

namespace bs {

//! Draws a mesh with a material at its scene object, for the cameras whose layers share a bit
//! with its layer mask
class CRenderable : public Component {
public:
    explicit CRenderable(SceneObject& parent) : Component(parent) {}

    //! An empty handle draws nothing
    void setMesh(const HMesh& mesh) { MeshUsed = mesh; }
    const HMesh& getMesh() const { return MeshUsed; }

    void setMaterial(const HMaterial& material) { MaterialUsed = material; }
    const HMaterial& getMaterial() const { return MaterialUsed; }

    //! Which cameras see it: those whose layer mask shares a bit with this one; bit 0 at
    //! creation
    void setLayer(uint64_t layer) { Layer = layer; }
    uint64_t getLayer() const { return Layer; }

private:
    HMesh MeshUsed;
    HMaterial MaterialUsed;
    uint64_t Layer = 1;
};

using HRenderable = GameObjectHandle<CRenderable>;

//! Plays skeletal and morph animations on the renderables of its scene object. This renderer
//! animates nothing: the component only marks the object as animated.
class CAnimation : public Component {
public:
    explicit CAnimation(SceneObject& parent) : Component(parent) {}
};

using HAnimation = GameObjectHandle<CAnimation>;

} // namespace bs
