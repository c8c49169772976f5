/*
 * Decides whether a URL belongs to the engine's local pages and which file a page's path may
 * reach. A path passes two stages: its text is checked first, then it is resolved on disk and
 * compared with the resolved "Data" and cache folders, since a link can lead elsewhere without
 * showing in the text. Failure at either stage gives an empty result without a reason.
 */
#include "GUI/LocalFilePath.h"

#include <algorithm>
#include <system_error>

namespace Korvanesh::GUI {

namespace {

int HexValue(char character) {
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

bool HasParentSegment(std::string_view path) {
    size_t start = 0;
    // The bound includes path.size() so that the last segment is tested like the others. Only
    // whole segments count: "Data/.." is refused, "Data/a..b" is not.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

//! True when path names something inside folder; both have their links resolved (a trailing
//! separator shows as an empty last element)
bool IsBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // Compares whole elements, not characters, so "/w/Database" is not below "/w/Data". The folder
    // itself is not below itself either, as no element is left over.
    auto inner = path.begin();
    for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
        if (inner == path.end() || *inner != *outer)
            return false;
    }
    return inner != path.end() && !inner->empty();
}

bool EqualsIgnoringCase(std::string_view first, std::string_view second) {
    return first.size() == second.size() &&
           std::equal(first.begin(), first.end(), second.begin(), [](char a, char b) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(a) == lower(b);
           });
}

} // namespace

bool IsLocalPageURL(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (url.size() < scheme.size() || !EqualsIgnoringCase(url.substr(0, scheme.size()), scheme))
        return false;

    const std::string_view rest = url.substr(scheme.size());
    // Without a delimiter the whole rest is the host. A port stays part of it, so
    // "korvanesh.invalid:80" doesn't match.
    const std::string_view host = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    return EqualsIgnoringCase(host, LOCAL_HOST_NAME);
}

std::optional<std::filesystem::path> ResolveLocalFilePath(std::string_view path) {
    // A leading "/" has to go before the join below, where an absolute path would replace the
    // working folder.
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos || HasParentSegment(path))
        return std::nullopt;

    std::error_code error;
    const std::filesystem::path workingFolder = std::filesystem::current_path(error);
    if (error)
        return std::nullopt;
    const std::filesystem::path root = std::filesystem::canonical(workingFolder / "Data", error);
    if (error)
        return std::nullopt;
    // Unlike canonical, this accepts a path whose end doesn't exist, so a returned path may name
    // no file.
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(workingFolder / std::filesystem::path(path), error);
    if (error || !IsBelow(resolved, root))
        return std::nullopt;
    // The browser keeps its cache there: what other pages left is no page's to read
    const std::filesystem::path cache =
        std::filesystem::weakly_canonical(root / BROWSER_CACHE_FOLDER, error);
    // The equality test is needed because IsBelow is false for the cache folder itself.
    if (error || IsBelow(resolved, cache) || resolved == cache)
        return std::nullopt;
    return resolved;
}

std::optional<std::filesystem::path> ResolveLocalURLPath(std::string_view urlPath) {
    // Decoding comes first so that the checks see the real characters: "%2e%2e" is refused as
    // "..".
    return ResolveLocalFilePath(PercentDecode(urlPath));
}

std::string PercentDecode(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A cut-off escape such as "%4" at the end stays as it is. "%20" gives 2 * 16 + 0 = 32, a
        // space. Decoded bytes are not read again, so "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            result += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace Korvanesh::GUI
