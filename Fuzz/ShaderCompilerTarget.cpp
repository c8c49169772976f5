// Shader programs on their way to the GL, in a context on EGL's surfaceless platform. An input
// that starts as an asset file is one, loaded as the renderer loads ".asset" files: a shader in
// it brings its GLSL programs as stored. Any other input is ".bsl" text (includes are refused),
// whose HLSL the shader compiler turns into GLSL through glslang and SPIRV-Cross in a child
// process, as the importer does; code that ends the compiler is refused as code that does not
// compile. Each pass is then bound for drawing, which compiles and links its programs in the GL.
// A pass's programs may be refused, with the GL's reason, once: binding the pass again says that
// it cannot draw.
#include "FuzzSupport.h"

#include "GLDevice.h"
#include "ShaderCompiler.h"
#include "ShaderParser.h"

#include "bsf/Resources.h"
#include "bsf/Shader.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

using Korvanesh::Fuzz::Expect;

namespace {

std::filesystem::path Folder;
std::unique_ptr<bs::ct::GLDevice> Device;

//! The shader of an asset file, with its stored programs; null when the file holds none
std::shared_ptr<bs::Shader> LoadAsset(const uint8_t* data, size_t size) {
    const std::string file = (Folder / "input.asset").string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    bs::Resources& resources = bs::gResources();
    const bs::HShader loaded = bs::static_resource_cast<bs::Shader>(
        resources.load(file, bs::ResourceLoadFlag::LoadDependencies));
    std::shared_ptr<bs::Shader> shader;
    if (loaded && loaded.getInternalPtr()->getType() == bs::ResourceType::Shader)
        shader = std::static_pointer_cast<bs::Shader>(loaded.getInternalPtr());
    resources.unloadAll();
    return shader;
}

//! The ".bsl" text's shader with its compiled programs; null when the text is refused or does not
//! compile
std::shared_ptr<bs::Shader> Compile(const uint8_t* data, size_t size) {
    const bs::IncludeResolver noIncludes = [](const std::string& name) -> std::string {
        throw std::runtime_error("no such include: " + name);
    };
    try {
        std::shared_ptr<bs::Shader> shader =
            bs::ParseShader(Korvanesh::Fuzz::AsText(data, size), noIncludes);
        // The compiler is ended well before the fuzzer's time-out of 10 seconds would end the
        // target
        bs::CompileShader(*shader, std::chrono::seconds(5));
        return shader;
    } catch (const std::runtime_error&) {
        // The parser's or the compiler's refusal, with its first message
        return nullptr;
    }
}

bool StartsAsAsset(const uint8_t* data, size_t size) {
    static const std::string magic = "KORASSET";
    return size >= magic.size() && Korvanesh::Fuzz::AsText(data, magic.size()) == magic;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "ShaderCompilerFuzz-XXXXXX").string();
    Expect(mkdtemp(folder.data()) != nullptr, "the temporary folder is made");
    Folder = folder;
    std::atexit([] {
        Device.reset();
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    });
    bs::Resources::startUp();
    Device = std::make_unique<bs::ct::GLDevice>(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool stored = StartsAsAsset(data, size);
    const std::shared_ptr<bs::Shader> shader = stored ? LoadAsset(data, size) : Compile(data, size);
    if (!shader)
        return 0;

    bs::ct::Material material(shader);
    const auto& techniques = shader->getTechniques();
    for (uint32_t t = 0; t < techniques.size(); ++t) {
        for (uint32_t p = 0; p < techniques[t].passes.size(); ++p) {
            try {
                const bool bound = Device->setPass(material, t, p);
                Expect(bound || stored, "a compiled pass binds");
            } catch (const std::runtime_error&) {
                // Known fault: the compiler passes programs that the GL refuses, such as a
                // vertex position of two components ("position-of-two-components" among the
                // reproducers), so a compiled pass may be refused here like a stored one
                Expect(!Device->setPass(material, t, p), "a refused pass is refused once");
            }
        }
    }
    // The shader's programs go with it
    Device->collect();
    return 0;
}
