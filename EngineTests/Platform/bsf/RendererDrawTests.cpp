// Frames drawn with OpenGL ES on the machine's GL (llvmpipe without a GPU), read back and checked
// by where colours lie, with tolerances
#include "Rendering/GUIOverlayRenderer.h"
#include "Rendering/GeometryHelpers.h"

#include "Support/RunningRenderer.h"
#include "Support/TempFolder.h"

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

#include <catch2/catch.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Korvanesh::Test;

namespace {

constexpr uint32_t WIDTH = 64;
constexpr uint32_t HEIGHT = 48;

//! The vertex stage every test shader shares: the mesh's positions through the renderer's
//! transform, and its texture coordinates
const char* const PLANE_VERTEX = R"(
        struct VertexInput
        {
            float3 position : POSITION;
            float2 uv0 : TEXCOORD0;
        };

        struct VertexOutput
        {
            float4 position : SV_Position;
            float2 uv0 : TEXCOORD0;
        };

        VertexOutput vsmain(VertexInput input)
        {
            VertexOutput output;
            output.position = mul(gMatWorldViewProj, float4(input.position, 1.0f));
            output.uv0 = input.uv0;
            return output;
        }
)";

//! A shader of the pass settings whose code is the shared vertex stage and the given code
std::string TestShader(const std::string& name, const std::string& settings,
                       const std::string& code) {
    return "shader " + name + "\n{\n" + settings + "\ncode\n{\n" + PLANE_VERTEX + code +
           "\n};\n};\n";
}

//! Draws with a colour from the material
const std::string SOLID_SHADER = TestShader(
    "Solid", "",
    "float4 gColour; float4 fsmain(VertexOutput input) : SV_Target0 { return gColour; }");

//! Draws the texture "gImage"
const std::string TEXTURED_SHADER =
    TestShader("Textured", "",
               "Texture2D gImage; SamplerState gImageSampler;\n"
               "float4 fsmain(VertexOutput input) : SV_Target0 {\n"
               "    return gImage.Sample(gImageSampler, input.uv0); }");

//! The solid shader with blending by the source's alpha, drawn without depth
const std::string BLENDED_SHADER = TestShader(
    "Blended",
    "depth { write = false; };\n"
    "blend { target { enabled = true; color = { srcA, srcIA, add }; }; };",
    "float4 gColour; float4 fsmain(VertexOutput input) : SV_Target0 { return gColour; }");

struct Rgb {
    int r;
    int g;
    int b;
};

bool Near(uint32_t rgba, const Rgb& expected, int tolerance = 8) {
    return std::abs(static_cast<int>(rgba >> 24) - expected.r) <= tolerance &&
           std::abs(static_cast<int>((rgba >> 16) & 0xFF) - expected.g) <= tolerance &&
           std::abs(static_cast<int>((rgba >> 8) & 0xFF) - expected.b) <= tolerance;
}

//! The share of the pixels in the rectangle that are near the colour
double ShareNear(const bs::PixelData& pixels, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                 const Rgb& colour) {
    uint32_t near = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x)
            near += Near(pixels.getColorAt(x, y), colour) ? 1 : 0;
    }
    return static_cast<double>(near) / ((x1 - x0) * (y1 - y0));
}

//! A renderer running on its core thread, drawing into a WIDTH by HEIGHT window target without
//! a native window (an off-screen picture), with the test's shaders imported from files
class DrawFixture {
public:
    DrawFixture() : Folder("renderer-draw"), Renderer(WIDTH, HEIGHT), Target(Renderer.Target) {}

    bs::HShader Import(const std::string& name, const std::string& text) {
        WriteWholeFile(Folder.File(name + ".bsl"), text);
        bs::ShaderImporter importer;
        return bs::HShader(
            std::static_pointer_cast<bs::Shader>(importer.import(Folder.File(name + ".bsl"))));
    }

    //! A camera at z 10 looking along -Z with a field of view of 90 degrees: at z 0 it sees
    //! x from -10 to 10 and y from -7.5 to 7.5
    bs::HCamera AddCamera(const bs::Color& clear, int priority = 0, uint64_t layers = ~0ull) {
        const bs::HSceneObject object = bs::SceneObject::create("camera");
        object->setPosition(bs::Vector3(0, 0, 10));
        const bs::HCamera camera = object->addComponent<bs::CCamera>();
        camera->getViewport()->setTarget(Target);
        camera->getViewport()->setClearColorValue(clear);
        camera->setHorzFOV(bs::Degree(90));
        camera->setPriority(priority);
        camera->setLayers(layers);
        return camera;
    }

    //! A square of the side facing the camera at the position
    bs::HSceneObject AddSquare(const bs::HMaterial& material, const bs::Vector3& position,
                               float side, uint64_t layer = 1) {
        const bs::HSceneObject object = bs::SceneObject::create("square");
        object->setPosition(position);
        object->setRotation(bs::Quaternion::fromAxisAngle(bs::Vector3::UNIT_X, bs::Degree(90)));
        const bs::HRenderable renderable = object->addComponent<bs::CRenderable>();
        renderable->setMesh(Korvanesh::GeometryHelpers::CreateXZPlane(side, side));
        renderable->setMaterial(material);
        renderable->setLayer(layer);
        return object;
    }

    bs::HMaterial Solid(const bs::Color& colour, const std::string& shader = SOLID_SHADER) {
        const bs::HMaterial material = bs::Material::create(Import("solid", shader));
        material->setVec4("gColour", bs::Vector4(colour.r, colour.g, colour.b, colour.a));
        return material;
    }

    //! Draws a frame and reads it back
    std::shared_ptr<bs::PixelData> Frame() {
        Renderer.Frame();
        return bs::RendererManager::instance().getActive()->readPixels(*Target);
    }

    TempFolder Folder;
    RunningRenderer Renderer;
    std::shared_ptr<bs::RenderWindow> Target;
};

const Rgb RED{255, 0, 0};
const Rgb GREEN{0, 255, 0};
const Rgb BLUE{0, 0, 255};

} // namespace

TEST_CASE("A camera clears its view and draws the renderables on its layers",
          "[bsf][renderer][gl]") {
    DrawFixture fixture;
    fixture.AddCamera(bs::Color(0, 0, 1, 1), 0, 1);

    SECTION("The clear colour fills a frame without renderables") {
        const auto pixels = fixture.Frame();
        REQUIRE(pixels->getWidth() == WIDTH);
        REQUIRE(pixels->getHeight() == HEIGHT);
        CHECK(ShareNear(*pixels, 0, 0, WIDTH, HEIGHT, BLUE) == 1.0);
    }

    SECTION("A solid square covers its part of the view and nothing else") {
        // Side 10 at z 0: x from -5 to 5 of -10 to 10, y from -5 to 5 of -7.5 to 7.5; the
        // square is moved right by 2.5, a quarter of the view's half width
        fixture.AddSquare(fixture.Solid(bs::Color(1, 0, 0, 1)), bs::Vector3(2.5f, 0, 0), 10);
        const auto pixels = fixture.Frame();

        // Columns 24 to 56, rows 8 to 40
        CHECK(ShareNear(*pixels, 25, 9, 55, 39, RED) == 1.0);
        CHECK(ShareNear(*pixels, 0, 0, 23, HEIGHT, BLUE) == 1.0);
        CHECK(ShareNear(*pixels, 57, 0, WIDTH, HEIGHT, BLUE) == 1.0);
        CHECK(ShareNear(*pixels, 0, 0, WIDTH, 7, BLUE) == 1.0);
        CHECK(ShareNear(*pixels, 0, 41, WIDTH, HEIGHT, BLUE) == 1.0);
    }

    SECTION("A square whose centre lies outside the view still draws the part inside it") {
        // Side 40 centred at x 25: x from 5 to 45, of the view's -10 to 10
        fixture.AddSquare(fixture.Solid(bs::Color(1, 0, 0, 1)), bs::Vector3(25, 0, 0), 40);
        const auto pixels = fixture.Frame();
        CHECK(ShareNear(*pixels, 49, 0, WIDTH, HEIGHT, RED) == 1.0);
        CHECK(ShareNear(*pixels, 0, 0, 47, HEIGHT, BLUE) == 1.0);
    }

    SECTION("A renderable outside the camera's layers is not drawn") {
        fixture.AddSquare(fixture.Solid(bs::Color(1, 0, 0, 1)), bs::Vector3(0, 0, 0), 10, 2);
        const auto pixels = fixture.Frame();
        CHECK(ShareNear(*pixels, 0, 0, WIDTH, HEIGHT, BLUE) == 1.0);
        CHECK(fixture.Frame() != nullptr);
    }

    SECTION("A nearer opaque square hides a farther one, whatever the order") {
        fixture.AddSquare(fixture.Solid(bs::Color(0, 1, 0, 1)), bs::Vector3(0, 0, 1), 4);
        fixture.AddSquare(fixture.Solid(bs::Color(1, 0, 0, 1)), bs::Vector3(0, 0, 0), 10);
        const auto pixels = fixture.Frame();
        CHECK(Near(pixels->getColorAt(WIDTH / 2, HEIGHT / 2), GREEN));
        CHECK(Near(pixels->getColorAt(WIDTH / 2 - 12, HEIGHT / 2), RED));
    }
}

TEST_CASE("Cameras of a target draw in priority order each in its own viewport",
          "[bsf][renderer][gl]") {
    DrawFixture fixture;
    const bs::HCamera low = fixture.AddCamera(bs::Color(1, 0, 0, 1), 0);
    const bs::HCamera high = fixture.AddCamera(bs::Color(0, 0, 1, 1), 1);
    high->getViewport()->setArea(0.5f, 0, 0.5f, 1);

    SECTION("The higher priority draws last, over the lower one") {
        const auto pixels = fixture.Frame();
        CHECK(ShareNear(*pixels, 0, 0, WIDTH / 2, HEIGHT, RED) == 1.0);
        CHECK(ShareNear(*pixels, WIDTH / 2, 0, WIDTH, HEIGHT, BLUE) == 1.0);
    }

    SECTION("Swapped priorities let the full view cover the half one") {
        low->setPriority(2);
        const auto pixels = fixture.Frame();
        CHECK(ShareNear(*pixels, 0, 0, WIDTH, HEIGHT, RED) == 1.0);
    }
}

TEST_CASE("A blended pass mixes with what lies below", "[bsf][renderer][gl]") {
    DrawFixture fixture;
    fixture.AddCamera(bs::Color(0, 0, 0, 1));
    fixture.AddSquare(fixture.Solid(bs::Color(1, 0, 0, 1)), bs::Vector3(0, 0, 0), 20);
    fixture.AddSquare(fixture.Solid(bs::Color(0, 0, 1, 0.5f), BLENDED_SHADER), bs::Vector3(0, 0, 1),
                      4);

    const auto pixels = fixture.Frame();
    CHECK(Near(pixels->getColorAt(WIDTH / 2, HEIGHT / 2), Rgb{128, 0, 128}));
    CHECK(Near(pixels->getColorAt(4, 4), RED));
}

TEST_CASE("A texture shows the pixels last written to it from the next frame on",
          "[bsf][renderer][gl]") {
    DrawFixture fixture;
    fixture.AddCamera(bs::Color(0, 0, 0, 1));

    // Blue-first data, as pages paint it
    const auto first = bs::PixelData::create(2, 2, 1, bs::PF_BGRA8);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 2; ++x)
            first->setColorAt(x, y, 0xFF0000FF);
    }
    const bs::HTexture texture = bs::Texture::create(first, bs::TU_DYNAMIC);
    const bs::HMaterial material =
        bs::Material::create(fixture.Import("textured", TEXTURED_SHADER));
    material->setTexture("gImage", texture);
    fixture.AddSquare(material, bs::Vector3(0, 0, 0), 40);

    CHECK(ShareNear(*fixture.Frame(), 0, 0, WIDTH, HEIGHT, RED) == 1.0);

    const auto second = bs::PixelData::create(2, 2, 1, bs::PF_BGRA8);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 2; ++x)
            second->setColorAt(x, y, 0x00FF00FF);
    }
    texture->writeData(second, 0, 0, true);
    CHECK(second->isLocked());
    CHECK(ShareNear(*fixture.Frame(), 0, 0, WIDTH, HEIGHT, GREEN) == 1.0);
    CHECK_FALSE(second->isLocked());
}

TEST_CASE("The GUI overlays are drawn over the scene in order", "[bsf][renderer][gl]") {
    DrawFixture fixture;
    fixture.AddCamera(bs::Color(0, 0, 1, 1));
    fixture.AddSquare(fixture.Solid(bs::Color(1, 0, 0, 1)), bs::Vector3(0, 0, 0), 40);

    const std::string overlayShader = ReadWholeFile(
        std::string(KORVANESH_SOURCE_DIR).append("/Data/Shaders/CoreShaders/ScreenSpaceGUI.bsl"));
    const bs::HMaterial material = bs::Material::create(fixture.Import("overlay", overlayShader));
    const bs::HMesh quad = Korvanesh::GeometryHelpers::CreateScreenSpaceQuad(-1, -1, 2, 2, true);
    auto overlay = bs::RendererExtension::create<Korvanesh::GUIOverlayRenderer>(
        Korvanesh::GUIOverlayInitializationData{quad->getCore(), material->getCore()});

    // A page image: the top half opaque green, the bottom half clear, with premultiplied alpha
    auto page = bs::PixelData::create(WIDTH, HEIGHT, 1, bs::PF_BGRA8);
    for (uint32_t y = 0; y < HEIGHT / 2; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x)
            page->setColorAt(x, y, 0x00FF00FF);
    }
    const bs::HTexture texture = bs::Texture::create(page, bs::TU_DYNAMIC);
    bs::gCoreThread().queueCommand(
        [overlay, core = texture->getCore()] { overlay->UpdateShownOverlays({core}); });

    const auto pixels = fixture.Frame();
    CHECK(ShareNear(*pixels, 0, 0, WIDTH, HEIGHT / 2, GREEN) == 1.0);
    CHECK(ShareNear(*pixels, 0, HEIGHT / 2, WIDTH, HEIGHT, RED) == 1.0);

    overlay.reset();
    bs::gCoreThread().submitAll(true);
}

TEST_CASE("Shader passes compile per variation and a broken shader fails with the compiler's "
          "message",
          "[bsf][renderer][gl][shader]") {
    TempFolder folder("shader-compile");
    bs::ShaderImporter importer;

    SECTION("The membrane's WIGGLY variation compiles to another vertex program") {
        const std::string path = std::string(KORVANESH_SOURCE_DIR) + "/Data/Shaders/membrane.bsl";
        const auto shader = std::static_pointer_cast<bs::Shader>(importer.import(path));
        const auto& techniques = shader->getTechniques();
        REQUIRE(techniques.size() == 2);
        for (const bs::Technique& technique : techniques) {
            CHECK(technique.passes[0].vertexProgram.find("#version 300 es") == 0);
            CHECK(technique.passes[0].fragmentProgram.find("#version 300 es") == 0);
        }
        CHECK(techniques[0].variation.at("WIGGLY") == 0);
        CHECK(techniques[1].variation.at("WIGGLY") == 1);
        CHECK(techniques[0].passes[0].vertexProgram != techniques[1].passes[0].vertexProgram);
        CHECK(techniques[1].passes[0].vertexProgram.find("sin(") != std::string::npos);
        CHECK(techniques[0].passes[0].vertexProgram.find("sin(") == std::string::npos);
    }

    SECTION("A syntax error fails the import with the compiler's first error") {
        WriteWholeFile(folder.File("broken.bsl"),
                       "shader Broken { code { float4 fsmain() : SV_Target0 { return 1.0f +; } "
                       "float4 vsmain() : SV_Position { return 0; } }; };");
        CHECK_THROWS_WITH(importer.import(folder.File("broken.bsl")),
                          Catch::Contains("does not compile") && Catch::Contains("ERROR:"));
    }

    SECTION("A value declared twice fails the import before it reaches the compiler") {
        WriteWholeFile(folder.File("twice.bsl"),
                       "shader Twice { code { float4 gTint; float3 gTint; "
                       "float4 fsmain() : SV_Target0 { return gTint; } "
                       "float4 vsmain() : SV_Position { return 0; } }; };");
        CHECK_THROWS_WITH(importer.import(folder.File("twice.bsl")),
                          Catch::Contains("'gTint' is declared twice"));
    }

    SECTION("A pass without its entry points fails the import") {
        WriteWholeFile(folder.File("flat.bsl"), "shader Flat { code { float4 colour; }; };");
        CHECK_THROWS_WITH(importer.import(folder.File("flat.bsl")),
                          Catch::Contains("does not compile"));
    }
}
