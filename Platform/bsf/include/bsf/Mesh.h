#pragma once
#include "bsf/Resource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace bs {

enum VertexElementType : uint32_t {
    VET_FLOAT1 = 0,
    VET_FLOAT2 = 1,
    VET_FLOAT3 = 2,
    VET_FLOAT4 = 3
};
enum VertexElementSemantic : uint32_t {
    VES_POSITION = 1,
    VES_NORMAL = 3,
    VES_TANGENT = 4,
    VES_COLOR = 6,
    VES_TEXCOORD = 7,
};

//! One element of a vertex
struct VertexElement {
    VertexElementType type;
    VertexElementSemantic semantic;
    uint32_t semanticIdx;

    uint32_t getSize() const { return (static_cast<uint32_t>(type) + 1) * sizeof(float); }
    bool operator==(const VertexElement& other) const = default;
};

//! The elements of a vertex, in order, all in stream 0
class VertexDataDesc {
public:
    static std::shared_ptr<VertexDataDesc> create() { return std::make_shared<VertexDataDesc>(); }

    void addVertElem(VertexElementType type, VertexElementSemantic semantic,
                     uint32_t semanticIdx = 0);

    const std::vector<VertexElement>& getElements() const { return Elements; }
    //! Bytes of one vertex
    uint32_t getVertexStride() const;
    //! Byte offset of the element in a vertex; -1 when the vertex has no such element
    int getElementOffset(VertexElementSemantic semantic, uint32_t semanticIdx = 0) const;

private:
    std::vector<VertexElement> Elements;
};

enum DrawOperationType : uint32_t {
    DOT_POINT_LIST = 1,
    DOT_LINE_LIST = 2,
    DOT_TRIANGLE_LIST = 4,
    //! The first vertex joins every following pair of neighbours
    DOT_TRIANGLE_FAN = 6,
};
enum MeshUsage : uint32_t { MU_STATIC = 1, MU_DYNAMIC = 2 };
enum IndexType : uint32_t { IT_16BIT = 0, IT_32BIT = 1 };

struct SubMesh {
    uint32_t indexOffset = 0;
    uint32_t indexCount = 0;
    DrawOperationType drawOp = DOT_TRIANGLE_LIST;

    bool operator==(const SubMesh& other) const = default;
};

struct MeshDesc {
    uint32_t numVertices = 0;
    uint32_t numIndices = 0;
    std::shared_ptr<VertexDataDesc> vertexDesc;
    std::vector<SubMesh> subMeshes;
    MeshUsage usage = MU_STATIC;
    IndexType indexType = IT_32BIT;
};

//! Vertices and indices in memory
class MeshData {
public:
    MeshData(uint32_t numVertices, uint32_t numIndices, std::shared_ptr<VertexDataDesc> desc,
             IndexType indexType);

    static std::shared_ptr<MeshData> create(uint32_t numVertices, uint32_t numIndices,
                                            const std::shared_ptr<VertexDataDesc>& desc,
                                            IndexType indexType = IT_32BIT) {
        return std::make_shared<MeshData>(numVertices, numIndices, desc, indexType);
    }

    //! The whole vertex buffer of stream 0 (only stream 0 exists); size must equal its size
    //! \exception std::invalid_argument for another stream or size
    void setVertexData(const void* data, uint32_t size, uint32_t streamIdx = 0);
    //! The bytes of the stream's vertices, one vertex after another in the layout of the
    //! description
    //! \exception std::invalid_argument for a stream other than 0, the only one
    uint8_t* getStreamData(uint32_t streamIdx = 0);
    //! Copies one element of every vertex from data, the values packed one vertex after another
    //! \exception std::invalid_argument when the vertex has no such element or size differs
    void setVertexData(VertexElementSemantic semantic, const void* data, uint32_t size,
                       uint32_t semanticIdx = 0);
    //! The element of vertex i as floats (as many as its type holds)
    std::vector<float> getElement(VertexElementSemantic semantic, uint32_t vertex,
                                  uint32_t semanticIdx = 0) const;

    //! The index buffer as 16-bit indices (IT_16BIT only) or 32-bit indices (IT_32BIT only)
    //! \exception std::logic_error for the other index type
    uint16_t* getIndices16();
    uint32_t* getIndices32();
    //! Every index, widened
    std::vector<uint32_t> getIndices() const;

    uint32_t getNumVertices() const { return NumVertices; }
    uint32_t getNumIndices() const { return NumIndices; }
    IndexType getIndexType() const { return Indexing; }
    const std::shared_ptr<VertexDataDesc>& getVertexDesc() const { return Desc; }
    const std::vector<uint8_t>& getVertexBytes() const { return Vertices; }
    const std::vector<uint8_t>& getIndexBytes() const { return Indices; }
    std::vector<uint8_t>& _getVertexBytes() { return Vertices; }
    std::vector<uint8_t>& _getIndexBytes() { return Indices; }

private:
    uint32_t NumVertices;
    uint32_t NumIndices;
    std::shared_ptr<VertexDataDesc> Desc;
    IndexType Indexing;
    std::vector<uint8_t> Vertices;
    std::vector<uint8_t> Indices;
};

namespace ct {

//! The render thread's form of a mesh: its description and data, never changed
class Mesh {
public:
    Mesh(MeshDesc desc, std::shared_ptr<const MeshData> data)
        : Desc(std::move(desc)), Data(std::move(data)) {}

    const MeshDesc& getDesc() const { return Desc; }
    const MeshData& getData() const { return *Data; }

private:
    MeshDesc Desc;
    std::shared_ptr<const MeshData> Data;
};

} // namespace ct

class Mesh;
using HMesh = TResourceHandle<Mesh>;

//! Geometry to draw: vertices, indices and sub-meshes
class Mesh : public Resource {
public:
    Mesh(const MeshDesc& desc, const MeshData& data);

    //! A new mesh from a copy of the data
    //! \exception std::invalid_argument when the data does not fit the description (counts,
    //! vertex layout, index type) or a sub-mesh reaches past the indices
    static HMesh create(const std::shared_ptr<MeshData>& data, const MeshDesc& desc);

    const MeshDesc& getDesc() const { return Core->getDesc(); }
    const MeshData& getData() const { return Core->getData(); }
    const std::shared_ptr<ct::Mesh>& getCore() const { return Core; }

private:
    std::shared_ptr<ct::Mesh> Core;
};

} // namespace bs
