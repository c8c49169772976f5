#include "platform/LoadedLibraries.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace platform {
namespace {

//! The files of the libraries loaded into the process (the program itself, which has no name
//! here, and the kernel's virtual library left out)
std::vector<std::string> LoadedLibraryFiles() {
    std::vector<std::string> files;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*>(found)->emplace_back(info->dlpi_name);
            return 0;
        },
        &files);
    return files;
}

} // namespace

size_t KeepLoadedUntilExit(const std::function<bool(std::string_view path)>& chooses) {
    size_t kept = 0;
    // The loader's list is walked first and the libraries opened after: nothing may be opened
    // while the walk holds the loader's lock
    for (const std::string& file : LoadedLibraryFiles()) {
        if (!chooses(file))
            continue;
        // Opening a loaded library again with RTLD_NODELETE marks it never to be unloaded; the
        // reference taken here is given back at once
        if (void* library = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) {
            dlclose(library);
            ++kept;
        }
    }
    return kept;
}

size_t KeepGraphicsDriversLoaded() {
    return KeepLoadedUntilExit([](std::string_view path) {
        return path.ends_with("_dri.so") || path.find("/libEGL_mesa.so") != std::string_view::npos;
    });
}

} // namespace platform
