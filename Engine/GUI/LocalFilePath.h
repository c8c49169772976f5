#pragma once
// The engine's local pages and the files that pages name
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Korvanesh::GUI {

//! The host of the engine's local pages: "http://" + this + "/" + a path relative to the working
//! folder. Under ".invalid", so it never names a host of the network.
inline constexpr std::string_view LOCAL_HOST_NAME = "korvanesh.invalid";

//! The browser's cache folder under the working folder's "Data" folder, which pages never read
inline constexpr std::string_view BROWSER_CACHE_FOLDER = "Cache";

//! The file that a page names (a path relative to the working folder, such as
//! "Data/Scripts/gui/main.html"), when it is one that pages may read: a file under the working
//! folder's "Data" folder. Refused, with nothing returned: an empty or absolute path, one with a
//! ".." segment, a backslash or a NUL, one that leads out of "Data" (links followed), and one in
//! the browser's cache folder "Data/Cache" (or that folder itself).
//! \returns the file's path with every link resolved
std::optional<std::filesystem::path> ResolveLocalFilePath(std::string_view path);

//! The path of a local page URL (the text after the host, without its query) decoded from its
//! percent escapes ("%20" is a space) and then resolved as ResolveLocalFilePath does
std::optional<std::filesystem::path> ResolveLocalURLPath(std::string_view urlPath);

//! True for a URL on the local page host: "http://" (scheme in any case), LOCAL_HOST_NAME (in
//! any case), then the end or "/", "?" or "#". A port, user information or another host make
//! it some other page.
bool IsLocalPageURL(std::string_view url);

//! Every "%" followed by two hexadecimal digits replaced by that byte; anything else stays
std::string PercentDecode(std::string_view text);

} // namespace Korvanesh::GUI
