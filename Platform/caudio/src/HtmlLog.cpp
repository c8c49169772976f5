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
    // Open for the manager's life: no child process inherits it
    File = std::fopen(path.c_str(), "we");
    WriteText("<html><head><title>cAudio Log</title></head><body>\n");
}

HtmlLog::~HtmlLog() {
    if (!File)
        return;
    WriteText("</body></html>\n");
    std::fclose(File);
}

void HtmlLog::Write(const char* level, const std::string& text) {
    WriteText(std::string("<p class=\"") + level + "\">" + EscapeHtml(text) + "</p>\n");
}

void HtmlLog::WriteText(const std::string& text) {
    if (!File)
        return;
    std::fwrite(text.data(), 1, text.size(), File);
    std::fflush(File);
}

} // namespace cAudio::detail
