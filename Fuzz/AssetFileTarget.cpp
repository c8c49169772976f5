// Reads ".asset" files as the renderer loads them. A file that loads is saved again and must
// load back as a resource of the same type, id and name.
#include "FuzzSupport.h"

#include "bsf/Resources.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using Korvanesh::Fuzz::Expect;

namespace {

std::filesystem::path Folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = (std::filesystem::temp_directory_path() / "AssetFileFuzz-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        std::abort();
    Folder = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    });
    bs::Resources::startUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = (Folder / "input.asset").string();
    const std::string again = (Folder / "again.asset").string();
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    bs::Resources& resources = bs::gResources();
    // Loaded resources are shared by id: a fresh start for every input
    const auto flags = bs::ResourceLoadFlag::LoadDependencies;
    bs::HResource loaded = resources.load(input, flags);
    if (loaded) {
        // Odd-sized inputs are saved compressed, so that both forms are read back
        Expect(resources.save(loaded, again, true, size % 2 == 1), "a loaded asset saves");
        const bs::Resource& first = *loaded.getInternalPtr();
        const std::string firstName = first.getName();
        const auto firstType = first.getType();
        const auto firstId = first.getUUID();
        loaded = {};

        bs::HResource reloaded = resources.load(again, flags);
        Expect(static_cast<bool>(reloaded), "a saved asset loads again");
        const bs::Resource& second = *reloaded.getInternalPtr();
        Expect(second.getType() == firstType, "the type survives a save");
        Expect(second.getUUID() == firstId, "the id survives a save");
        Expect(second.getName() == firstName, "the name survives a save");
    }
    resources.unloadAll();
    return 0;
}
