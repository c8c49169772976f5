#pragma once
// The component types of StandardWorld, in declaration order; the entry form is described in
// "Entities/GeneratedWorld.h"
#define KORVANESH_STANDARD_WORLD_COMPONENTS(ENTRY, World)                                          \
    ENTRY(World, Position, 0, "Position@",                                                         \
          (const Float3& position, const Float4& orientation), (position, orientation),            \
          DestroyWithStates(StatesPosition))                                                       \
    ENTRY(World, RenderNode, 1, "RenderNode@", (), (&CameraLayer),                                 \
          ReleaseOnRemoval(&CameraLayer))                                                          \
    ENTRY(World, Sendable, 2, "Sendable@", (), (), DestroyOnRemoval())                             \
    ENTRY(World, Received, 3, "Received@", (), (), DestroyOnRemoval())                             \
    ENTRY(World, Model, 6, "Model@", (const std::string& model, const bs::HMaterial& material),    \
          (&CameraLayer, GetComponent_RenderNode(id), model, material), ReleaseOnRemoval())        \
    ENTRY(World, Physics, 4, "Physics@", (Position & updatepos),                                   \
          (Physics::Arguments{id, this, updatepos}), ReleaseOnRemoval(GetPhysicalWorld()))         \
    ENTRY(World, BoxGeometry, 5, "BoxGeometry@",                                                   \
          (const Float3& size, const std::string& material), (size, material),                     \
          DestroyOnRemoval())                                                                      \
    ENTRY(World, Camera, 7, "Camera@", (const uint16_t& fov, const bool& soundperceiver),          \
          (fov, soundperceiver), DestroyOnRemoval())                                               \
    ENTRY(World, Animated, 8, "Animated@", (), (GetComponent_RenderNode(id)), ReleaseOnRemoval())
