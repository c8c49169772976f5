/*
 * Builds the built-in shaders from a table, by writing source text for each entry and running it
 * through the shader parser. The constructor does this once for the whole table, and
 * getBuiltinShader then hands out the stored handles by enum number. The order of the table is
 * therefore the numbering: the entry at index 0 answers to enum value 1.
 */
#include "bsf/BuiltinResources.h"

#include "ShaderParser.h"

#include <stdexcept>
#include <string>

namespace bs {
namespace {

struct BuiltinShaderSource {
    const char* Name;
    //! Blended over what is drawn already, without writing depth
    bool Blended;
    //! The declarations of the shader's parameters
    const char* Parameters;
};

const std::array<BuiltinShaderSource, 6> SOURCES{{
    {"Standard", false,
     "Texture2D gAlbedoTex; Texture2D gNormalTex; SamplerState gAlbedoSamp; float4 gTint;"},
    {"Transparent", true,
     "Texture2D gAlbedoTex; Texture2D gNormalTex; SamplerState gAlbedoSamp; float4 gTint;"},
    {"ParticlesUnlit", true, "Texture2D gTexture; SamplerState gTextureSamp; float4 gTint;"},
    {"ParticlesLit", true, "Texture2D gTexture; SamplerState gTextureSamp; float4 gTint;"},
    {"ParticlesLitOpaque", false, "Texture2D gTexture; SamplerState gTextureSamp; float4 gTint;"},
    {"Decal", true,
     "Texture2D gAlbedoTex; Texture2D gNormalTex; SamplerState gAlbedoSamp; float4 gTint;"},
}};

HShader MakeShader(const BuiltinShaderSource& source) {
    std::string text = std::string("shader ") + source.Name + " {\n";
    if (source.Blended) {
        text += "blend { target { enabled = true; color = { srcA, srcIA, add }; }; };\n"
                "depth { write = false; };\n";
    }
    text += std::string("code { ") + source.Parameters + " };\n};\n";

    // The generated text includes nothing, so a request for an include is an error in the table.
    auto shader = ParseShader(text, [](const std::string& name) -> std::string {
        throw std::runtime_error("built-in shader includes '" + name + "'");
    });
    shader->setName(source.Name);
    return HShader(std::move(shader));
}

} // namespace

BuiltinResources::BuiltinResources() {
    for (size_t i = 0; i < SOURCES.size(); ++i)
        Shaders[i] = MakeShader(SOURCES[i]);
}

HShader BuiltinResources::getBuiltinShader(BuiltinShader type) const {
    const auto number = static_cast<uint32_t>(type);
    // Value 6 reads Shaders[5], the Decal entry; 0, or a number above the array's size, gives an
    // empty handle.
    if (number < 1 || number > Shaders.size())
        return {};
    return Shaders[number - 1];
}

} // namespace bs
