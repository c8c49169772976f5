// Membranes drawn by a graphical engine on the headless renderer, with the game's own membrane
// shader and textures imported from the repository's Data folder
#include "microbe_stage/membrane_system.h"

#include "Editor/Importer.h"
#include "FileSystem.h"
#include "Rendering/Graphics.h"

#include "bsf/Texture.h"

#include "Support/ChildProcess.h"
#include "Support/CommandLine.h"
#include "Support/GameWorlds.h"
#include "Support/GraphicsFixture.h"
#include "Support/TestApplication.h"

#include <catch2/catch.hpp>

#include <cstdlib>
#include <string>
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
//! membrane shader and the textures, imported by the engine's importer, except the one left out,
//! and the compound clouds' shader and noise, which every graphical cell-stage world loads
class GraphicalEngine {
public:
    explicit GraphicalEngine(const std::string& leftOut = "") {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        Korvanesh::Test::CopyOverlayShader();
        Definition.FillDefaultEngineConf(*Definition.GetValues());
        Definition.StoreWindowDetails("Membranes", false, nullptr, nullptr);
        if (!Korvanesh::Test::PassArguments(App, {"--nocin"}) || !App.Initialize(&Definition))
            throw std::runtime_error("the graphical engine did not start");

        bool imported = true;
        for (const char* asset :
             {"Shaders/membrane.bsl", "Shaders/compound_cloud.bsl", "Textures/PerlinNoise.jpg"}) {
            Korvanesh::Importer importer(KORVANESH_SOURCE_DATA "/" + std::string(asset), "Data");
            imported = importer.Run() && imported;
        }
        for (const char* texture : TEXTURES) {
            if (texture != leftOut) {
                Korvanesh::Importer image(KORVANESH_SOURCE_DATA "/Textures/" + std::string(texture),
                                          "Data");
                imported = image.Run() && imported;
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
class DrawingWorld : public CellStageWorld {
public:
    explicit DrawingWorld(Korvanesh::Graphics& graphics) : CellStageWorld(nullptr, -1) {
        Init({true, false, true}, &graphics);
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

TEST_CASE("Membranes end the program when their resources or release are missing",
          "[membranes][graphics]") {
    SECTION("a texture that was not imported") {
        const ChildResult result = RunInChildProcess([] {
            GraphicalEngine engine("CellWallGradientDamaged.png");
            DrawingWorld world(engine.GetGraphics());
            BuiltMembrane(world, WALL);
        });
        CHECK(result.Signalled);
        CHECK_THAT(result.Output, Contains("failed to load some membrane resource") &&
                                      Contains("src/microbe_stage/membrane_system.cpp"));
    }

    SECTION("a drawn membrane destroyed without Release") {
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
}
