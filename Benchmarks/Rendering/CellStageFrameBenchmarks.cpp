// One frame of a busy cell-stage scene at 1280x720 on the machine's GL (llvmpipe without a GPU):
// what the game's cell stage hands the renderer, a thousand cells' membranes (own materials, the
// game's membrane shader and textures) spread on the stage, nine compound-cloud planes with their
// density textures rewritten every frame and the ocean background, seen by the stage camera. The
// same frame with drawing turned off, only recorded, runs beside it in every iteration.
#include "Rendering/GeometryHelpers.h"
#include "Support/RunningRenderer.h"

#include "bsf/CoreApplication.h"
#include "bsf/CoreThread.h"
#include "bsf/Importer.h"
#include "bsf/Mesh.h"
#include "bsf/RenderTarget.h"
#include "bsf/Renderable.h"
#include "bsf/Renderer.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"
#include "bsf/Texture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int CellCount = 1000;
constexpr float FieldSize = 400.0f;
constexpr int OutlinePoints = 64;
constexpr float CellRadius = 2.5f;

template <class T>
bs::TResourceHandle<T> Import(bs::SpecificImporter& importer, const std::string& relative) {
    auto resource =
        std::static_pointer_cast<T>(importer.import(KORVANESH_SOURCE_DATA "/" + relative));
    if (!resource)
        throw std::runtime_error("cannot import " + relative);
    return bs::TResourceHandle<T>(resource);
}

//! A membrane-like fan: the centre, then the rim, closed
bs::HMesh MembraneFan() {
    auto layout = bs::VertexDataDesc::create();
    layout->addVertElem(bs::VET_FLOAT3, bs::VES_POSITION);
    layout->addVertElem(bs::VET_FLOAT2, bs::VES_TEXCOORD);
    const uint32_t vertices = OutlinePoints + 1;
    bs::MeshDesc desc;
    desc.numVertices = vertices;
    desc.numIndices = vertices + 1;
    desc.vertexDesc = layout;
    desc.subMeshes.push_back(bs::SubMesh{0, desc.numIndices, bs::DOT_TRIANGLE_FAN});
    auto data = bs::MeshData::create(desc.numVertices, desc.numIndices, layout);
    std::vector<float> values{0.f, 0.f, 0.f, 0.5f, 0.f};
    for (int i = 0; i < OutlinePoints; ++i) {
        const float angle =
            2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / OutlinePoints;
        values.insert(values.end(),
                      {CellRadius * std::cos(angle), 0.f, CellRadius * std::sin(angle),
                       static_cast<float>(i) / OutlinePoints, 1.f});
    }
    data->setVertexData(values.data(), static_cast<uint32_t>(values.size() * sizeof(float)));
    uint32_t* indices = data->getIndices32();
    for (uint32_t i = 0; i < vertices; ++i)
        indices[i] = i;
    indices[vertices] = 1;
    return bs::Mesh::create(data, desc);
}

class BusyScene {
public:
    BusyScene() : Renderer(1280, 720) {
        bs::ShaderImporter shaders;
        bs::TextureImporter textures;
        const auto membraneShader = Import<bs::Shader>(shaders, "Shaders/membrane.bsl");
        const auto cloudShader = Import<bs::Shader>(shaders, "Shaders/compound_cloud.bsl");
        const auto backgroundShader = Import<bs::Shader>(shaders, "Shaders/background.bsl");
        const auto albedo = Import<bs::Texture>(textures, "Textures/FresnelGradient.png");
        const auto damaged = Import<bs::Texture>(textures, "Textures/FresnelGradientDamaged.png");
        const auto noise = Import<bs::Texture>(textures, "Textures/PerlinNoise.jpg");

        const bs::HSceneObject cameraObject = bs::SceneObject::create("camera");
        cameraObject->setPosition(bs::Vector3(0.f, 15.f, 0.f));
        cameraObject->setRotation(
            bs::Quaternion::fromAxisAngle(bs::Vector3::UNIT_X, bs::Degree(-90.f)));
        const bs::HCamera camera = cameraObject->addComponent<bs::CCamera>();
        camera->getViewport()->setTarget(Renderer.Target);
        camera->setHorzFOV(bs::Degree(90.f));
        camera->setFarClipDistance(5000.f);

        // The background follows the camera, 55 below it
        const bs::HMaterial ocean = bs::Material::create(backgroundShader);
        for (int layer = 0; layer < 4; ++layer) {
            ocean->setTexture("gTexLayer" + std::to_string(layer),
                              Import<bs::Texture>(textures, "Textures/Zovira_ocean" +
                                                                std::to_string(layer) + ".png"));
        }
        Add("background", Korvanesh::GeometryHelpers::CreateXZPlane(300.f, 300.f), ocean,
            bs::Vector3(0.f, -40.f, 0.f));

        const bs::HMesh cloudPlane = Korvanesh::GeometryHelpers::CreateXZPlane(200.f, 200.f);
        for (int x = -1; x <= 1; ++x) {
            for (int z = -1; z <= 1; ++z) {
                auto density = bs::PixelData::create(100, 100, 1, bs::PF_RGBA8);
                const bs::HTexture texture = bs::Texture::create(density, bs::TU_DYNAMIC);
                const bs::HMaterial material = bs::Material::create(cloudShader);
                material->setTexture("gDensityTex", texture);
                material->setTexture("gNoiseTex", noise);
                material->setVec4("gCloudColour1", bs::Vector4(1.f, 1.f, 0.f, 1.f));
                Add("cloud", cloudPlane, material,
                    bs::Vector3(static_cast<float>(x) * 200.f, 0.f, static_cast<float>(z) * 200.f));
                Clouds.push_back({texture, density});
            }
        }

        const bs::HMesh fan = MembraneFan();
        for (int i = 0; i < CellCount; ++i) {
            const bs::HMaterial material = bs::Material::create(membraneShader);
            material->setTexture("gAlbedoTex", albedo);
            material->setTexture("gDamagedTex", damaged);
            material->setVec4("gTint", bs::Vector4(0.4f, 0.8f, 1.f, 1.f));
            material->setFloat("gHealthFraction", 1.f);
            bs::ShaderVariation variation;
            variation.setBool("WIGGLY", i % 2 == 0);
            material->setVariation(variation);
            const float x = (static_cast<float>(i % 32) / 32.f - 0.5f) * FieldSize;
            const float z = (static_cast<float>(i / 32) / 32.f - 0.5f) * FieldSize;
            Add("cell", fan, material, bs::Vector3(x, 0.f, z));
        }
    }

    ~BusyScene() { Clouds.clear(); }

    //! One frame, with the clouds' densities uploaded as the game does every tick; returns
    //! the seconds until the render thread finished it
    double Frame(bool drawn) {
        const auto start = std::chrono::steady_clock::now();
        for (Cloud& cloud : Clouds) {
            auto density = bs::PixelData::create(100, 100, 1, bs::PF_RGBA8);
            density->getData()[4 * (50 * 100 + 50)] = 255;
            cloud.texture->writeData(density, 0, 0, true);
        }
        bs::RendererManager::instance().getActive()->setDrawing(drawn);
        Renderer.Frame();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    struct Cloud {
        bs::HTexture texture;
        std::shared_ptr<bs::PixelData> density;
    };

    void Add(const std::string& name, const bs::HMesh& mesh, const bs::HMaterial& material,
             const bs::Vector3& position) {
        const bs::HSceneObject object = bs::SceneObject::create(name);
        object->setPosition(position);
        const bs::HRenderable renderable = object->addComponent<bs::CRenderable>();
        renderable->setMesh(mesh);
        renderable->setMaterial(material);
    }

    Korvanesh::Test::RunningRenderer Renderer;
    std::vector<Cloud> Clouds;
};

void CellStageFrame(benchmark::State& state) {
    BusyScene scene;
    // The first drawn frame makes the GL context, uploads and links
    scene.Frame(true);

    double drawn = 0.0;
    double recorded = 0.0;
    for (auto _ : state) {
        drawn += scene.Frame(true);
        recorded += scene.Frame(false);
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["drawn_ms"] = drawn / frames * 1e3;
    state.counters["recorded_ms"] = recorded / frames * 1e3;
    state.counters["drawn_per_recorded"] = drawn / recorded;
    state.counters["drawn_share_of_16.7ms"] = drawn / frames / (1.0 / 60.0);
}
BENCHMARK(CellStageFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
