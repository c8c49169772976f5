/*
 * Switches the process's working folder for an object's lifetime, remembering the old one first.
 */
#include "Support/WorkingFolder.h"

namespace Korvanesh::Test {

WorkingFolder::WorkingFolder(const std::filesystem::path& folder)
    : Previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

WorkingFolder::~WorkingFolder() {
    // Taking an error code keeps a failed return from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::current_path(Previous, ignored);
}

} // namespace Korvanesh::Test
