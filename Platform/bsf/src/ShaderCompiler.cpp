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
#include <vector>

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

// What the compiling child reports: PROGRAMS_COMPILED and the programs of every pass (see
// AppendPrograms); or COMPILER_ERROR, the index of the pass that does not compile in decimal, a
// line break and the compiler's message
constexpr char PROGRAMS_COMPILED = 'P';
constexpr char COMPILER_ERROR = 'E';

//! A pass's code and the variation's macros: what is compiled once, however many techniques share
//! it
struct PassSource {
    std::string code;
    std::string macros;
};

//! Appends the programs as "<vertex length>\n<fragment length>\n<vertex><fragment>"
void AppendPrograms(std::string& report, const PassPrograms& programs) {
    report += std::to_string(programs.vertex.size()) + '\n' +
              std::to_string(programs.fragment.size()) + '\n' + programs.vertex + programs.fragment;
}

//! The programs of every pass, in order, from what the child sent whole
std::vector<PassPrograms> DecodePrograms(const std::string& report, size_t count) {
    std::vector<PassPrograms> programs(count);
    size_t at = 1;
    for (PassPrograms& pass : programs) {
        const size_t vertexEnd = report.find('\n', at);
        const size_t vertexLength = std::stoul(report.substr(at, vertexEnd - at));
        const size_t fragmentEnd = report.find('\n', vertexEnd + 1);
        const size_t fragmentLength =
            std::stoul(report.substr(vertexEnd + 1, fragmentEnd - vertexEnd - 1));
        pass.vertex = report.substr(fragmentEnd + 1, vertexLength);
        pass.fragment = report.substr(fragmentEnd + 1 + vertexLength, fragmentLength);
        at = fragmentEnd + 1 + vertexLength + fragmentLength;
    }
    return programs;
}

//! Why a pass does not compile: the compiler's message or how the compiler ended
struct PassFault : std::runtime_error {
    PassFault(size_t index, const std::string& what) : std::runtime_error(what), pass(index) {}
    //! Its index among the passes compiled together
    size_t pass;
};

//! How the child that compiled passes together ended, when it did not report
struct CompilerEnded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

//! Compiles the passes in order in one child process, so that a fault of glslang's or
//! SPIRV-Cross's on the code ends only the child. The child stops at the first pass that does not
//! compile and names it.
//! \exception PassFault for a pass that does not compile
//! \exception CompilerEnded when the child ended on the code, or could not be started
std::vector<PassPrograms> CompileInChild(const std::vector<PassSource>& passes,
                                         std::chrono::milliseconds time) {
    PrepareCompiler();
    const platform::ChildOutcome outcome = platform::RunInChild(
        [&] {
            std::string report(1, PROGRAMS_COMPILED);
            for (size_t i = 0; i < passes.size(); ++i) {
                try {
                    AppendPrograms(report, CompilePass(passes[i].code, passes[i].macros));
                } catch (const std::exception& error) {
                    return COMPILER_ERROR + std::to_string(i) + '\n' + error.what();
                }
            }
            return report;
        },
        platform::ChildLimits{time, COMPILER_LIMITS.MemoryBytes});

    using Ending = platform::ChildOutcome::Ending;
    if (outcome.How == Ending::NotStarted)
        throw CompilerEnded("the shader compiler " + outcome.Describe());
    if (outcome.How != Ending::Reported)
        throw CompilerEnded("the shader compiler ended on this code: " + outcome.Describe());
    if (outcome.Report[0] == COMPILER_ERROR) {
        const size_t lineBreak = outcome.Report.find('\n');
        throw PassFault(std::stoul(outcome.Report.substr(1, lineBreak - 1)),
                        outcome.Report.substr(lineBreak + 1));
    }
    return DecodePrograms(outcome.Report, passes.size());
}

//! The time left until the deadline, at most what one pass may take times the passes
std::chrono::milliseconds TimeFor(size_t passes, std::chrono::steady_clock::time_point deadline,
                                  std::chrono::milliseconds shaderTime) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero())
        throw std::runtime_error("the shader's passes took longer than " +
                                 std::to_string(shaderTime.count()) + " ms to compile");
    return std::min(left, COMPILER_LIMITS.Time * static_cast<int>(passes));
}

//! Every pass compiled: all in one child, which costs one fork however many passes the shader has;
//! when that child ends on the code, each pass in a child of its own, to name the pass that ends
//! the compiler
//! \exception PassFault naming the first pass that does not compile
std::vector<PassPrograms> CompilePasses(const std::vector<PassSource>& passes,
                                        std::chrono::milliseconds shaderTime) {
    const auto deadline = std::chrono::steady_clock::now() + shaderTime;
    try {
        return CompileInChild(passes, TimeFor(passes.size(), deadline, shaderTime));
    } catch (const PassFault&) {
        throw;
    } catch (const std::runtime_error& error) {
        if (passes.size() == 1)
            throw PassFault(0, error.what());
    }
    std::vector<PassPrograms> programs;
    for (size_t i = 0; i < passes.size(); ++i) {
        try {
            programs.push_back(CompileInChild({passes[i]}, TimeFor(1, deadline, shaderTime))[0]);
        } catch (const std::runtime_error& error) {
            throw PassFault(i, error.what());
        }
    }
    return programs;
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
    // Techniques often share a pass's code and values; each distinct pair is compiled once
    std::vector<PassSource> sources;
    std::map<std::pair<std::string, std::string>, size_t> sourceOf;
    // Where each technique's passes find their source, and where each source is first used
    std::vector<std::vector<size_t>> sourceIndices;
    std::vector<std::pair<size_t, size_t>> firstUse;
    const std::vector<Technique>& techniques = shader.getTechniques();
    for (size_t t = 0; t < techniques.size(); ++t) {
        const std::string macros = Macros(techniques[t].variation);
        sourceIndices.emplace_back();
        for (size_t p = 0; p < techniques[t].passes.size(); ++p) {
            const std::string& code = techniques[t].passes[p].code;
            const auto [found, added] = sourceOf.try_emplace({code, macros}, sources.size());
            if (added) {
                sources.push_back({code, macros});
                firstUse.emplace_back(t, p);
            }
            sourceIndices.back().push_back(found->second);
        }
    }
    if (sources.empty())
        return;

    std::vector<PassPrograms> programs;
    try {
        programs = CompilePasses(sources, time);
    } catch (const PassFault& fault) {
        const auto [t, p] = firstUse[fault.pass];
        throw std::runtime_error("pass " + std::to_string(p) + " of technique " +
                                 std::to_string(t) + " does not compile: " + fault.what());
    }
    for (size_t t = 0; t < sourceIndices.size(); ++t) {
        for (size_t p = 0; p < sourceIndices[t].size(); ++p) {
            const PassPrograms& pass = programs[sourceIndices[t][p]];
            shader._setPrograms(t, p, pass.vertex, pass.fragment);
        }
    }
}

PassPrograms CompilePassInThisProcess(const std::string& code,
                                      const std::map<std::string, int>& variation) {
    return CompilePass(code, Macros(variation));
}

} // namespace bs
