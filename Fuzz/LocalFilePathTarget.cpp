// What follows the host in a local page's URL, as the local file scheme resolves it: the path
// without its query and fragment, decoded and checked. The target works in a
// folder of its own whose Data folder holds a file and a link leading out of it. Whatever the
// path, a resolved file lies inside the canonical Data folder, and a path with a ".." segment,
// a backslash or a NUL after decoding is refused.
#include "Common/StringOperations.h"
#include "GUI/LocalFilePath.h"

#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace Korvanesh;

namespace {

//! Makes the working folder once and gives its canonical Data folder
const std::filesystem::path& PrepareFolder() {
    static const std::filesystem::path root = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                             ("korvanesh-fuzz-local-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "Data/Scripts");
        std::ofstream(folder / "Data/a.png") << "image";
        std::ofstream(folder / "secret.txt") << "secret";
        std::error_code ignored;
        std::filesystem::create_directory_symlink("..", folder / "Data/out", ignored);
        std::filesystem::current_path(folder);
        static const std::filesystem::path made = folder;
        std::atexit([] {
            std::error_code ignoredAtExit;
            std::filesystem::remove_all(made, ignoredAtExit);
        });
        return std::filesystem::canonical(folder / "Data");
    }();
    return root;
}

bool HasParentSegment(const std::string& path) {
    return path == ".." || path.rfind("../", 0) == 0 || path.find("/../") != std::string::npos ||
           (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = PrepareFolder();

    const std::string urlPath = StringOperations::URLPath(
        "http://" + std::string(GUI::LOCAL_HOST_NAME) + "/" + Fuzz::AsText(data, size), true);
    Fuzz::Expect(urlPath.find_first_of("?#") == std::string::npos,
                 "the path holds neither the query nor the fragment");
    const std::string decoded = GUI::PercentDecode(urlPath);
    const auto resolved = GUI::ResolveLocalURLPath(urlPath);
    if (!resolved)
        return 0;

    Fuzz::Expect(!HasParentSegment(decoded), "a path with a \"..\" segment is refused");
    Fuzz::Expect(decoded.find('\\') == std::string::npos && decoded.find('\0') == std::string::npos,
                 "a path with a backslash or a NUL is refused");
    Fuzz::Expect(!decoded.empty() && decoded.front() != '/', "an absolute path is refused");

    const std::string text = resolved->string();
    const std::string prefix = root.string() + "/";
    Fuzz::Expect(text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0,
                 "a resolved file lies inside the data folder");
    Fuzz::Expect(std::filesystem::weakly_canonical(*resolved) == *resolved,
                 "a resolved file has its links resolved");
    return 0;
}
