/*
 * Turns a file path into a resource. Importer::import takes the extension from the path, lets
 * find() choose among the registered importers, and has the chosen one read the whole file and
 * build the resource. It then sets the id and name and wraps the resource in a handle. A
 * std::runtime_error thrown on the way ends up in LastError and on the error stream, and the
 * caller gets an empty handle.
 */
#include "bsf/Importer.h"

#include "ShaderCompiler.h"
#include "ShaderParser.h"
#include "bsf/CoreApplication.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace bs {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read '" + path + "'");
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// "Models/Tree.FBX" gives "fbx", without the dot; a path with no extension gives an empty string.
std::string LowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

} // namespace

bool PlainTextImporter::isExtensionSupported(const std::string& extension) const {
    return extension == "txt" || extension == "xml" || extension == "json" || extension == "csv" ||
           extension == "html";
}

std::shared_ptr<Resource> PlainTextImporter::import(const std::string& path) {
    return std::make_shared<PlainText>(ReadFile(path));
}

bool ShaderImporter::isExtensionSupported(const std::string& extension) const {
    return extension == "bsl";
}

std::shared_ptr<Resource> ShaderImporter::import(const std::string& path) {
    std::shared_ptr<Shader> shader = ParseShader(ReadFile(path), [](const std::string& name) {
        HShaderInclude include;
        // Without a running ShaderManager the handle stays empty, so the include is reported as
        // not found below.
        if (ShaderManager::isStarted())
            include = ShaderManager::instance().findInclude(name);
        if (!include)
            throw std::runtime_error("cannot find include '" + name + "'");
        return include->getString();
    });
    CompileShader(*shader);
    return shader;
}

void Importer::_registerAssetImporter(std::unique_ptr<SpecificImporter> importer) {
    // Asked last to first, so the newest importer of an extension wins
    Importers.push_back(std::move(importer));
}

SpecificImporter* Importer::find(const std::string& extension) const {
    for (auto it = Importers.rbegin(); it != Importers.rend(); ++it) {
        if ((*it)->isExtensionSupported(extension))
            return it->get();
    }
    return nullptr;
}

// The extension is compared as given, so pass it as LowerExtension makes it: lower case, without
// the dot.
bool Importer::supportsFileType(const std::string& extension) const {
    return find(extension) != nullptr;
}

HResource Importer::import(const std::string& path, const UUID& id) {
    // Cleared first, so after a successful import no earlier failure is left to read.
    LastError.clear();
    SpecificImporter* importer = find(LowerExtension(path));
    if (!importer) {
        LastError = "no importer for its extension";
        std::cerr << "Importer: no importer for '" << path << "'\n";
        return {};
    }

    try {
        std::shared_ptr<Resource> resource = importer->import(path);
        // An empty id leaves the resource with the UUID it already has.
        if (!id.empty())
            resource->_setUUID(id);
        // A name set by the importer is kept; otherwise "Data/rock.fbx" is named "rock".
        if (resource->getName().empty())
            resource->setName(std::filesystem::path(path).stem().string());
        return HResource(std::move(resource));
    } catch (const std::runtime_error& error) {
        LastError = error.what();
        std::cerr << "Importer: failed to import '" << path << "': " << LastError << "\n";
        return {};
    }
}

} // namespace bs
