#pragma once
// The parts of a world that its sources share and its users never see: the script registries and
// the renderer handles. Only the GameWorld sources include this header.
#include "Entities/GameWorld.h"
#include "Entities/ScriptComponentHolder.h"
#include "Entities/ScriptSystemWrapper.h"

#include "bsf/Light.h"
#include "bsf/Scene.h"

#include <boost/intrusive_ptr.hpp>

#include <map>
#include <memory>
#include <string>

namespace Korvanesh {

struct GameWorld::Impl {
    Impl() = default;
    //! Drops the systems, then the holders. A holder still held elsewhere loses its
    //! components and its link to the world, which is going away.
    ~Impl();

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    //! The world holds one reference to each
    std::map<std::string, boost::intrusive_ptr<ScriptComponentHolder>> RegisteredScriptComponents;
    std::map<std::string, std::unique_ptr<ScriptSystemWrapper>> RegisteredScriptSystems;

    // Empty until the world is initialised with graphics
    //! Named "Camera_World_" and the world id
    bs::HSceneObject CameraSceneObject;
    bs::HCamera CameraComponent;
    //! Set while this world has the sun light
    bs::HSceneObject SunSceneObject;
    bs::HLight SunLight;
};

} // namespace Korvanesh
