// One frame of a busy cell-stage scene at 1280x720 on the machine's GL (llvmpipe without a GPU):
// what the game's cell stage hands the renderer, seen by the stage camera from its usual 40 above
// the cells, or for a crowd from 80, as far out as the player can move it: the cells' membranes
// (own materials, the game's membrane shader and textures) all in view,
// the compound clouds of five compounds (two planes on each of the nine grid places, their
// density textures rewritten every frame), the ocean background and the game's page over it
// (panels at the top left and bottom right, one line of it repainted every frame).
//
// Each iteration draws, in the same run: the frame drawn only over the layers' content (as the
// renderer draws), the same frame with every layer drawn whole, a reference frame of one
// full-screen textured quad, and the frame only recorded. The counters give both drawn frames
// against the reference, in time and in processor time of all threads, the cells in view, and the
// pixels each kind of draw shaded with the overdraw factor (shaded pixels over the window's
// pixels).
#include "BenchmarkTiming.h"
#include "SmokeRun.h"

#include "Rendering/GUIOverlayRenderer.h"
#include "Rendering/GeometryHelpers.h"
#include "Support/RunningRenderer.h"
#include "Support/SceneDrawing.h"
#include "Support/TempFolder.h"

#include "bsf/CoreApplication.h"
#include "bsf/CoreThread.h"
#include "bsf/Mesh.h"
#include "bsf/RenderTarget.h"
#include "bsf/Renderer.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"
#include "bsf/Texture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr uint32_t WindowWidth = 1280;
constexpr uint32_t WindowHeight = 720;
//! The stage camera's usual height, and the largest the player can give it
constexpr float CameraHeight = 40.0f;
constexpr float FarCameraHeight = 80.0f;
constexpr int OutlinePoints = 64;
constexpr float CellRadius = 2.5f;
constexpr uint32_t CloudCells = 100;
constexpr uint64_t StageLayer = 1;
constexpr uint64_t ReferenceLayer = 2;

//! One opaque texture over a quad: the reference frame's only draw
const std::string ReferenceShader =
    Korvanesh::Test::PlaneShader("Reference", "",
                                 "Texture2D gImage; SamplerState gImageSampler;\n"
                                 "float4 fsmain(VertexOutput input) : SV_Target0 {\n"
                                 "    return gImage.Sample(gImageSampler, input.uv0 * 4.0f); }");

//! A round membrane as the game builds one: a fan of the centre, then the outline's points and
//! the first again, texture coordinates on a disc around the middle of the texture
bs::HMesh Membrane() {
    auto layout = bs::VertexDataDesc::create();
    layout->addVertElem(bs::VET_FLOAT3, bs::VES_POSITION);
    layout->addVertElem(bs::VET_FLOAT2, bs::VES_TEXCOORD);
    const uint32_t vertices = OutlinePoints + 2;
    bs::MeshDesc desc;
    desc.numVertices = vertices;
    desc.numIndices = vertices;
    desc.vertexDesc = layout;
    desc.subMeshes.push_back(bs::SubMesh{0, desc.numIndices, bs::DOT_TRIANGLE_FAN});
    auto data = bs::MeshData::create(desc.numVertices, desc.numIndices, layout);
    std::vector<float> values{0.f, 0.f, 0.f, 0.5f, 0.5f};
    for (int i = 0; i <= OutlinePoints; ++i) {
        const float angle =
            2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / OutlinePoints;
        values.insert(values.end(),
                      {CellRadius * std::cos(angle), 0.f, CellRadius * std::sin(angle),
                       0.5f + 0.5f * std::cos(angle), 0.5f + 0.5f * std::sin(angle)});
    }
    data->setVertexData(values.data(), static_cast<uint32_t>(values.size() * sizeof(float)));
    uint32_t* indices = data->getIndices32();
    for (uint32_t i = 0; i < vertices; ++i)
        indices[i] = i;
    return bs::Mesh::create(data, desc);
}

//! A cloud's densities as the game fills them: two round patches of dissolved compound, in the
//! channels of the cloud's compounds
std::shared_ptr<bs::PixelData> CloudDensities(int place, int channels) {
    auto density = bs::PixelData::create(CloudCells, CloudCells, 1, bs::PF_RGBA8);
    const int column = place % 3;
    const int row = place / 3;
    const float centres[2][2] = {{20.0f + 6.0f * static_cast<float>(column), 30.0f},
                                 {70.0f, 60.0f + 4.0f * static_cast<float>(row)}};
    for (uint32_t y = 0; y < CloudCells; ++y) {
        for (uint32_t x = 0; x < CloudCells; ++x) {
            for (const auto& centre : centres) {
                const float dx = static_cast<float>(x) - centre[0];
                const float dy = static_cast<float>(y) - centre[1];
                const float amount = 255.0f * std::exp(-(dx * dx + dy * dy) / 40.0f);
                if (amount < 1.0f)
                    continue;
                for (int channel = 0; channel < channels; ++channel)
                    density->getData()[4 * (y * CloudCells + x) + channel] =
                        static_cast<uint8_t>(amount);
            }
        }
    }
    return density;
}

//! The game's page on its stage screen, with premultiplied alpha: a panel at the top left and
//! one at the bottom right, transparent elsewhere
std::shared_ptr<bs::PixelData> StagePage() {
    auto page = bs::PixelData::create(WindowWidth, WindowHeight, 1, bs::PF_BGRA8);
    const auto panel = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x)
                page->setColorAt(x, y, 0x10404CC0);
        }
    };
    panel(10, 10, 430, 150);
    panel(WindowWidth - 370, WindowHeight - 230, WindowWidth - 10, WindowHeight - 10);
    return page;
}

//! What a frame took: the time until the render thread finished it, and the processor time of
//! all threads meanwhile (the GL's drawing threads among them), which other load on the machine
//! changes less
struct FrameCost {
    double seconds = 0.0;
    double processorSeconds = 0.0;

    FrameCost& operator+=(const FrameCost& other) {
        seconds += other.seconds;
        processorSeconds += other.processorSeconds;
        return *this;
    }
};

//! Measures the frame that the call draws
template <class Draw>
FrameCost Measure(Draw draw) {
    const double processor = Korvanesh::Benchmarks::ProcessSeconds();
    const auto start = std::chrono::steady_clock::now();
    draw();
    return FrameCost{
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        Korvanesh::Benchmarks::ProcessSeconds() - processor};
}

class BusyScene {
public:
    explicit BusyScene(int cells)
        : Folder("cell-stage-frame"), Renderer(WindowWidth, WindowHeight),
          CameraY(cells > 1 ? FarCameraHeight : CameraHeight) {
        using namespace Korvanesh::Test;
        const auto membraneShader = ImportDataShader("Shaders/membrane.bsl");
        const auto cloudShader = ImportDataShader("Shaders/compound_cloud.bsl");
        const auto albedo = ImportDataTexture("Textures/FresnelGradient.png");
        const auto damaged = ImportDataTexture("Textures/FresnelGradientDamaged.png");
        const auto noise = ImportDataTexture("Textures/PerlinNoise.jpg");

        StageCamera = AddTopDownCamera("camera", Renderer.Target, CameraY, StageLayer);

        // The background follows the camera, at 15 below the cells
        const bs::HMaterial ocean =
            bs::Material::create(ImportDataShader("Shaders/background.bsl"));
        for (int layer = 0; layer < 4; ++layer) {
            ocean->setTexture(
                "gTexLayer" + std::to_string(layer),
                ImportDataTexture("Textures/Zovira_ocean" + std::to_string(layer) + ".png"));
        }
        AddRenderable("background", Korvanesh::GeometryHelpers::CreateXZPlane(300.f, 300.f), ocean,
                      bs::Vector3(0.f, -15.f, 0.f), StageLayer);

        // Five cloud compounds: a plane of the first four and one of the fifth on each place
        const bs::HMesh cloudPlane = Korvanesh::GeometryHelpers::CreateXZPlane(200.f, 200.f);
        for (int place = 0; place < 9; ++place) {
            for (const int compounds : {4, 1}) {
                auto density = CloudDensities(place, compounds);
                const bs::HTexture texture = bs::Texture::create(density, bs::TU_DYNAMIC);
                const bs::HMaterial material = bs::Material::create(cloudShader);
                material->setTexture("gDensityTex", texture);
                material->setTexture("gNoiseTex", noise);
                material->setCoverageTexture("gDensityTex");
                material->setVec4("gCloudColour1", bs::Vector4(1.f, 1.f, 0.f, 1.f));
                material->setVec4("gCloudColour2", bs::Vector4(0.f, 1.f, 1.f, 1.f));
                material->setVec4("gCloudColour3", bs::Vector4(1.f, 0.f, 1.f, 1.f));
                material->setVec4("gCloudColour4", bs::Vector4(0.5f, 0.5f, 1.f, 1.f));
                // Three planes a row, side by side
                const int column = place % 3 - 1;
                const int row = place / 3 - 1;
                AddRenderable("cloud", cloudPlane, material,
                              bs::Vector3(static_cast<float>(column) * 200.f, 0.f,
                                          static_cast<float>(row) * 200.f),
                              StageLayer);
                Clouds.push_back({texture, density});
            }
        }

        // The cells fill the view (twice the camera's height wide at their depth, with a field
        // of view of 90 degrees) on a grid of 40 by 25 places
        const bs::HMesh membrane = Membrane();
        for (int i = 0; i < cells; ++i) {
            const bs::HMaterial material = bs::Material::create(membraneShader);
            material->setTexture("gAlbedoTex", albedo);
            material->setTexture("gDamagedTex", damaged);
            material->setVec4("gTint", bs::Vector4(0.4f, 0.8f, 1.f, 1.f));
            material->setFloat("gHealthFraction", 1.f);
            bs::ShaderVariation variation;
            variation.setBool("WIGGLY", i % 2 == 0);
            material->setVariation(variation);
            const float spacing = 2.f * CameraY / 40.f;
            const float x = cells == 1 ? 0.f : (static_cast<float>(i % 40) - 19.5f) * spacing;
            const float z =
                cells == 1 ? 0.f : (static_cast<float>(i / 40 % 25) - 12.f) * spacing * 0.9f;
            AddRenderable("cell", membrane, material, bs::Vector3(x, 0.f, z), StageLayer);
        }

        // The game's page over the stage
        const bs::HMaterial overlayMaterial =
            bs::Material::create(ImportDataShader("Shaders/CoreShaders/ScreenSpaceGUI.bsl"));
        const bs::HMesh quad =
            Korvanesh::GeometryHelpers::CreateScreenSpaceQuad(-1, -1, 2, 2, true);
        Overlays = bs::RendererExtension::create<Korvanesh::GUIOverlayRenderer>(
            Korvanesh::GUIOverlayInitializationData{quad->getCore(), overlayMaterial->getCore()});
        Page = StagePage();
        PageTexture = bs::Texture::create(Page, bs::TU_DYNAMIC);

        // The reference: one opaque textured quad over the whole view
        ReferenceCamera = AddTopDownCamera("reference", Renderer.Target, CameraY, ReferenceLayer);
        const bs::HMaterial reference =
            bs::Material::create(ImportShaderText(Folder, "reference", ReferenceShader));
        reference->setTexture("gImage", ImportDataTexture("Textures/Zovira_ocean0.png"));
        AddRenderable("reference", Korvanesh::GeometryHelpers::CreateXZPlane(200.f, 200.f),
                      reference, bs::Vector3(0.f, 0.f, 0.f), ReferenceLayer);
    }

    ~BusyScene() {
        Clouds.clear();
        Overlays.reset();
        bs::gCoreThread().submitAll(true);
    }

    BusyScene(const BusyScene&) = delete;
    BusyScene& operator=(const BusyScene&) = delete;

    //! One stage frame, with the clouds' densities uploaded as the game does every tick and one
    //! line of the page repainted
    FrameCost Stage(bool drawn, bool onlyOverContent) {
        Show(true);
        return Measure([&] {
            for (Cloud& cloud : Clouds)
                cloud.texture->writeData(cloud.density, 0, 0, true);
            PageTexture->writeData(Page, {bs::PixelRect{20, 20, 300, 24}});
            const auto& renderer = bs::RendererManager::instance().getActive();
            renderer->setDrawing(drawn);
            renderer->setDrawingOnlyOverContent(onlyOverContent);
            Renderer.Frame();
        });
    }

    //! The reference frame
    FrameCost Reference() {
        Show(false);
        return Measure([&] {
            bs::RendererManager::instance().getActive()->setDrawing(true);
            Renderer.Frame();
        });
    }

private:
    struct Cloud {
        bs::HTexture texture;
        std::shared_ptr<bs::PixelData> density;
    };

    //! The stage with its page, or the reference alone
    void Show(bool stage) {
        if (StageCamera->getActive(true) == stage)
            return;
        StageCamera->setActive(stage);
        ReferenceCamera->setActive(!stage);
        std::vector<std::shared_ptr<bs::ct::Texture>> shown;
        if (stage)
            shown.push_back(PageTexture->getCore());
        bs::gCoreThread().queueCommand([overlays = Overlays,
                                        target = std::weak_ptr<bs::RenderTarget>(Renderer.Target),
                                        shown] { overlays->UpdateShownOverlays(target, shown); });
    }

    Korvanesh::Test::TempFolder Folder;
    Korvanesh::Test::RunningRenderer Renderer;
    //! The cameras' height over the cells
    float CameraY;
    bs::HSceneObject StageCamera;
    bs::HSceneObject ReferenceCamera;
    std::vector<Cloud> Clouds;
    std::shared_ptr<Korvanesh::GUIOverlayRenderer> Overlays;
    std::shared_ptr<bs::PixelData> Page;
    bs::HTexture PageTexture;
};

//! The pixels that each kind of draw of the last frame shaded, by the name of its scene object
//! ("overlay" for the page)
std::map<std::string, double> ShadedPixels() {
    const bs::FrameRecord frame = bs::RendererManager::instance().getActive()->getLastFrame();
    std::map<std::string, double> pixels;
    for (const bs::RecordedView& view : frame.views) {
        for (const bs::RecordedRenderable& renderable : view.renderables)
            pixels[renderable.name] += static_cast<double>(renderable.shadedPixels);
        for (const bs::RecordedDraw& draw : view.draws)
            pixels["overlay"] += static_cast<double>(draw.shadedPixels);
    }
    return pixels;
}

//! The cells of the last frame that lay in the view
double CellsInView() {
    const bs::FrameRecord frame = bs::RendererManager::instance().getActive()->getLastFrame();
    double cells = 0;
    for (const bs::RecordedView& view : frame.views) {
        for (const bs::RecordedRenderable& renderable : view.renderables)
            cells += renderable.name == "cell" && renderable.shadedPixels > 0 ? 1 : 0;
    }
    return cells;
}

//! The shaded pixels per kind of draw, and over the window's pixels in all
void ReportPixels(benchmark::State& state, const std::string& prefix) {
    double total = 0;
    for (const auto& [name, pixels] : ShadedPixels()) {
        state.counters[prefix + name + "_px"] = pixels;
        total += pixels;
    }
    state.counters[prefix + "overdraw"] = total / (static_cast<double>(WindowWidth) * WindowHeight);
}

void CellStageFrame(benchmark::State& state) {
    BusyScene scene(static_cast<int>(state.range(0)));
    // The first drawn frames make the GL context, upload and link
    scene.Stage(true, true);
    scene.Stage(true, false);
    scene.Reference();

    FrameCost drawn;
    FrameCost whole;
    FrameCost reference;
    FrameCost recorded;
    for (auto _ : state) {
        drawn += scene.Stage(true, true);
        whole += scene.Stage(true, false);
        reference += scene.Reference();
        recorded += scene.Stage(false, true);
    }

    scene.Stage(true, false);
    ReportPixels(state, "whole_");
    scene.Stage(true, true);
    ReportPixels(state, "");
    state.counters["cells_in_view"] = CellsInView();

    const auto frames = static_cast<double>(state.iterations());
    state.counters["drawn_ms"] = drawn.seconds / frames * 1e3;
    state.counters["whole_ms"] = whole.seconds / frames * 1e3;
    state.counters["reference_ms"] = reference.seconds / frames * 1e3;
    state.counters["recorded_ms"] = recorded.seconds / frames * 1e3;
    state.counters["drawn_per_reference"] = drawn.seconds / reference.seconds;
    state.counters["whole_per_reference"] = whole.seconds / reference.seconds;
    state.counters["drawn_cpu_ms"] = drawn.processorSeconds / frames * 1e3;
    state.counters["reference_cpu_ms"] = reference.processorSeconds / frames * 1e3;
    state.counters["drawn_cpu_per_reference"] = drawn.processorSeconds / reference.processorSeconds;
    state.counters["whole_cpu_per_reference"] = whole.processorSeconds / reference.processorSeconds;
}
// Each repetition draws for at least 10 seconds, some hundred frames with one cell, so that one
// slow frame (the machine's other load can hold one back for hundreds of milliseconds) does not
// decide it: with the default half second, one slow first iteration made a whole repetition
BENCHMARK(CellStageFrame)
    ->ArgName("cells")
    ->Arg(1)
    ->Arg(Korvanesh::Benchmarks::Amount<int64_t>(1000, 10))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(Korvanesh::Benchmarks::MinSeconds(10.0))
    ->UseRealTime();

} // namespace
