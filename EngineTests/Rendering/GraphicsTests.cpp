/*
 * Checks Graphics from its start over windows, asset loading and overlays to its release, judged
 * by log lines, the state of bs::framework and recorded frames. Init picks the render API but
 * leaves bs::framework stopped; the first Window starts it, so cases that load assets or draw make
 * a window after Init. Frames are finished on the render thread, hence the waits on gCoreThread
 * before a result is read. Cases that end the program or need untouched GL or SDL state run in a
 * process of their own.
 */
#include "Rendering/Graphics.h"

#include "Common/Exceptions.h"
#include "Editor/Importer.h"
#include "Rendering/Window.h"
#include "Support/ChildProcess.h"
#include "Support/GraphicsFixture.h"
#include "Support/ModelFile.h"
#include "Support/NotAFile.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include "bsf/CoreApplication.h"
#include "bsf/CoreThread.h"
#include "bsf/Importer.h"
#include "bsf/Mesh.h"
#include "bsf/RenderTarget.h"
#include "bsf/Renderer.h"
#include "bsf/Resources.h"
#include "bsf/Scene.h"
#include "bsf/Texture.h"

#include <SDL.h>
#include <catch2/catch.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! The render thread's last finished frame, once every command queued so far ran
bs::FrameRecord FinishedFrame() {
    // Passing true waits for the render thread; without the wait, the record could be that of an
    // earlier frame.
    bs::gCoreThread().submitAll(true);
    return bs::RendererManager::instance().getActive()->getLastFrame();
}

} // namespace

TEST_CASE("Graphics picks the render API plugin from \"RenderAPI\"", "[graphics]") {
    // An empty plugin name marks a value that must fail. A missing value falls back to DirectX,
    // while a present but empty one is an unknown API. Case may differ, but the trailing space in
    // "Vulkan " is not trimmed.
    const auto [value, plugin] = GENERATE(table<std::optional<std::string>, std::string>({
        {std::nullopt, "bsfD3D11RenderAPI"},
        {"vulkan", "bsfVulkanRenderAPI"},
        {"OpenGL", "bsfGLRenderAPI"},
        {"DirectX 11", "bsfD3D11RenderAPI"},
        {"directx11", "bsfD3D11RenderAPI"},
        {"D3D11", ""},
        {"", ""},
        {"Vulkan ", ""},
    }));
    GraphicsFixture fixture(value);

    const size_t mark = TestLog().Mark();
    const bool started = fixture.Renderer.Init(&fixture.Definition);
    CHECK(started == !plugin.empty());

    const std::string shown = value.value_or("DirectX");
    CHECK(TestLog().HasLineContaining("Graphics: preferred rendering API: '" + shown + "'", mark));
    if (!started) {
        // The rows that expect a failed start all carry a value, which the error line quotes.
        CHECK(
            TestLog().HasLineContaining("Graphics: unknown render API selected: " + *value, mark));
        CHECK(TestLog().HasLineContaining("Graphics: Init: failed to create bs::framework renderer",
                                          mark));
        return;
    }

    // The start-up description can be read once bs::framework runs, and that takes a window, not
    // just Init.
    Window window(&fixture.Renderer, &fixture.Definition);
    CHECK(bs::gCoreApplication().getStartUpDesc().renderAPI == plugin);
}

TEST_CASE("The first window starts the renderer from the start-up description and a later one "
          "gets a render window of its own",
          "[graphics][window]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    CHECK_FALSE(bs::CoreApplication::isStarted());

    // Held by pointer so that the test sets the order in which the windows go.
    auto first = std::make_unique<Window>(&fixture.Renderer, &fixture.Definition);
    REQUIRE(bs::CoreApplication::isStarted());

    const bs::START_UP_DESC& desc = bs::gCoreApplication().getStartUpDesc();
    // Compared as a whole, so an added, missing or reordered plugin fails the check.
    CHECK(bs::gCoreApplication().getLoadedPlugins() ==
          std::vector<std::string>{"bsfD3D11RenderAPI", "bsfRenderBeast", "bsfNullPhysics",
                                   "bsfNullAudio", "bsfNullInput", "bsfFreeImgImporter",
                                   "bsfFBXImporter", "bsfFontImporter", "bsfSL"});
    CHECK_FALSE(desc.physicsCooking);
    CHECK_FALSE(desc.primaryWindowDesc.fullscreen);
    CHECK_FALSE(desc.primaryWindowDesc.vsync);
    CHECK(desc.primaryWindowDesc.depthBuffer);
    CHECK(desc.primaryWindowDesc.videoMode.width == 800);
    CHECK(desc.primaryWindowDesc.videoMode.height == 600);
    CHECK(desc.primaryWindowDesc.videoMode.outputIdx == 0);
    CHECK(desc.primaryWindowDesc.videoMode.isCustom);
    // The dummy video driver has no native window
    CHECK(desc.primaryWindowDesc.platformSpecific.at("externalWindowHandle") == "0");

    // The first window takes over the primary window that the start made, rather than adding
    // another.
    CHECK(first->GetBSFWindow() == bs::gCoreApplication().getPrimaryWindow());

    // The size is read when a Window is made, so changing the definition now affects the second
    // window and leaves the first at 800 by 600.
    fixture.Definition.GetWindowDetails().Width = 320;
    fixture.Definition.GetWindowDetails().Height = 200;
    auto second = std::make_unique<Window>(&fixture.Renderer, &fixture.Definition);
    REQUIRE(second->GetBSFWindow());
    CHECK(second->GetBSFWindow() != first->GetBSFWindow());
    CHECK(second->GetBSFWindow()->getWidth() == 320);
    CHECK(second->GetBSFWindow()->getHeight() == 200);
    // The start-up description stays the first window's
    CHECK(bs::gCoreApplication().getStartUpDesc().primaryWindowDesc.videoMode.width == 800);

    // Both windows go before Release, which then stops bs::framework.
    second.reset();
    first.reset();
    fixture.Renderer.Release();
    CHECK_FALSE(bs::CoreApplication::isStarted());
    CHECK_FALSE(fixture.Renderer.IsInitialized());
    // A second release only clears the flags again
    fixture.Renderer.Release();
}

TEST_CASE("Graphics loads assets by base name from the data folder's index", "[graphics]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    Window window(&fixture.Renderer, &fixture.Definition);

    bs::PixelData pixels(2, 1);
    // One pixel of the two is coloured, so reading it back at (1, 0) shows that both place and
    // value survive saving and loading.
    pixels.setColorAt(1, 0, 0x11223344);
    const bs::HTexture saved = bs::Texture::create(pixels);
    fixture.AddFile("Data/Textures/Dirt.asset", "");
    // Writes the texture over the empty file added just before.
    REQUIRE(bs::gResources().save(saved, "Data/Textures/Dirt.asset"));
    fixture.AddFile("Data/Models/Broken.asset", "not an asset");
    // Indexed once all files are in place; a file added later is not found by name until the index
    // is made again.
    fixture.IndexData();

    SECTION("A name with folders is searched by the part after the last separator") {
        // Neither folder exists and the separators are mixed; "Dirt" is what remains to search
        // for.
        const bs::HTexture loaded = fixture.Renderer.LoadTextureByName("Some/Folder\\Dirt");
        REQUIRE(loaded.isLoaded());
        // The asset keeps the identity it was saved with.
        CHECK(loaded.getUUID() == saved.getUUID());
        CHECK(loaded->getPixels().getColorAt(1, 0) == 0x11223344);
        // Kept loaded when the caller lets go
        const bs::UUID id = loaded.getUUID();
        CHECK(fixture.Renderer.LoadTextureByName("Dirt") == loaded);
        CHECK(bs::gResources().isLoaded(id));
    }

    SECTION("A missing asset logs the index's line and the loader's") {
        const size_t mark = TestLog().Mark();
        CHECK_FALSE(fixture.Renderer.LoadTextureByName("Folder/Grass").isLoaded());
        CHECK(TestLog().HasLineContaining("FileSystem: File not found: ", mark));
        // The loader's line quotes the name as it was asked for, folders included, not the part
        // that was searched.
        CHECK(TestLog().HasLineContaining(
            "Graphics: LoadTextureByName: could not find resource with name: Folder/Grass", mark));

        CHECK_FALSE(fixture.Renderer.LoadMeshByName("Grass").isLoaded());
        CHECK(TestLog().HasLineContaining(
            "Graphics: LoadMeshByName: could not find resource with name: Grass", mark));
    }

    SECTION("A file that does not load logs its name") {
        const size_t mark = TestLog().Mark();
        // The index finds this file, so the failure comes from reading it and has another message
        // than a missing asset.
        CHECK_FALSE(fixture.Renderer.LoadMeshByName("Models/Broken").isLoaded());
        CHECK(TestLog().HasLineContaining("Graphics: loading asset failed: Models/Broken", mark));
    }

    SECTION("A model imported from an FBX file loads as a mesh") {
        WriteQuadAndTriangleFbx("Shapes.fbx");
        Importer importer("Shapes.fbx", "Data");
        REQUIRE(importer.Run());
        // The import writes its asset after the first indexing, so the index has to be made again
        // before the mesh can be found.
        fixture.IndexData();

        const bs::HMesh mesh = fixture.Renderer.LoadMeshByName("Shapes.fbx");
        REQUIRE(mesh.isLoaded());
        // A quad and a triangle: 4 + 3 vertices and 6 + 3 indices, each shape in a sub-mesh of its
        // own.
        CHECK(mesh->getDesc().numVertices == 7);
        CHECK(mesh->getDesc().numIndices == 9);
        CHECK(mesh->getDesc().subMeshes.size() == 2);
    }

    SECTION("An asset of another kind loads as an empty handle") {
        const size_t mark = TestLog().Mark();
        // Dirt is there but holds a texture. Asked for as a shader, it counts as a failed load,
        // not as a missing file.
        CHECK_FALSE(fixture.Renderer.LoadShaderByName("Dirt").isLoaded());
        CHECK(TestLog().HasLineContaining("Graphics: loading asset failed: Dirt", mark));
    }
}

TEST_CASE("Graphics hands the GUI layers' textures to the overlay renderer",
          "[graphics][overlay]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    Window window(&fixture.Renderer, &fixture.Definition);

    std::vector<std::shared_ptr<bs::Texture>> layers;
    // Three separate textures, so that comparing pointers can tell which layer a draw used.
    for (int i = 0; i < 3; ++i)
        layers.push_back(bs::Texture::create(bs::PixelData(4, 4)).getInternalPtr());

    SECTION("An empty list draws no overlay") {
        fixture.Renderer.UpdateShownOverlays(window, {});
        fixture.Renderer.Frame();
        const bs::FrameRecord frame = FinishedFrame();
        // The window's view is still recorded; it merely holds no draws.
        REQUIRE(frame.views.size() == 1);
        CHECK(frame.views[0].draws.empty());
    }

    SECTION("Overlays are drawn in list order over every view, each with the full quad") {
        const size_t mark = TestLog().Mark();
        fixture.Renderer.UpdateShownOverlays(window, layers);
        // The caller's handles may go at once
        const std::vector<std::shared_ptr<bs::ct::Texture>> cores = {
            layers[0]->getCore(), layers[1]->getCore(), layers[2]->getCore()};
        // Cleared before the frame is drawn, so the renderer has to hold on to the textures
        // itself. The core textures in cores were fetched first, as the draws are compared with
        // them below.
        layers.clear();

        fixture.Renderer.Frame();
        const bs::FrameRecord frame = FinishedFrame();
        // The count is logged when the queued update runs, so it is looked for after FinishedFrame
        // has waited.
        CHECK(TestLog().HasLineContaining("shown overlay count: 3", mark));
        REQUIRE(frame.views.size() == 1);
        const auto& draws = frame.views[0].draws;
        REQUIRE(draws.size() == 3);
        // Draw i must show layer i: a later entry in the list is drawn over the earlier ones. Six
        // indices are the two triangles of a quad.
        for (size_t i = 0; i < draws.size(); ++i) {
            CHECK(draws[i].textures.at("image") == cores[i]);
            CHECK(draws[i].technique == 0);
            CHECK(draws[i].pass == 0);
            CHECK(draws[i].instances == 1);
            CHECK(draws[i].mesh->getDesc().numIndices == 6);
        }
    }

    SECTION("An update with two textures logs the count") {
        const size_t mark = TestLog().Mark();
        fixture.Renderer.UpdateShownOverlays(window, {layers[0], layers[1]});
        fixture.Renderer.Frame();
        FinishedFrame();
        CHECK(TestLog().HasLineContaining("shown overlay count: 2", mark));
    }
}

TEST_CASE("An overlay update queued before the renderer shuts down does nothing",
          "[graphics][overlay]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    {
        Window window(&fixture.Renderer, &fixture.Definition);
        fixture.Renderer.UpdateShownOverlays(
            window, {bs::Texture::create(bs::PixelData(1, 1)).getInternalPtr()});

        // A renderer that does not run takes no overlays
        Graphics stopped;
        // It was not initialised, so it can go out of scope without Release; the case below shows
        // that an initialised one cannot.
        CHECK_THROWS_AS(stopped.UpdateShownOverlays(window, {}), InvalidState);
    }

    // The block has destroyed the window and no frame was asked for since the update. From here
    // on, the shutdown alone could log an overlay count.
    const size_t mark = TestLog().Mark();
    fixture.Renderer.Release();
    CHECK_FALSE(TestLog().HasLineContaining("shown overlay count", mark));
}

TEST_CASE("Graphics ends the program when destroyed without Release", "[graphics][fatal]") {
    const ChildResult result = RunInChildProcess([] {
        GraphicsFixture fixture;
        auto renderer = std::make_unique<Graphics>();
        // Were Init to fail, the child would end normally and the check for a signal would fail,
        // so a failed start cannot pass for the expected end.
        if (renderer->Init(&fixture.Definition))
            renderer.reset();
    });
    CHECK(result.Signalled);
    CHECK(result.Output.find("Graphics not released before destructor") != std::string::npos);
}

TEST_CASE("Graphics releases without a window and the renderer never starts", "[graphics]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    fixture.Renderer.Release();
    CHECK_FALSE(fixture.Renderer.IsInitialized());
    CHECK_FALSE(bs::CoreApplication::isStarted());
    // The question can be asked without a running render API and is answered with false.
    CHECK_FALSE(fixture.Renderer.IsVerticalUVFlipped());
}

// Needs a process in which no GL context was made before; run by the test below
TEST_CASE("Graphics does not start where no GL context can be made in a new process",
          "[.][fresh]") {
    // No EGL vendor library is found, and SDL's dummy video driver has no GL
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/vendor.json", 1);
    // Made after the variable is set, so that it is in place before anything looks for an EGL
    // vendor.
    GraphicsFixture fixture;
    const size_t mark = TestLog().Mark();
    CHECK_FALSE(fixture.Renderer.Init(&fixture.Definition));
    CHECK_FALSE(fixture.Renderer.IsInitialized());
    CHECK(TestLog().HasLineContaining("[ERROR] Graphics: Init: no OpenGL ES 3 context can be made: "
                                      "SDL's video driver has no GL and EGL has no surfaceless "
                                      "platform",
                                      mark));
}

TEST_CASE("Graphics fails its start with an error line where no GL context can be made",
          "[graphics][gl]") {
    // Finds the case by its title, so the two strings must stay the same. The "[.]" tag keeps that
    // case out of a normal run.
    CheckPassesInNewProcess(
        "Graphics does not start where no GL context can be made in a new process");
}

namespace {

//! A camera drawing only its clear colour into the window, over the window's own camera
bs::HSceneObject ClearingCamera(Window& window, const bs::Color& colour) {
    // The caller destroys the returned object to end the clearing; the test below does so before
    // it drops the window that the camera draws into.
    const bs::HSceneObject object = bs::SceneObject::create("clearing camera");
    const bs::HCamera camera = object->addComponent<bs::CCamera>();
    camera->getViewport()->setTarget(window.GetBSFWindow());
    camera->getViewport()->setClearColorValue(colour);
    camera->setPriority(1);
    // An empty layer mask matches no object, which leaves the clear colour as the whole picture.
    camera->setLayers(0);
    return object;
}

// Alpha is the lowest byte and is set to 0xFF before comparing, so it does not count: 0xFF000000
// passes as 0xFF0000FF. The colour passed in must therefore end in FF, or no pixel can match. A
// picture without pixels gives true.
bool AllPixelsAre(const bs::PixelData& pixels, uint32_t rgba) {
    for (uint32_t y = 0; y < pixels.getHeight(); ++y) {
        for (uint32_t x = 0; x < pixels.getWidth(); ++x) {
            if ((pixels.getColorAt(x, y) | 0xFF) != rgba)
                return false;
        }
    }
    return true;
}

} // namespace

// Needs a process in which SDL's video driver was not chosen before; run by the test below
TEST_CASE("Windows with GL show and save their pictures in a new process", "[.][fresh]") {
    // Set before the fixture, as SDL reads it when its video part starts. Unlike the dummy driver,
    // this one can make GL contexts.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    // The OpenGL flag shows that the windows will draw through SDL's own context.
    CHECK(fixture.Renderer.GetWindowFlags() == SDL_WINDOW_OPENGL);

    auto first = std::make_unique<Window>(&fixture.Renderer, &fixture.Definition);
    fixture.Definition.GetWindowDetails().Width = 320;
    fixture.Definition.GetWindowDetails().Height = 200;
    auto second = std::make_unique<Window>(&fixture.Renderer, &fixture.Definition);
    REQUIRE(first->GetBSFWindow()->getSDLWindow());
    REQUIRE(second->GetBSFWindow()->getSDLWindow());

    // Nothing drawn yet: no picture to save
    const size_t mark = TestLog().Mark();
    first->SaveScreenShot("Shots/first_");
    CHECK(TestLog().HasLineContaining(
        "[ERROR] Window: SaveScreenShot: not saved: Graphics: the window's picture cannot be "
        "read: ",
        mark));

    // Each window gets its own colour, so a picture read from the wrong one is noticed.
    const bs::HSceneObject red = ClearingCamera(*first, bs::Color(1, 0, 0, 1));
    const bs::HSceneObject blue = ClearingCamera(*second, bs::Color(0, 0, 1, 1));
    fixture.Renderer.Frame();
    // Waits until the render thread has drawn both windows; the pixels are read after that.
    bs::gCoreThread().submitAll(true);

    const auto firstPixels = fixture.Renderer.ReadWindowPixels(*first->GetBSFWindow());
    CHECK(firstPixels->getWidth() == 800);
    CHECK(firstPixels->getHeight() == 600);
    CHECK(AllPixelsAre(*firstPixels, 0xFF0000FF));
    const auto secondPixels = fixture.Renderer.ReadWindowPixels(*second->GetBSFWindow());
    CHECK(secondPixels->getWidth() == 320);
    CHECK(AllPixelsAre(*secondPixels, 0x0000FFFF));

    first->SaveScreenShot("Shots/first_");
    REQUIRE(std::filesystem::is_directory("Shots"));
    // The file name depends on a time the test does not know, so the file is found by listing the
    // folder.
    const auto shot = std::filesystem::directory_iterator("Shots")->path();
    CHECK(shot.filename().string().rfind("first_", 0) == 0);
    CHECK(shot.extension() == ".png");
    std::ifstream file(shot, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const auto read =
        bs::decodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
    // PNG loses nothing, so the decoded bytes must equal the pixels read from the window.
    CHECK(read->getData() == firstPixels->getData());

    // Whatever stands at a screenshot's name stays as it is, and no file is left of the picture;
    // each kind stands in a folder of its own
    const auto when = std::chrono::system_clock::now();
    int planting = 0;
    // A loop rather than GENERATE, which would run the whole case again, windows included, for
    // each kind.
    for (const NotAFile::KIND kind : NotAFile::Kinds()) {
        const std::string folder = "Planted" + std::to_string(++planting);
        std::filesystem::create_directories(folder);
        // The path follows from the prefix and the time. With the same time passed to
        // SaveScreenShotAt below, the thing stands exactly where the picture would go.
        const std::string planted = Window::ScreenShotPath(folder + "/first_", when);
        const NotAFile thing(kind, planted);
        INFO(thing.Describe());
        const auto entries = [&folder] {
            return std::distance(std::filesystem::directory_iterator(folder),
                                 std::filesystem::directory_iterator());
        };
        // Counted after the thing is in place, so a higher count afterwards would be a file left
        // over from the picture.
        const auto entriesBefore = entries();
        const size_t before = TestLog().Mark();
        first->SaveScreenShotAt(folder + "/first_", when);
        // The whole list is compared, so a second line logged by the failed save would fail the
        // check as well.
        CHECK(TestLog().LinesSince(before) ==
              std::vector<std::string>{"[ERROR] Window: SaveScreenShot: not saved: cannot write '" +
                                       planted + "': something is already there"});
        CHECK(thing.Untouched());
        CHECK(entries() == entriesBefore);
    }
    // The loop made Planted1, Planted2 and so on, but not this folder, so saving has to create it.
    // No frame was drawn since the first shot, hence the same bytes.
    first->SaveScreenShotAt("Planted/first_", when);
    CHECK(ReadWholeFile(Window::ScreenShotPath("Planted/first_", when)) == bytes);

    // The context was made with the first window; the second one draws on without it
    red->destroy();
    // The red camera, which draws into this window, was destroyed just before it.
    first.reset();
    fixture.Renderer.Frame();
    bs::gCoreThread().submitAll(true);
    // Read after a new frame, so it shows that the second window still draws and not just that it
    // kept its old picture.
    CHECK(AllPixelsAre(*fixture.Renderer.ReadWindowPixels(*second->GetBSFWindow()), 0x0000FFFF));

    blue->destroy();
    second.reset();
    fixture.Renderer.Release();
}

TEST_CASE("Windows of a video driver with GL draw through an SDL context and save PNG pictures",
          "[graphics][window][gl]") {
    CheckPassesInNewProcess("Windows with GL show and save their pictures in a new process");
}
