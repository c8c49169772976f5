// Shader code from outside (a mod's ".bsl" file) on which the shader compiler's libraries end the
// process that runs them: each is refused as a pass that does not compile, with how the compiler
// ended, and the test's process goes on
#include "bsf/Importer.h"
#include "bsf/Shader.h"

#include "Support/TempFolder.h"

#include <catch2/catch.hpp>

#include <memory>
#include <stdexcept>
#include <string>

using Korvanesh::Test::ReadWholeFile;
using Korvanesh::Test::TempFolder;
using Korvanesh::Test::WriteWholeFile;

namespace {

std::string Reproducer(const std::string& name) {
    std::string text =
        ReadWholeFile(KORVANESH_SOURCE_DIR "/Fuzz/Reproducers/ShaderCompiler/" + name);
    if (text.empty())
        throw std::runtime_error("no reproducer " + name);
    return text;
}

//! The reproducer with its first "from" made "to"
std::string Mutated(const std::string& name, const std::string& from, const std::string& to) {
    std::string text = Reproducer(name);
    const size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("no '" + from + "' in the reproducer " + name);
    return text.replace(at, from.size(), to);
}

} // namespace

TEST_CASE("Shader code that ends the shader compiler is refused with how the compiler ended, and "
          "the program goes on",
          "[bsf][shader]") {
    // The reproducer, what is changed in it (nothing when empty) and to what, and how the
    // compiler ends (the alternatives of a regular expression)
    const auto [reproducer, from, to,
                ending] = GENERATE(table<std::string, std::string, std::string, std::string>({
        // A name declared again, the last declaration without its ";"
        {"renderer-value-declared-again-as-an-array-at-the-end-without-its-semicolon", "", "",
         "ended by signal"},
        {"texture-declared-again-as-an-array-at-the-end-without-its-semicolon", "", "",
         "ended by signal"},
        {"structure-named-as-a-value-at-the-end-without-an-initialiser", "", "", "ended by signal"},
        // A name declared again
        {"name-holding-bytes-that-are-not-ascii", "", "", "ended by signal"},
        {"names-and-qualifiers-behind-macros", "", "", "ended by signal"},
        {"renderer-value-declared-again-with-another-type", "", "", "ended by signal"},
        {"renderer-value-declared-again-with-an-annotation", "", "", "ended by signal"},
        {"value-declared-again-as-an-array", "", "", "ended by signal"},
        {"value-declared-twice", "", "", "ended by signal"},
        {"value-named-as-a-structure", "", "", "ended by signal"},
        {"value-named-as-a-structure-before-a-question-mark", "", "", "ended by signal"},
        {"value-with-an-annotation-declared-again-as-an-array", "", "", "ended by signal"},
        // A qualifier where none may stand
        {"qualifier-before-the-end-left-by-a-condition", "", "", "ended by signal"},
        // Memory without end, which a slow machine may reach only after the compiler's time
        {"initialiser-of-a-macro-doubled-forty-times", "", "",
         "held more than 512 MB|ran longer than 10 s"},
        // Changed: the first declaration of a name with an annotation, the second one with
        // another qualifier or place
        {"value-declared-again-as-an-array", "float x;", "float x < int a = 1; >;",
         "ended by signal"},
        {"value-named-as-a-structure", "float S;", "float S < int a = 1; >;", "ended by signal"},
        {"renderer-value-declared-again-with-another-type", "int gTime;",
         "row_major float3x3 gTime;", "ended by signal"},
        {"value-declared-again-as-an-array", "float x; float x[2];",
         "float x : packoffset(c0); nointerpolation float3 x", "ended by signal"},
    }));
    const std::string text = from.empty() ? Reproducer(reproducer) : Mutated(reproducer, from, to);
    CAPTURE(reproducer, from, to);

    TempFolder folder("ShaderCompilerEnds");
    WriteWholeFile(folder.File("mod.bsl"), text);
    bs::ShaderImporter importer;
    CHECK_THROWS_WITH(importer.import(folder.File("mod.bsl")),
                      Catch::Matches("pass 0 of technique 0 does not compile: the shader "
                                     "compiler ended on this code: (" +
                                     ending + ").*"));
}

TEST_CASE("A shader's passes compile together, and the pass that ends the compiler is named",
          "[bsf][shader]") {
    // Four techniques of one pass; the code that ends the compiler is in the one where A is 2
    const std::string text = R"(shader a {
        variations { A = { 0, 1, 2, 3 }; };
        code {
            float x;
            #if A == 2
            float x[2];
            #endif
            struct VertexInput { float3 position : POSITION; };
            float4 vsmain(VertexInput input) : SV_Position { return float4(input.position, 1); }
            float4 fsmain() : SV_Target { return float4(x, 1, 1, 1); }
        };
    };)";
    TempFolder folder("ShaderCompilerEndsInOneTechnique");
    WriteWholeFile(folder.File("mod.bsl"), text);
    bs::ShaderImporter importer;
    CHECK_THROWS_WITH(importer.import(folder.File("mod.bsl")),
                      Catch::StartsWith("pass 0 of technique 2 does not compile: the shader "
                                        "compiler ended on this code: ended by signal"));

    // Without that code every technique gets its programs
    std::string sound = text;
    sound.replace(sound.find("float x[2];"), 11, "");
    WriteWholeFile(folder.File("sound.bsl"), sound);
    const auto shader =
        std::dynamic_pointer_cast<bs::Shader>(importer.import(folder.File("sound.bsl")));
    REQUIRE(shader);
    CHECK(shader->getTechniques().size() == 4);
}
