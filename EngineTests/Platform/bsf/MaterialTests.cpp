/*
 * Checks how materials choose a technique and store float parameters, how mesh data is written and
 * read back, and how a component is destroyed. The material tests share VariedShader, whose
 * technique order decides the numbers they expect. Values are set on the material and then read
 * back from it, in places from its core object as well. The last test needs the scene manager, and
 * drops its handles before shutting it down.
 */
#include "bsf/Mesh.h"
#include "bsf/Renderable.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"

#include <catch2/catch.hpp>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

//! A shader of two variations, WIGGLY and LAYERS, with one technique per combination, and a
//! texture, a vector and a float parameter
bs::HShader VariedShader() {
    std::vector<bs::Technique> techniques;
    // The order of the loops fixes the technique numbers: WIGGLY 0 with LAYERS 1 and 2 gives 0 and
    // 1, and WIGGLY 1 with LAYERS 1 and 2 gives 2 and 3.
    for (int wiggly : {0, 1}) {
        for (int layers : {1, 2})
            techniques.push_back(
                bs::Technique{{{"WIGGLY", wiggly}, {"LAYERS", layers}}, {bs::Pass()}});
    }
    return bs::HShader(std::make_shared<bs::Shader>(
        "", techniques,
        std::vector<bs::ShaderParameter>{
            {"gAlbedoTex", "Texture2D", bs::ShaderParameterKind::Texture},
            {"gTint", "float4", bs::ShaderParameterKind::Data},
            {"gHealthFraction", "float", bs::ShaderParameterKind::Data}}));
}

} // namespace

TEST_CASE("A variation chooses the first technique made for its values", "[bsf][material]") {
    const bs::HMaterial material = bs::Material::create(VariedShader());
    CHECK(material->getTechnique() == 0);

    bs::ShaderVariation variation;
    variation.setBool("WIGGLY", true);
    material->setVariation(variation);
    // LAYERS is left open, so techniques 2 and 3 both fit and the first of them is taken.
    CHECK(material->getTechnique() == 2);
    CHECK(material->getCore()->getTechnique() == 2);
    CHECK(material->getVariation().getBool("WIGGLY"));

    // The variation still holds WIGGLY, so only technique 3 fits both values.
    variation.setInt("LAYERS", 2);
    material->setVariation(variation);
    CHECK(material->getTechnique() == 3);

    // A name the shader doesn't have and a value no technique was made for are both refused. The
    // earlier choice, technique 3 with LAYERS at 2, must survive both failures.
    bs::ShaderVariation unknown;
    unknown.setBool("SHINY", true);
    CHECK_THROWS_AS(material->setVariation(unknown), std::invalid_argument);
    bs::ShaderVariation outOfRange;
    outOfRange.setInt("LAYERS", 3);
    CHECK_THROWS_AS(material->setVariation(outOfRange), std::invalid_argument);
    CHECK(material->getTechnique() == 3);
    CHECK(material->getVariation().getParams().at("LAYERS") == 2);
}

TEST_CASE("Float parameters are data parameters of the shader", "[bsf][material]") {
    const bs::HMaterial material = bs::Material::create(VariedShader());
    // A float that was never set reads as 0.
    CHECK(material->getParams().getFloat("gHealthFraction") == 0.f);

    material->setFloat("gHealthFraction", 0.5f);
    CHECK(material->getParams().getFloat("gHealthFraction") == 0.5f);
    CHECK(material->getCore()->getParams().getFloat("gHealthFraction") == 0.5f);

    // Refused are a texture parameter, a name the shader lacks and an index past the single
    // element. None of them may change the stored 0.5.
    CHECK_THROWS_AS(material->setFloat("gAlbedoTex", 1.f), std::invalid_argument);
    CHECK_THROWS_AS(material->setFloat("gMissing", 1.f), std::invalid_argument);
    CHECK_THROWS_AS(material->setFloat("gHealthFraction", 1.f, 1), std::out_of_range);
    CHECK(material->getParams().getFloat("gHealthFraction") == 0.5f);
}

TEST_CASE("Fan meshes are written through their vertex stream", "[bsf][mesh]") {
    const auto layout = bs::VertexDataDesc::create();
    layout->addVertElem(bs::VET_FLOAT3, bs::VES_POSITION);
    layout->addVertElem(bs::VET_FLOAT2, bs::VES_TEXCOORD);
    const auto data = bs::MeshData::create(3, 3, layout, bs::IT_32BIT);

    // Each vertex takes five floats, three of position and then two of texture coordinates. The
    // coordinates of vertex 1 therefore start at float 5 + 3 = 8 and are 0 and 1.
    const float vertices[15] = {0, 1, 2, 0.5f, 0.5f, 3, 4, 5, 0, 1, 6, 7, 8, 1, 0};
    std::memcpy(data->getStreamData(), vertices, sizeof(vertices));
    CHECK(data->getElement(bs::VES_TEXCOORD, 1) == std::vector<float>{0.f, 1.f});
    CHECK(data->getElement(bs::VES_POSITION, 2) == std::vector<float>{6.f, 7.f, 8.f});
    // Both elements lie in stream 0, so there is no stream 1 to ask for.
    CHECK_THROWS_AS(data->getStreamData(1), std::invalid_argument);

    uint32_t* indices = data->getIndices32();
    indices[0] = 0;
    indices[1] = 2;
    indices[2] = 1;

    bs::MeshDesc description;
    description.numVertices = 3;
    description.numIndices = 3;
    description.vertexDesc = layout;
    description.subMeshes.push_back(bs::SubMesh{0, 3, bs::DOT_TRIANGLE_FAN});
    const bs::HMesh mesh = bs::Mesh::create(data, description);
    CHECK(mesh->getDesc().subMeshes[0].drawOp == bs::DOT_TRIANGLE_FAN);
    CHECK(mesh->getData().getIndices() == std::vector<uint32_t>{0, 2, 1});
}

TEST_CASE("A renderable is destroyed apart from its scene object", "[bsf][scene]") {
    bs::SceneManager::startUp();
    {
        // The inner block ends the life of both handles before the scene manager shuts down.
        const bs::HSceneObject object = bs::SceneObject::create("cell");
        const bs::HRenderable renderable = object->addComponent<bs::CRenderable>();
        // Without true, destroy only marks the component. isDestroyed(true) reports the mark at
        // once, while plain isDestroyed turns true after the next update, which also takes the
        // component off its object.
        renderable->destroy();
        CHECK(renderable.isDestroyed(true));
        CHECK_FALSE(renderable.isDestroyed());

        bs::gSceneManager()._update();
        CHECK(renderable.isDestroyed());
        CHECK(object->getComponents().empty());
        CHECK_FALSE(object.isDestroyed());
        object->destroy(true);
    }
    bs::SceneManager::shutDown();
}
