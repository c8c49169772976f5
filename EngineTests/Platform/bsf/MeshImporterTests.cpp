/*
 * Checks the import of FBX models from file to mesh, the round trip of such a mesh through an
 * asset file, and what happens when the model reader fails. The import tests write a model into a
 * temporary folder, start the modules through ModelImport and go through the importer, which
 * prints its errors. The limit test calls the decoder directly, where errors arrive as exceptions.
 * The reader works in a child process, so a crash or an overrun ends that process and not the
 * program.
 */
#include "bsf/Importer.h"
#include "bsf/Mesh.h"
#include "bsf/Resources.h"

#include "Support/ChildProcess.h"
#include "Support/ModelFile.h"
#include "Support/TempFolder.h"

#include <catch2/catch.hpp>

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using Korvanesh::Test::TempFolder;
using Korvanesh::Test::WriteQuadAndTriangleFbx;
using Korvanesh::Test::WriteWholeFile;

namespace {

//! The importer with the model reader, and the resource files
class ModelImport {
public:
    // The importer has to be running before a reader can be registered with it. The destructor
    // stops the two modules in reverse order.
    ModelImport() {
        bs::Resources::startUp();
        bs::Importer::startUp();
        bs::gImporter()._registerAssetImporter(std::make_unique<bs::MeshImporter>());
    }
    ~ModelImport() {
        bs::Importer::shutDown();
        bs::Resources::shutDown();
    }

    // A copy would shut the modules down a second time when it is destroyed.
    ModelImport(const ModelImport&) = delete;
    ModelImport& operator=(const ModelImport&) = delete;
};

//! Imports the file, returning what the importer printed as well
bs::HResource ImportPrinting(const std::string& path, std::string& printed) {
    std::ostringstream errors;
    // rdbuf swaps in the string buffer and returns the old one, so whatever is written to cerr
    // during the import lands in errors.
    std::streambuf* const original = std::cerr.rdbuf(errors.rdbuf());
    bs::HResource resource = bs::gImporter().import(path);
    // cerr needs its own buffer back before errors goes out of scope, or later output would go
    // through a dangling pointer.
    std::cerr.rdbuf(original);
    printed = errors.str();
    return resource;
}

} // namespace

TEST_CASE("FBX models import as meshes with a sub-mesh per mesh of the model", "[bsf][mesh]") {
    TempFolder folder("MeshImport");
    ModelImport importer;
    WriteQuadAndTriangleFbx(folder.File("Shapes.fbx"));

    const bs::HMesh mesh = bs::gImporter().import <bs::Mesh>(folder.File("Shapes.fbx"));
    REQUIRE(mesh.isLoaded());
    CHECK(mesh->getName() == "Shapes");

    const bs::MeshDesc& desc = mesh->getDesc();
    // The quad brings four vertices and the triangle three. The quad is split into two triangles,
    // so there are 6 + 3 = 9 indices.
    CHECK(desc.numVertices == 7);
    CHECK(desc.numIndices == 9);
    CHECK(desc.indexType == bs::IT_32BIT);
    REQUIRE(desc.subMeshes.size() == 2);
    CHECK(desc.subMeshes[0] == bs::SubMesh{0, 6, bs::DOT_TRIANGLE_LIST});
    // The triangle's indices start at 6, right after the quad's.
    CHECK(desc.subMeshes[1] == bs::SubMesh{6, 3, bs::DOT_TRIANGLE_LIST});

    // Each sub-mesh's indices stay within its own vertices: the quad's first four, the
    // triangle's last three
    const bs::MeshData& data = mesh->getData();
    const std::vector<uint32_t> indices = data.getIndices();
    for (size_t i = 0; i < indices.size(); ++i) {
        CAPTURE(i);
        // Indices count from the start of the whole mesh: the first six must lie in 0 to 3 and the
        // last three in 4 to 6, so the second sub-mesh's indices are shifted by the quad's four
        // vertices.
        CHECK(indices[i] < (i < 6 ? 4u : 7u));
        CHECK(indices[i] >= (i < 6 ? 0u : 4u));
    }

    // Every vertex keeps its normal and texture coordinates; the moved node's triangle lies at
    // Z 5, the quad at 0
    for (uint32_t v = 0; v < desc.numVertices; ++v) {
        CAPTURE(v);
        const std::vector<float> position = data.getElement(bs::VES_POSITION, v);
        const std::vector<float> uv = data.getElement(bs::VES_TEXCOORD, v);
        CHECK(data.getElement(bs::VES_NORMAL, v) == std::vector<float>{0, 0, 1});
        CHECK(position[2] == Approx(v < 4 ? 0.f : 5.f));
        // The test model uses each vertex's X and Y as its texture coordinates, so a coordinate
        // attached to the wrong vertex would show up here.
        CHECK(uv[0] == Approx(position[0]));
        CHECK(uv[1] == Approx(position[1]));
    }

    SECTION("The mesh loads back from its asset file as it was") {
        REQUIRE(bs::gResources().save(mesh, folder.File("Shapes.asset"), true, true));
        // Unloading first makes the load below go back to the asset file. The comparison then
        // covers the layout and sub-meshes as well as the raw vertex and index bytes.
        bs::gResources().unloadAll();
        const bs::HMesh loaded = bs::gResources().load<bs::Mesh>(folder.File("Shapes.asset"));
        REQUIRE(loaded.isLoaded());
        CHECK(loaded->getDesc().subMeshes == desc.subMeshes);
        CHECK(loaded->getDesc().vertexDesc->getElements() == desc.vertexDesc->getElements());
        CHECK(loaded->getData().getVertexBytes() == data.getVertexBytes());
        CHECK(loaded->getData().getIndexBytes() == data.getIndexBytes());
    }
}

TEST_CASE("A model that assimp cannot read fails its import with assimp's message", "[bsf][mesh]") {
    TempFolder folder("MeshImportErrors");
    ModelImport importer;

    // The rows are a file that ends after its binary header, a text file cut inside a section, an
    // empty file and one that crashes the reader. The test runs once for each row.
    const auto [content, message] = GENERATE(table<std::string, std::string>({
        {"Kaydara FBX Binary  ", "FBX"},
        {"; FBX 7.5.0 project file\nObjects:  {\n", "FBX"},
        {"", "the model file is empty"},
        // assimp's reader crashes on this one; the import fails and the program goes on
        {Korvanesh::Test::ReadWholeFile(KORVANESH_SOURCE_DIR
                                        "/Fuzz/Reproducers/ModelFile/"
                                        "assimp-crashes-on-cut-global-settings.fbx"),
         "the model reader ended on the file: ended by signal 11 (Segmentation fault)"},
    }));
    WriteWholeFile(folder.File("Broken.fbx"), content);

    std::string printed;
    // A failed import doesn't throw: it returns a handle that isn't loaded, and the reason goes to
    // cerr.
    CHECK_FALSE(ImportPrinting(folder.File("Broken.fbx"), printed).isLoaded());
    CHECK_THAT(printed, Catch::Contains("failed to import") && Catch::Contains(message));
}

namespace {

//! A binary FBX file that claims 100 million vertices, zeros packed small, over which assimp
//! runs for minutes and grows past 3 GB
std::string HugeVertexClaim() {
    return Korvanesh::Test::ReadWholeFile(
        KORVANESH_SOURCE_DIR "/Fuzz/Reproducers/ModelFile/"
                             "assimp-runs-for-minutes-on-a-claim-of-100-million-vertices.fbx");
}

// Hands the bytes to the decoder with limits chosen by the test, and lets its exceptions through
// to the caller.
std::shared_ptr<bs::Mesh> Decode(const std::string& bytes, const bs::ModelReaderLimits& limits) {
    return bs::decodeModel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "fbx",
                           limits);
}

} // namespace

TEST_CASE("A model reader that passes its time or memory limit is ended", "[bsf][mesh]") {
    // Each row makes one limit tight and leaves the other wide, so it is clear which one ends the
    // reader. 256 << 20 bytes is 256 MB, reached well within 30 seconds; 1 << 40 bytes is 1 TB,
    // which can't be reached in 300 ms.
    const auto [limits, message] = GENERATE(table<bs::ModelReaderLimits, std::string>({
        {bs::ModelReaderLimits{std::chrono::seconds(30), uint64_t{256} << 20},
         "the model reader ended on the file: held more than 256 MB"},
        {bs::ModelReaderLimits{std::chrono::milliseconds(300), uint64_t{1} << 40},
         "the model reader ended on the file: ran longer than 300 ms"},
    }));

    const std::string claim = HugeVertexClaim();
    CHECK_THROWS_WITH(Decode(claim, limits), Catch::Contains(message));
    // Waited for, not left behind
    CHECK(Korvanesh::Test::ChildrenOf(getpid()).empty());

    // A model within the memory limit still reads (given time to spare on a busy machine)
    TempFolder folder("ModelLimits");
    WriteQuadAndTriangleFbx(folder.File("Shapes.fbx"));
    // Only the memory limit is taken from the row. The 300 ms of the second row could be too short
    // for even a small model on a slow machine.
    const bs::ModelReaderLimits spareTime{std::chrono::seconds(30), limits.memory};
    CHECK(Decode(Korvanesh::Test::ReadWholeFile(folder.File("Shapes.fbx")), spareTime)
              ->getDesc()
              .numVertices == 7);
}
