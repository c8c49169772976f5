#pragma once
#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/WorkingFolder.h"

#include <filesystem>
#include <string>

namespace Korvanesh::Test {

//! Runs a test inside a fresh folder. The test log's path is relative, so the data stores that
//! the test makes keep their persisted values in that folder's Test/EngineTestPersist.txt.
class PersistFolder {
public:
    explicit PersistFolder(const std::string& name) : Folder(name), Inside(Folder.Path().string()) {
        std::filesystem::create_directories("Test");
        TestLog();
    }

    TempFolder Folder;
    WorkingFolder Inside;
};

} // namespace Korvanesh::Test
