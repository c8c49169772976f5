// Reads ".bsl" shader text as the renderer's importer does. The input is split at its first NUL
// byte: before it the shader, after it the text of every included file. Bad text must end in the
// parser's own refusal.
#include "FuzzSupport.h"

#include "ShaderParser.h"

#include <cstdint>
#include <stdexcept>
#include <string>

using Korvanesh::Fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string source = input.substr(0, split);
    const std::string included = split == std::string::npos ? "" : input.substr(split + 1);

    // An include that names itself would never end: every name is found only once per read
    int includes = 0;
    const bs::IncludeResolver resolver = [&](const std::string& name) -> std::string {
        if (name.empty() || ++includes > 4)
            throw std::runtime_error("no such include: " + name);
        return included;
    };

    try {
        const auto shader = bs::ParseShader(source, resolver);
        Expect(shader != nullptr, "a shader that reads exists");
    } catch (const std::runtime_error&) {
        // The parser's own refusal, naming the line
    }
    return 0;
}
