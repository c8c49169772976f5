/*
 * Checks the vertices, indices and layout of the rectangles that GeometryHelpers makes. Each
 * section passes a mesh and its four expected corners to CheckRectangle, which holds what the
 * screen quad and the plane share. The meshes are made with a window open, since the first window
 * starts bs::framework.
 */
#include "Rendering/GeometryHelpers.h"

#include "Rendering/Window.h"
#include "Support/GraphicsFixture.h"

#include "bsf/Mesh.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;
using Korvanesh::Test::GraphicsFixture;

namespace {

struct Vertex {
    std::vector<float> Position;
    std::vector<float> UV;
};

// Expects exactly four corners in vertex order, as the loop reads expected[0] to expected[3]. The
// stride follows from the floats per vertex: 2 + 2 give 16 bytes for the quad, 3 + 2 give 20 for
// the plane.
void CheckRectangle(const bs::HMesh& mesh, bs::VertexElementType positionType, uint32_t stride,
                    const std::vector<Vertex>& expected) {
    REQUIRE(mesh.isLoaded());
    const bs::MeshDesc& desc = mesh->getDesc();
    CHECK(desc.numVertices == 4);
    CHECK(desc.numIndices == 6);
    CHECK(desc.indexType == bs::IT_16BIT);
    CHECK(desc.usage == bs::MU_STATIC);
    CHECK(desc.subMeshes == std::vector<bs::SubMesh>{{0, 6, bs::DOT_TRIANGLE_LIST}});
    CHECK(desc.vertexDesc->getElements() ==
          std::vector<bs::VertexElement>{{positionType, bs::VES_POSITION, 0},
                                         {bs::VET_FLOAT2, bs::VES_TEXCOORD, 0}});
    CHECK(desc.vertexDesc->getVertexStride() == stride);

    const bs::MeshData& data = mesh->getData();
    // Triangles 3-0-1 and 1-2-3 share the diagonal from 1 to 3. On the full-view quad both run
    // counter-clockwise with y upwards.
    CHECK(data.getIndices() == std::vector<uint32_t>{3, 0, 1, 1, 2, 3});
    for (uint32_t i = 0; i < 4; ++i) {
        INFO("vertex " << i);
        CHECK(data.getElement(bs::VES_POSITION, i) == expected[i].Position);
        CHECK(data.getElement(bs::VES_TEXCOORD, i) == expected[i].UV);
    }
}

} // namespace

TEST_CASE("GeometryHelpers build the screen quad and the XZ plane", "[graphics][geometry]") {
    GraphicsFixture fixture;
    REQUIRE(fixture.Renderer.Init(&fixture.Definition));
    Window window(&fixture.Renderer, &fixture.Definition);

    SECTION("The full-view quad spans -1 to 1 with (0, 0) at its top-left corner") {
        // Both values of the flag must give the same vertices and texture coordinates.
        const bool flag = GENERATE(true, false);
        CheckRectangle(
            GeometryHelpers::CreateScreenSpaceQuad(-1, -1, 2, 2, flag), bs::VET_FLOAT2, 16,
            {{{-1, -1}, {0, 1}}, {{1, -1}, {1, 1}}, {{1, 1}, {1, 0}}, {{-1, 1}, {0, 0}}});
    }

    SECTION("A quad elsewhere") {
        // Corner plus size gives the far edges: 10 + 5 = 15 and 20 + 2 = 22.
        CheckRectangle(
            GeometryHelpers::CreateScreenSpaceQuad(10, 20, 5, 2, true), bs::VET_FLOAT2, 16,
            {{{10, 20}, {0, 1}}, {{15, 20}, {1, 1}}, {{15, 22}, {1, 0}}, {{10, 22}, {0, 0}}});
    }

    SECTION("The plane is centred on the origin at y = 0") {
        // Half of each size lies on either side: 10 gives x from -5 to 5, 4 gives z from -2 to 2.
        // V grows with z here, while on the quad it falls as y grows.
        CheckRectangle(GeometryHelpers::CreateXZPlane(10, 4), bs::VET_FLOAT3, 20,
                       {{{-5, 0, -2}, {0, 0}},
                        {{5, 0, -2}, {1, 0}},
                        {{5, 0, 2}, {1, 1}},
                        {{-5, 0, 2}, {0, 1}}});
    }

    SECTION("A plane without extent is degenerate but made") {
        CheckRectangle(
            GeometryHelpers::CreateXZPlane(0, 0), bs::VET_FLOAT3, 20,
            {{{0, 0, 0}, {0, 0}}, {{0, 0, 0}, {1, 0}}, {{0, 0, 0}, {1, 1}}, {{0, 0, 0}, {0, 1}}});
    }
}
