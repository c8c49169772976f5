// Membranes drawn by a graphical engine on the headless renderer, with the game's own membrane
// shader and textures imported from the repository's Data folder
#include "microbe_stage/membrane_system.h"

#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/compounds.h"

#include "Application/Engine.h"
#include "Editor/Importer.h"
#include "Handlers/FileSystem.h"
#include "Rendering/Graphics.h"
#include "Rendering/Window.h"

#include "bsf/CoreThread.h"
#include "bsf/Importer.h"
#include "bsf/Texture.h"

#include "Support/ChildProcess.h"
#include "Support/CommandLine.h"
#include "Support/GameScripts.h"
#include "Support/GameWorlds.h"
#include "Support/GraphicsFixture.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Catch::Matchers::Contains;
using Korvanesh::Float4;
using Korvanesh::Test::ChildResult;
using Korvanesh::Test::RunInChildProcess;

namespace {

const char* const TEXTURES[] = {
    "FresnelGradient.png",        "FresnelGradientDamaged.png",
    "CellWallGradient.png",       "CellWallGradientDamaged.png",
    "ChitinCellWallGradient.png", "ChitinCellWallGradientDamaged.png",
    "DoubleCellMembrane.png",     "DoubleCellMembraneDamaged.png",
};

//! A graphical engine (SDL's dummy video) in a folder of its own, whose data folder holds the
//! membrane shader and the textures, and the compound clouds' shader and noise, which every
//! graphical cell-stage world loads, imported by the engine's importer, except those left out
class GraphicalEngine {
public:
    explicit GraphicalEngine(const std::vector<std::string>& leftOut = {}) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        Korvanesh::Test::CopyOverlayShader();
        Definition.FillDefaultEngineConf(*Definition.GetValues());
        Definition.StoreWindowDetails("Membranes", false, nullptr, nullptr);
        if (!Korvanesh::Test::PassArguments(App, {"--nocin"}) || !App.Initialize(&Definition))
            throw std::runtime_error("the graphical engine did not start");

        std::vector<std::string> assets{"Shaders/membrane.bsl", "Shaders/compound_cloud.bsl",
                                        "Textures/PerlinNoise.jpg"};
        for (const char* texture : TEXTURES)
            assets.push_back("Textures/" + std::string(texture));
        bool imported = true;
        for (const std::string& asset : assets) {
            if (std::find(leftOut.begin(), leftOut.end(), asset) == leftOut.end()) {
                Korvanesh::Importer importer(KORVANESH_SOURCE_DATA "/" + asset, "Data");
                imported = importer.Run() && imported;
            }
        }
        if (!imported || !Korvanesh::FileSystem::Get()->ReSearchFiles())
            throw std::runtime_error("the membrane assets were not imported");
    }
    ~GraphicalEngine() { App.ForceRelease(); }

    GraphicalEngine(const GraphicalEngine&) = delete;
    GraphicalEngine& operator=(const GraphicalEngine&) = delete;

    Korvanesh::Graphics& GetGraphics() { return *App.GetEngine()->GetGraphics(); }

    Korvanesh::Test::EngineFolder Folder{"Membranes"};
    Korvanesh::Test::StandardInput Input{Korvanesh::Test::StandardInput::Kind::Terminal};
    Korvanesh::AppDef Definition;
    Korvanesh::Test::TestApplication App;
};

//! An authoritative cell-stage world drawing through the renderer, ticking without a window
class DrawingWorld final : public CellStageWorld {
public:
    explicit DrawingWorld(Korvanesh::Graphics& graphics) : CellStageWorld(nullptr, -1) {
        REQUIRE(Init({true, false, true}, &graphics));
        SetRunInBackground(true);
    }
    ~DrawingWorld() { Release(); }

    void Step() { Tick(GetTickNumber() + 1); }
};

//! A membrane of the type on a new entity with a render node, built by one tick
MembraneComponent& BuiltMembrane(DrawingWorld& world, MEMBRANE_TYPE type) {
    const ObjectID cell = world.CreateEntity();
    world.Create_RenderNode(cell);
    MembraneComponent& membrane = world.Create_MembraneComponent(cell, type);
    world.Step();
    return membrane;
}

} // namespace

TEST_CASE("A membrane is drawn as a fan with its type's material", "[membranes][graphics]") {
    struct Case {
        MEMBRANE_TYPE type;
        const char* albedo;
        const char* damaged;
        bool wiggly;
    };
    const Case cases[] = {
        {MEMBRANE, "FresnelGradient.png", "FresnelGradientDamaged.png", true},
        {WALL, "CellWallGradient.png", "CellWallGradientDamaged.png", false},
        {CHITIN, "ChitinCellWallGradient.png", "ChitinCellWallGradientDamaged.png", false},
        {DOUBLEMEMBRANE, "DoubleCellMembrane.png", "DoubleCellMembraneDamaged.png", true},
    };

    GraphicalEngine engine;
    DrawingWorld world(engine.GetGraphics());

    for (const Case& item : cases) {
        CAPTURE(item.type);
        MembraneComponent& membrane = BuiltMembrane(world, item.type);
        REQUIRE(membrane.mesh.isLoaded());
        REQUIRE_FALSE(membrane.renderable.isDestroyed());

        // The fan: the centre, then the outline from its last point back to the first
        const bs::MeshDesc& description = membrane.mesh->getDesc();
        const auto count = static_cast<uint32_t>(membrane.outline.size());
        std::vector<uint32_t> fan{0};
        for (uint32_t i = count + 1; i >= 1; --i)
            fan.push_back(i);
        CHECK(membrane.mesh->getData().getIndices() == fan);
        CHECK(description.indexType == bs::IT_32BIT);
        CHECK(description.usage == bs::MU_STATIC);
        REQUIRE(description.subMeshes.size() == 1);
        CHECK(description.subMeshes[0].drawOp == bs::DOT_TRIANGLE_FAN);
        CHECK(description.subMeshes[0].indexCount == count + 2);
        CHECK(description.vertexDesc->getVertexStride() == 20);

        const bs::HMaterial& material = membrane.material;
        REQUIRE(material.isLoaded());
        CHECK(material->getShader()->getName() == "Membrane");
        CHECK(material->getParams().getTexture("gAlbedoTex") ==
              engine.GetGraphics().LoadTextureByName(item.albedo)->getCore());
        CHECK(material->getParams().getTexture("gDamagedTex") ==
              engine.GetGraphics().LoadTextureByName(item.damaged)->getCore());
        CHECK(material->getVariation().getBool("WIGGLY") == item.wiggly);
        CHECK(material->getShader()->getTechniques()[material->getTechnique()].variation.at(
                  "WIGGLY") == (item.wiggly ? 1 : 0));

        CHECK(membrane.renderable->getMesh() == membrane.mesh);
        CHECK(membrane.renderable->getMaterial() == material);
        CHECK(membrane.renderable->getLayer() == Korvanesh::SceneLayerMask(world.GetScene()));
    }

    SECTION("colour and health reach the material") {
        MembraneComponent& membrane = BuiltMembrane(world, MEMBRANE);
        membrane.setColour(Float4(0.f, 0.f, 1.f, 1.f));
        membrane.setHealthFraction(0.5f);
        const auto& params = membrane.material->getParams();
        const bs::Vector4 tint = params.getVec4("gTint");
        CHECK(Float4(tint.x, tint.y, tint.z, tint.w) == Float4(0.25f, 0.25f, 1.f, 1.f));
        CHECK(params.getFloat("gHealthFraction") == 0.5f);

        // A rebuild keeps the material and the renderable
        const bs::HMaterial material = membrane.material;
        const bs::HRenderable renderable = membrane.renderable;
        const bs::HMesh mesh = membrane.mesh;
        membrane.clear();
        world.Step();
        CHECK(membrane.material == material);
        CHECK(membrane.renderable == renderable);
        CHECK_FALSE(membrane.mesh == mesh);
    }

    SECTION("removal takes the renderable away") {
        const ObjectID cell = world.CreateEntity();
        world.Create_RenderNode(cell);
        MembraneComponent& membrane = world.Create_MembraneComponent(cell, WALL);
        world.Step();
        const bs::HRenderable renderable = membrane.renderable;
        REQUIRE(world.RemoveComponent_MembraneComponent(cell));
        CHECK(renderable.isDestroyed(true));
    }
}

TEST_CASE("Without its resources a membrane type is not drawn, and the others are",
          "[membranes][graphics]") {
    // A damaged install: the data folder lacks a texture of the cell wall and the clouds' noise
    GraphicalEngine engine({"Textures/CellWallGradientDamaged.png", "Textures/PerlinNoise.jpg"});
    const size_t mark = Korvanesh::Test::TestLog().Mark();
    DrawingWorld world(engine.GetGraphics());

    for (int i = 0; i < 2; ++i) {
        MembraneComponent& wall = BuiltMembrane(world, WALL);
        CHECK(wall.mesh.isLoaded());
        CHECK_FALSE(wall.material.isLoaded());
        CHECK(wall.renderable.isDestroyed());
        wall.setColour(Float4(0.f, 0.f, 1.f, 1.f));
    }
    const MembraneComponent& plain = BuiltMembrane(world, MEMBRANE);
    CHECK(plain.material.isLoaded());
    CHECK_FALSE(plain.renderable.isDestroyed());
    world.Step();

    // What each missing resource means is told once
    const std::vector<std::string> errors = ErrorsSince(mark);
    for (const std::string& line :
         {std::string("[ERROR] CompoundCloudSystem: failed to load "
                      "perlin noise texture, clouds are drawn without it"),
          std::string("[ERROR] MembraneComponent: failed to load some "
                      "membrane resource, membranes of type 1 are not "
                      "drawn")}) {
        CAPTURE(line);
        CHECK(std::count(errors.begin(), errors.end(), line) == 1);
    }
}

TEST_CASE("A drawn membrane destroyed without Release ends the program", "[membranes][graphics]") {
    const ChildResult result = RunInChildProcess([] {
        GraphicalEngine engine;
        const bs::HSceneObject node = bs::SceneObject::create("cell");
        MembraneSystem system;
        MembraneComponent membrane(MEMBRANE);
        system.UpdateComponent(membrane, 0, node);
    });
    CHECK(result.Signalled);
    CHECK_THAT(result.Output, Contains("MembraneComponent not released"));
}

namespace {

//! A cell-stage world seen by the stage camera through the engine's window, 1280 by 720 pixels:
//! 15 units above the origin looking straight down with a field of view of 90 degrees, so that
//! a unit is 640 / 15 pixels, world +X points right and +Z down the screen
class WindowWorld {
public:
    explicit WindowWorld(GraphicalEngine& engine)
        : Graphics(engine.GetGraphics()), Shown(engine.App.GetEngine()->GetWindowEntity()),
          World(std::make_shared<DrawingWorld>(Graphics)) {
        Shown->LinkObjects(World);
        const ObjectID camera = World->CreateEntity();
        World->Create_Position(
            camera, Korvanesh::Float3(0.f, 15.f, 0.f),
            Float4::CreateQuaternionFromAxisAngle(Korvanesh::Float3(1.f, 0.f, 0.f),
                                                  -std::numbers::pi_v<float> / 2));
        World->Create_Camera(camera, 90, true);
        World->SetCamera(camera);
    }
    ~WindowWorld() { Shown->UnlinkAll(); }

    //! A cell at the position on the plane with a membrane of the type and colour around seven
    //! organelles, a unit apart
    MembraneComponent& AddCell(float x, float z, MEMBRANE_TYPE type, const Float4& colour) {
        const ObjectID cell = World->CreateEntity();
        World->Create_Position(cell, Korvanesh::Float3(x, 0.f, z), Float4::IdentityQuaternion());
        World->Create_RenderNode(cell);
        MembraneComponent& membrane = World->Create_MembraneComponent(cell, type);
        membrane.sendOrganelles(0.0, 0.0);
        for (int i = 0; i < 6; ++i) {
            const double angle = std::numbers::pi * i / 3.0;
            membrane.sendOrganelles(std::cos(angle), std::sin(angle));
        }
        membrane.setColour(colour);
        return membrane;
    }

    //! Ticks, draws a frame and reads it back
    std::shared_ptr<bs::PixelData> Frame() {
        World->Step();
        Shown->Render(0, World->GetTickNumber(), 0);
        Graphics.Frame();
        bs::gCoreThread().submitAll(true);
        return Graphics.ReadWindowPixels(*Shown->GetBSFWindow());
    }

    static int ScreenX(float x) { return static_cast<int>(640.f + x * 640.f / 15.f); }
    static int ScreenY(float z) { return static_cast<int>(360.f + z * 640.f / 15.f); }

    Korvanesh::Graphics& Graphics;
    Korvanesh::Window* Shown;
    std::shared_ptr<DrawingWorld> World;
};

bool IsLit(uint32_t rgba) {
    return (rgba >> 24) + ((rgba >> 16) & 0xFF) + ((rgba >> 8) & 0xFF) > 48;
}

//! The share of lit pixels within the radius (pixels) of the point
double LitShare(const bs::PixelData& pixels, int x, int y, int radius) {
    int lit = 0;
    int all = 0;
    for (int row = y - radius; row <= y + radius; ++row) {
        for (int column = x - radius; column <= x + radius; ++column) {
            if ((row - y) * (row - y) + (column - x) * (column - x) > radius * radius)
                continue;
            ++all;
            lit += IsLit(pixels.getColorAt(column, row)) ? 1 : 0;
        }
    }
    return static_cast<double>(lit) / all;
}

//! The outline's largest distance from the cell's centre, in pixels
int MembraneRadius(const MembraneComponent& membrane) {
    return static_cast<int>(membrane.calculateEncompassingCircleRadius() * 640.f / 15.f);
}

} // namespace

TEST_CASE("A cell-stage world draws its membranes and clouds where their entities are",
          "[membranes][clouds][graphics][gl]") {
    GraphicalEngine engine;
    WindowWorld shown(engine);

    struct Cell {
        float x;
        float z;
        MEMBRANE_TYPE type;
        Float4 colour;
    };
    const Cell cells[] = {{0.f, 0.f, MEMBRANE, Float4(0.2f, 0.9f, 0.3f, 1.f)},
                          {-9.f, -4.f, WALL, Float4(0.9f, 0.4f, 0.2f, 1.f)},
                          {9.f, 3.f, DOUBLEMEMBRANE, Float4(0.3f, 0.5f, 1.f, 1.f)}};
    std::vector<MembraneComponent*> membranes;
    for (const Cell& cell : cells)
        membranes.push_back(&shown.AddCell(cell.x, cell.z, cell.type, cell.colour));

    // A yellow cloud to the lower left, away from the cells
    CompoundCloudSystem& clouds = shown.World->GetCompoundCloudSystem();
    clouds.registerCloudTypes(
        *shown.World, {Compound(1, "glucose", true, true, false, Float4(1.f, 1.f, 0.f, 1.f))});
    REQUIRE(clouds.addCloud(1, 50000.f, Korvanesh::Float3(-8.f, 0.f, 6.f)));

    shown.Frame();
    const std::shared_ptr<bs::PixelData> pixels = shown.Frame();
    REQUIRE(pixels->getWidth() == 1280);
    REQUIRE(pixels->getHeight() == 720);

    std::vector<std::tuple<int, int, int>> drawn;
    for (size_t i = 0; i < membranes.size(); ++i) {
        CAPTURE(i);
        const int radius = MembraneRadius(*membranes[i]);
        REQUIRE(radius > 20);
        const int x = WindowWorld::ScreenX(cells[i].x);
        const int y = WindowWorld::ScreenY(cells[i].z);
        CHECK(LitShare(*pixels, x, y, radius) > 0.5);
        // Wiggly membranes sway out by up to a tenth
        drawn.emplace_back(x, y, radius * 23 / 20 + 4);
    }

    const int cloudX = WindowWorld::ScreenX(-8.f);
    const int cloudY = WindowWorld::ScreenY(6.f);
    const uint32_t cloudCentre = pixels->getColorAt(cloudX, cloudY);
    CHECK(cloudCentre >> 24 > 60);
    CHECK(((cloudCentre >> 16) & 0xFF) > 60);
    CHECK(((cloudCentre >> 8) & 0xFF) < 40);
    // The cloud has spread over the neighbouring grid places by the second tick
    drawn.emplace_back(cloudX, cloudY, 6 * 640 / 15);

    // Nothing else is lit: the camera's clear colour is black
    int strayLit = 0;
    for (int y = 0; y < 720; y += 4) {
        for (int x = 0; x < 1280; x += 4) {
            const bool near = std::any_of(drawn.begin(), drawn.end(), [&](const auto& item) {
                const auto [cx, cy, radius] = item;
                return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
            });
            if (!near && IsLit(pixels->getColorAt(x, y)))
                ++strayLit;
        }
    }
    CHECK(strayLit == 0);

    SECTION("a screenshot holds the same pixels") {
        shown.Shown->SaveScreenShot("Data/Screenshots/Captured_frame_");
        std::vector<std::filesystem::path> shots;
        for (const auto& entry : std::filesystem::directory_iterator("Data/Screenshots"))
            shots.push_back(entry.path());
        REQUIRE(shots.size() == 1);
        CHECK(shots[0].filename().string().rfind("Captured_frame_", 0) == 0);
        CHECK(shots[0].extension() == ".png");

        std::ifstream file(shots[0], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        const auto read =
            bs::decodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
        REQUIRE(read->getWidth() == 1280);
        REQUIRE(read->getHeight() == 720);
        CHECK(read->getData() == pixels->getData());
    }
}

namespace {

struct Colour {
    int Red;
    int Green;
    int Blue;
};

Colour ColourAt(const bs::PixelData& pixels, int x, int y) {
    const uint32_t rgba = pixels.getColorAt(x, y);
    return {static_cast<int>(rgba >> 24), static_cast<int>((rgba >> 16) & 0xFF),
            static_cast<int>((rgba >> 8) & 0xFF)};
}

//! Gives the slot of the cloud at the origin a round patch of density around the cell: full at
//! its middle and falling off evenly to nothing at the radius, in cells
void AddPatch(CompoundCloudComponent& cloud, size_t slot, int cellX, int cellY, float radius) {
    for (int x = cellX - 6; x <= cellX + 6; ++x) {
        for (int y = cellY - 6; y <= cellY + 6; ++y) {
            const float distance =
                std::hypot(static_cast<float>(x - cellX), static_cast<float>(y - cellY));
            if (distance < radius)
                cloud.density(slot).at(x, y) += 600.f * (1.f - distance / radius);
        }
    }
}

} // namespace

TEST_CASE("Clouds are drawn soft, thin where their densities are low, in each compound's colour",
          "[clouds][graphics][gl]") {
    GraphicalEngine engine;
    WindowWorld shown(engine);

    CompoundCloudSystem& clouds = shown.World->GetCompoundCloudSystem();
    clouds.registerCloudTypes(
        *shown.World, {Compound(1, "yellow", true, true, false, Float4(1.f, 1.f, 0.f, 1.f)),
                       Compound(2, "blue", true, true, false, Float4(0.f, 0.2f, 1.f, 1.f))});
    CompoundCloudComponent* origin = nullptr;
    for (const auto& [entity, cloud] : clouds.getClouds()) {
        if (cloud->getPosition() == Korvanesh::Float3(0.f))
            origin = cloud;
    }
    REQUIRE(origin);
    // Cell 50 starts at the origin and each is 2 units wide: the yellow patch's middle lies 5
    // units right of the view's centre, the blue one's 7 units left
    AddPatch(*origin, 0, 52, 50, 4.5f);
    AddPatch(*origin, 1, 46, 50, 2.f);

    shown.Frame();
    const std::shared_ptr<bs::PixelData> pixels = shown.Frame();
    const int row = WindowWorld::ScreenY(1.f);

    const Colour yellow = ColourAt(*pixels, WindowWorld::ScreenX(5.f), row);
    CAPTURE(yellow.Red, yellow.Green, yellow.Blue);
    CHECK(yellow.Red > 100);
    CHECK(yellow.Green > 100);
    CHECK(yellow.Blue < yellow.Red / 3);
    const Colour blue = ColourAt(*pixels, WindowWorld::ScreenX(-7.f), row);
    CAPTURE(blue.Red, blue.Green, blue.Blue);
    CHECK(blue.Blue > blue.Green + 30);
    CHECK(blue.Blue > blue.Red + 30);

    // From the yellow patch's middle out past its edge, with a cell 85 pixels across: the colour
    // changes a little from pixel to pixel, never in the steps of square cells
    int largestStep = 0;
    int thin = 0;
    const int first = WindowWorld::ScreenX(5.f);
    const int last = WindowWorld::ScreenX(14.5f);
    for (int x = first; x < last; ++x) {
        const Colour here = ColourAt(*pixels, x, row);
        const Colour next = ColourAt(*pixels, x + 1, row);
        largestStep =
            std::max({largestStep, std::abs(here.Red - next.Red), std::abs(here.Green - next.Green),
                      std::abs(here.Blue - next.Blue)});
        // Where the cloud is thin, most of what lies below shows through: the black the camera
        // clears to
        thin += here.Red > yellow.Red / 12 && here.Red < yellow.Red / 2 ? 1 : 0;
    }
    CAPTURE(largestStep, thin);
    CHECK(largestStep <= 12);
    CHECK(thin >= 20);
}
