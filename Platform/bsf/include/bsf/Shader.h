#pragma once
#include "bsf/Resource.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bs {

namespace ct {
class Texture;
}

//! How a pass combines its output with what is drawn already
struct BlendState {
    bool enabled = false;
    //! "source factor, destination factor, operation" as written in the shader, such as
    //! "srcA, srcIA, add"; empty when not given
    std::string color;
};

//! One draw of a technique: fixed-function state and program text
struct Pass {
    BlendState blend;
    bool depthRead = true;
    bool depthWrite = true;
    //! The text of the pass's code blocks
    std::string code;
};

//! One variant of a shader: the variation values it was made for and its passes
struct Technique {
    //! Variation name to its value in this technique
    std::map<std::string, int> variation;
    std::vector<Pass> passes;
};

enum class ShaderParameterKind { Texture, Sampler, Data };

//! A parameter that the shader's code declares
struct ShaderParameter {
    std::string name;
    //! The declared type, such as "Texture2D" or "float4"
    std::string type;
    ShaderParameterKind kind = ShaderParameterKind::Data;
};

//! A text included into shaders
class ShaderInclude : public Resource {
public:
    explicit ShaderInclude(std::string text)
        : Resource(ResourceType::PlainText), Text(std::move(text)) {}

    const std::string& getString() const { return Text; }

private:
    std::string Text;
};

using HShaderInclude = TResourceHandle<ShaderInclude>;

class Shader;
using HShader = TResourceHandle<Shader>;

//! A shader read from the ".bsl" text (see ShaderImporter): techniques, passes and parameters
class Shader : public Resource {
public:
    Shader(std::string source, std::vector<Technique> techniques,
           std::vector<ShaderParameter> parameters);

    //! The text it was read from, with includes resolved
    const std::string& getSource() const { return Source; }
    const std::vector<Technique>& getTechniques() const { return Techniques; }
    const std::vector<ShaderParameter>& getParameters() const { return Parameters; }
    //! Null when there is no parameter of that name
    const ShaderParameter* findParameter(const std::string& name) const;

private:
    std::string Source;
    std::vector<Technique> Techniques;
    std::vector<ShaderParameter> Parameters;
};

//! The parameter values of a material: textures by name
class MaterialParams {
public:
    //! \exception std::invalid_argument when the shader has no texture parameter of that name
    void setTexture(const Shader& shader, const std::string& name,
                    std::shared_ptr<ct::Texture> texture);
    std::shared_ptr<ct::Texture> getTexture(const std::string& name) const;
    //! Bumped by every change
    uint64_t getVersion() const { return Version; }
    const std::map<std::string, std::shared_ptr<ct::Texture>>& getTextures() const {
        return Textures;
    }

private:
    std::map<std::string, std::shared_ptr<ct::Texture>> Textures;
    uint64_t Version = 0;
};

namespace ct {

class Material;

//! The parameter values bound for one technique's passes while drawing
class GpuParamsSet {
public:
    explicit GpuParamsSet(uint32_t technique) : TechniqueIdx(technique) {}

    //! Copies the material's values; with updateAll false only when they changed since the last
    //! update. The time is for animated parameters, which this renderer has none of.
    void update(const MaterialParams& params, float time = 0.0f, bool updateAll = false);

    uint32_t getTechniqueIdx() const { return TechniqueIdx; }
    const MaterialParams& getValues() const { return Values; }

private:
    uint32_t TechniqueIdx;
    MaterialParams Values;
    uint64_t CopiedVersion = 0;
    bool Copied = false;
};

//! The render thread's material: the shader and its own parameter values
class Material {
public:
    explicit Material(std::shared_ptr<const Shader> shader) : ShaderUsed(std::move(shader)) {}

    uint32_t getNumTechniques() const;
    const std::shared_ptr<const Shader>& getShader() const { return ShaderUsed; }

    //! \exception std::invalid_argument when the shader has no such texture parameter
    void setTexture(const std::string& name, const std::shared_ptr<Texture>& texture);
    std::shared_ptr<Texture> getTexture(const std::string& name) const;

    //! A new parameter set for the technique
    //! \exception std::out_of_range for a technique the shader does not have
    std::shared_ptr<GpuParamsSet> createParamsSet(uint32_t techniqueIdx = 0) const;
    //! Brings the set's values up to this material's
    void updateParamsSet(const std::shared_ptr<GpuParamsSet>& paramsSet, float time = 0.0f,
                         bool updateAll = false) const;

    const MaterialParams& getParams() const { return Params; }

private:
    std::shared_ptr<const Shader> ShaderUsed;
    MaterialParams Params;
};

} // namespace ct

class Material;
using HMaterial = TResourceHandle<Material>;

//! A material made on the simulation thread; its render-thread material holds the parameter
//! values. Materials live in memory only: this renderer does not save them.
class Material : public Resource {
public:
    explicit Material(HShader shader);

    //! \exception std::invalid_argument for an empty shader handle
    static HMaterial create(const HShader& shader);

    const HShader& getShader() const { return ShaderUsed; }
    const std::shared_ptr<ct::Material>& getCore() const { return Core; }

private:
    HShader ShaderUsed;
    std::shared_ptr<ct::Material> Core;
};

} // namespace bs
