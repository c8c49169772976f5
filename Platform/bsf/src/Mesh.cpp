/*
 * Holds a mesh's vertices and indices as raw bytes and checks them against a description.
 * VertexDataDesc lays elements out in the order they were added, and MeshData uses that layout to
 * size its single interleaved stream and to find an element within each vertex. Mesh takes a copy
 * of the filled MeshData, so fill the data before creating the mesh.
 */
#include "bsf/Mesh.h"

#include <cstring>
#include <stdexcept>

namespace bs {

void VertexDataDesc::addVertElem(VertexElementType type, VertexElementSemantic semantic,
                                 uint32_t semanticIdx) {
    Elements.push_back(VertexElement{type, semantic, semanticIdx});
}

// Elements are packed without padding: sizes of 12, 12 and 8 bytes give a stride of 32.
uint32_t VertexDataDesc::getVertexStride() const {
    uint32_t stride = 0;
    for (const VertexElement& element : Elements)
        stride += element.getSize();
    return stride;
}

// The offset is the sum of the sizes before the element, so with sizes 12, 12 and 8 the third
// starts at 24. An unknown element gives -1, which callers must test before using it as an offset.
int VertexDataDesc::getElementOffset(VertexElementSemantic semantic, uint32_t semanticIdx) const {
    uint32_t offset = 0;
    for (const VertexElement& element : Elements) {
        if (element.semantic == semantic && element.semanticIdx == semanticIdx)
            return static_cast<int>(offset);
        offset += element.getSize();
    }
    return -1;
}

// The buffers are sized once, here, from the description's stride. The description is shared, not
// copied, so adding elements to it later would change the stride but not the buffers.
MeshData::MeshData(uint32_t numVertices, uint32_t numIndices, std::shared_ptr<VertexDataDesc> desc,
                   IndexType indexType)
    : NumVertices(numVertices), NumIndices(numIndices), Desc(std::move(desc)), Indexing(indexType) {
    if (!Desc)
        throw std::invalid_argument("MeshData: no vertex description");

    // Widened before multiplying, so that large counts don't wrap at 32 bits.
    Vertices.resize(static_cast<size_t>(numVertices) * Desc->getVertexStride());
    Indices.resize(static_cast<size_t>(numIndices) * (indexType == IT_16BIT ? 2 : 4));
}

// Replaces the whole interleaved stream; the size must match exactly, and 0 is the only stream.
void MeshData::setVertexData(const void* data, uint32_t size, uint32_t streamIdx) {
    if (streamIdx != 0 || size != Vertices.size())
        throw std::invalid_argument("MeshData: vertex data does not fit stream " +
                                    std::to_string(streamIdx));
    std::memcpy(Vertices.data(), data, size);
}

uint8_t* MeshData::getStreamData(uint32_t streamIdx) {
    if (streamIdx != 0)
        throw std::invalid_argument("MeshData: no vertex stream " + std::to_string(streamIdx));
    return Vertices.data();
}

// Spreads tightly packed values of one element over the interleaved vertices and leaves their
// other elements alone.
void MeshData::setVertexData(VertexElementSemantic semantic, const void* data, uint32_t size,
                             uint32_t semanticIdx) {
    const int offset = Desc->getElementOffset(semantic, semanticIdx);
    if (offset < 0)
        throw std::invalid_argument("MeshData: the vertex has no such element");

    uint32_t elementSize = 0;
    for (const VertexElement& element : Desc->getElements()) {
        if (element.semantic == semantic && element.semanticIdx == semanticIdx)
            elementSize = element.getSize();
    }
    if (size != elementSize * NumVertices)
        throw std::invalid_argument("MeshData: element data size does not match vertex count");

    const uint32_t stride = Desc->getVertexStride();
    const auto* source = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < NumVertices; ++i) {
        // With stride 32, offset 12 and element size 12, vertex 2 is copied from source byte 24 to
        // byte 76.
        std::memcpy(Vertices.data() + static_cast<size_t>(i) * stride + offset,
                    source + static_cast<size_t>(i) * elementSize, elementSize);
    }
}

std::vector<float> MeshData::getElement(VertexElementSemantic semantic, uint32_t vertex,
                                        uint32_t semanticIdx) const {
    for (const VertexElement& element : Desc->getElements()) {
        if (element.semantic != semantic || element.semanticIdx != semanticIdx)
            continue;
        if (vertex >= NumVertices)
            throw std::out_of_range("MeshData: no such vertex");

        // The bytes are copied unconverted, so the result is meaningful for elements made of
        // floats; 12 bytes give three values.
        std::vector<float> values(element.getSize() / sizeof(float));
        std::memcpy(values.data(),
                    Vertices.data() + static_cast<size_t>(vertex) * Desc->getVertexStride() +
                        Desc->getElementOffset(semantic, semanticIdx),
                    element.getSize());
        return values;
    }
    throw std::invalid_argument("MeshData: the vertex has no such element");
}

// Throws on the other index width, since the cast would otherwise pair up or split indices.
uint16_t* MeshData::getIndices16() {
    if (Indexing != IT_16BIT)
        throw std::logic_error("MeshData: the indices are not 16-bit");
    return reinterpret_cast<uint16_t*>(Indices.data());
}

uint32_t* MeshData::getIndices32() {
    if (Indexing != IT_32BIT)
        throw std::logic_error("MeshData: the indices are not 32-bit");
    return reinterpret_cast<uint32_t*>(Indices.data());
}

// Gives 32-bit indices whatever the stored width, so callers needn't ask for the index type.
std::vector<uint32_t> MeshData::getIndices() const {
    std::vector<uint32_t> result(NumIndices);
    for (uint32_t i = 0; i < NumIndices; ++i) {
        if (Indexing == IT_16BIT) {
            uint16_t value;
            std::memcpy(&value, Indices.data() + i * 2, 2);
            result[i] = value;
        } else {
            std::memcpy(&result[i], Indices.data() + static_cast<size_t>(i) * 4, 4);
        }
    }
    return result;
}

namespace {

void CheckFits(const MeshData& data, const MeshDesc& desc) {
    // The description's pointer is tested first because the last comparison goes through it.
    // Layouts are compared by their elements, so two separate description objects may match.
    if (!desc.vertexDesc || data.getNumVertices() != desc.numVertices ||
        data.getNumIndices() != desc.numIndices || data.getIndexType() != desc.indexType ||
        data.getVertexDesc()->getElements() != desc.vertexDesc->getElements()) {
        throw std::invalid_argument("Mesh: the mesh data does not match the description");
    }

    for (const SubMesh& subMesh : desc.subMeshes) {
        // Added in 64 bits: offset 4294967290 plus count 10 would wrap to 4 in 32 bits and pass.
        if (static_cast<uint64_t>(subMesh.indexOffset) + subMesh.indexCount > desc.numIndices)
            throw std::invalid_argument("Mesh: a sub-mesh reaches past the indices");
    }
}

} // namespace

// Core receives its own MeshData, so later writes to the caller's buffers don't reach the mesh.
Mesh::Mesh(const MeshDesc& desc, const MeshData& data)
    : Resource(ResourceType::Mesh),
      Core(std::make_shared<ct::Mesh>(desc, std::make_shared<const MeshData>(data))) {
    // A throw here ends the construction, so no Mesh remains whose data and description disagree.
    CheckFits(data, desc);
}

HMesh Mesh::create(const std::shared_ptr<MeshData>& data, const MeshDesc& desc) {
    if (!data)
        throw std::invalid_argument("Mesh: no mesh data");
    return HMesh(std::make_shared<Mesh>(desc, *data));
}

} // namespace bs
