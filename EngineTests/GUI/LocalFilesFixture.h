#pragma once
#include "Support/TempFolder.h"
#include "Support/WorkingFolder.h"

#include <memory>
#include <string>

namespace Korvanesh::Test {

//! A working folder for local pages: its Data folder holds a page, an image with every byte
//! value, a name with a space, "a..b.png", an empty file, the browser's cache with a file in
//! "Cache/CEF/cache" and in "Cache/CEF/data", and a link "out" to the working folder; beside Data
//! lies "secret.txt"
class LocalFilesFixture {
public:
    LocalFilesFixture();

    //! Every byte value once, as Data/a.png holds them
    static std::string ImageBytes();

    TempFolder Folder{"LocalFiles"};

private:
    std::unique_ptr<WorkingFolder> Inside;
};

} // namespace Korvanesh::Test
