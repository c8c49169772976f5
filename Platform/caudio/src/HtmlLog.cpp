#include "HtmlLog.h"

#include <filesystem>

namespace cAudio::detail {
namespace {

std::string EscapeHtml(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

HtmlLog::HtmlLog(const std::string& path) {
    if (path.empty())
        return;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
    File.open(path, std::ios::trunc);
    File << "<html><head><title>cAudio Log</title></head><body>\n" << std::flush;
}

HtmlLog::~HtmlLog() {
    if (File)
        File << "</body></html>\n";
}

void HtmlLog::Write(const char* level, const std::string& text) {
    if (File)
        File << "<p class=\"" << level << "\">" << EscapeHtml(text) << "</p>\n" << std::flush;
}

} // namespace cAudio::detail
