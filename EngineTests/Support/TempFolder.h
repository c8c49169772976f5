#pragma once
#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <string>

namespace Korvanesh::Test {

//! A new empty folder under the test program's working folder, removed again with the object. Its
//! name starts with the given one and is unique to the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& name);
    ~TempFolder();

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const boost::filesystem::path& Path() const { return Folder; }
    //! A path inside the folder, as a string
    std::string File(const std::string& relative) const;

private:
    boost::filesystem::path Folder;
};

//! The whole content of a file, empty when it cannot be read
std::string ReadWholeFile(const std::string& path);
//! Writes the content, replacing the file
void WriteWholeFile(const std::string& path, const std::string& content);
//! The bytes of the regular files in the folder and the folders inside it, 0 for no folder
size_t FolderBytes(const std::string& folder);

} // namespace Korvanesh::Test
