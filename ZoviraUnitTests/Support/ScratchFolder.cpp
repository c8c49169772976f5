/*
 * Makes a temporary folder, works in it and deletes it with its contents at the end.
 */
#include "Support/ScratchFolder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace zovira::Test {

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ZoviraUnitTests-XXXXXX");
    // mkdtemp replaces the X's in place, so the pattern then holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder from " + pattern);

    Folder = pattern;
    Inside.emplace(Folder);
}

ScratchFolder::~ScratchFolder() {
    // The folder must stop being the working folder before it is deleted.
    Inside.reset();
    // With an error code, a failed removal throws nothing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
}

void ScratchFolder::Write(const std::filesystem::path& relative, const std::string& content) const {
    const std::filesystem::path file = Folder / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

void ScratchFolder::Remove(const std::filesystem::path& relative) const {
    std::filesystem::remove(Folder / relative);
}

} // namespace zovira::Test
