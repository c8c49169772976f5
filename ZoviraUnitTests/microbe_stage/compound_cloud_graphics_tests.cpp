// Compound clouds drawn by an engine started with graphics on the headless renderer
#include "generated/cell_stage_world.h"
#include "microbe_stage/compound_cloud_system.h"

#include "Application/Engine.h"
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Configuration/AppDefine.h"
#include "Entities/Components.h"

#include "Support/CommandLine.h"
#include "Support/GraphicsFixture.h"
#include "Support/TestApplication.h"

#include "bsf/CoreThread.h"
#include "bsf/Shader.h"

#include <catch2/catch.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

using namespace zovira;
using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

Float4 asFloat4(const bs::Vector4& vector) {
    return Float4(vector.x, vector.y, vector.z, vector.w);
}

//! An engine started with graphics on SDL's dummy drivers, in a folder of its own whose data
//! folder holds the clouds' shader and noise texture
class GraphicalEngine {
public:
    // EngineSlot and Clock are declared before App, so both exist when App is given them. The
    // environment, the data files and the definition must all be ready before Initialize starts
    // the engine.
    GraphicalEngine() : Folder("CloudGraphics"), App(EngineSlot, Clock.Function()) {
        // The last argument decides about a value already set: a video driver chosen outside is
        // kept, the audio driver is replaced.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        CopyOverlayShader();
        CopyAsset("Shaders/compound_cloud.bsl.asset");
        CopyAsset("Textures/PerlinNoise.jpg.asset");

        Definition.GetValues()->AddVar("MaxFPS", new VariableBlock(new DataBlock<int>(1000000)));
        Definition.FillDefaultEngineConf(*Definition.GetValues());
        Definition.StoreWindowDetails("Clouds", false, nullptr, nullptr);
        REQUIRE(PassArguments(App, {"--nocin"}));
        REQUIRE(App.Initialize(&Definition));
    }
    // Runs before any member is destroyed, so the engine is released while its definition, clock
    // and folder still exist.
    ~GraphicalEngine() { App.ForceRelease(); }

    static void CopyAsset(const std::string& relative) {
        // Relative to the current folder, which must be the one made by Folder. The copy throws if
        // the target is already there, so an asset can be copied once.
        const std::filesystem::path target = "Data/" + relative;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(KORVANESH_SOURCE_DATA "/" + relative, target);
    }

    ManualClock Clock;
    EngineFolder Folder;
    AppDef Definition;
    std::unique_ptr<Engine> EngineSlot;
    TestApplication App;
};

} // namespace

TEST_CASE("Clouds draw their densities on one shared plane and noise texture",
          "[microbe][clouds][graphics]") {
    GraphicalEngine graphical;
    Engine& engine = *graphical.EngineSlot;
    REQUIRE(engine.GetGraphics());

    // Made after the engine and so destroyed before it, also when a failed REQUIRE leaves the test
    // early.
    CellStageWorld world(nullptr, -1);
    REQUIRE(world.Init({true, false, true}, engine.GetGraphics()));
    CompoundCloudSystem& clouds = world.GetCompoundCloudSystem();
    REQUIRE(clouds.getPlaneMesh());
    REQUIRE(clouds.getPerlinNoise());

    // One compound fills one slot of one group, and a group has nine clouds.
    clouds.registerCloudTypes(world,
                              {Compound(1, "a", true, true, false, Float4(0.f, 1.f, 2.f, 3.f))});
    REQUIRE(clouds.getClouds().size() == 9);

    // Collects texture addresses. Nine different ones show that each cloud has its own density
    // texture, while mesh and noise are compared with the system's shared ones.
    std::set<const void*> textures;
    for (const auto& [id, cloud] : clouds.getClouds()) {
        REQUIRE_FALSE(cloud->getSceneNode().isDestroyed());
        CHECK(cloud->getSceneNode()->getName() == "cloud");
        // The scene number picks one of 32 layer bits, wrapping around: scene 33 gives bit 1 and
        // the value 2.
        CHECK(cloud->getRenderable()->getLayer() == (uint64_t{1} << (world.GetScene() % 32)));
        CHECK(cloud->getRenderable()->getMesh() == clouds.getPlaneMesh());
        // 100 cells of 4 bytes in a row, without padding.
        CHECK(cloud->getTextureData()->getRowPitch() == 400);
        CHECK(cloud->getTexture()->getUsage() == bs::TU_DYNAMIC);
        textures.insert(cloud->getTexture()->getCore().get());

        const bs::MaterialParams& params = cloud->getRenderable()->getMaterial()->getParams();
        CHECK(params.getTexture("gDensityTex") == cloud->getTexture()->getCore());
        CHECK(params.getTexture("gNoiseTex") == clouds.getPerlinNoise()->getCore());
        CHECK(asFloat4(params.getVec4("gCloudColour1")) == Float4(0.f, 1.f, 2.f, 3.f));
        for (const char* unused : {"gCloudColour2", "gCloudColour3", "gCloudColour4"})
            CHECK(asFloat4(params.getVec4(unused)) == Float4(0.f));
    }
    CHECK(textures.size() == 9);

    SECTION("one texture write a tick, none while the last one is uploading") {
        CompoundCloudComponent& cloud = *clouds.getClouds().begin()->second;
        const auto core = cloud.getTexture()->getCore();
        // Waits until the core thread has done everything queued so far, so that the uploads from
        // setup are not counted below.
        bs::gCoreThread().submitAll(true);
        const uint64_t before = core->getWritesDone();

        cloud.addCloud(1, 5000.f, 50, 50);
        // No window shows the world
        world.SetRunInBackground(true);
        world.Tick(1);
        // The upload is queued and the pixel data stays locked until the core thread has run it.
        // The second tick therefore has nothing it may write to, and the count rises by 1 and not
        // 2.
        CHECK(cloud.getTextureData()->isLocked());
        world.Tick(2);
        bs::gCoreThread().submitAll(true);
        CHECK_FALSE(cloud.getTextureData()->isLocked());
        CHECK(core->getWritesDone() == before + 1);
        // Each write must discard the old contents of the texture.
        CHECK(core->getDiscardingWritesDone() == core->getWritesDone());
        // The shift binds more tightly than the comparison, so this tests the top eight bits of
        // the colour.
        CHECK(cloud.getTexture()->getPixels().getColorAt(50, 50) >> 24 > 0);

        // With the data unlocked again, the next tick may write.
        world.Tick(3);
        bs::gCoreThread().submitAll(true);
        CHECK(core->getWritesDone() == before + 2);
    }

    // The system is part of the world, which is still in scope, so the reference stays usable
    // after the release.
    world.Release();
    CHECK(clouds.getClouds().empty());
    CHECK_FALSE(clouds.getPlaneMesh());
}
