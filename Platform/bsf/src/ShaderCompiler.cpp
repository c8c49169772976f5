#include "ShaderCompiler.h"

#include "platform/ChildRun.h"

#define ENABLE_HLSL
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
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

//! HLSL of one stage to SPIR-V
std::vector<uint32_t> CompileStage(const std::string& code, const std::string& macros,
                                   EShLanguage stage, const char* entryPoint) {
    glslang::TShader shader(stage);
    // The renderer's parameters, then the code, each read to its length (a NUL byte in the code is
    // a character that glslang refuses, not the code's end)
    const std::array<const char*, 2> texts = {BUILTIN_PARAMETERS, code.data()};
    const std::array<int, 2> lengths = {static_cast<int>(std::strlen(BUILTIN_PARAMETERS)),
                                        static_cast<int>(code.size())};
    shader.setStringsWithLengths(texts.data(), lengths.data(), static_cast<int>(texts.size()));
    shader.setPreamble(macros.c_str());
    shader.setEntryPoint(entryPoint);
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setHlslIoMapping(true);
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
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

PassPrograms CompilePass(const std::string& code, const std::string& macros) {
    StartCompiler();
    return {ToGlsl(CompileStage(code, macros, EShLangVertex, "vsmain"), EShLangVertex),
            ToGlsl(CompileStage(code, macros, EShLangFragment, "fsmain"), EShLangFragment)};
}

//! A pass of the renderer's own
const char* const PREPARING_PASS =
    "float4 vsmain(float4 position : POSITION) : SV_Position { return position; }\n"
    "float4 fsmain() : SV_Target { return float4(1, 1, 1, 1); }\n";

//! glslang makes its tables of built-in names at the first compilation of each stage, which takes
//! longer than compiling a pass. They are made once in this process, on a pass of the renderer's
//! own, so that every child that compiles a pass starts with them.
void PrepareCompiler() {
    static std::once_flag prepared;
    std::call_once(prepared, [] { CompilePass(PREPARING_PASS, ""); });
}

//! What the compiler may take for one pass: far more than any sound pass needs
const platform::ChildLimits COMPILER_LIMITS{std::chrono::seconds(10), size_t{512} << 20};

// What the compiling child reports: PROGRAMS_COMPILED, the vertex program's length in decimal and
// a line break, the vertex program and the fragment program; or COMPILER_ERROR and the compiler's
// message
constexpr char PROGRAMS_COMPILED = 'P';
constexpr char COMPILER_ERROR = 'E';

std::string EncodePrograms(const PassPrograms& programs) {
    return PROGRAMS_COMPILED + std::to_string(programs.vertex.size()) + '\n' + programs.vertex +
           programs.fragment;
}

//! The programs that the child sent whole
PassPrograms DecodePrograms(const std::string& report) {
    const size_t lineBreak = report.find('\n');
    const size_t vertexLength = std::stoul(report.substr(1, lineBreak - 1));
    return {report.substr(lineBreak + 1, vertexLength),
            report.substr(lineBreak + 1 + vertexLength)};
}

//! Compiles the pass in a child process, so that a fault of glslang's or SPIRV-Cross's on the code
//! ends only the child
PassPrograms CompilePassInChild(const std::string& code, const std::string& macros,
                                std::chrono::milliseconds time) {
    PrepareCompiler();
    const platform::ChildOutcome outcome = platform::RunInChild(
        [&] {
            try {
                return EncodePrograms(CompilePass(code, macros));
            } catch (const std::exception& error) {
                return COMPILER_ERROR + std::string(error.what());
            }
        },
        platform::ChildLimits{std::min(COMPILER_LIMITS.Time, time), COMPILER_LIMITS.MemoryBytes});

    using Ending = platform::ChildOutcome::Ending;
    if (outcome.How == Ending::NotStarted)
        throw std::runtime_error("the shader compiler " + outcome.Describe());
    if (outcome.How != Ending::Reported)
        throw std::runtime_error("the shader compiler ended on this code: " + outcome.Describe());
    if (outcome.Report[0] == COMPILER_ERROR)
        throw std::runtime_error(outcome.Report.substr(1));
    return DecodePrograms(outcome.Report);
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

void CompileShader(Shader& shader, std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    // Techniques often share a pass's code and values; each distinct pair is compiled once
    std::map<std::pair<std::string, std::string>, PassPrograms> compiled;
    const std::vector<Technique>& techniques = shader.getTechniques();
    for (size_t t = 0; t < techniques.size(); ++t) {
        const std::string macros = Macros(techniques[t].variation);
        for (size_t p = 0; p < techniques[t].passes.size(); ++p) {
            const std::string& code = techniques[t].passes[p].code;
            auto& programs = compiled[{code, macros}];
            if (programs.vertex.empty()) {
                try {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now());
                    if (left <= std::chrono::milliseconds::zero())
                        throw std::runtime_error("the shader's passes took longer than " +
                                                 std::to_string(time.count()) + " ms to compile");
                    programs = CompilePassInChild(code, macros, left);
                } catch (const std::runtime_error& error) {
                    throw std::runtime_error("pass " + std::to_string(p) + " of technique " +
                                             std::to_string(t) +
                                             " does not compile: " + error.what());
                }
            }
            shader._setPrograms(t, p, programs.vertex, programs.fragment);
        }
    }
}

PassPrograms CompilePassInThisProcess(const std::string& code,
                                      const std::map<std::string, int>& variation) {
    return CompilePass(code, Macros(variation));
}

} // namespace bs
