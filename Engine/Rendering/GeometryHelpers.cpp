/*
 * Builds rectangle meshes in memory. The two public builders only work out four corners with their
 * texture coordinates; CreateRectangle turns them into a mesh with a shared index list. Corners
 * must be given in order around the rectangle, since the indices rely on it.
 */
#include "GeometryHelpers.h"

#include "bsf/Mesh.h"

#include <array>
#include <cstring>

namespace Korvanesh {
namespace {

//! The two triangles of every rectangle, sharing the edge from vertex 1 to vertex 3
constexpr std::array<uint16_t, 6> RECTANGLE_INDICES = {3, 0, 1, 1, 2, 3};

// Floats is the number of floats per vertex and must equal the position's floats plus two for the
// texture coordinate: 4 with VET_FLOAT2, 5 with VET_FLOAT3.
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
    // The array is copied as it lies in memory, so its layout must match the vertex description: 4
    // vertices of 4 floats are 64 bytes, of 5 floats 80 bytes.
    data->setVertexData(vertices.data(), static_cast<uint32_t>(sizeof(vertices)));
    std::memcpy(data->getIndices16(), RECTANGLE_INDICES.data(), sizeof(RECTANGLE_INDICES));

    return bs::Mesh::create(data, desc);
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
    // Half the size to each side of the origin: width 4 and height 2 give x from -2 to 2 and z
    // from -1 to 1.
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

} // namespace Korvanesh
