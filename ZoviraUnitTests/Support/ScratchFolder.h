#pragma once
#include "Support/WorkingFolder.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zovira::Test {

//! A new, uniquely named empty folder that is the process's working folder while the object
//! lives; removed with everything in it afterwards
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    //! Writes the file at the path relative to the folder, creating the folders on the way
    void Write(const std::filesystem::path& relative, const std::string& content) const;
    //! Removes the file at the path relative to the folder
    void Remove(const std::filesystem::path& relative) const;

    const std::filesystem::path& Path() const { return Folder; }

private:
    std::filesystem::path Folder;
    std::optional<Korvanesh::Test::WorkingFolder> Inside;
};

} // namespace zovira::Test
