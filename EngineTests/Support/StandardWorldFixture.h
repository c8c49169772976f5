#pragma once
#include "Application/Engine.h"
#include "Generated/StandardWorld.h"
#include "Handlers/IDFactory.h"
#include "Rendering/Window.h"

#include "Support/GraphicsFixture.h"
#include "Support/TestApplication.h"

#include "bsf/Scene.h"

#include <catch2/catch.hpp>

#include <memory>
#include <optional>

namespace Korvanesh::Test {

//! A standard world whose protected parts tests reach; released when it goes
class TestStandardWorld final : public StandardWorld {
public:
    explicit TestStandardWorld(int id = -1) : StandardWorld(nullptr, id) {}
    ~TestStandardWorld() { Release(); }

    using GameWorld::ActiveCameraEntity;
    using GameWorld::CameraLayer;
    using GameWorld::OurActiveLocalControl;
    using StandardWorld::_ApplyLocalControlUpdateMessage;
    using StandardWorld::_CreateComponentsFromCreationMessage;
    using StandardWorld::_CreateStatesFromUpdateMessage;
    using StandardWorld::ComponentPosition;
    using StandardWorld::ComponentRenderNode;
    using StandardWorld::ComponentSendable;

    //! One tick with the next tick number
    void Step() { Tick(GetTickNumber() + 1); }
};

//! The renderer's scene, running for the object's life
struct RunningScene {
    RunningScene() { bs::SceneManager::startUp(); }
    ~RunningScene() { bs::SceneManager::shutDown(); }

    RunningScene(const RunningScene&) = delete;
    RunningScene& operator=(const RunningScene&) = delete;
};

//! An id factory and a standard world ready to tick without graphics
struct StandardWorldFixture {
    explicit StandardWorldFixture(const WorldNetworkSettings& settings = {true, false, true}) {
        REQUIRE(World.Init(settings, nullptr));
    }

    IDFactory Ids;
    TestStandardWorld World;
};

//! A world that draws: an engine with graphics on a manual tick clock (never started), the
//! renderer started by an 800 by 600 window, and a world initialised with the renderer and
//! shown in the window
struct GraphicalWorldFixture {
    explicit GraphicalWorldFixture(const WorldNetworkSettings& settings = {true, false, true}) {
        REQUIRE(World.Init(settings, &Rendering.Renderer));
        World.SetRunInBackground(true);
        World.OnLinkToWindow(&Shown, &Rendering.Renderer);
    }

    //! Moves the engine's clock on to the given milliseconds since the engine's last tick,
    //! which never comes: the engine is not ticked
    void SetTimeSinceTick(int milliseconds) {
        Clock.Advance(milliseconds - SinceTick);
        SinceTick = milliseconds;
    }

    ManualClock Clock;
    Engine EngineInstance{nullptr, Clock.Function()};
    GraphicsFixture Rendering;
    Window Shown{Rendering.InitRenderer(), &Rendering.Definition};
    int SinceTick = 0;
    TestStandardWorld World;
};

} // namespace Korvanesh::Test
