/*
 * Writes small .bsl files to a temporary folder, imports them and inspects the techniques, passes
 * and parameters that come out. ShaderImport starts the importer and the include handler that the
 * imports rely on, and takes them down at the end of the test. Text that breaks the form gives an
 * unloaded handle rather than an exception, and the last test captures std::cerr to read the
 * reason.
 */
#include "bsf/CoreApplication.h"
#include "bsf/Importer.h"
#include "bsf/Shader.h"

#include "Support/TempFolder.h"

#include <catch2/catch.hpp>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using Korvanesh::Test::TempFolder;
using Korvanesh::Test::WriteWholeFile;

namespace {

//! The importer with the shader importer and an include handler that looks in the folder
class ShaderImport {
public:
    // Has to be made after the folder and before the first import. The importer module starts
    // first, since the shader importer is registered with it, and the handler is given the folder
    // as its search path.
    explicit ShaderImport(const TempFolder& folder) {
        bs::Importer::startUp();
        bs::gImporter()._registerAssetImporter(std::make_unique<bs::ShaderImporter>());
        auto handler = std::make_shared<bs::EngineShaderIncludeHandler>();
        handler->addSearchPath(folder.Path().string());
        bs::ShaderManager::startUp(handler);
    }
    ~ShaderImport() {
        bs::ShaderManager::shutDown();
        bs::Importer::shutDown();
    }
};

} // namespace

TEST_CASE("Shaders are read from the .bsl form", "[bsf][shader]") {
    TempFolder folder("ShaderParser");
    ShaderImport importer(folder);
    // The first pass of Full.bsl includes this file, which the handler finds through its search
    // path.
    WriteWholeFile(folder.File("Common.bslinc"), "Texture2D common;\n");

    SECTION("Passes, blending, depth, variations and parameters") {
        WriteWholeFile(folder.File("Full.bsl"), R"(
shader Full
{
    variations { MODE = { 0, 1, 2 }; LIT = { false, true }; };
    code { [internal] float4 tint; };
    pass
    {
        blend { target { enabled = true; color = { srcA, srcIA, add }; }; };
        depth { read = false; write = false; };
        code {
#include "Common.bslinc"
            float4 vsmain(float3 position : POSITION) : SV_Position { return float4(position, 1); }
            float4 fsmain(float2 uv : TEXCOORD0) : SV_Target { float4 local = tint; return local; }
        };
    };
    pass
    {
        code {
            Texture2D second;
            float4 vsmain(float3 position : POSITION) : SV_Position { return float4(position, 1); }
            float4 fsmain() : SV_Target { return tint * MODE; }
        };
    };
};
)");
        const bs::HShader shader = bs::gImporter().import <bs::Shader>(folder.File("Full.bsl"));
        REQUIRE(shader.isLoaded());
        CHECK(shader->getName() == "Full");

        const auto& techniques = shader->getTechniques();
        // Three values of MODE times two of LIT make six. The variation declared last changes
        // fastest, and false and true count as 0 and 1, so the index is MODE * 2 + LIT: 5 is MODE
        // 2 with LIT 1.
        REQUIRE(techniques.size() == 6);
        CHECK(techniques[0].variation == std::map<std::string, int>{{"MODE", 0}, {"LIT", 0}});
        CHECK(techniques[1].variation == std::map<std::string, int>{{"MODE", 0}, {"LIT", 1}});
        CHECK(techniques[5].variation == std::map<std::string, int>{{"MODE", 2}, {"LIT", 1}});

        const auto& passes = techniques[0].passes;
        REQUIRE(passes.size() == 2);
        CHECK(passes[0].blend.enabled);
        CHECK(passes[0].blend.color == "srcA, srcIA, add");
        CHECK_FALSE(passes[0].depthRead);
        CHECK_FALSE(passes[0].depthWrite);
        // The second pass has no blend or depth block, so these two checks are on the defaults.
        CHECK_FALSE(passes[1].blend.enabled);
        CHECK(passes[1].depthWrite);
        // The common code stands once before each pass's own
        for (const bs::Pass& pass : passes) {
            CHECK(pass.code.find("float4 tint;") != std::string::npos);
            // Equal first and last positions mean that the text occurs once.
            CHECK(pass.code.find("float4 tint;") == pass.code.rfind("float4 tint;"));
        }

        std::vector<std::string> names;
        for (const bs::ShaderParameter& parameter : shader->getParameters())
            names.push_back(parameter.name + ":" + parameter.type);
        // The shared code's parameters come first, then those of each pass. tint is listed once
        // though both passes use it, and local is left out because it is declared inside a
        // function.
        CHECK(names ==
              std::vector<std::string>{"tint:float4", "common:Texture2D", "second:Texture2D"});
        CHECK(shader->findParameter("common")->kind == bs::ShaderParameterKind::Texture);
        CHECK(shader->findParameter("local") == nullptr);
    }

    SECTION("The engine's overlay shader samples \"image\" in its first technique") {
        const bs::HShader shader = bs::gImporter().import <bs::Shader>(
            KORVANESH_SOURCE_DATA "/Shaders/CoreShaders/ScreenSpaceGUI.bsl");
        REQUIRE(shader.isLoaded());
        REQUIRE(shader->getTechniques().size() == 1);
        REQUIRE(shader->getTechniques()[0].passes.size() == 1);
        CHECK(shader->findParameter("image")->kind == bs::ShaderParameterKind::Texture);
    }

    SECTION("Malformed shaders give an empty handle") {
        // In turn: no text, no name, a value that is not a boolean, an unknown block, text after
        // the end, an include that is not found, and a variation without values.
        const auto text = GENERATE(
            as<std::string>{}, "", "shader {",
            "shader A { pass { blend { target { enabled = maybe; }; }; }; };",
            "shader A { colour { }; };", "shader A { code { x; }; };\nextra",
            "#include \"Missing.bslinc\"\nshader A { };", "shader A { variations { X = { }; }; };");
        WriteWholeFile(folder.File("Bad.bsl"), text);
        CHECK_FALSE(bs::gImporter().import(folder.File("Bad.bsl")).isLoaded());
    }
}

TEST_CASE("A shader's variation combinations are bounded", "[bsf][shader]") {
    TempFolder folder("ShaderVariations");
    ShaderImport importer(folder);

    //! A shader with a variation per entry, each with that many values, and one pass
    const auto withVariations = [](const std::vector<int>& counts) {
        std::string text = "shader S { variations {";
        char name = 'A';
        for (const int count : counts) {
            // The std::string matters, as a literal plus a char would be pointer arithmetic. A
            // count of 2 gives " A = { 0, 1 };".
            text += std::string(" ") + name++ + " = {";
            for (int value = 0; value < count; ++value)
                text += (value ? ", " : " ") + std::to_string(value);
            text += " };";
        }
        return text + R"( };
            pass { code {
                float4 vsmain(float3 position : POSITION) : SV_Position { return float4(position, 1); }
                float4 fsmain() : SV_Target { return float4(1, 1, 1, 1); }
            }; };
        };)";
    };

    SECTION("Up to the cap every combination is a technique") {
        // 4 * 4 * 4 * 4 is 256, exactly the most allowed.
        WriteWholeFile(folder.File("Full.bsl"), withVariations({4, 4, 4, 4}));
        const bs::HShader shader = bs::gImporter().import <bs::Shader>(folder.File("Full.bsl"));
        REQUIRE(shader.isLoaded());
        CHECK(shader->getTechniques().size() == 256);
    }

    SECTION("Past it the import fails and says why") {
        // The products are 512, 257, 16777216 and 2 to the 40th. The last is a multiple of 2 to
        // the 32nd, so a product kept in 32 bits would wrap to 0 and slip under the cap.
        const auto counts =
            GENERATE(std::vector<int>{4, 4, 4, 4, 2}, std::vector<int>{257},
                     std::vector<int>{8, 8, 8, 8, 8, 8, 8, 8}, std::vector<int>(40, 2));
        WriteWholeFile(folder.File("Many.bsl"), withVariations(counts));

        std::ostringstream errors;
        std::streambuf* const original = std::cerr.rdbuf(errors.rdbuf());
        const bs::HResource shader = bs::gImporter().import(folder.File("Many.bsl"));
        // std::cerr must get its own buffer back before errors goes out of scope, or it would
        // write into a destroyed stream.
        std::cerr.rdbuf(original);

        CHECK_FALSE(shader.isLoaded());
        CHECK_THAT(errors.str(), Catch::Contains("the variations make more than 256 combinations"));
    }
}
