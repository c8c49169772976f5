/*
 * Holds shaders as techniques plus declared parameters, and materials that set values for those
 * parameters. A material keeps its values twice: in its own Params, and in a ct::Material that is
 * changed through toCore, on the core thread once that has started. Setters check the name against
 * the shader and change Params before queueing, so a bad call throws to its caller and queues
 * nothing. On the core side, a GpuParamsSet copies the values when their version has moved on.
 */
#include "bsf/Shader.h"

#include "bsf/CoreThread.h"
#include "bsf/Texture.h"

#include <algorithm>
#include <stdexcept>

namespace bs {

Shader::Shader(std::string source, std::vector<Technique> techniques,
               std::vector<ShaderParameter> parameters)
    : Resource(ResourceType::Shader), Source(std::move(source)), Techniques(std::move(techniques)),
      Parameters(std::move(parameters)) {}

// Returns a pointer into Parameters, or null for an unknown name, so the result must not outlive
// the shader. With duplicate names the first one wins.
const ShaderParameter* Shader::findParameter(const std::string& name) const {
    for (const ShaderParameter& parameter : Parameters) {
        if (parameter.name == name)
            return &parameter;
    }
    return nullptr;
}

void Shader::_setPrograms(size_t technique, size_t pass, std::string vertexProgram,
                          std::string fragmentProgram) {
    // Both lookups throw std::out_of_range on a bad index, before either program is replaced.
    Pass& target = Techniques.at(technique).passes.at(pass);
    target.vertexProgram = std::move(vertexProgram);
    target.fragmentProgram = std::move(fragmentProgram);
}

bool ShaderVariation::getBool(const std::string& name) const {
    const auto found = Values.find(name);
    // A missing name and a value of 0 both read as false.
    return found != Values.end() && found->second != 0;
}

// Values that the technique has and the variation lacks are ignored: A=1 matches a technique with
// A=1 and B=0, but not one with A=2. An empty variation matches any technique.
bool ShaderVariation::matches(const Technique& technique) const {
    for (const auto& [name, value] : Values) {
        const auto found = technique.variation.find(name);
        if (found == technique.variation.end() || found->second != value)
            return false;
    }
    return true;
}

void MaterialParams::setTexture(const Shader& shader, const std::string& name,
                                std::shared_ptr<ct::Texture> texture) {
    const ShaderParameter* parameter = shader.findParameter(name);
    if (!parameter || parameter->kind != ShaderParameterKind::Texture)
        throw std::invalid_argument("Material: the shader has no texture parameter '" + name + "'");

    // A null texture is stored like any other and still raises the version, so the copies made
    // from these values see the change.
    Textures[name] = std::move(texture);
    ++Version;
}

// Vectors and floats share the Data kind but live in separate maps, so a name set by setFloat
// still reads as zeros through getVec4.
void MaterialParams::setVec4(const Shader& shader, const std::string& name, const Vector4& value) {
    const ShaderParameter* parameter = shader.findParameter(name);
    if (!parameter || parameter->kind != ShaderParameterKind::Data)
        throw std::invalid_argument("Material: the shader has no data parameter '" + name + "'");

    Vectors[name] = value;
    ++Version;
}

void MaterialParams::setFloat(const Shader& shader, const std::string& name, float value) {
    const ShaderParameter* parameter = shader.findParameter(name);
    if (!parameter || parameter->kind != ShaderParameterKind::Data)
        throw std::invalid_argument("Material: the shader has no data parameter '" + name + "'");

    Floats[name] = value;
    ++Version;
}

// A name that was not set reads as 0, with no check against the shader; getVec4 and getTexture
// likewise give zeros and null.
float MaterialParams::getFloat(const std::string& name) const {
    const auto found = Floats.find(name);
    return found == Floats.end() ? 0.0f : found->second;
}

Vector4 MaterialParams::getVec4(const std::string& name) const {
    const auto found = Vectors.find(name);
    return found == Vectors.end() ? Vector4(0.0f, 0.0f, 0.0f, 0.0f) : found->second;
}

std::shared_ptr<ct::Texture> MaterialParams::getTexture(const std::string& name) const {
    const auto found = Textures.find(name);
    return found == Textures.end() ? nullptr : found->second;
}

namespace ct {

void GpuParamsSet::update(const MaterialParams& params, float, bool updateAll) {
    // Copied forces the first copy, when CopiedVersion does not yet mean anything. After a copy at
    // version 3, two setter calls make it 5 and the next update copies once for both. The version
    // does not tell whose values they were, so feed a set from one material or pass updateAll.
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

void Material::setVec4(const std::string& name, const Vector4& value) {
    Params.setVec4(*ShaderUsed, name, value);
}

void Material::setFloat(const std::string& name, float value) {
    Params.setFloat(*ShaderUsed, name, value);
}

std::shared_ptr<Texture> Material::getTexture(const std::string& name) const {
    return Params.getTexture(name);
}

std::shared_ptr<GpuParamsSet> Material::createParamsSet(uint32_t techniqueIdx) const {
    // Checked here so that a set is not made for a technique the shader lacks.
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

const TextureSurface TextureSurface::COMPLETE{};

// Core is built from ShaderUsed, not from the moved-out argument, so ShaderUsed has to be declared
// before Core in the class.
Material::Material(HShader shader)
    : Resource(ResourceType::Material), ShaderUsed(std::move(shader)),
      Core(std::make_shared<ct::Material>(ShaderUsed.getInternalPtr())) {}

HMaterial Material::create(const HShader& shader) {
    // An empty shader handle gives an empty material handle instead of an exception.
    if (!shader)
        return {};
    return HMaterial(std::make_shared<Material>(shader));
}

void Material::setTexture(const std::string& name, const HTexture& texture, const TextureSurface&) {
    // A texture that is not loaded is set as null. The core texture is read once, at this call.
    std::shared_ptr<ct::Texture> core = texture.isLoaded() ? texture->getCore() : nullptr;
    // Takes a copy of the pointer; the lambda below moves the original, so this has to come first.
    Params.setTexture(*ShaderUsed.get(), name, core);
    toCore([name, core = std::move(core)](ct::Material& material) {
        material.setTexture(name, core);
    });
}

void Material::setVec4(const std::string& name, const Vector4& value, uint32_t arrayIdx) {
    // Parameters are treated as single values, so index 0 is the one accepted.
    if (arrayIdx != 0)
        throw std::out_of_range("Material: parameter '" + name + "' has no array index " +
                                std::to_string(arrayIdx));
    Params.setVec4(*ShaderUsed.get(), name, value);
    toCore([name, value](ct::Material& material) { material.setVec4(name, value); });
}

void Material::setFloat(const std::string& name, float value, uint32_t arrayIdx) {
    if (arrayIdx != 0)
        throw std::out_of_range("Material: parameter '" + name + "' has no array index " +
                                std::to_string(arrayIdx));
    Params.setFloat(*ShaderUsed.get(), name, value);
    toCore([name, value](ct::Material& material) { material.setFloat(name, value); });
}

void Material::setVariation(const ShaderVariation& variation) {
    const std::vector<Technique>& techniques = ShaderUsed->getTechniques();
    // The first match wins, so the order of the techniques matters when a variation names few
    // values. With techniques A=0 and A=1, the variation A=1 gives index 1.
    const auto found =
        std::find_if(techniques.begin(), techniques.end(),
                     [&](const Technique& technique) { return variation.matches(technique); });
    if (found == techniques.end())
        throw std::invalid_argument("Material: the shader has no technique for the variation");

    // Assigned after the check, so a variation without a technique leaves the material as it was.
    Variation = variation;
    TechniqueIndex = static_cast<uint32_t>(found - techniques.begin());
    // The index is captured by value, since TechniqueIndex may change again before the command
    // runs.
    toCore(
        [technique = TechniqueIndex](ct::Material& material) { material.setTechnique(technique); });
}

void Material::setCoverageTexture(const std::string& name) {
    const ShaderParameter* parameter = ShaderUsed->findParameter(name);
    // An empty name skips the check and is passed on as it is.
    if (!name.empty() && (!parameter || parameter->kind != ShaderParameterKind::Texture))
        throw std::invalid_argument("Material: the shader has no texture parameter '" + name + "'");
    toCore([name](ct::Material& material) { material.setCoverageTexture(name); });
}

// Without a running core thread the change is applied at once, on the caller's thread. Otherwise
// the command shares ownership of Core, so it can still run after this Material is gone. For the
// same reason a change must capture its values by copy, not by reference to the material or the
// caller's arguments.
void Material::toCore(std::function<void(ct::Material&)> change) {
    if (!CoreThread::isStarted()) {
        change(*Core);
        return;
    }
    gCoreThread().queueCommand([core = Core, change = std::move(change)] { change(*core); });
}

} // namespace bs
