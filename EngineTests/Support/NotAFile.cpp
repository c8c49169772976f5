#include "Support/NotAFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

namespace Korvanesh::Test {

const std::vector<NotAFile::KIND>& NotAFile::Kinds() {
    static const std::vector<KIND> kinds = {KIND::LONE_PIPE, KIND::READ_PIPE, KIND::FOLDER};
    return kinds;
}

NotAFile::NotAFile(KIND kind, std::string path) : Kind(kind), Path(std::move(path)) {
    if (Kind == KIND::FOLDER) {
        std::filesystem::create_directory(Path);
        return;
    }
    if (mkfifo(Path.c_str(), 0644) != 0)
        throw std::runtime_error("cannot make the named pipe " + Path);
    // Opening the reading end does not wait, as opening the writing end without a reader would
    if (Kind == KIND::READ_PIPE && (Reader = open(Path.c_str(), O_RDONLY | O_NONBLOCK)) < 0)
        throw std::runtime_error("cannot open the named pipe " + Path);
}

NotAFile::~NotAFile() {
    if (Reader >= 0)
        close(Reader);
}

std::string NotAFile::Describe() const {
    switch (Kind) {
    case KIND::LONE_PIPE:
        return "a named pipe without a reader";
    case KIND::READ_PIPE:
        return "a named pipe with a reader that never reads";
    case KIND::FOLDER:
        return "a folder";
    }
    return {};
}

std::string NotAFile::Reason() const {
    return Kind == KIND::FOLDER ? "it is a folder, not a regular file"
                                : "it is a named pipe, not a regular file";
}

bool NotAFile::Untouched() const {
    if (Kind == KIND::FOLDER)
        return std::filesystem::is_directory(Path) && std::filesystem::is_empty(Path);
    char byte = 0;
    return std::filesystem::is_fifo(Path) && (Reader < 0 || read(Reader, &byte, 1) <= 0);
}

} // namespace Korvanesh::Test
