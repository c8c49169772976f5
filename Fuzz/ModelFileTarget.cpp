// Reads FBX model files as the renderer's model importer does. A model that reads must be a mesh
// whose sub-meshes lie within its indices and whose indices name its own vertices.
#include "FuzzSupport.h"

#include "bsf/Importer.h"
#include "bsf/Mesh.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

using Korvanesh::Fuzz::Expect;

// The reader runs in a child process, a fork of this one that carries the fuzzer's limit on a
// single allocation; the reader's own limits (its growth and its time) are what must end a reader
// that believes a claim of a huge model, so the fuzzer's limit goes above them. A limit given on
// the command line comes later and still counts.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static char limit[] = "-malloc_limit_mb=4096";
    static std::vector<char*> arguments(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, limit);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader is ended well before the fuzzer's time-out of 10 seconds would end the target
    // (Reproducers/ModelFile/assimp-runs-for-minutes-on-a-claim-of-100-million-vertices.fbx)
    bs::ModelReaderLimits limits;
    limits.time = std::chrono::seconds(5);

    std::shared_ptr<bs::Mesh> mesh;
    try {
        mesh = bs::decodeModel(data, size, "fbx", limits);
    } catch (const std::runtime_error&) {
        // assimp's refusal, a model without geometry or past the limits, or a reader that
        // passed its own limits
        return 0;
    }

    const bs::MeshDesc& desc = mesh->getDesc();
    Expect(desc.numVertices > 0 && !desc.subMeshes.empty(), "a model that reads has geometry");
    for (const bs::SubMesh& subMesh : desc.subMeshes) {
        Expect(uint64_t(subMesh.indexOffset) + subMesh.indexCount <= desc.numIndices,
               "a sub-mesh lies within the indices");
    }
    for (const uint32_t index : mesh->getData().getIndices())
        Expect(index < desc.numVertices, "every index names a vertex");
    return 0;
}
