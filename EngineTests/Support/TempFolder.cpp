#include "Support/TempFolder.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <sstream>

namespace Korvanesh::Test {

TempFolder::TempFolder(const std::string& name)
    : Folder(boost::filesystem::absolute("Test/Temp") / name) {
    boost::filesystem::remove_all(Folder);
    boost::filesystem::create_directories(Folder);
}

TempFolder::~TempFolder() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(Folder, ignored);
}

std::string TempFolder::File(const std::string& relative) const {
    return (Folder / relative).string();
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace Korvanesh::Test
