/*
 * Exercises the core thread's command queue, the start and stop rules of modules, and the frame
 * record of the headless renderer. The last test builds a small scene, renders it once and reads
 * back which cameras, renderables and lights were recorded. Modules are global state shared by the
 * tests, so each test must shut down what it starts.
 */
#include "Rendering/GeometryHelpers.h"

#include "bsf/CoreThread.h"
#include "bsf/Light.h"
#include "bsf/Mesh.h"
#include "bsf/Module.h"
#include "bsf/RenderTarget.h"
#include "bsf/Renderable.h"
#include "bsf/Renderer.h"
#include "bsf/Scene.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <future>
#include <string>
#include <vector>

TEST_CASE("The core thread runs commands in order once they are submitted", "[bsf][corethread]") {
    bs::CoreThread::startUp();
    // The commands write to this by reference from the core thread, so it is read here only after
    // a blocking submit, an internal command's signal or the shutdown.
    std::vector<int> ran;

    bs::gCoreThread().queueCommand([&] { ran.push_back(1); });
    bs::gCoreThread().queueCommand([&] { ran.push_back(2); });
    bs::gCoreThread().submitAll(true);
    CHECK(ran == std::vector<int>{1, 2});

    // Internal commands need no submit, but queue behind what was submitted
    std::promise<void> internal;
    bs::gCoreThread().queueCommand([&] { ran.push_back(3); });
    bs::gCoreThread().queueCommand([&] { internal.set_value(); }, bs::CTQF_InternalQueue);
    // Command 3 is still waiting for a submit at this point, so the check below finds only 1 and
    // 2. If internal commands needed a submit as well, this wait would hang.
    internal.get_future().wait();
    CHECK(ran == std::vector<int>{1, 2});
    bs::gCoreThread().submitAll(true);
    CHECK(ran == std::vector<int>{1, 2, 3});

    // Never submitted: dropped at shutdown
    bs::gCoreThread().queueCommand([&] { ran.push_back(4); });
    bs::CoreThread::shutDown();
    CHECK(ran == std::vector<int>{1, 2, 3});
}

TEST_CASE("A module runs once at a time", "[bsf][module]") {
    // Holds only if every test that ran before has shut the core thread down.
    CHECK_FALSE(bs::CoreThread::isStarted());
    CHECK_THROWS_AS(bs::CoreThread::instance(), std::logic_error);
    CHECK_THROWS_AS(bs::CoreThread::shutDown(), std::logic_error);

    bs::CoreThread::startUp();
    // The refused second start leaves the first one running, so the shutdown below succeeds.
    CHECK_THROWS_AS(bs::CoreThread::startUp(), std::logic_error);
    bs::CoreThread::shutDown();
}

TEST_CASE("A frame records what each camera sees on its layers, and the lights",
          "[bsf][renderer]") {
    bs::CoreThread::startUp();
    bs::SceneManager::startUp();
    bs::RendererManager::startUp("headless");
    bs::RendererManager::instance().initialize();

    {
        // This scope releases the target, the mesh and the local handles before the modules shut
        // down.
        bs::RENDER_WINDOW_DESC desc;
        const std::shared_ptr<bs::RenderWindow> target = bs::RenderWindow::create(desc);
        const bs::HMesh mesh = Korvanesh::GeometryHelpers::CreateXZPlane(1.f, 1.f);

        // Returns the scene object so that callers can go on to move or deactivate it.
        const auto addCamera = [&](const std::string& name, uint64_t layers) {
            const bs::HSceneObject object = bs::SceneObject::create(name);
            const bs::HCamera camera = object->addComponent<bs::CCamera>();
            camera->getViewport()->setTarget(target);
            camera->setLayers(layers);
            return object;
        };
        const auto addRenderable = [&](const std::string& name, uint64_t layer,
                                       const bs::HMesh& shown) {
            const bs::HSceneObject object = bs::SceneObject::create(name);
            const bs::HRenderable renderable = object->addComponent<bs::CRenderable>();
            renderable->setLayer(layer);
            renderable->setMesh(shown);
            return object;
        };

        // Layers are bit masks: 1 and 2 are separate bits, and the renderable with 3 has both, so
        // it appears in both views.
        addCamera("first", 1);
        addCamera("second", 2)->setPosition(bs::Vector3(0.f, 5.f, 0.f));
        // This camera would match every layer, so only its being inactive keeps a third view out
        // of the record.
        addCamera("off", ~uint64_t{0})->setActive(false);
        addRenderable("one", 1, mesh)->setPosition(bs::Vector3(1.f, 2.f, 3.f));
        addRenderable("two", 2, mesh);
        addRenderable("both", 3, mesh);
        // On the first camera's layer but with an empty mesh handle, so it must be left out of the
        // record.
        addRenderable("meshless", 1, bs::HMesh());
        addRenderable("hidden", 1, mesh)->setActive(false);

        const bs::HSceneObject lamp = bs::SceneObject::create("lamp");
        const bs::HLight light = lamp->addComponent<bs::CLight>();
        light->setType(bs::LightType::Spot);
        light->setCastsShadow(true);
        bs::SceneObject::create("dark")->addComponent<bs::CLight>()->getSceneObject().setActive(
            false);

        bs::RendererManager::instance().getActive()->renderAll();
        // Waits for the queued commands to finish, so that the record read next belongs to this
        // frame.
        bs::gCoreThread().submitAll(true);
        const bs::FrameRecord frame = bs::RendererManager::instance().getActive()->getLastFrame();

        const auto names = [](const bs::RecordedView& view) {
            std::vector<std::string> result;
            for (const bs::RecordedRenderable& renderable : view.renderables)
                result.push_back(renderable.name);
            return result;
        };
        REQUIRE(frame.views.size() == 2);
        CHECK(frame.views[0].camera.name == "first");
        CHECK(frame.views[0].camera.layers == 1);
        // The order matters as well: renderables are expected in the order they were added.
        CHECK(names(frame.views[0]) == std::vector<std::string>{"one", "both"});
        CHECK(frame.views[0].renderables[0].mesh == mesh->getCore());
        CHECK(frame.views[0].renderables[0].position.z == 3.f);
        CHECK(frame.views[1].camera.position.y == 5.f);
        CHECK(names(frame.views[1]) == std::vector<std::string>{"two", "both"});

        REQUIRE(frame.lights.size() == 1);
        CHECK(frame.lights[0].name == "lamp");
        CHECK(frame.lights[0].type == bs::LightType::Spot);
        CHECK(frame.lights[0].castsShadow);
        // The test sets no intensity, so this is the light's default.
        CHECK(frame.lights[0].intensity == 100.f);
    }

    // Shuts the modules down in the reverse of their start order.
    bs::RendererManager::shutDown();
    bs::SceneManager::shutDown();
    bs::CoreThread::shutDown();
}
