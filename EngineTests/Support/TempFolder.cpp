#include "Support/TempFolder.h"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace Korvanesh::Test {
namespace {

//! The name followed by the process id and a number that this process uses once, so that
//! neither test programs running side by side nor two folders of one test share a folder
std::string UniqueName(const std::string& name) {
    static std::atomic<int> counter{0};
    return name + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

} // namespace

TempFolder::TempFolder(const std::string& name)
    : Folder(boost::filesystem::absolute("Test/Temp") / UniqueName(name)) {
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

size_t FolderBytes(const std::string& folder) {
    size_t bytes = 0;
    if (!boost::filesystem::exists(folder))
        return 0;
    for (const auto& entry : boost::filesystem::recursive_directory_iterator(folder)) {
        if (boost::filesystem::is_regular_file(entry.status()))
            bytes += boost::filesystem::file_size(entry.path());
    }
    return bytes;
}

} // namespace Korvanesh::Test
