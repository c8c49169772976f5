/*
 * Checks two parts of rendering that fail in different ways. The overlay renderer ends the whole
 * program when its material has no techniques, so that case runs in a child process and is judged
 * by its signal and output. The include handler reports a missing shader include through an
 * unloaded handle and a log line, so its cases run in place and read the log from a mark onwards.
 */
#include "Rendering/GUIOverlayRenderer.h"
#include "Rendering/KorvaneshBSFShaderIncludeHandler.h"

#include "Support/ChildProcess.h"
#include "Support/GraphicsFixture.h"
#include "Support/TestLog.h"

#include "bsf/Shader.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

TEST_CASE("The overlay renderer ends the program for a material without techniques",
          "[graphics][overlay][fatal]") {
    const ChildResult result = RunInChildProcess([] {
        auto shader = std::make_shared<bs::Shader>("", std::vector<bs::Technique>{},
                                                   std::vector<bs::ShaderParameter>{});
        GUIOverlayRenderer renderer;
        renderer.initialize(
            GUIOverlayInitializationData{nullptr, std::make_shared<bs::ct::Material>(shader)});
    });
    CHECK(result.Signalled);
    CHECK(result.Output.find("No techniques in overlay material") != std::string::npos);
}

TEST_CASE("Shader includes are found by path, then by name in the data folder's index",
          "[graphics][shader]") {
    GraphicsFixture fixture;
    fixture.AddFile("Data/Scripts/Shaders/Common.bslinc", "// common");
    fixture.AddFile("Local/Direct.bslinc", "// direct");
    // Indexed after the files are added, since the search by name goes through the index.
    fixture.IndexData();

    const KorvaneshBSFShaderIncludeHandler handler;
    // Set after the fixture's own set-up, so lines logged by it do not count.
    const size_t mark = TestLog().Mark();

    SECTION("An existing relative path is read as it is") {
        const bs::HShaderInclude include = handler.findInclude("Local/Direct.bslinc");
        REQUIRE(include.isLoaded());
        CHECK(include->getString() == "// direct");
    }

    SECTION("Folders are cut and the name and extension searched in the index") {
        // None of these exists as a relative path. Cut at the last separator of either kind, each
        // leaves Common.bslinc, which the index finds in Data/Scripts/Shaders.
        const auto name = GENERATE(as<std::string>{}, "Elsewhere/Common.bslinc",
                                   "Elsewhere\\Deeper/Common.bslinc", "Common.bslinc");
        const bs::HShaderInclude include = handler.findInclude(name);
        REQUIRE(include.isLoaded());
        CHECK(include->getString() == "// common");
        CHECK(TestLog().LinesSince(mark).empty());
    }

    SECTION("A missing plain name warns once; an engine include does not warn") {
        CHECK_FALSE(handler.findInclude("Missing.bslinc").isLoaded());
        CHECK_FALSE(handler.findInclude("$ENGINE$/Missing2.bslinc").isLoaded());

        const auto lines = TestLog().LinesSince(mark);
        // Two lookups fail but one warning is expected; the check after the count ties it to the
        // plain name, so the $ENGINE$ one was silent.
        const auto warnings =
            std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find(
                           "KorvaneshBSFShaderIncludeHandler: could not locate file anywhere: ") !=
                       std::string::npos;
            });
        CHECK(warnings == 1);
        CHECK(TestLog().HasLineContaining(
            "KorvaneshBSFShaderIncludeHandler: could not locate file anywhere: Missing.bslinc",
            mark));
    }

    SECTION("A name the file system cannot look up is not found") {
        // Appended rather than added, which GCC 12 takes for an out-of-bounds copy
        const auto name = GENERATE(as<std::string>{}, std::string(5000, 'n').append(".bslinc"),
                                   std::string("Local/").append(300, 'n').append("/Direct.bslinc"));
        // The names are 5007 characters long, or have a folder of 300, beyond the usual limit of
        // 255 for one path component. The system then answers with an error other than "no such
        // file", which must still end as an unloaded handle and a warning, not as an exception.
        CHECK_FALSE(handler.findInclude(name).isLoaded());
        CHECK(TestLog().HasLineContaining(
            "KorvaneshBSFShaderIncludeHandler: could not locate file anywhere: ", mark));
    }
}
