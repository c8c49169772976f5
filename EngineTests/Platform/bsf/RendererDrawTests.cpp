// Frames drawn with OpenGL ES on the machine's GL (llvmpipe without a GPU), read back and checked
// by where colours lie, with tolerances
#include "Rendering/GUIOverlayRenderer.h"
#include "Rendering/GeometryHelpers.h"

#include "Support/RunningRenderer.h"
#include "Support/SceneDrawing.h"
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

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Korvanesh::Test;

namespace {

constexpr uint32_t WIDTH = 64;
constexpr uint32_t HEIGHT = 48;

//! Draws with a colour from the material
const std::string SOLID_SHADER = PlaneShader(
    "Solid", "",
    "float4 gColour; float4 fsmain(VertexOutput input) : SV_Target0 { return gColour; }");

//! Draws the texture "gImage"
const std::string TEXTURED_SHADER =
    PlaneShader("Textured", "",
                "Texture2D gImage; SamplerState gImageSampler;\n"
                "float4 fsmain(VertexOutput input) : SV_Target0 {\n"
                "    return gImage.Sample(gImageSampler, input.uv0); }");

//! The solid shader with blending by the source's alpha, drawn without depth
const std::string BLENDED_SHADER = PlaneShader(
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
        return ImportShaderText(Folder, name, text);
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

    SECTION("A blended square, which writes no depth, is hidden behind a nearer opaque one") {
        fixture.AddSquare(fixture.Solid(bs::Color(1, 1, 1, 1), BLENDED_SHADER),
                          bs::Vector3(0, 0, 0), 10);
        fixture.AddSquare(fixture.Solid(bs::Color(0, 1, 0, 1)), bs::Vector3(0, 0, 1), 4);
        const auto pixels = fixture.Frame();
        CHECK(Near(pixels->getColorAt(WIDTH / 2, HEIGHT / 2), GREEN));
        CHECK(Near(pixels->getColorAt(WIDTH / 2 - 12, HEIGHT / 2), Rgb{255, 255, 255}));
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
        [overlay, target = std::weak_ptr<bs::RenderTarget>(fixture.Target),
         core = texture->getCore()] { overlay->UpdateShownOverlays(target, {core}); });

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

    SECTION("A NUL byte is a character of the code that the compiler refuses, not its end") {
        // The code before the NUL compiles
        WriteWholeFile(
            folder.File("nul.bsl"),
            std::string("shader Nul { code { float4 fsmain() : SV_Target0 { return 1.0f; } "
                        "float4 vsmain() : SV_Position { return 0; }") +
                '\0' + " broken +; }; };");
        CHECK_THROWS_WITH(importer.import(folder.File("nul.bsl")),
                          Catch::Contains("does not compile") && Catch::Contains("ERROR:"));
    }

    SECTION("A pass without its entry points fails the import") {
        WriteWholeFile(folder.File("flat.bsl"), "shader Flat { code { float4 colour; }; };");
        CHECK_THROWS_WITH(importer.import(folder.File("flat.bsl")),
                          Catch::Contains("does not compile"));
    }
}

TEST_CASE("A texture written in rectangles shows them over its earlier pixels",
          "[bsf][renderer][gl]") {
    DrawFixture fixture;
    fixture.AddCamera(bs::Color(0, 0, 0, 1));

    const auto image = bs::PixelData::create(4, 4, 1, bs::PF_RGBA8);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x)
            image->setColorAt(x, y, 0xFF0000FF);
    }
    const bs::HTexture texture = bs::Texture::create(image, bs::TU_DYNAMIC);
    const bs::HMaterial material =
        bs::Material::create(fixture.Import("textured", TEXTURED_SHADER));
    material->setTexture("gImage", texture);
    // Side 20 at z 0 fills the view's width; each texel is 16 pixels wide
    fixture.AddSquare(material, bs::Vector3(0, 0, 0), 20);
    CHECK(ShareNear(*fixture.Frame(), 0, 0, WIDTH, HEIGHT, RED) == 1.0);

    // Green everywhere in the data, but only the right half's rectangle is written
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x)
            image->setColorAt(x, y, 0x00FF00FF);
    }
    texture->writeData(image, {bs::PixelRect{2, 0, 2, 4}});
    const auto pixels = fixture.Frame();
    // Between the centres of the first two texels, and of the last two
    const uint32_t first = pixels->getColorAt(WIDTH / 4, HEIGHT / 2);
    const uint32_t last = pixels->getColorAt(3 * WIDTH / 4, HEIGHT / 2);
    CAPTURE(first, last);
    CHECK(((Near(first, RED) && Near(last, GREEN)) || (Near(first, GREEN) && Near(last, RED))));
}

namespace {

//! The game's cell stage in small: the ocean background, cloud planes of the game's cloud shader
//! (one with two patches of density, one wholly empty), a membrane-shaded square and the page
//! over it with panels in two corners, seen from 40 above as the stage camera sees it
class StageFixture {
public:
    static constexpr uint32_t Width = 640;
    static constexpr uint32_t Height = 360;

    StageFixture() : Renderer(Width, Height) {
        AddTopDownCamera("camera", Renderer.Target, 40);

        const bs::HMaterial ocean =
            bs::Material::create(ImportDataShader("Shaders/background.bsl"));
        for (int layer = 0; layer < 4; ++layer) {
            ocean->setTexture(
                "gTexLayer" + std::to_string(layer),
                ImportDataTexture("Textures/Zovira_ocean" + std::to_string(layer) + ".png"));
        }
        AddRenderable("background", Korvanesh::GeometryHelpers::CreateXZPlane(300, 300), ocean,
                      bs::Vector3(0, -15, 0));

        const auto cloudShader = ImportDataShader("Shaders/compound_cloud.bsl");
        const auto noise = ImportDataTexture("Textures/PerlinNoise.jpg");
        // The view sees x from -40 to 40 and z from -22.5 to 22.5; the cloud's cells are 2
        // wide, so cell 50 lies at the origin
        auto density = bs::PixelData::create(100, 100, 1, bs::PF_RGBA8);
        for (const auto& [cx, cy] : {std::pair{40u, 45u}, std::pair{62u, 55u}}) {
            for (uint32_t y = cy - 4; y < cy + 4; ++y) {
                for (uint32_t x = cx - 4; x < cx + 4; ++x)
                    density->setColorAt(x, y, 0xFF000000);
            }
        }
        Cloud = AddRenderable("cloud", Korvanesh::GeometryHelpers::CreateXZPlane(200, 200),
                              CloudMaterial(cloudShader, noise, density), bs::Vector3(0, 0, 0));
        EmptyCloud =
            AddRenderable("cloud", Korvanesh::GeometryHelpers::CreateXZPlane(200, 200),
                          CloudMaterial(cloudShader, noise, bs::PixelData::create(100, 100)),
                          bs::Vector3(0, 0, 0));

        const bs::HMaterial membrane =
            bs::Material::create(ImportDataShader("Shaders/membrane.bsl"));
        membrane->setTexture("gAlbedoTex", ImportDataTexture("Textures/FresnelGradient.png"));
        membrane->setVec4("gTint", bs::Vector4(0.2f, 0.9f, 0.3f, 1));
        membrane->setFloat("gHealthFraction", 1);
        AddRenderable("cell", Korvanesh::GeometryHelpers::CreateXZPlane(6, 6), membrane,
                      bs::Vector3(10, 1, 0));

        const bs::HMaterial overlayMaterial =
            bs::Material::create(ImportDataShader("Shaders/CoreShaders/ScreenSpaceGUI.bsl"));
        const bs::HMesh quad =
            Korvanesh::GeometryHelpers::CreateScreenSpaceQuad(-1, -1, 2, 2, true);
        Overlays = bs::RendererExtension::create<Korvanesh::GUIOverlayRenderer>(
            Korvanesh::GUIOverlayInitializationData{quad->getCore(), overlayMaterial->getCore()});
        // A page of the view's size, as the game's page is
        auto page = bs::PixelData::create(Width, Height, 1, bs::PF_BGRA8);
        for (uint32_t y = 0; y < Height; ++y) {
            for (uint32_t x = 0; x < Width; ++x) {
                if ((x < 160 && y < 80) || (x >= 480 && y >= 240))
                    page->setColorAt(x, y, 0x204060C0);
            }
        }
        const bs::HTexture pageTexture = bs::Texture::create(page, bs::TU_DYNAMIC);
        bs::gCoreThread().queueCommand(
            [overlays = Overlays, target = std::weak_ptr<bs::RenderTarget>(Renderer.Target),
             core = pageTexture->getCore()] { overlays->UpdateShownOverlays(target, {core}); });
    }

    ~StageFixture() {
        Overlays.reset();
        bs::gCoreThread().submitAll(true);
    }

    StageFixture(const StageFixture&) = delete;
    StageFixture& operator=(const StageFixture&) = delete;

    //! Draws a frame, only over the layers' content or every layer whole, and reads it back
    std::shared_ptr<bs::PixelData> Frame(bool onlyOverContent) {
        bs::RendererManager::instance().getActive()->setDrawingOnlyOverContent(onlyOverContent);
        Renderer.Frame();
        return bs::RendererManager::instance().getActive()->readPixels(*Renderer.Target);
    }

    //! The pixels that the last frame shaded for the renderables of that name, in their order
    static std::vector<uint64_t> Shaded(const std::string& name) {
        std::vector<uint64_t> pixels;
        const auto frame = bs::RendererManager::instance().getActive()->getLastFrame();
        for (const bs::RecordedRenderable& renderable : frame.views.at(0).renderables) {
            if (renderable.name == name)
                pixels.push_back(renderable.shadedPixels);
        }
        return pixels;
    }

    static uint64_t ShadedByOverlay() {
        return bs::RendererManager::instance()
            .getActive()
            ->getLastFrame()
            .views.at(0)
            .draws.at(0)
            .shadedPixels;
    }

    bs::HSceneObject Cloud;
    bs::HSceneObject EmptyCloud;

private:
    static bs::HMaterial CloudMaterial(const bs::HShader& shader, const bs::HTexture& noise,
                                       const std::shared_ptr<bs::PixelData>& density) {
        bs::HMaterial material = bs::Material::create(shader);
        material->setTexture("gDensityTex", bs::Texture::create(density, bs::TU_DYNAMIC));
        material->setTexture("gNoiseTex", noise);
        material->setVec4("gCloudColour1", bs::Vector4(1, 0.9f, 0, 1));
        material->setCoverageTexture("gDensityTex");
        return material;
    }

    RunningRenderer Renderer;
    std::shared_ptr<Korvanesh::GUIOverlayRenderer> Overlays;
};

} // namespace

TEST_CASE("The cell stage drawn only over its layers' content shows the picture drawn with "
          "every layer whole",
          "[bsf][renderer][gl]") {
    StageFixture stage;
    // Without the renderer's clock both frames draw at time 0, where the background's layers
    // otherwise drift between them
    bs::Time::shutDown();
    const auto whole = stage.Frame(false);
    const std::vector<uint64_t> wholeClouds = StageFixture::Shaded("cloud");
    const uint64_t wholeOverlay = StageFixture::ShadedByOverlay();
    const auto content = stage.Frame(true);
    const std::vector<uint64_t> contentClouds = StageFixture::Shaded("cloud");
    const uint64_t contentOverlay = StageFixture::ShadedByOverlay();
    bs::Time::startUp();

    // The same picture, but for rounding
    uint32_t differing = 0;
    for (uint32_t y = 0; y < StageFixture::Height; ++y) {
        for (uint32_t x = 0; x < StageFixture::Width; ++x) {
            const uint32_t a = whole->getColorAt(x, y);
            const uint32_t b = content->getColorAt(x, y);
            for (const int shift : {24, 16, 8}) {
                differing += std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                      static_cast<int>((b >> shift) & 0xFF)) > 2
                                 ? 1
                                 : 0;
            }
        }
    }
    CHECK(differing == 0);

    // What the picture shows: the yellow cloud's patch left of the middle (x -28 to -12, z -18
    // to -2, eight pixels a unit from x -40 and z -22.5) over the blue ocean, the page's panel
    // at the top left
    const uint32_t patch = content->getColorAt(160, 100);
    CAPTURE(patch);
    CHECK(static_cast<int>(patch >> 24) > static_cast<int>((patch >> 8) & 0xFF) + 60);
    const uint32_t water = content->getColorAt(400, 80);
    CAPTURE(water);
    CHECK(static_cast<int>((water >> 8) & 0xFF) > static_cast<int>(water >> 24) + 20);
    CHECK(content->getColorAt(40, 40) != water);

    // The whole planes fill the view; the patches' plane only the parts over its patches, the
    // empty one none
    const uint64_t view = uint64_t{StageFixture::Width} * StageFixture::Height;
    REQUIRE(wholeClouds.size() == 2);
    REQUIRE(contentClouds.size() == 2);
    CHECK(wholeClouds[0] == view);
    CHECK(wholeClouds[1] == view);
    // Each patch is 8 cells square, 16 pixels a cell, and lies in at most three tiles of 4 cells
    // a side: with the cell around them that filtering reaches, 224 pixels square, and a pixel to
    // spare on each side
    CHECK(contentClouds[0] >= uint64_t{2} * 128 * 128);
    CHECK(contentClouds[0] <= uint64_t{2} * 226 * 226);
    CHECK(contentClouds[1] == 0);
    // The page's two panels take 32,000 pixels of the view; their tiles a little more
    CHECK(wholeOverlay == view);
    CHECK(contentOverlay >= 32000);
    CHECK(contentOverlay < view / 2);
}
