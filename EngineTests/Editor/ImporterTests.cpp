/*
 * Runs the importer on real files in a temporary folder, with the renderer's resource and import
 * modules started for the test. A run turns source files into .asset files below the destination,
 * and the tests check the paths, the log lines and, for some assets, the loaded contents. Each run
 * uses a new Importer, so what a second run knows about the first comes from the files on disk.
 * Failures appear in three ways: a false result, a logged error that lets the run go on, or an
 * exception.
 */
#include "Editor/Importer.h"

#include "Common/Exceptions.h"

#include "Support/ModelFile.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include <bsf/Importer.h>
#include <bsf/Mesh.h>
#include <bsf/Resources.h>
#include <bsf/Texture.h>
#include <catch2/catch.hpp>

#include <filesystem>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace fs = std::filesystem;

namespace {

//! The renderer's importer with its texture, shader and model readers, and its resource files
class RendererImport {
public:
    RendererImport() {
        // gImporter can be used only once its module has been started, so the readers are
        // registered last. The destructor shuts the modules down in the reverse order.
        bs::Resources::startUp();
        bs::Importer::startUp();
        bs::gImporter()._registerAssetImporter(std::make_unique<bs::TextureImporter>());
        bs::gImporter()._registerAssetImporter(std::make_unique<bs::ShaderImporter>());
        bs::gImporter()._registerAssetImporter(std::make_unique<bs::MeshImporter>());
    }
    ~RendererImport() {
        bs::Importer::shutDown();
        bs::Resources::shutDown();
    }

    // The modules are global, and a copy would shut them down a second time.
    RendererImport(const RendererImport&) = delete;
    RendererImport& operator=(const RendererImport&) = delete;
};

//! A source folder holding tex/a.png, shaders/s.bsl, m.fbx and notes.txt, and an empty
//! destination folder
struct ImportFolders {
    // The body runs after both members are built. Folder is declared before Renderer, so the files
    // are removed only after the renderer has shut down.
    ImportFolders() : Folder("Importer") {
        fs::create_directories(Source("tex"));
        fs::create_directories(Source("shaders"));
        fs::create_directories(Destination(""));
        fs::copy_file(KORVANESH_TEST_FIXTURES "/Assets/a.png", Source("tex/a.png"));
        fs::copy_file(KORVANESH_SOURCE_DATA "/Shaders/CoreShaders/ScreenSpaceGUI.bsl",
                      Source("shaders/s.bsl"));
        WriteQuadAndTriangleFbx(Source("m.fbx"));
        WriteWholeFile(Source("notes.txt"), "not an asset");
    }

    std::string Source(const std::string& relative) const {
        // Absolute paths, because the tests compare them with the paths in the log. An empty
        // argument gives the source folder with a trailing slash.
        return fs::absolute(Folder.File("S/" + relative)).string();
    }
    std::string Destination(const std::string& relative) const {
        return fs::absolute(Folder.File("D/" + relative)).string();
    }

    //! Runs an import of the whole source folder
    bool Import() const {
        Importer importer(Folder.File("S"), Folder.File("D"));
        return importer.Run();
    }

    TempFolder Folder;
    RendererImport Renderer;
};

//! The files named by the "Importing" lines logged since the mark
std::vector<std::string> ImportedSince(size_t mark) {
    // Cuts out the text between the quotes: for "[INFO] Importing 'S/m.fbx'" the prefix is 18
    // characters and the closing quote is at 25, which leaves the 7 characters S/m.fbx. "Importing
    // single file" does not match, as no quote follows.
    std::vector<std::string> files;
    for (const std::string& line : TestLog().LinesSince(mark)) {
        const std::string start = "[INFO] Importing '";
        if (line.starts_with(start))
            files.push_back(
                line.substr(start.size(), line.find('\'', start.size()) - start.size()));
    }
    // Folder listings come in no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST_CASE("A folder import writes textures, shaders and models under their type folders",
          "[importer]") {
    ImportFolders folders;

    size_t mark = TestLog().Mark();
    REQUIRE(folders.Import());

    // The shader's path names its folder already
    CHECK(fs::is_regular_file(folders.Destination("Textures/tex/a.png.asset")));
    CHECK(fs::is_regular_file(folders.Destination("shaders/s.bsl.asset")));
    // The lower-case folder from the source path is used, with no second one beside it. This check
    // needs a file system that tells upper case from lower case.
    CHECK_FALSE(fs::exists(folders.Destination("Shaders")));
    CHECK(fs::is_regular_file(folders.Destination("Models/m.fbx.asset")));
    CHECK(ImportedSince(mark) == std::vector<std::string>{folders.Source("m.fbx"),
                                                          folders.Source("shaders/s.bsl"),
                                                          folders.Source("tex/a.png")});
    // The 1 is a flag and not a count: three files were imported here.
    CHECK(TestLog().HasLineContaining("[INFO] Finished import. Success: 1", mark));
    CHECK_FALSE(TestLog().HasLineContaining("[ERROR]", mark));

    // The texture is saved compressed and loads back with its pixels
    const std::string asset = ReadWholeFile(folders.Destination("Textures/tex/a.png.asset"));
    // Guards the index below, which would otherwise read past the end of a short file.
    REQUIRE(asset.size() > 12);
    CHECK(asset[8] == 2);
    const bs::HTexture texture =
        bs::gResources().load<bs::Texture>(folders.Destination("Textures/tex/a.png.asset"));
    REQUIRE(texture);
    CHECK(texture->getWidth() == 2);
    CHECK(texture->getPixels().getData()[0] == 255);
    CHECK(texture->getPixels().getData()[15] == 128);

    // So does the model, with its two meshes
    const bs::HMesh model =
        bs::gResources().load<bs::Mesh>(folders.Destination("Models/m.fbx.asset"));
    REQUIRE(model);
    // The quad has 4 corners and the triangle 3, making 7 vertices; two triangles for the quad and
    // one more make 9 indices.
    CHECK(model->getDesc().numVertices == 7);
    CHECK(model->getDesc().numIndices == 9);
    CHECK(model->getDesc().subMeshes.size() == 2);

    SECTION("a second run imports only what changed") {
        mark = TestLog().Mark();
        CHECK(folders.Import());
        // Finding nothing to do still counts as a success. The import above has run again for this
        // section, so the destination is up to date.
        CHECK(ImportedSince(mark).empty());
        CHECK(TestLog().HasLineContaining("[INFO] Finished import. Success: 1", mark));

        const fs::path png = folders.Source("tex/a.png");
        // The contents stay the same, so the newer write time alone has to trigger the import.
        fs::last_write_time(png, fs::last_write_time(png) + std::chrono::seconds(10));
        mark = TestLog().Mark();
        CHECK(folders.Import());
        CHECK(ImportedSince(mark) == std::vector<std::string>{folders.Source("tex/a.png")});
    }

    SECTION("links to folders are not followed, with one line") {
        // One link leads back to the source folder and would recurse without end; the other would
        // pull in the whole file system.
        fs::create_directory_symlink(".", folders.Source("loop"));
        fs::create_directory_symlink("/", folders.Source("tex/root"));
        // With the destination gone, nothing counts as up to date, so a file reached through a
        // link would appear in the list.
        fs::remove_all(folders.Destination(""));
        mark = TestLog().Mark();
        CHECK(folders.Import());
        CHECK(ImportedSince(mark) == std::vector<std::string>{folders.Source("m.fbx"),
                                                              folders.Source("shaders/s.bsl"),
                                                              folders.Source("tex/a.png")});
        std::string top = folders.Source("");
        // The log names the folder without the trailing slash that Source adds.
        top.pop_back();
        CHECK(TestLog().CountLinesContaining("[WARNING] Importer: the listing of " + top +
                                                 " left out 2 links to folders, not followed",
                                             mark) == 1);
    }

    SECTION("upper-case extensions are not imported") {
        // A .png with this content would fail the run, as the next section shows, so a successful
        // import means the file was passed over.
        WriteWholeFile(folders.Source("A.PNG"), "not even an image");
        mark = TestLog().Mark();
        CHECK(folders.Import());
        CHECK_FALSE(fs::exists(folders.Destination("Textures/A.PNG.asset")));
    }

    SECTION("a broken texture fails the run, a broken shader or model does not") {
        WriteWholeFile(folders.Source("tex/bad.png"), "not an image");
        WriteWholeFile(folders.Source("shaders/bad.bsl"), "shader {");
        WriteWholeFile(folders.Source("bad.fbx"), "Kaydara FBX Binary");
        // Forces the good files to be imported again, so their assets at the end prove that the
        // run went on despite the failures.
        fs::remove_all(folders.Destination(""));

        mark = TestLog().Mark();
        CHECK_FALSE(folders.Import());
        CHECK(TestLog().HasLineContaining("[ERROR] Importer: importing file '" +
                                              folders.Source("tex/bad.png") + "' failed",
                                          mark));
        CHECK_FALSE(TestLog().HasLineContaining("bad.bsl' failed", mark));
        CHECK_FALSE(TestLog().HasLineContaining("bad.fbx' failed", mark));
        // Passed over, but in the log with the reader's reason
        for (const char* passed : {"shaders/bad.bsl", "bad.fbx"}) {
            INFO(passed);
            // A matching line must be longer than this prefix, which means that some reason
            // follows the colon.
            const std::string line =
                "[ERROR] Importer: cannot import '" + folders.Source(passed) + "': ";
            bool reasoned = false;
            for (const std::string& logged : TestLog().LinesSince(mark))
                reasoned |= logged.starts_with(line) && logged.size() > line.size();
            CHECK(reasoned);
        }
        // A model that cannot be read must not leave an asset behind, which a later run might take
        // for up to date.
        CHECK_FALSE(fs::exists(folders.Destination("Models/bad.fbx.asset")));
        CHECK(TestLog().HasLineContaining("[INFO] Finished import. Success: 0", mark));
        CHECK(fs::is_regular_file(folders.Destination("Textures/tex/a.png.asset")));
        CHECK(fs::is_regular_file(folders.Destination("shaders/s.bsl.asset")));
        CHECK(fs::is_regular_file(folders.Destination("Models/m.fbx.asset")));
    }
}

TEST_CASE("Single files and single targets", "[importer]") {
    ImportFolders folders;
    const size_t mark = TestLog().Mark();

    SECTION("a folder cannot go into one file") {
        Importer importer(folders.Folder.File("S"), folders.Destination("out.asset"));
        CHECK_FALSE(importer.Run());
        CHECK(TestLog().HasLineContaining(
            "[ERROR] Importer: cannot import multiple files into a single target file", mark));
        // The refusal has to come before anything is written.
        CHECK(fs::is_empty(folders.Destination("")));
    }

    SECTION("one file into a named target") {
        Importer importer(folders.Source("tex/a.png"), folders.Destination("out.asset"));
        // A named target is used as given, with no type folder put in between.
        CHECK(importer.Run());
        CHECK(TestLog().HasLineContaining("[INFO] Importing single file", mark));
        CHECK(bs::gResources().load<bs::Texture>(folders.Destination("out.asset")));
    }

    SECTION("one file into a folder goes under its type folder by its own name") {
        Importer importer(folders.Source("shaders/s.bsl"), folders.Destination(""));
        CHECK(importer.Run());
        // Here the file has no relative folder, so Shaders is added, unlike in the whole-folder
        // import, where the path begins with shaders already.
        CHECK(fs::is_regular_file(folders.Destination("Shaders/s.bsl.asset")));
    }

    SECTION("a missing source") {
        Importer importer(folders.Source("none"), folders.Destination(""));
        CHECK_FALSE(importer.Run());
        CHECK(TestLog().HasLineContaining(
            "[ERROR] Importer: source does not exist: " + folders.Source("none"), mark));
    }

    SECTION("a target folder that cannot be made") {
        // A plain file with the folder's name makes creating the folder fail, even for a user with
        // full rights.
        WriteWholeFile(folders.Destination("Textures"), "a file in the folder's place");
        Importer importer(folders.Source("tex/a.png"), folders.Destination(""));
        // This failure leaves Run as an exception, so callers cannot rely on the returned bool
        // alone.
        CHECK_THROWS_WITH(importer.Run(), "cannot make target folder");
        CHECK(TestLog().HasLineContaining(
            "[ERROR] Failed to make target folder: " + folders.Destination("Textures"), mark));
    }
}

TEST_CASE("Imports need the renderer", "[importer]") {
    // No RendererImport is created here, so the modules are not running. The source file is valid,
    // which leaves the missing renderer as the reason for the exception.
    TempFolder folder("ImporterNoRenderer");
    fs::copy_file(KORVANESH_TEST_FIXTURES "/Assets/a.png", folder.File("a.png"));
    Importer importer(folder.File("a.png"), folder.File("out.asset"));
    CHECK_THROWS_AS(importer.Run(), InvalidState);
}
