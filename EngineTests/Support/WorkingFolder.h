#pragma once
#include <filesystem>

namespace Korvanesh::Test {

//! Makes a folder the process's working folder and restores the previous one when destroyed
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder);
    ~WorkingFolder();

    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path Previous;
};

} // namespace Korvanesh::Test
