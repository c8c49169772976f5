/*
 * Writes log lines as paragraphs of an HTML page, from the manager's thread and the loading thread
 * alike. The constructor writes the page's start, Write adds escaped lines and the destructor
 * closes the page; without an open file, all of these do nothing.
 */
#include "HtmlLog.h"

#include <platform/RegularFile.h>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>

namespace cAudio::detail {
namespace {

// Goes through the input once, so the & of an added entity is not escaped again: "a<b&c" becomes
// "a&lt;b&amp;c".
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
    // A directory that cannot be made is not reported here; opening the file then fails and tells
    // of it.
    std::error_code ignored;
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
    // Emptied at the opening: the last run's log goes
    File = std::make_unique<platform::RegularFile>(path, O_WRONLY | O_CREAT | O_TRUNC,
                                                   platform::RegularFile::ALSO::NULL_DEVICE);
    if (!File->IsOpen()) {
        const std::string said = "Cannot open log file \"" + path + "\" (" + File->GetProblem() +
                                 "), the audio library keeps no log\n";
        std::fwrite(said.data(), 1, said.size(), stderr);
        // WriteText tests this pointer alone, so a file that did not open has to be dropped.
        File.reset();
        return;
    }
    WriteText("<html><head><title>cAudio Log</title></head><body>\n");
}

HtmlLog::~HtmlLog() {
    WriteText("</body></html>\n");
}

// The text is escaped but the level is not, so the level must be a plain word that fits in an
// attribute.
void HtmlLog::Write(const char* level, const std::string& text) {
    WriteText(std::string("<p class=\"") + level + "\">" + EscapeHtml(text) + "</p>\n");
}

void HtmlLog::WriteText(const std::string& text) {
    // Held for the whole write, so lines from two threads do not mix.
    const std::lock_guard<std::mutex> guard(WriteLock);
    if (File)
        platform::WriteAll(File->GetDescriptor(), text);
}

} // namespace cAudio::detail
