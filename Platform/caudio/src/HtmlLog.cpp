#include "HtmlLog.h"

#include <platform/LogFile.h>

#include <fcntl.h>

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
    std::string problem;
    // Emptied at the opening: the last run's log goes
    File = platform::OpenLogFile(path, O_TRUNC, "w", problem);
    if (!File) {
        const std::string said = "Cannot open log file \"" + path + "\" (" + problem +
                                 "), the audio library keeps no log\n";
        std::fwrite(said.data(), 1, said.size(), stderr);
        return;
    }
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
