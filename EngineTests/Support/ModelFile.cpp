#include "Support/ModelFile.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace Korvanesh::Test {
namespace {

//! A mesh of the first vertices of the unit quad (corners 0..3 at X = i & 1, Y = i >> 1) with
//! one face of them all
aiMesh* QuadCorners(unsigned int vertices, const std::vector<unsigned int>& face) {
    auto* mesh = new aiMesh();
    mesh->mPrimitiveTypes = face.size() == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
    mesh->mNumVertices = vertices;
    mesh->mVertices = new aiVector3D[vertices];
    mesh->mNormals = new aiVector3D[vertices];
    mesh->mTextureCoords[0] = new aiVector3D[vertices];
    mesh->mNumUVComponents[0] = 2;
    for (unsigned int i = 0; i < vertices; ++i) {
        const auto x = static_cast<float>(i & 1);
        const auto y = static_cast<float>(i >> 1);
        mesh->mVertices[i] = aiVector3D(x, y, 0);
        mesh->mNormals[i] = aiVector3D(0, 0, 1);
        mesh->mTextureCoords[0][i] = aiVector3D(x, y, 0);
    }

    mesh->mNumFaces = 1;
    mesh->mFaces = new aiFace[1];
    mesh->mFaces[0].mNumIndices = static_cast<unsigned int>(face.size());
    mesh->mFaces[0].mIndices = new unsigned int[face.size()];
    std::copy(face.begin(), face.end(), mesh->mFaces[0].mIndices);
    return mesh;
}

} // namespace

void WriteQuadAndTriangleFbx(const std::string& path) {
    // The scene owns and frees everything below
    aiScene scene;
    scene.mNumMaterials = 1;
    scene.mMaterials = new aiMaterial* [1] { new aiMaterial() };
    scene.mNumMeshes = 2;
    scene.mMeshes = new aiMesh* [2] { QuadCorners(4, {0, 1, 3, 2}), QuadCorners(3, {0, 1, 2}) };

    scene.mRootNode = new aiNode("Root");
    scene.mRootNode->mNumMeshes = 1;
    scene.mRootNode->mMeshes = new unsigned int[1]{0};

    auto* child = new aiNode("Moved");
    aiMatrix4x4::Translation(aiVector3D(0, 0, 5), child->mTransformation);
    child->mNumMeshes = 1;
    child->mMeshes = new unsigned int[1]{1};
    aiNode* children[] = {child};
    scene.mRootNode->addChildren(1, children);

    // assimp 5.2 cannot read back the binary form its exporter writes, so the text form it is
    Assimp::Exporter exporter;
    if (exporter.Export(&scene, "fbxa", path) != AI_SUCCESS)
        throw std::runtime_error(std::string("cannot write the model: ") +
                                 exporter.GetErrorString());
}

} // namespace Korvanesh::Test
