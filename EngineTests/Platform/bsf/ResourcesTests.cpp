/*
 * Saves meshes, textures, shaders and text through bs::gResources(), loads them back and compares,
 * then feeds the loader cut or altered files that must give an unloaded handle. Tests that save
 * make a TempFolder first and a ResourcesModule second, so the module shuts down before the folder
 * goes. CompressedText and WithClaimedSize work as a pair: one writes a small packed asset, the
 * other overwrites the size stored in its bytes. PeakMemoryGrowth then shows, through Linux's
 * /proc files, whether the loader acted on that size.
 */
#include "bsf/Importer.h"
#include "bsf/Mesh.h"
#include "bsf/Resources.h"
#include "bsf/Shader.h"
#include "bsf/Texture.h"

#include "Support/TempFolder.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

using Korvanesh::Test::ReadWholeFile;
using Korvanesh::Test::TempFolder;
using Korvanesh::Test::WriteWholeFile;

namespace {

struct ResourcesModule {
    ResourcesModule() { bs::Resources::startUp(); }
    ~ResourcesModule() { bs::Resources::shutDown(); }
};

bs::HMesh TriangleMesh() {
    auto vertexDesc = bs::VertexDataDesc::create();
    vertexDesc->addVertElem(bs::VET_FLOAT3, bs::VES_POSITION);
    bs::MeshDesc desc{3,           3, vertexDesc, {{0, 3, bs::DOT_TRIANGLE_LIST}}, bs::MU_STATIC,
                      bs::IT_32BIT};
    auto data = bs::MeshData::create(3, 3, vertexDesc, bs::IT_32BIT);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    data->setVertexData(bs::VES_POSITION, positions, sizeof(positions));
    const uint32_t indices[3] = {0, 1, 2};
    std::memcpy(data->getIndices32(), indices, sizeof(indices));
    return bs::Mesh::create(data, desc);
}

//! A value of this process's /proc status in bytes, such as "VmRSS" or "VmHWM" (the peak)
int64_t ProcessStatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 tests the start of the line only, and the colon keeps a field from
        // matching a longer name. The kernel counts in kB, so "VmHWM: 5120 kB" is read as 5120,
        // stoll stopping at the space, and returned as 5242880.
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
    FAIL("no " << field << " in /proc/self/status");
    return 0;
}

//! How far the process's resident memory peaked above where it stood before the body ran
int64_t PeakMemoryGrowth(const std::function<void()>& body) {
    // Writing 5 starts the peak anew from the memory in use now
    std::ofstream("/proc/self/clear_refs") << "5";
    // The temporary stream above closes at the end of its statement, so the reset has been written
    // before this reading.
    const int64_t before = ProcessStatusBytes("VmRSS");
    body();
    // The peak still includes memory that the body has already freed, which a second VmRSS reading
    // would miss.
    return ProcessStatusBytes("VmHWM") - before;
}

//! Saves the text as a compressed asset named "notes" and returns the file's bytes
std::string CompressedText(const TempFolder& folder, const std::string& text) {
    const auto resource = std::make_shared<bs::PlainText>(text);
    // WithClaimedSize counts on the five letters of this name; another length would move the bytes
    // it overwrites.
    resource->setName("notes");
    REQUIRE(bs::gResources().save(bs::HResource(resource), folder.File("Saved.asset"), true, true));
    return ReadWholeFile(folder.File("Saved.asset"));
}

//! The asset with another size claimed for its uncompressed data
std::string WithClaimedSize(std::string asset, uint32_t claimed) {
    // The claim follows the magic, version, type, id and the name "notes"
    const size_t at = 8 + 4 + 4 + 16 + 4 + 5;
    // The offset adds up to 41, and the value goes in lowest byte first: 60000000 is 0x03938700,
    // so bytes 41 to 44 become 00 87 93 03. at() throws if the asset is shorter than that.
    for (size_t i = 0; i < 4; ++i)
        asset.at(at + i) = static_cast<char>(claimed >> (8 * i));
    return asset;
}

} // namespace

TEST_CASE("Resources round-trip through .asset files and stay shared by id", "[bsf][resources]") {
    TempFolder folder("Resources");
    ResourcesModule resources;

    const bs::HMesh mesh = TriangleMesh();
    mesh->setName("Triangle");
    REQUIRE(bs::gResources().save(mesh, folder.File("Triangle.asset")));

    const bs::HMesh loaded =
        bs::gResources().load<bs::Mesh>(folder.File("Triangle.asset"), bs::ResourceLoadFlag::None);
    REQUIRE(loaded.isLoaded());
    CHECK(loaded.getUUID() == mesh.getUUID());
    CHECK(loaded->getName() == "Triangle");
    CHECK(loaded->getData().getIndices() == std::vector<uint32_t>{0, 1, 2});
    CHECK(loaded->getData().getElement(bs::VES_POSITION, 1) == std::vector<float>{1, 0, 0});
    // Loading the same path again must give a handle to the resource already loaded, not to a
    // second copy.
    CHECK(bs::gResources().load(folder.File("Triangle.asset")) ==
          bs::static_resource_cast<bs::Resource>(loaded));

    SECTION("Only a kept reference outlives the callers") {
        const bs::UUID id = loaded.getUUID();
        bs::gResources().unloadAll();
        CHECK(bs::gResources().isLoaded(id));
    }

    SECTION("Truncated or altered files load as nothing") {
        const std::string data = ReadWholeFile(folder.File("Triangle.asset"));
        // GENERATE reruns the section for each row. The cut is capped at one byte less than the
        // file, so something is missing even from an asset shorter than 200 bytes. The cut at 5
        // ends inside the 8-byte magic.
        const auto [from, length] = GENERATE(table<size_t, size_t>({{0, 5}, {0, 40}, {0, 200}}));
        WriteWholeFile(folder.File("Cut.asset"),
                       data.substr(from, std::min(length, data.size() - 1)));
        CHECK_FALSE(bs::gResources().load(folder.File("Cut.asset")).isLoaded());

        std::string grown = data;
        // The highest byte of the index buffer's length, which precedes its 12 bytes
        grown[data.size() - 13] = '\x7f';
        // With 0x7f as its highest byte the length claims more than 2.1 billion, while 12 bytes
        // follow.
        WriteWholeFile(folder.File("Grown.asset"), grown);
        CHECK_FALSE(bs::gResources().load(folder.File("Grown.asset")).isLoaded());
        CHECK_FALSE(bs::gResources().load(folder.File("Missing.asset")).isLoaded());
    }

    SECTION("Textures and shaders too") {
        bs::PixelData pixels(3, 2);
        // The last pixel gets four different bytes, so a short read, a wrong row length or swapped
        // channels would show.
        pixels.setColorAt(2, 1, 0xAABBCCDD);
        REQUIRE(bs::gResources().save(bs::Texture::create(pixels), folder.File("Image.asset")));
        const bs::HTexture texture = bs::gResources().load<bs::Texture>(folder.File("Image.asset"));
        REQUIRE(texture.isLoaded());
        CHECK(texture->getPixels().getColorAt(2, 1) == 0xAABBCCDD);
        CHECK(texture->getWidth() == 3);

        bs::Importer::startUp();
        bs::gImporter()._registerAssetImporter(std::make_unique<bs::ShaderImporter>());
        WriteWholeFile(folder.File("Flat.bsl"),
                       "shader Flat { code { float4 colour;\n"
                       "float4 vsmain(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
                       "float4 fsmain() : SV_Target0 { return colour; } }; };");
        const bs::HShader shader = bs::gImporter().import <bs::Shader>(folder.File("Flat.bsl"));
        // The importer is gone before the save and the load, so the reloaded shader has to come
        // from the asset file.
        bs::Importer::shutDown();
        REQUIRE(bs::gResources().save(shader, folder.File("Flat.asset")));
        const bs::HShader reloaded = bs::gResources().load<bs::Shader>(folder.File("Flat.asset"));
        REQUIRE(reloaded.isLoaded());
        CHECK(reloaded->getName() == "Flat");
        CHECK(reloaded->findParameter("colour") != nullptr);
        // The compiled programs are kept, not compiled again
        const bs::Pass& pass = reloaded->getTechniques().at(0).passes.at(0);
        // Without this, two empty programs would compare equal below.
        CHECK_FALSE(pass.vertexProgram.empty());
        CHECK(pass.vertexProgram == shader->getTechniques()[0].passes[0].vertexProgram);
        CHECK(pass.fragmentProgram == shader->getTechniques()[0].passes[0].fragmentProgram);
        // A handle of the wrong type is empty
        CHECK_FALSE(bs::gResources().load<bs::Mesh>(folder.File("Flat.asset")).isLoaded());
    }
}

TEST_CASE("Meshes refuse data that does not fit their description", "[bsf][resources]") {
    auto vertexDesc = bs::VertexDataDesc::create();
    vertexDesc->addVertElem(bs::VET_FLOAT2, bs::VES_POSITION);
    auto data = bs::MeshData::create(4, 6, vertexDesc, bs::IT_16BIT);

    bs::MeshDesc desc{4,           6, vertexDesc, {{0, 6, bs::DOT_TRIANGLE_LIST}}, bs::MU_STATIC,
                      bs::IT_16BIT};
    // Accepting the unchanged description shows that the two refusals below come from the one
    // field altered in each.
    CHECK_NOTHROW(bs::Mesh::create(data, desc));

    bs::MeshDesc wrongCount = desc;
    wrongCount.numVertices = 5;
    CHECK_THROWS_AS(bs::Mesh::create(data, wrongCount), std::invalid_argument);

    bs::MeshDesc pastEnd = desc;
    // This asks for indices 4 to 6, but the data has six, numbered 0 to 5.
    pastEnd.subMeshes = {{4, 3, bs::DOT_TRIANGLE_LIST}};
    CHECK_THROWS_AS(bs::Mesh::create(data, pastEnd), std::invalid_argument);

    CHECK_THROWS_AS(data->getIndices32(), std::logic_error);
    CHECK_THROWS_AS(data->setVertexData(nullptr, 3), std::invalid_argument);
}

TEST_CASE("A compressed asset claiming more than its bytes can inflate to is refused unread",
          "[bsf][resources]") {
    TempFolder folder("Resources");
    ResourcesModule resources;
    const std::string small = CompressedText(folder, "hello \"world\"\n");
    // Deflate's limit lets 100 bytes grow to roughly 103 KB, far below both sizes claimed in the
    // loop.
    REQUIRE(small.size() < 100);

    // Its few dozen compressed bytes inflate to less than 100 KB
    for (const uint32_t claimed : {60000000u, 256u * 1024u * 1024u}) {
        CAPTURE(claimed);
        WriteWholeFile(folder.File("Claiming.asset"), WithClaimedSize(small, claimed));
        // Starts as true so that the check fails unless the load really ran and returned nothing.
        bool loaded = true;
        const int64_t growth = PeakMemoryGrowth(
            [&] { loaded = bs::gResources().load(folder.File("Claiming.asset")).isLoaded(); });
        CHECK_FALSE(loaded);
        // 16 MiB is 16777216 bytes, well under the smaller claim of 60000000, so a buffer filled
        // to the claimed size would exceed it while ordinary allocations have room.
        CHECK(growth < int64_t{16} * 1024 * 1024);
    }

    SECTION("Data compressed as far as deflate goes still loads") {
        const std::string text(size_t{8} * 1024 * 1024, 'z');
        // At 1032 to 1 the 8388608 letters need about 8129 bytes, and the check allows fewer than
        // 8388. A ratio this extreme makes sure that the refusal above does not also hit honest
        // data.
        const std::string packed = CompressedText(folder, text);
        // Close to deflate's limit of about 1 032 to 1
        CHECK(packed.size() < text.size() / 1000);
        const auto loaded = bs::gResources().load<bs::PlainText>(folder.File("Saved.asset"));
        REQUIRE(loaded.isLoaded());
        CHECK(loaded->getString() == text);
    }
}
