/*
 * Checks the small scanners that read HLSL source as text: one lists the names declared at the top
 * level, one finds a name declared there twice, and one looks for in and out qualifiers outside
 * parameter lists. The inputs mix declarations with the parts a scanner must pass over, such as
 * function bodies, struct members and comments. Some inputs are not valid HLSL, and the scanners
 * must still give an answer for them.
 */
#include "HlslNames.h"

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using bs::HasQualifierOutsideParameters;
using bs::NameDeclaredTwice;
using bs::TopLevelNames;
using Names = std::vector<std::string>;

TEST_CASE("The names HLSL code declares at its top level", "[bsf][shader]") {
    // A comma separates names only outside brackets: the one in max(1, 2) doesn't, while the one
    // after it leads to b. In p < q, z the < is a comparison and opens no template list, so z is a
    // name too.
    const auto [code, names] = GENERATE(table<std::string, Names>({
        {"float4 gTint; Texture2D<float4> gTex; SamplerState gTexSamp;",
         {"gTint", "gTex", "gTexSamp"}},
        {"row_major float4x4 m; static const float a = max(1, 2), b[2] = {1, 2};", {"m", "a", "b"}},
        {"float4 x : register(c0); float y = p < q, z;", {"x", "y", "z"}},
        {"struct S { float a; float b; }; S s; struct T { float c; } t, u;",
         {"S", "s", "T", "t", "u"}},
        {"typedef float4 Colour; Colour c;", {"Colour", "c"}},
        {"SamplerState linear { Filter = MIN_MAG_MIP_LINEAR; };", {"linear"}},
        // Functions, their prototypes, locals and parameters, and constant buffers declare none
        {"float4 f(float a, float b) { float c = a; return c; } float g(float d);", {}},
        {"cbuffer Values : register(b0) { float v; }; float w;", {"w"}},
        // Comments and preprocessor lines are passed over
        {"// float a;\n/* float b; */ float c;\n#define D float d; \\\n float e;\nfloat f;",
         {"c", "f"}},
    }));
    CAPTURE(code);
    CHECK(TopLevelNames(code) == names);
}

TEST_CASE("A name declared twice at the top level is found, and a local of the same name is not",
          "[bsf][shader]") {
    CHECK(NameDeclaredTwice("float4 gTint; float3 gTint;") == "gTint");
    CHECK(NameDeclaredTwice("float x; float x[2];") == "x");
    // A struct's name and a variable's name clash with each other, as both are declared at the top
    // level.
    CHECK(NameDeclaredTwice("struct S { float a; }; float S;") == "S");
    // Whatever follows a name, glslang has declared it
    CHECK(NameDeclaredTwice("struct S { float a; }; float S? float4 f() { return 0; }") == "S");
    CHECK(NameDeclaredTwice("float a; float b; float a;") == "a");
    CHECK_FALSE(
        NameDeclaredTwice("float a; float4 f(float a) { float b = a; return b; } float b;"));
    // The member a belongs to S, so the variable a is its first top-level declaration.
    CHECK_FALSE(NameDeclaredTwice("struct S { float a; }; float a;"));
}

TEST_CASE("In and out qualifiers are found outside parameter lists only", "[bsf][shader]") {
    CHECK(HasQualifierOutsideParameters("out float 1;"));
    CHECK(HasQualifierOutsideParameters("float4 f() { float a; a = 1; inout"));
    // Qualifiers match as whole words, so input and outer don't count although they begin with in
    // and out.
    CHECK_FALSE(HasQualifierOutsideParameters(
        "void f(in float a, out float b, inout float c) { b = a; } float4 input; float outer;"));
}
