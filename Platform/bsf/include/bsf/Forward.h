#pragma once
// Declarations of the renderer's types for headers that only pass them around

namespace bs {

template <class T>
class GameObjectHandle;
template <class T>
class TResourceHandle;

class Material;
class Mesh;
class Ray;
class PixelData;
class RenderWindow;
class SceneObject;
class Shader;
class Texture;

using HSceneObject = GameObjectHandle<SceneObject>;

using HMaterial = TResourceHandle<Material>;
using HMesh = TResourceHandle<Mesh>;
using HShader = TResourceHandle<Shader>;
using HTexture = TResourceHandle<Texture>;

namespace ct {
class Texture;
}

} // namespace bs
