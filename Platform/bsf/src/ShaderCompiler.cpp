#include "ShaderCompiler.h"

#include "HlslNames.h"

#define ENABLE_HLSL
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace bs {
namespace {

const char* const BUILTIN_PARAMETERS = "float4x4 gMatWorld;\n"
                                       "float4x4 gMatView;\n"
                                       "float4x4 gMatProj;\n"
                                       "float4x4 gMatViewProj;\n"
                                       "float4x4 gMatWorldViewProj;\n"
                                       "float gTime;\n";

//! glslang keeps process-wide tables, made once and freed when the process ends
void StartCompiler() {
    static std::once_flag started;
    std::call_once(started, [] {
        glslang::InitializeProcess();
        std::atexit([] { glslang::FinalizeProcess(); });
    });
}

//! The first line of a compiler log that carries an error, or its first line
std::string FirstMessage(const char* log) {
    std::istringstream lines(log ? log : "");
    std::string line;
    std::string first;
    while (std::getline(lines, line)) {
        if (line.rfind("ERROR:", 0) == 0)
            return line;
        if (first.empty())
            first = line;
    }
    return first.empty() ? "unknown compiler error" : first;
}

const auto Messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules);

//! The renderer's parameters, then the code; the strings must outlive the shader that reads them
using Source = std::array<const char*, 2>;

//! Gives the shader the source, with the macros before it, to read as HLSL
void SetSource(glslang::TShader& shader, const Source& source, const std::string& macros,
               EShLanguage stage, const char* entryPoint) {
    shader.setStrings(source.data(), static_cast<int>(source.size()));
    shader.setPreamble(macros.c_str());
    shader.setEntryPoint(entryPoint);
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setHlslIoMapping(true);
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
}

//! Refuses code on which glslang's parser ends the process rather than report an error: a byte
//! that is not ASCII in a name, a NUL byte, which ends the code early, a name declared at the top
//! level again (with another type, as an array, under a structure's name, or one of the
//! renderer's parameters), and an in or out qualifier outside parameters followed by no name. The
//! code is read as glslang's preprocessor leaves it, with the macros expanded and the lines of
//! conditions that do not hold left out.
void CheckCode(const std::string& code, const std::string& macros, EShLanguage stage,
               const char* entryPoint) {
    if (std::any_of(code.begin(), code.end(), [](char character) {
            return character == '\0' || static_cast<unsigned char>(character) >= 0x80;
        }))
        throw std::runtime_error("the code holds a byte that is not ASCII or is NUL");

    const Source source = {BUILTIN_PARAMETERS, code.c_str()};
    glslang::TShader shader(stage);
    SetSource(shader, source, macros, stage, entryPoint);
    std::string preprocessed;
    glslang::TShader::ForbidIncluder noIncludes;
    if (!shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, Messages,
                           &preprocessed, noIncludes))
        throw std::runtime_error(FirstMessage(shader.getInfoLog()));
    if (const auto name = NameDeclaredTwice(preprocessed))
        throw std::runtime_error("the shader value '" + *name + "' is declared twice");
    if (HasQualifierOutsideParameters(preprocessed))
        throw std::runtime_error("in and out qualifiers are only valid on parameters");
}

//! HLSL of one stage to SPIR-V
std::vector<uint32_t> CompileStage(const std::string& code, const std::string& macros,
                                   EShLanguage stage, const char* entryPoint) {
    CheckCode(code, macros, stage, entryPoint);

    const Source source = {BUILTIN_PARAMETERS, code.c_str()};
    glslang::TShader shader(stage);
    SetSource(shader, source, macros, stage, entryPoint);
    if (!shader.parse(GetDefaultResources(), 100, false, Messages))
        throw std::runtime_error(FirstMessage(shader.getInfoLog()));

    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(Messages) || !program.mapIO())
        throw std::runtime_error(FirstMessage(program.getInfoLog()));

    std::vector<uint32_t> binary;
    glslang::GlslangToSpv(*program.getIntermediate(stage), binary);
    return binary;
}

//! Owns one SPIRV-Cross context
class CrossContext {
public:
    CrossContext() {
        if (spvc_context_create(&Context) != SPVC_SUCCESS)
            throw std::runtime_error("cannot start the SPIR-V translator");
    }
    ~CrossContext() { spvc_context_destroy(Context); }

    CrossContext(const CrossContext&) = delete;
    CrossContext& operator=(const CrossContext&) = delete;

    void check(spvc_result result) const {
        if (result != SPVC_SUCCESS)
            throw std::runtime_error(spvc_context_get_last_error_string(Context));
    }

    spvc_context Context = nullptr;
};

std::vector<spvc_reflected_resource> ResourcesOf(spvc_resources resources,
                                                 spvc_resource_type type) {
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources, type, &list, &count);
    return std::vector<spvc_reflected_resource>(list, list + count);
}

//! SPIR-V of one stage to GLSL ES 3.00, named so that the stages and the renderer meet: vertex
//! inputs at their semantic's location, the values between the stages by their location, the
//! shader's values in "globals" and the samplers by their textures
std::string ToGlsl(const std::vector<uint32_t>& binary, EShLanguage stage) {
    CrossContext cross;
    spvc_parsed_ir ir = nullptr;
    cross.check(spvc_context_parse_spirv(cross.Context, binary.data(), binary.size(), &ir));
    spvc_compiler compiler = nullptr;
    cross.check(spvc_context_create_compiler(cross.Context, SPVC_BACKEND_GLSL, ir,
                                             SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler));

    spvc_compiler_options options = nullptr;
    cross.check(spvc_compiler_create_compiler_options(compiler, &options));
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 300);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_TRUE);
    spvc_compiler_options_set_bool(
        options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
    cross.check(spvc_compiler_install_compiler_options(compiler, options));

    cross.check(spvc_compiler_build_combined_image_samplers(compiler));
    const spvc_combined_image_sampler* combined = nullptr;
    size_t combinedCount = 0;
    cross.check(spvc_compiler_get_combined_image_samplers(compiler, &combined, &combinedCount));
    for (size_t i = 0; i < combinedCount; ++i) {
        spvc_compiler_set_name(compiler, combined[i].combined_id,
                               spvc_compiler_get_name(compiler, combined[i].image_id));
    }

    spvc_resources resources = nullptr;
    cross.check(spvc_compiler_create_shader_resources(compiler, &resources));
    for (const auto& buffer : ResourcesOf(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER))
        spvc_compiler_set_name(compiler, buffer.id, "globals");

    for (const auto& input : ResourcesOf(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT)) {
        const uint32_t location =
            spvc_compiler_get_decoration(compiler, input.id, SpvDecorationLocation);
        if (stage == EShLangVertex) {
            const char* semantic =
                spvc_compiler_get_decoration_string(compiler, input.id, SpvDecorationUserSemantic);
            const int fed = VertexInputLocation(semantic ? semantic : "");
            if (fed < 0)
                throw std::runtime_error(std::string("vertex input '") + input.name +
                                         "' has a semantic the renderer does not feed: '" +
                                         (semantic ? semantic : "") + "'");
            spvc_compiler_set_decoration(compiler, input.id, SpvDecorationLocation,
                                         static_cast<unsigned>(fed));
        } else {
            spvc_compiler_set_name(compiler, input.id,
                                   ("stage_" + std::to_string(location)).c_str());
        }
    }
    if (stage == EShLangVertex) {
        for (const auto& output : ResourcesOf(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT)) {
            const uint32_t location =
                spvc_compiler_get_decoration(compiler, output.id, SpvDecorationLocation);
            spvc_compiler_set_name(compiler, output.id,
                                   ("stage_" + std::to_string(location)).c_str());
        }
    }

    const char* source = nullptr;
    cross.check(spvc_compiler_compile(compiler, &source));
    return source;
}

std::string Macros(const std::map<std::string, int>& variation) {
    std::string result;
    for (const auto& [name, value] : variation)
        result += "#define " + name + " " + std::to_string(value) + "\n";
    return result;
}

} // namespace

int VertexInputLocation(VertexElementSemantic semantic, uint32_t index) {
    switch (semantic) {
    case VES_POSITION:
        return index == 0 ? 0 : -1;
    case VES_NORMAL:
        return index == 0 ? 1 : -1;
    case VES_TANGENT:
        return index == 0 ? 2 : -1;
    case VES_COLOR:
        return index == 0 ? 3 : -1;
    case VES_TEXCOORD:
        return index < 8 ? 4 + static_cast<int>(index) : -1;
    }
    return -1;
}

int VertexInputLocation(const std::string& semantic) {
    std::string name = semantic;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const size_t digits = name.find_last_not_of("0123456789") + 1;
    const uint32_t index =
        digits < name.size() && name.size() - digits < 3 ? std::stoul(name.substr(digits)) : 0;
    name.resize(digits);

    static const std::map<std::string, VertexElementSemantic> semantics = {
        {"POSITION", VES_POSITION},
        {"NORMAL", VES_NORMAL},
        {"TANGENT", VES_TANGENT},
        {"COLOR", VES_COLOR},
        {"TEXCOORD", VES_TEXCOORD}};
    const auto found = semantics.find(name);
    return found == semantics.end() ? -1 : VertexInputLocation(found->second, index);
}

void CompileShader(Shader& shader) {
    StartCompiler();

    // Techniques often share a pass's code and values; each distinct pair is compiled once
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> compiled;
    const std::vector<Technique>& techniques = shader.getTechniques();
    for (size_t t = 0; t < techniques.size(); ++t) {
        const std::string macros = Macros(techniques[t].variation);
        for (size_t p = 0; p < techniques[t].passes.size(); ++p) {
            const std::string& code = techniques[t].passes[p].code;
            auto& programs = compiled[{code, macros}];
            if (programs.first.empty()) {
                try {
                    programs.first =
                        ToGlsl(CompileStage(code, macros, EShLangVertex, "vsmain"), EShLangVertex);
                    programs.second = ToGlsl(CompileStage(code, macros, EShLangFragment, "fsmain"),
                                             EShLangFragment);
                } catch (const std::runtime_error& error) {
                    throw std::runtime_error("pass " + std::to_string(p) + " of technique " +
                                             std::to_string(t) +
                                             " does not compile: " + error.what());
                }
            }
            shader._setPrograms(t, p, programs.first, programs.second);
        }
    }
}

} // namespace bs
