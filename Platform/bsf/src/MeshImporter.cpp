#include "bsf/Importer.h"
#include "bsf/Mesh.h"
#include "platform/ChildRun.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace bs {
namespace {

//! Vertices and indices a model may have in all; keeps a file that claims huge counts from
//! growing the mesh past what an asset file can hold
constexpr uint64_t MAX_MODEL_VERTICES = 4u * 1024u * 1024u;
constexpr uint64_t MAX_MODEL_INDICES = 16u * 1024u * 1024u;

//! The node transforms are baked into the vertices, polygons become triangles, missing normals
//! are made, and each primitive kind gets meshes of its own
constexpr unsigned int IMPORT_STEPS =
    aiProcess_ValidateDataStructure | aiProcess_PreTransformVertices | aiProcess_Triangulate |
    aiProcess_GenSmoothNormals | aiProcess_SortByPType | aiProcess_JoinIdenticalVertices;

//! Where a mesh's vertices and indices start in the whole model, and how it is drawn
struct Part {
    const aiMesh* mesh;
    uint32_t firstVertex;
    uint32_t firstIndex;
    uint32_t indicesPerFace;
    DrawOperationType drawOp;
};

//! The primitive kind of an assimp mesh after sorting; false for a mesh with none or mixed kinds
bool PrimitiveOf(const aiMesh& mesh, uint32_t& indicesPerFace, DrawOperationType& drawOp) {
    // Triangulation marks the meshes it changed with a flag beside the kinds
    switch (mesh.mPrimitiveTypes & ~static_cast<unsigned int>(aiPrimitiveType_NGONEncodingFlag)) {
    case aiPrimitiveType_TRIANGLE:
        indicesPerFace = 3;
        drawOp = DOT_TRIANGLE_LIST;
        return true;
    case aiPrimitiveType_LINE:
        indicesPerFace = 2;
        drawOp = DOT_LINE_LIST;
        return true;
    case aiPrimitiveType_POINT:
        indicesPerFace = 1;
        drawOp = DOT_POINT_LIST;
        return true;
    default:
        return false;
    }
}

std::vector<Part> LayOut(const aiScene& scene, uint32_t& vertices, uint32_t& indices) {
    std::vector<Part> parts;
    uint64_t vertexTotal = 0;
    uint64_t indexTotal = 0;
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) {
        const aiMesh& mesh = *scene.mMeshes[i];
        Part part{&mesh, static_cast<uint32_t>(vertexTotal), static_cast<uint32_t>(indexTotal), 0,
                  DOT_TRIANGLE_LIST};
        if (mesh.mNumVertices == 0 || mesh.mNumFaces == 0 ||
            !PrimitiveOf(mesh, part.indicesPerFace, part.drawOp))
            continue;

        vertexTotal += mesh.mNumVertices;
        indexTotal += static_cast<uint64_t>(mesh.mNumFaces) * part.indicesPerFace;
        if (vertexTotal > MAX_MODEL_VERTICES || indexTotal > MAX_MODEL_INDICES)
            throw std::runtime_error("the model has more than " +
                                     std::to_string(MAX_MODEL_VERTICES) + " vertices or " +
                                     std::to_string(MAX_MODEL_INDICES) + " indices");
        parts.push_back(part);
    }
    if (parts.empty())
        throw std::runtime_error("the model holds no geometry");

    vertices = static_cast<uint32_t>(vertexTotal);
    indices = static_cast<uint32_t>(indexTotal);
    return parts;
}

//! Every vertex of a model: position, normal, texture coordinates
std::shared_ptr<VertexDataDesc> ModelVertex() {
    auto vertex = VertexDataDesc::create();
    vertex->addVertElem(VET_FLOAT3, VES_POSITION);
    vertex->addVertElem(VET_FLOAT3, VES_NORMAL);
    vertex->addVertElem(VET_FLOAT2, VES_TEXCOORD);
    return vertex;
}

void CopyPart(const Part& part, MeshData& data) {
    const aiMesh& mesh = *part.mesh;
    const uint32_t stride = data.getVertexDesc()->getVertexStride();
    uint8_t* vertices = data.getStreamData() + static_cast<size_t>(part.firstVertex) * stride;

    for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
        const aiVector3D normal = mesh.HasNormals() ? mesh.mNormals[v] : aiVector3D(0, 0, 1);
        const aiVector3D uv =
            mesh.HasTextureCoords(0) ? mesh.mTextureCoords[0][v] : aiVector3D(0, 0, 0);
        const float vertex[8] = {mesh.mVertices[v].x,
                                 mesh.mVertices[v].y,
                                 mesh.mVertices[v].z,
                                 normal.x,
                                 normal.y,
                                 normal.z,
                                 uv.x,
                                 uv.y};
        std::memcpy(vertices + static_cast<size_t>(v) * stride, vertex, sizeof(vertex));
    }

    uint32_t* indices = data.getIndices32() + part.firstIndex;
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices != part.indicesPerFace)
            throw std::runtime_error("a face of the model has " + std::to_string(face.mNumIndices) +
                                     " corners, not " + std::to_string(part.indicesPerFace));
        for (unsigned int i = 0; i < face.mNumIndices; ++i) {
            if (face.mIndices[i] >= mesh.mNumVertices)
                throw std::runtime_error("a face of the model refers to a missing vertex");
            *indices++ = part.firstVertex + face.mIndices[i];
        }
    }
}

//! Reads the model in this process. Some damaged files crash assimp's reader or keep it busy for
//! minutes, so this runs only in a child process (see decodeModel).
std::shared_ptr<Mesh> ReadModel(const uint8_t* data, size_t size, const std::string& extension) {
    Assimp::Importer importer;
    // Each mesh of the model stays a sub-mesh of its own, even where two share a material
    importer.SetPropertyBool(AI_CONFIG_PP_PTV_KEEP_HIERARCHY, true);
    const aiScene* scene = importer.ReadFileFromMemory(data, size, IMPORT_STEPS, extension.c_str());
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode)
        throw std::runtime_error(importer.GetErrorString()[0] != '\0'
                                     ? importer.GetErrorString()
                                     : "the model's scene is incomplete");

    MeshDesc desc;
    const std::vector<Part> parts = LayOut(*scene, desc.numVertices, desc.numIndices);
    desc.vertexDesc = ModelVertex();
    desc.indexType = IT_32BIT;

    MeshData meshData(desc.numVertices, desc.numIndices, desc.vertexDesc, desc.indexType);
    for (const Part& part : parts) {
        CopyPart(part, meshData);
        desc.subMeshes.push_back(
            SubMesh{part.firstIndex, part.mesh->mNumFaces * part.indicesPerFace, part.drawOp});
    }
    return std::make_shared<Mesh>(desc, meshData);
}

// What the reading child sends back: RESULT_MESH, the vertex and index counts, the sub-mesh
// count, each sub-mesh's offset, count and draw operation, then the vertex and index bytes; or
// RESULT_ERROR and the reason. Numbers are 32-bit in this machine's order.
constexpr char RESULT_MESH = 'M';
constexpr char RESULT_ERROR = 'E';

void AppendNumber(std::string& out, uint32_t value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

std::string EncodeMesh(const Mesh& mesh) {
    const MeshDesc& desc = mesh.getDesc();
    std::string out(1, RESULT_MESH);
    AppendNumber(out, desc.numVertices);
    AppendNumber(out, desc.numIndices);
    AppendNumber(out, static_cast<uint32_t>(desc.subMeshes.size()));
    for (const SubMesh& subMesh : desc.subMeshes) {
        AppendNumber(out, subMesh.indexOffset);
        AppendNumber(out, subMesh.indexCount);
        AppendNumber(out, subMesh.drawOp);
    }
    const auto& vertices = mesh.getData().getVertexBytes();
    const auto& indices = mesh.getData().getIndexBytes();
    out.append(vertices.begin(), vertices.end());
    out.append(indices.begin(), indices.end());
    return out;
}

//! The mesh that the child sent; the child is part of this program and sent it whole, so a
//! malformed result is a fault of the program's
std::shared_ptr<Mesh> DecodeMesh(const std::string& result) {
    if (result.empty() || result[0] != RESULT_MESH)
        throw std::runtime_error("the model reader's result is not a mesh");
    size_t at = 1;
    const auto number = [&] {
        uint32_t value;
        if (result.size() - at < sizeof(value))
            throw std::runtime_error("the model reader's result is cut short");
        std::memcpy(&value, result.data() + at, sizeof(value));
        at += sizeof(value);
        return value;
    };

    MeshDesc desc;
    desc.numVertices = number();
    desc.numIndices = number();
    desc.vertexDesc = ModelVertex();
    desc.indexType = IT_32BIT;
    const uint32_t subMeshes = number();
    if (subMeshes > result.size())
        throw std::runtime_error("the model reader's result is cut short");
    for (uint32_t i = 0; i < subMeshes; ++i) {
        SubMesh subMesh;
        subMesh.indexOffset = number();
        subMesh.indexCount = number();
        subMesh.drawOp = static_cast<DrawOperationType>(number());
        desc.subMeshes.push_back(subMesh);
    }

    MeshData data(desc.numVertices, desc.numIndices, desc.vertexDesc, desc.indexType);
    auto& vertices = data._getVertexBytes();
    auto& indices = data._getIndexBytes();
    if (result.size() - at != vertices.size() + indices.size())
        throw std::runtime_error("the model reader's result is cut short");
    std::memcpy(vertices.data(), result.data() + at, vertices.size());
    std::memcpy(indices.data(), result.data() + at + vertices.size(), indices.size());
    return std::make_shared<Mesh>(desc, data);
}

} // namespace

std::shared_ptr<Mesh> decodeModel(const uint8_t* data, size_t size, const std::string& extension,
                                  const ModelReaderLimits& limits) {
    if (size == 0)
        throw std::runtime_error("the model file is empty");

    const platform::ChildOutcome outcome = platform::RunInChild(
        [&] {
            try {
                return EncodeMesh(*ReadModel(data, size, extension));
            } catch (const std::exception& error) {
                return std::string(1, RESULT_ERROR) + error.what();
            }
        },
        platform::ChildLimits{limits.time, static_cast<size_t>(limits.memory)});

    using Ending = platform::ChildOutcome::Ending;
    if (outcome.How == Ending::NotStarted)
        throw std::runtime_error("the model reader " + outcome.Describe());
    if (outcome.How != Ending::Reported)
        throw std::runtime_error("the model reader ended on the file: " + outcome.Describe());
    const std::string& result = outcome.Report;
    if (!result.empty() && result[0] == RESULT_ERROR)
        throw std::runtime_error(result.substr(1));
    return DecodeMesh(result);
}

bool MeshImporter::isExtensionSupported(const std::string& extension) const {
    return extension == "fbx";
}

std::shared_ptr<Resource> MeshImporter::import(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read '" + path + "'");
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return decodeModel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "fbx");
}

} // namespace bs
