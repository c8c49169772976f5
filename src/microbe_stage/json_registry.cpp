/*
 * Reads JSON files and colours for the data records, turning a file that cannot be opened into an
 * exception and logging syntax errors before they reach the caller.
 */
#include "microbe_stage/json_registry.h"

#include "Common/Logger.h"

#include <json/reader.h>

#include <fstream>

namespace zovira {

Korvanesh::Float4 readOpaqueColour(const Json::Value& colour) {
    return {colour["r"].asFloat(), colour["g"].asFloat(), colour["b"].asFloat(), 1.0f};
}

std::string failedToLoadText(const std::string& path) {
    return "The file '" + path + "' failed to load!";
}

Json::Value parseJson(std::istream& stream, const std::string& fileText) {
    Json::Value root;
    try {
        stream >> root;
    } catch (const Json::RuntimeError& e) {
        Korvanesh::Logger::Log().Error("Syntax error in json file: " + fileText +
                                       ", description: " + e.what());
        // Passes on the same exception, so the caller gets no partly read root.
        throw;
    }
    return root;
}

Json::Value readJsonFile(const std::string& path) {
    return readJsonFile(path, "'" + path + "'");
}

Json::Value readJsonFile(const std::string& path, const std::string& fileText) {
    // The stream closes itself when the function is left, also when parsing throws.
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        throw Korvanesh::Exception(failedToLoadText(path));
    return parseJson(file, fileText);
}

} // namespace zovira
