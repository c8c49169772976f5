#include "Rendering/GeometryHelpers.h"

#include "Rendering/Window.h"
#include "Support/GraphicsFixture.h"

#include "bsf/Mesh.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace Korvanesh;
using Korvanesh::Test::GraphicsFixture;

namespace {

struct Vertex {
    std::vector<float> Position;
    std::vector<float> UV;
};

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
        const bool flag = GENERATE(true, false);
        CheckRectangle(
            GeometryHelpers::CreateScreenSpaceQuad(-1, -1, 2, 2, flag), bs::VET_FLOAT2, 16,
            {{{-1, -1}, {0, 1}}, {{1, -1}, {1, 1}}, {{1, 1}, {1, 0}}, {{-1, 1}, {0, 0}}});
    }

    SECTION("A quad elsewhere") {
        CheckRectangle(
            GeometryHelpers::CreateScreenSpaceQuad(10, 20, 5, 2, true), bs::VET_FLOAT2, 16,
            {{{10, 20}, {0, 1}}, {{15, 20}, {1, 1}}, {{15, 22}, {1, 0}}, {{10, 22}, {0, 0}}});
    }

    SECTION("The plane is centred on the origin at y = 0") {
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

namespace {

//! How many of the triangles hold the point, vertex 0 at the centre and vertex i + 1 at the
//! outline's point i
int Covering(const std::vector<uint32_t>& triangles, const std::vector<Float2>& outline,
             const Float2& point) {
    const auto at = [&](uint32_t vertex) {
        return vertex == 0 ? Float2(0, 0) : outline[vertex - 1];
    };
    int covering = 0;
    for (size_t first = 0; first + 2 < triangles.size(); first += 3) {
        const Float2 a = at(triangles[first]);
        const Float2 b = at(triangles[first + 1]);
        const Float2 c = at(triangles[first + 2]);
        const auto side = [&](const Float2& from, const Float2& to) {
            return (to.X - from.X) * (point.Y - from.Y) - (to.Y - from.Y) * (point.X - from.X);
        };
        const float ab = side(a, b);
        const float bc = side(b, c);
        const float ca = side(c, a);
        covering += (ab > 0 && bc > 0 && ca > 0) || (ab < 0 && bc < 0 && ca < 0) ? 1 : 0;
    }
    return covering;
}

//! A closed outline of the points around the origin at the radii, in turn, the first repeated
std::vector<Float2> Outline(uint32_t points, const std::vector<float>& radii) {
    std::vector<Float2> outline;
    for (uint32_t i = 0; i <= points; ++i) {
        const double angle = 2 * 3.14159265358979 * (i % points) / points;
        const float radius = radii[i % points % radii.size()];
        outline.emplace_back(radius * static_cast<float>(std::cos(angle)),
                             radius * static_cast<float>(std::sin(angle)));
    }
    return outline;
}

} // namespace

TEST_CASE("The triangles of a fan's area cover what the fan covers with few at its centre",
          "[graphics][geometry]") {
    struct Case {
        const char* name;
        std::vector<Float2> outline;
        //! The most triangles that may meet at the centre
        size_t atCentre;
    };
    const Case cases[] = {
        {"a round outline of 40 points", Outline(40, {2.5f}), 5},
        {"a round outline of 64 points", Outline(64, {2.5f}), 8},
        {"a wavy outline of 40 points", Outline(40, {2.5f, 2.52f, 2.53f, 2.52f}), 5},
        // Every fifth point dents the outline inwards, so no stretch of eight bulges outwards
        {"a dented outline", Outline(40, {2.5f, 2.5f, 2.5f, 2.5f, 1.0f}), 40},
        {"a triangle", Outline(3, {1.0f}), 1},
    };
    for (const Case& item : cases) {
        CAPTURE(item.name);
        const std::vector<uint32_t> triangles =
            GeometryHelpers::FanAreaTriangles(Float2(0, 0), item.outline);
        std::vector<uint32_t> fan;
        for (uint32_t point = 1; point < item.outline.size(); ++point)
            fan.insert(fan.end(), {0, point, point + 1});

        // As many triangles as the fan has, each of outline points or the centre
        REQUIRE(triangles.size() == fan.size());
        CHECK(std::all_of(triangles.begin(), triangles.end(),
                          [&](uint32_t vertex) { return vertex <= item.outline.size(); }));
        size_t atCentre = 0;
        for (size_t first = 0; first < triangles.size(); first += 3) {
            atCentre += std::count(triangles.begin() + static_cast<ptrdiff_t>(first),
                                   triangles.begin() + static_cast<ptrdiff_t>(first) + 3, 0u);
        }
        CHECK(atCentre <= item.atCentre);

        // Every point of a fine grid (off the triangles' edges) lies in as many of them as of
        // the fan's: once inside the outline, never outside
        int mismatches = 0;
        for (float y = -3.01234f; y < 3.0f; y += 0.0731f) {
            for (float x = -3.00521f; x < 3.0f; x += 0.0677f) {
                const Float2 point(x, y);
                mismatches +=
                    Covering(triangles, item.outline, point) != Covering(fan, item.outline, point)
                        ? 1
                        : 0;
            }
        }
        CHECK(mismatches == 0);
    }

    CHECK(GeometryHelpers::FanAreaTriangles(Float2(0, 0), {Float2(1, 0)}).empty());
}
