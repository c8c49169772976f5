#pragma once
// The audio manager's log
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class RegularFile;
}

namespace cAudio::detail {

//! The manager's log: an HTML page, one paragraph a line, flushed as written. Written from the
//! manager's caller and its loading thread, never from the mixing thread.
class HtmlLog {
public:
    //! Makes the file's folder and starts the page; an empty path logs nothing. Only a regular
    //! file of its own or the null device is written, never waiting on a named pipe nor writing
    //! through a link: whatever else stands at the path is said on standard error, and nothing is
    //! logged.
    explicit HtmlLog(const std::string& path);
    //! Ends the page
    ~HtmlLog();

    HtmlLog(const HtmlLog&) = delete;
    HtmlLog& operator=(const HtmlLog&) = delete;

    void Info(const std::string& text) { Write("info", text); }
    void Warning(const std::string& text) { Write("warning", text); }
    void Error(const std::string& text) { Write("error", text); }

private:
    void Write(const char* level, const std::string& text);
    //! Written at once (there is no buffer), so that the log is whole when the process dies
    void WriteText(const std::string& text);

    //! Null when nothing is logged
    std::unique_ptr<platform::RegularFile> File;
    //! Keeps the lines of the two threads whole
    std::mutex WriteLock;
};

} // namespace cAudio::detail
