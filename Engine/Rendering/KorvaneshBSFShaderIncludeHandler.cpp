/*
 * Resolves a shader include by trying the name as a path, then its base name and extension in the
 * script file group. Each outcome ends in bsf's own findInclude, so this code picks the path and
 * never loads a file itself.
 */
#include "KorvaneshBSFShaderIncludeHandler.h"

#include "Common/Logger.h"
#include "Handlers/FileSystem.h"

namespace Korvanesh {
namespace {

//! The index of the last '/' or '\', not counting one in the very first position; npos when
//! there is none
size_t LastSeparator(const std::string& name) {
    const size_t at = name.find_last_of("/\\");
    return at == 0 ? std::string::npos : at;
}

} // namespace

bs::HShaderInclude KorvaneshBSFShaderIncludeHandler::findInclude(const std::string& name) const {
    if (FileSystem::FileExists(name))
        return bs::EngineShaderIncludeHandler::findInclude(name);

    // For "dir/Common.bslinc" the dot is at 10 and the separator at 3, which gives the extension
    // "bslinc" and the base "Common". A name that ends in a dot gets an empty extension.
    const size_t dot = name.find_last_of('.');
    const std::string extension =
        dot == std::string::npos || dot + 1 >= name.size() ? std::string() : name.substr(dot + 1);

    const size_t separator = LastSeparator(name);
    const size_t start = separator == std::string::npos ? 0 : separator + 1;
    const size_t end = dot == std::string::npos || dot < start ? name.size() : dot;
    const std::string base = name.substr(start, end - start);

    if (FileSystem* files = FileSystem::Get()) {
        const std::string found = files->SearchForFile(FILEGROUP_SCRIPT, base, extension, true);
        if (!found.empty())
            return bs::EngineShaderIncludeHandler::findInclude(found);
    }

    // A name with $ENGINE$ is left to bsf without a warning.
    if (name.find("$ENGINE$") == std::string::npos) {
        Logger::Log().Warning("KorvaneshBSFShaderIncludeHandler: could not locate file anywhere: " +
                              name);
    }
    return bs::EngineShaderIncludeHandler::findInclude(name);
}

} // namespace Korvanesh
