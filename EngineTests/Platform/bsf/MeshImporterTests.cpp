#include "bsf/Importer.h"
#include "bsf/Mesh.h"
#include "bsf/Resources.h"

#include "Support/ModelFile.h"
#include "Support/TempFolder.h"

#include <catch2/catch.hpp>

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
    ModelImport() {
        bs::Resources::startUp();
        bs::Importer::startUp();
        bs::gImporter()._registerAssetImporter(std::make_unique<bs::MeshImporter>());
    }
    ~ModelImport() {
        bs::Importer::shutDown();
        bs::Resources::shutDown();
    }

    ModelImport(const ModelImport&) = delete;
    ModelImport& operator=(const ModelImport&) = delete;
};

//! Imports the file, returning what the importer printed as well
bs::HResource ImportPrinting(const std::string& path, std::string& printed) {
    std::ostringstream errors;
    std::streambuf* const original = std::cerr.rdbuf(errors.rdbuf());
    bs::HResource resource = bs::gImporter().import(path);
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
    CHECK(desc.numVertices == 7);
    CHECK(desc.numIndices == 9);
    CHECK(desc.indexType == bs::IT_32BIT);
    REQUIRE(desc.subMeshes.size() == 2);
    CHECK(desc.subMeshes[0] == bs::SubMesh{0, 6, bs::DOT_TRIANGLE_LIST});
    CHECK(desc.subMeshes[1] == bs::SubMesh{6, 3, bs::DOT_TRIANGLE_LIST});

    // Each sub-mesh's indices stay within its own vertices: the quad's first four, the
    // triangle's last three
    const bs::MeshData& data = mesh->getData();
    const std::vector<uint32_t> indices = data.getIndices();
    for (size_t i = 0; i < indices.size(); ++i) {
        CAPTURE(i);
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
        CHECK(uv[0] == Approx(position[0]));
        CHECK(uv[1] == Approx(position[1]));
    }

    SECTION("The mesh loads back from its asset file as it was") {
        REQUIRE(bs::gResources().save(mesh, folder.File("Shapes.asset"), true, true));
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

    const auto [content, message] = GENERATE(table<std::string, std::string>({
        {"Kaydara FBX Binary  ", "FBX"},
        {"; FBX 7.5.0 project file\nObjects:  {\n", "FBX"},
        {"", "the model file is empty"},
        // assimp's reader crashes on this one; the import fails and the program goes on
        {Korvanesh::Test::ReadWholeFile(KORVANESH_SOURCE_DIR
                                        "/Fuzz/Reproducers/ModelFile/"
                                        "assimp-crashes-on-cut-global-settings.fbx"),
         "the model reader crashed on the file"},
    }));
    WriteWholeFile(folder.File("Broken.fbx"), content);

    std::string printed;
    CHECK_FALSE(ImportPrinting(folder.File("Broken.fbx"), printed).isLoaded());
    CHECK_THAT(printed, Catch::Contains("failed to import") && Catch::Contains(message));
}
