// The ocean background's assets, which the build imports beside their sources: they load through
// the engine's renderer as the game loads them, and they are what an import of their sources
// gives today (the build leaves none behind from an older importer)
#include "Application/Engine.h"
#include "Editor/Importer.h"
#include "Handlers/FileSystem.h"
#include "Rendering/Graphics.h"

#include "Support/GameScripts.h"
#include "Support/GraphicalEngine.h"
#include "Support/TestLog.h"

#include "bsf/Resources.h"
#include "bsf/Shader.h"
#include "bsf/Texture.h"

#include <catch2/catch.hpp>

#include <filesystem>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

const std::string SHADER = "background.bsl";
const std::vector<std::string> OCEAN_TEXTURES{"Zovira_ocean0.png", "Zovira_ocean1.png",
                                              "Zovira_ocean2.png", "Zovira_ocean3.png"};
const std::vector<std::string> LAYER_PARAMETERS{"gTexLayer0", "gTexLayer1", "gTexLayer2",
                                                "gTexLayer3"};

//! The path of a file of the repository's data folder, relative to it
std::string Source(const std::string& relative) {
    return KORVANESH_SOURCE_DATA "/" + relative;
}

//! Copies the built imports into the working folder's data folder and indexes it again
void CopyImports() {
    std::filesystem::create_directories("Data/Shaders");
    std::filesystem::create_directories("Data/Textures");
    std::filesystem::copy_file(Source("Shaders/" + SHADER + ".asset"),
                               "Data/Shaders/" + SHADER + ".asset");
    for (const std::string& texture : OCEAN_TEXTURES) {
        std::filesystem::copy_file(Source("Textures/" + texture + ".asset"),
                                   "Data/Textures/" + texture + ".asset");
    }
    REQUIRE(FileSystem::Get());
    REQUIRE(FileSystem::Get()->ReSearchFiles());
}

//! Imports a source afresh, through the engine's importer, into the working folder
template <class T>
bs::TResourceHandle<T> FreshImport(const std::string& source) {
    std::filesystem::create_directories("Fresh");
    const std::string target =
        "Fresh/" + std::filesystem::path(source).filename().string() + ".asset";
    Importer importer(Source(source), target);
    REQUIRE(importer.Run());
    return bs::gResources().load<T>(target);
}

} // namespace

TEST_CASE("The background's shader and ocean textures load through the renderer and fill the "
          "material's four layers",
          "[game][graphics][assets]") {
    GraphicalEngine graphical("BackgroundAssets");
    Graphics* graphics = graphical.GetEngine().GetGraphics();
    REQUIRE(graphics);
    CopyImports();

    const size_t mark = TestLog().Mark();
    const bs::HShader shader = graphics->LoadShaderByName(SHADER);
    REQUIRE(shader);
    for (const std::string& name : LAYER_PARAMETERS) {
        CAPTURE(name);
        const bs::ShaderParameter* parameter = shader->findParameter(name);
        REQUIRE(parameter);
        CHECK(parameter->kind == bs::ShaderParameterKind::Texture);
    }

    const bs::HMaterial material = bs::Material::create(shader);
    REQUIRE(material);
    for (size_t layer = 0; layer < OCEAN_TEXTURES.size(); ++layer) {
        CAPTURE(OCEAN_TEXTURES[layer]);
        const bs::HTexture texture = graphics->LoadTextureByName(OCEAN_TEXTURES[layer]);
        REQUIRE(texture);
        CHECK(texture->getWidth() == 128);
        CHECK(texture->getHeight() == 128);
        material->setTexture(LAYER_PARAMETERS[layer], texture);
        CHECK(material->getParams().getTextures().at(LAYER_PARAMETERS[layer]) ==
              texture->getCore());
    }
    CHECK(zovira::Test::ErrorsSince(mark).empty());
}

TEST_CASE("The background's built imports are what importing their sources gives",
          "[game][graphics][assets]") {
    // An import gives the resource a new id each time, so the files differ in it; their names
    // and contents must not
    GraphicalEngine graphical("BackgroundImports");
    CopyImports();
    const size_t mark = TestLog().Mark();

    SECTION("the shader") {
        const auto built = bs::gResources().load<bs::Shader>("Data/Shaders/" + SHADER + ".asset");
        const auto fresh = FreshImport<bs::Shader>("Shaders/" + SHADER);
        REQUIRE(built);
        REQUIRE(fresh);
        CHECK(fresh->getName() == built->getName());
        CHECK(fresh->getSource() == built->getSource());
    }

    SECTION("the ocean textures") {
        for (const std::string& texture : OCEAN_TEXTURES) {
            CAPTURE(texture);
            const auto built =
                bs::gResources().load<bs::Texture>("Data/Textures/" + texture + ".asset");
            const auto fresh = FreshImport<bs::Texture>("Textures/" + texture);
            REQUIRE(built);
            REQUIRE(fresh);
            CHECK(fresh->getName() == built->getName());
            CHECK(fresh->getFormat() == built->getFormat());
            CHECK(fresh->getWidth() == built->getWidth());
            CHECK(fresh->getHeight() == built->getHeight());
            CHECK(fresh->getPixels().getData() == built->getPixels().getData());
        }
    }
    CHECK(zovira::Test::ErrorsSince(mark).empty());
}
