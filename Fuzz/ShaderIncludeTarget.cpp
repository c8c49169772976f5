// The name of a shader include, as a ".bsl" file names it, looked up by the engine's include
// handler: as a path, then by name and extension in the data folder's index. The input is the
// name. The data folder (made for the run in a temporary folder) holds one include; whatever the
// handler finds is either that include or the file the name itself is a path of.
#include "Common/Logger.h"
#include "Handlers/FileSystem.h"
#include "Rendering/KorvaneshBSFShaderIncludeHandler.h"

#include "FuzzSupport.h"

#include "bsf/Shader.h"

#include <filesystem>
#include <fstream>

using namespace Korvanesh;

namespace {

const std::string IncludeText = "float4 Shared(float4 colour) { return colour * 0.5; }\n";

//! A temporary working folder with "Data/Shaders/Common/shared.bslinc" and the data folder's
//! index over it
struct DataFolder {
    DataFolder() {
        Root = Fuzz::MakeTemporaryFolder("korvanesh-fuzz-includes-");
        std::filesystem::create_directories(Root / "Data/Shaders/Common");
        std::ofstream(Root / "Data/Shaders/Common/shared.bslinc") << IncludeText;
        std::filesystem::current_path(Root);
        Fuzz::Expect(Files.Init(&Quiet), "the data folder is indexed");
    }

    std::filesystem::path Root;
    Fuzz::QuietReporter Quiet;
    FileSystem Files;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Names that are found nowhere are logged; nobody reads them here
    static Logger log("/dev/null");
    static DataFolder folder;
    static const KorvaneshBSFShaderIncludeHandler handler;

    const std::string name = Fuzz::AsText(data, size);
    const bs::HShaderInclude found = handler.findInclude(name);
    if (!found)
        return 0;

    const std::string& text = found->getString();
    std::error_code error;
    std::string content;
    const bool namedFile = name.find('\0') == std::string::npos &&
                           std::filesystem::is_regular_file(name, error) &&
                           FileSystem::ReadFileEntirely(name, content) && content == text;
    Fuzz::Expect(text == IncludeText || namedFile,
                 "an include found is the data folder's or the named file's");
    return 0;
}
