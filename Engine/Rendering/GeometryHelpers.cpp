#include "GeometryHelpers.h"

#include "bsf/Mesh.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace Korvanesh {
namespace {

//! The two triangles of every rectangle, sharing the edge from vertex 1 to vertex 3
constexpr std::array<uint16_t, 6> RECTANGLE_INDICES = {3, 0, 1, 1, 2, 3};

template <size_t Floats>
bs::HMesh CreateRectangle(bs::VertexElementType positionType,
                          const std::array<std::array<float, Floats>, 4>& vertices) {
    auto vertexDesc = bs::VertexDataDesc::create();
    vertexDesc->addVertElem(positionType, bs::VES_POSITION);
    vertexDesc->addVertElem(bs::VET_FLOAT2, bs::VES_TEXCOORD);

    bs::MeshDesc desc;
    desc.numVertices = 4;
    desc.numIndices = 6;
    desc.vertexDesc = vertexDesc;
    desc.subMeshes.push_back(bs::SubMesh{0, 6, bs::DOT_TRIANGLE_LIST});
    desc.usage = bs::MU_STATIC;
    desc.indexType = bs::IT_16BIT;

    auto data = bs::MeshData::create(desc.numVertices, desc.numIndices, vertexDesc, desc.indexType);
    data->setVertexData(vertices.data(), static_cast<uint32_t>(sizeof(vertices)));
    std::memcpy(data->getIndices16(), RECTANGLE_INDICES.data(), sizeof(RECTANGLE_INDICES));

    return bs::Mesh::create(data, desc);
}

//! Whether the centre and the outline's points first to last, in order, make a convex polygon:
//! every corner turns the same way (or not at all)
bool ConvexWithCentre(const Float2& centre, const std::vector<Float2>& outline, size_t first,
                      size_t last) {
    std::vector<Float2> corners{centre};
    corners.insert(corners.end(), outline.begin() + static_cast<ptrdiff_t>(first),
                   outline.begin() + static_cast<ptrdiff_t>(last) + 1);
    bool left = false;
    bool right = false;
    for (size_t corner = 0; corner < corners.size(); ++corner) {
        const Float2& a = corners[corner];
        const Float2& b = corners[(corner + 1) % corners.size()];
        const Float2& c = corners[(corner + 2) % corners.size()];
        const float turn = (b.X - a.X) * (c.Y - b.Y) - (b.Y - a.Y) * (c.X - b.X);
        left = left || turn > 0.0f;
        right = right || turn < 0.0f;
    }
    return !(left && right);
}

} // namespace

bs::HMesh GeometryHelpers::CreateScreenSpaceQuad(float x, float y, float width, float height,
                                                 bool) {
    // Position x, y, then texture coordinate u, v
    return CreateRectangle<4>(bs::VET_FLOAT2, {{
                                                  {x, y, 0, 1},
                                                  {x + width, y, 1, 1},
                                                  {x + width, y + height, 1, 0},
                                                  {x, y + height, 0, 0},
                                              }});
}

bs::HMesh GeometryHelpers::CreateXZPlane(float width, float height) {
    const float x0 = -width / 2;
    const float z0 = -height / 2;
    // Position x, y, z, then texture coordinate u, v
    return CreateRectangle<5>(bs::VET_FLOAT3, {{
                                                  {x0, 0, z0, 0, 0},
                                                  {x0 + width, 0, z0, 1, 0},
                                                  {x0 + width, 0, z0 + height, 1, 1},
                                                  {x0, 0, z0 + height, 0, 1},
                                              }});
}

std::vector<uint32_t> GeometryHelpers::FanAreaTriangles(const Float2& centre,
                                                        const std::vector<Float2>& outline) {
    // At most every eighth outline point joins the centre
    constexpr size_t HubSpacing = 8;
    std::vector<uint32_t> triangles;
    if (outline.size() < 2)
        return triangles;
    const auto vertex = [](size_t point) { return static_cast<uint32_t>(point + 1); };

    // The stretches of outline between two points that join the centre, each covered by the
    // triangle of its ends and middle and then the two halves' stretches in turn
    std::vector<std::pair<size_t, size_t>> stretches;
    for (size_t first = 0; first + 1 < outline.size(); first += HubSpacing) {
        const size_t last = std::min(first + HubSpacing, outline.size() - 1);
        if (!ConvexWithCentre(centre, outline, first, last)) {
            for (size_t point = first; point < last; ++point)
                triangles.insert(triangles.end(), {0, vertex(point), vertex(point + 1)});
            continue;
        }
        triangles.insert(triangles.end(), {0, vertex(first), vertex(last)});
        stretches.emplace_back(first, last);
    }
    while (!stretches.empty()) {
        const auto [first, last] = stretches.back();
        stretches.pop_back();
        if (last - first < 2)
            continue;
        const size_t middle = first + (last - first) / 2;
        triangles.insert(triangles.end(), {vertex(first), vertex(middle), vertex(last)});
        stretches.emplace_back(first, middle);
        stretches.emplace_back(middle, last);
    }
    return triangles;
}

} // namespace Korvanesh
