#include "bsf/Shader.h"

#include <stdexcept>

namespace bs {

Shader::Shader(std::string source, std::vector<Technique> techniques,
               std::vector<ShaderParameter> parameters)
    : Resource(ResourceType::Shader), Source(std::move(source)),
      Techniques(std::move(techniques)), Parameters(std::move(parameters)) {}

const ShaderParameter* Shader::findParameter(const std::string& name) const {
    for (const ShaderParameter& parameter : Parameters) {
        if (parameter.name == name)
            return &parameter;
    }
    return nullptr;
}

void MaterialParams::setTexture(const Shader& shader, const std::string& name,
                                std::shared_ptr<ct::Texture> texture) {
    const ShaderParameter* parameter = shader.findParameter(name);
    if (!parameter || parameter->kind != ShaderParameterKind::Texture)
        throw std::invalid_argument("Material: the shader has no texture parameter '" + name + "'");

    Textures[name] = std::move(texture);
    ++Version;
}

std::shared_ptr<ct::Texture> MaterialParams::getTexture(const std::string& name) const {
    const auto found = Textures.find(name);
    return found == Textures.end() ? nullptr : found->second;
}

namespace ct {

void GpuParamsSet::update(const MaterialParams& params, float, bool updateAll) {
    if (!updateAll && Copied && params.getVersion() == CopiedVersion)
        return;

    Values = params;
    CopiedVersion = params.getVersion();
    Copied = true;
}

uint32_t Material::getNumTechniques() const {
    return static_cast<uint32_t>(ShaderUsed->getTechniques().size());
}

void Material::setTexture(const std::string& name, const std::shared_ptr<Texture>& texture) {
    Params.setTexture(*ShaderUsed, name, texture);
}

std::shared_ptr<Texture> Material::getTexture(const std::string& name) const {
    return Params.getTexture(name);
}

std::shared_ptr<GpuParamsSet> Material::createParamsSet(uint32_t techniqueIdx) const {
    if (techniqueIdx >= getNumTechniques())
        throw std::out_of_range("Material: the shader has no technique " +
                                std::to_string(techniqueIdx));
    return std::make_shared<GpuParamsSet>(techniqueIdx);
}

void Material::updateParamsSet(const std::shared_ptr<GpuParamsSet>& paramsSet, float time,
                               bool updateAll) const {
    paramsSet->update(Params, time, updateAll);
}

} // namespace ct

Material::Material(HShader shader)
    : Resource(ResourceType::Material), ShaderUsed(std::move(shader)),
      Core(std::make_shared<ct::Material>(ShaderUsed.getInternalPtr())) {}

HMaterial Material::create(const HShader& shader) {
    if (!shader)
        throw std::invalid_argument("Material: no shader");
    return HMaterial(std::make_shared<Material>(shader));
}

} // namespace bs
