#pragma once
#include "bsf/Resource.h"
#include "bsf/Vector4.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bs {

class Texture;
using HTexture = TResourceHandle<Texture>;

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
    //! The code compiled to OpenGL ES 3.00 programs (see ShaderImporter); empty when it was
    //! not compiled, and then the pass draws nothing
    std::string vertexProgram;
    std::string fragmentProgram;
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

    //! Gives a pass its compiled programs
    //! \exception std::out_of_range for a pass the shader does not have
    void _setPrograms(size_t technique, size_t pass, std::string vertexProgram,
                      std::string fragmentProgram);

private:
    std::string Source;
    std::vector<Technique> Techniques;
    std::vector<ShaderParameter> Parameters;
};

//! Values of a shader's variations, by name, that choose one of its techniques
class ShaderVariation {
public:
    void setBool(const std::string& name, bool value) { Values[name] = value ? 1 : 0; }
    void setInt(const std::string& name, int value) { Values[name] = value; }
    //! False for a variation not set
    bool getBool(const std::string& name) const;

    const std::map<std::string, int>& getParams() const { return Values; }

    //! Whether the technique was made for these values (it may have further variations)
    bool matches(const Technique& technique) const;

private:
    std::map<std::string, int> Values;
};

//! The parameter values of a material: textures, floats and four-float vectors by name
class MaterialParams {
public:
    //! \exception std::invalid_argument when the shader has no texture parameter of that name
    void setTexture(const Shader& shader, const std::string& name,
                    std::shared_ptr<ct::Texture> texture);
    std::shared_ptr<ct::Texture> getTexture(const std::string& name) const;
    //! \exception std::invalid_argument when the shader has no data parameter of that name
    void setVec4(const Shader& shader, const std::string& name, const Vector4& value);
    //! Zero when the vector was never set
    Vector4 getVec4(const std::string& name) const;
    //! \exception std::invalid_argument when the shader has no data parameter of that name
    void setFloat(const Shader& shader, const std::string& name, float value);
    //! Zero when the float was never set
    float getFloat(const std::string& name) const;
    //! Bumped by every change
    uint64_t getVersion() const { return Version; }
    const std::map<std::string, std::shared_ptr<ct::Texture>>& getTextures() const {
        return Textures;
    }

private:
    std::map<std::string, std::shared_ptr<ct::Texture>> Textures;
    std::map<std::string, Vector4> Vectors;
    std::map<std::string, float> Floats;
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
    //! \exception std::invalid_argument when the shader has no such data parameter
    void setVec4(const std::string& name, const Vector4& value);
    //! \exception std::invalid_argument when the shader has no such data parameter
    void setFloat(const std::string& name, float value);

    //! The technique drawn with; 0 until a variation chooses another
    void setTechnique(uint32_t technique) { TechniqueIndex = technique; }
    uint32_t getTechnique() const { return TechniqueIndex; }

    //! The texture parameter that tells where the passes draw (see
    //! bs::Material::setCoverageTexture); empty for none
    void setCoverageTexture(const std::string& name) { CoverageTexture = name; }
    [[nodiscard]] const std::string& getCoverageTexture() const { return CoverageTexture; }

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
    uint32_t TechniqueIndex = 0;
    std::string CoverageTexture;
};

} // namespace ct

//! The part of a texture that a material samples. Textures of this renderer have one face and
//! one mip level, so every surface is the complete texture.
struct TextureSurface {
    uint32_t mipLevel = 0;
    //! 0 for all
    uint32_t numMipLevels = 0;
    uint32_t face = 0;
    //! 0 for all
    uint32_t numFaces = 0;

    static const TextureSurface COMPLETE;
};

class Material;
using HMaterial = TResourceHandle<Material>;

//! A material made on the simulation thread. Its parameter values are set here and handed to
//! its render-thread material with the next submit of the render thread's queue (at once when
//! the render thread does not run).
class Material : public Resource {
public:
    explicit Material(HShader shader);

    //! A new material drawing with the shader; empty when the shader handle is not set
    static HMaterial create(const HShader& shader);

    const HShader& getShader() const { return ShaderUsed; }
    const std::shared_ptr<ct::Material>& getCore() const { return Core; }

    //! An empty texture handle clears the parameter
    //! \exception std::invalid_argument when the shader has no texture parameter of that name
    void setTexture(const std::string& name, const HTexture& texture,
                    const TextureSurface& surface = TextureSurface::COMPLETE);
    //! Parameters of this renderer are single values, so only array index 0 exists
    //! \exception std::invalid_argument when the shader has no data parameter of that name
    //! \exception std::out_of_range for another array index
    void setVec4(const std::string& name, const Vector4& value, uint32_t arrayIdx = 0);
    //! As setVec4, for a single float
    void setFloat(const std::string& name, float value, uint32_t arrayIdx = 0);

    //! Draws with the shader's first technique made for the variation's values
    //! \exception std::invalid_argument when the shader has none
    void setVariation(const ShaderVariation& variation);
    //! The variation last set; empty before
    const ShaderVariation& getVariation() const { return Variation; }
    //! The technique that the variation chose; 0 before one was set
    uint32_t getTechnique() const { return TechniqueIndex; }

    //! Tells the renderer that the material's passes leave the picture as it is wherever the
    //! texture of this parameter is transparent black (all four channels zero), as a blended
    //! pass does whose colour and alpha are then zero. A quad drawn with it is then drawn only
    //! over the parts of the texture with content, and not at all when it has none. An empty
    //! name draws everywhere again.
    //! \exception std::invalid_argument when the shader has no texture parameter of that name
    void setCoverageTexture(const std::string& name);

    //! The values set on this thread
    const MaterialParams& getParams() const { return Params; }

private:
    //! Runs the change on the render-thread material in its thread
    void toCore(std::function<void(ct::Material&)> change);

    HShader ShaderUsed;
    std::shared_ptr<ct::Material> Core;
    MaterialParams Params;
    ShaderVariation Variation;
    uint32_t TechniqueIndex = 0;
};

} // namespace bs
