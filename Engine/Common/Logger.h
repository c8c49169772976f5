#pragma once
#include "Common/ErrorReporter.h"
#include "Common/Services.h"

#include <new>
#include <string>

namespace Korvanesh {

//! The process's log: writes a header when created, then appends and flushes every line at once
//! and copies it to standard output. The most recently created logger is the current one.
//!
//! The log goes only into a regular file of its own, or into the null device; whatever else stands
//! at its path (a named pipe, another device, a folder, a symbolic or hard link to some other
//! file) is refused without waiting on it or writing into what it leads to.
class Logger : public LErrorReporter {
public:
    //! Creates the folders of the path and writes the header, truncating the file
    //! \exception Exception "Cannot open log file" when the file cannot be opened or is refused
    explicit Logger(const std::string& file);
    //! For a program that can run without its log file (a folder it cannot write, something
    //! other than a file in its place): when the file cannot be opened, that is said on standard
    //! error with the file's name and the reason, and the lines go to standard output only
    Logger(const std::string& file, std::nothrow_t);
    virtual ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void Write(const std::string& text) override;
    void WriteLine(const std::string& text) override;
    void Info(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Error(const std::string& text) override;
    //! Writes the line with "[FATAL] " and aborts the process
    void Fatal(const std::string& text) override;

    //! Writes text without a line end, flushing it at once
    void WriteRaw(const std::string& text);
    //! Queues text for the file only; it is written by the next flushing operation
    void DirectWriteBuffer(const std::string& text);
    //! Flushes queued text to the file
    void Save();

    std::string GetLogFile() const;
    //! False when the file could not be opened and the lines go to standard output only
    [[nodiscard]] bool HasFile() const { return WritesFile; }

    //! The current logger, null when none exists. Only code that needs the logger object itself
    //! (its file, Save) or that must refuse to run without one asks for it; a program start
    //! without a logger is an error that AppDef::GenerateAppdefine reports. Everything else
    //! reports through Log().
    [[nodiscard]] static Logger* Get();
    //! Writes a line through Log()
    static void Print(const std::string& text);
    //! Sends text unchanged to standard output, or to the output sink when one is set; takes no
    //! lock and touches no file
    static void SendDebugMessage(const std::string& text);

    //! Takes the text that would go to standard output; it may be called while the log's lock is
    //! held, so it must not log
    using OutputSink = void (*)(const std::string& text);
    //! Sends every logger's copy of its lines (and SendDebugMessage's text) to the sink instead of
    //! standard output, for a program that shows that output only at times (a test program shows
    //! a test case's lines when the case fails); null sends it to standard output again
    static void SetOutputSink(OutputSink sink);

    //! Where engine code reports: the current logger, or when none exists a reporter that
    //! writes the same lines to standard error. Code that may run without a logger (tests,
    //! tools, shutdown) logs through this and never through Get() directly.
    static LErrorReporter& Log();

private:
    //! Appends the pending text to the file. The log mutex must be held.
    void _Flush();

    std::string PendingLog;
    const std::string Path;
    bool WritesFile = true;

    //! Made once the file is open, or known not to open; ends as the logger goes, after its
    //! last lines were flushed
    ServiceRegistration<Logger> Registration;
};

} // namespace Korvanesh
