/*
 * Gives tests the pieces of a drawn scene: shaders from text or from the source data, textures,
 * objects with a mesh, and a camera that looks straight down. A test usually imports a shader,
 * builds a material from it, passes that to AddRenderable and then views the result through
 * AddTopDownCamera. The imports call bsf's importers directly and throw when nothing comes back.
 */
#include "Support/SceneDrawing.h"

#include "Support/TempFolder.h"

#include "bsf/Importer.h"
#include "bsf/Renderable.h"

#include <stdexcept>

namespace Korvanesh::Test {
namespace {

// gMatWorldViewProj is not declared here, so it has to come from elsewhere in the shader, such as
// the settings given to PlaneShader.
const char* const PlaneVertexStage = R"(
        struct VertexInput
        {
            float3 position : POSITION;
            float2 uv0 : TEXCOORD0;
        };

        struct VertexOutput
        {
            float4 position : SV_Position;
            float2 uv0 : TEXCOORD0;
        };

        VertexOutput vsmain(VertexInput input)
        {
            VertexOutput output;
            output.position = mul(gMatWorldViewProj, float4(input.position, 1.0f));
            output.uv0 = input.uv0;
            return output;
        }
)";

template <class T>
bs::TResourceHandle<T> Import(bs::SpecificImporter& importer, const std::string& path) {
    auto resource = std::static_pointer_cast<T>(importer.import(path));
    if (!resource)
        throw std::runtime_error("cannot import " + path);
    return bs::TResourceHandle<T>(resource);
}

} // namespace

std::string PlaneShader(const std::string& name, const std::string& settings,
                        const std::string& code) {
    // The caller's code follows the vertex stage in the same block, so its pixel stage can take
    // VertexOutput as input.
    return "shader " + name + "\n{\n" + settings + "\ncode\n{\n" + PlaneVertexStage + code +
           "\n};\n};\n";
}

bs::HShader ImportShaderText(const TempFolder& folder, const std::string& name,
                             const std::string& text) {
    // The importer reads from a path, so the text goes into a file first; a second shader of the
    // same name in the same folder would overwrite it.
    const std::string path = folder.File(name + ".bsl");
    WriteWholeFile(path, text);
    bs::ShaderImporter importer;
    return Import<bs::Shader>(importer, path);
}

bs::HShader ImportDataShader(const std::string& path) {
    bs::ShaderImporter importer;
    // KORVANESH_SOURCE_DATA is a string literal joined to the slash at compile time, so the path
    // is relative to that folder.
    return Import<bs::Shader>(importer, KORVANESH_SOURCE_DATA "/" + path);
}

bs::HTexture ImportDataTexture(const std::string& path) {
    bs::TextureImporter importer;
    return Import<bs::Texture>(importer, KORVANESH_SOURCE_DATA "/" + path);
}

bs::HSceneObject AddRenderable(const std::string& name, const bs::HMesh& mesh,
                               const bs::HMaterial& material, const bs::Vector3& position,
                               uint64_t layer) {
    bs::HSceneObject object = bs::SceneObject::create(name);
    object->setPosition(position);
    const bs::HRenderable renderable = object->addComponent<bs::CRenderable>();
    renderable->setMesh(mesh);
    renderable->setMaterial(material);
    renderable->setLayer(layer);
    return object;
}

bs::HSceneObject AddTopDownCamera(const std::string& name,
                                  const std::shared_ptr<bs::RenderTarget>& target, float height,
                                  uint64_t layers) {
    bs::HSceneObject object = bs::SceneObject::create(name);
    object->setPosition(bs::Vector3(0.0f, height, 0.0f));
    // A bsf camera looks along negative Z, and a turn of -90 degrees about X points it along
    // negative Y.
    object->setRotation(bs::Quaternion::fromAxisAngle(bs::Vector3::UNIT_X, bs::Degree(-90.0f)));
    const bs::HCamera camera = object->addComponent<bs::CCamera>();
    camera->getViewport()->setTarget(target);
    // With 90 degrees the visible width is twice the distance: from a height of 10 the camera sees
    // 20 units across at y = 0.
    camera->setHorzFOV(bs::Degree(90.0f));
    camera->setFarClipDistance(5000.0f);
    // The layers are bit masks: the camera draws a renderable only if its layer shares a bit with
    // these.
    camera->setLayers(layers);
    return object;
}

} // namespace Korvanesh::Test
