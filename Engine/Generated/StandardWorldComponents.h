#pragma once
// The component types of StandardWorld, in declaration order; the entry form is described in
// "Entities/GeneratedWorld.h". Each entry of this list has one field after Removal, the script
// declaration of its creation method, which "Generated/StandardWorldBindings.cpp" registers.
#define KORVANESH_STANDARD_WORLD_COMPONENTS(ENTRY, World)                                          \
    ENTRY(World, Position, 0, "Position@", (const Float3& position, const Float4& orientation),    \
          (position, orientation), DestroyWithStates(StatesPosition),                              \
          "Position@ Create_Position(ObjectID id, const Float3 &in position, "                     \
          "const Float4 &in orientation)")                                                         \
    ENTRY(World, RenderNode, 1, "RenderNode@", (), (&CameraLayer), ReleaseOnRemoval(&CameraLayer), \
          "RenderNode@ Create_RenderNode(ObjectID id)")                                            \
    ENTRY(World, Sendable, 2, "Sendable@", (), (), DestroyOnRemoval(),                             \
          "Sendable@ Create_Sendable(ObjectID id)")                                                \
    ENTRY(World, Received, 3, "Received@", (), (), DestroyOnRemoval(),                             \
          "Received@ Create_Received(ObjectID id)")                                                \
    ENTRY(World, Model, 6, "Model@", (const std::string& model, const bs::HMaterial& material),    \
          (&CameraLayer, GetComponent_RenderNode(id), model, material), ReleaseOnRemoval(),        \
          "Model@ Create_Model(ObjectID id, const string &in model, "                              \
          "const bs::HMaterial &in material)")                                                     \
    ENTRY(World, Physics, 4, "Physics@", (Position & updatepos),                                   \
          (Physics::Arguments{id, this, updatepos}), ReleaseOnRemoval(GetPhysicalWorld()),         \
          "Physics@ Create_Physics(ObjectID id, Position@ updatepos)")                             \
    ENTRY(World, BoxGeometry, 5, "BoxGeometry@",                                                   \
          (const Float3& size, const std::string& material), (size, material), DestroyOnRemoval(), \
          "BoxGeometry@ Create_BoxGeometry(ObjectID id, const Float3 &in size, "                   \
          "const string &in material)")                                                            \
    ENTRY(World, Camera, 7, "Camera@", (const uint16_t& fov, const bool& soundperceiver),          \
          (fov, soundperceiver), DestroyOnRemoval(),                                               \
          "Camera@ Create_Camera(ObjectID id, const uint16 &in fov = 90, "                         \
          "const bool &in soundperceiver = true)")                                                 \
    ENTRY(World, Animated, 8, "Animated@", (), (GetComponent_RenderNode(id)), ReleaseOnRemoval(),  \
          "Animated@ Create_Animated(ObjectID id)")
