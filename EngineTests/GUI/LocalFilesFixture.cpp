/*
 * Builds a small tree of files in a temporary folder for tests of local pages, then makes a
 * WorkingFolder of its root.
 */
#include "GUI/LocalFilesFixture.h"

#include <filesystem>

namespace Korvanesh::Test {

std::string LocalFilesFixture::ImageBytes() {
    std::string bytes;
    // An int can reach 256 and end the loop; an 8-bit counter would wrap first.
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value);
    return bytes;
}

LocalFilesFixture::LocalFilesFixture() {
    std::filesystem::create_directories(Folder.File("Data/Scripts/gui"));
    WriteWholeFile(Folder.File("Data/Scripts/gui/main.html"), "<html></html>");
    WriteWholeFile(Folder.File("Data/a.png"), ImageBytes());
    WriteWholeFile(Folder.File("Data/my file.txt"), "spaced");
    WriteWholeFile(Folder.File("Data/a..b.png"), "dots");
    WriteWholeFile(Folder.File("Data/empty.txt"), "");
    WriteWholeFile(Folder.File("secret.txt"), "secret");
    std::filesystem::create_directories(Folder.File("Data/Cache/CEF/cache"));
    std::filesystem::create_directories(Folder.File("Data/Cache/CEF/data"));
    WriteWholeFile(Folder.File("Data/Cache/CEF/cache/entry"), "cached");
    WriteWholeFile(Folder.File("Data/Cache/CEF/data/storage"), "stored");
    // The target is relative to the link's own folder, so Data/out/secret.txt leads to secret.txt
    // beside Data.
    std::filesystem::create_directory_symlink("..", Folder.File("Data/out"));
    // Declared after Folder, Inside is destroyed before it.
    Inside = std::make_unique<WorkingFolder>(Folder.Path().string());
}

} // namespace Korvanesh::Test
