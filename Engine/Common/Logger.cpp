#include "Common/Logger.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Services.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <platform/RegularFile.h>

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <locale>
#include <mutex>
#include <sstream>

namespace Korvanesh {
namespace {

// Serialises every write of every logger, so lines never interleave. Not recursive: nothing
// that runs while it is held may log.
std::mutex LogMutex;

std::atomic<Logger::OutputSink> OutputSinkFunction{nullptr};

//! Reports to standard error while the process has no logger, with the logger's prefixes
class StandardErrorReporter final : public LErrorReporter {
public:
    void Write(const std::string& text) override { Put(text + "\n"); }
    void WriteLine(const std::string& text) override { Write(text); }
    void Info(const std::string& text) override { Put("[INFO] " + text + "\n"); }
    void Warning(const std::string& text) override { Put("[WARNING] " + text + "\n"); }
    void Error(const std::string& text) override { Put("[ERROR] " + text + "\n"); }
    void Fatal(const std::string& text) override {
        Put("[FATAL] " + text + "\n");
        std::fflush(stdout);
        std::abort();
    }

private:
    static void Put(const std::string& text) {
        std::lock_guard<std::mutex> lock(LogMutex);
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
};

StandardErrorReporter NoLoggerReporter;

std::string FormatHeader(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);

    std::ostringstream header;
    header.imbue(std::locale::classic());
    header << "Start of Korvanesh log for korvanesh version: " << KORVANESH_VERSION << "\n"
           << "Writing to file \"" << path << "\"\n"
           << "------------------------TIME: " << std::put_time(&local, "%H:%M:%S %A %d.%m.%Y (%Z)")
           << "------------------------\n";
    return header.str();
}

void CreateParentFolders(const std::string& path) {
    try {
        const auto parent = boost::filesystem::path(path).parent_path();
        if (!parent.empty())
            boost::filesystem::create_directories(parent);
    } catch (const std::exception& e) {
        Logger::SendDebugMessage(std::string("Failed to create folder for log file, exception: ") +
                                 e.what() + "\n");
    }
}

//! The log is a regular file of its own (never written through a link), or the null device where
//! a program throws its log away. extra is O_TRUNC to start it anew.
platform::RegularFile OpenLogFile(const std::string& path, int extra) {
    return platform::RegularFile(path, O_WRONLY | O_APPEND | O_CREAT | extra,
                                 platform::RegularFile::ALSO::NULL_DEVICE);
}

//! Starts the log file with its header, truncating it. Sets reason when the file cannot be
//! opened.
bool StartFile(const std::string& path, std::string& reason) {
    const std::string header = FormatHeader(path);
    CreateParentFolders(path);

    const platform::RegularFile out = OpenLogFile(path, O_TRUNC);
    if (!out.IsOpen()) {
        reason = out.GetProblem();
        return false;
    }
    platform::WriteAll(out.GetDescriptor(), header);
    return true;
}

} // namespace

Logger::Logger(const std::string& file) : Path(file) {
    std::string reason;
    if (!StartFile(Path, reason))
        throw Exception("Cannot open log file");

    Registration.Register(this);
}

Logger::Logger(const std::string& file, std::nothrow_t) : Path(file) {
    std::string reason;
    if (!StartFile(Path, reason)) {
        WritesFile = false;
        const std::string message = "Cannot open log file \"" + Path + "\" (" + reason +
                                    "), logging to standard output only\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
    }

    Registration.Register(this);
}

Logger::~Logger() {
    std::lock_guard<std::mutex> lock(LogMutex);
    _Flush();
}

void Logger::Write(const std::string& text) {
    WriteRaw(text + "\n");
}

void Logger::WriteLine(const std::string& text) {
    Write(text);
}

void Logger::Info(const std::string& text) {
    WriteRaw("[INFO] " + text + "\n");
}

void Logger::Warning(const std::string& text) {
    WriteRaw("[WARNING] " + text + "\n");
}

void Logger::Error(const std::string& text) {
    WriteRaw("[ERROR] " + text + "\n");
}

void Logger::Fatal(const std::string& text) {
    WriteRaw("[FATAL] " + text + "\n");
    std::fflush(stdout);
    std::abort();
}

void Logger::WriteRaw(const std::string& text) {
    std::lock_guard<std::mutex> lock(LogMutex);
    SendDebugMessage(text);
    PendingLog += text;
    _Flush();
}

void Logger::DirectWriteBuffer(const std::string& text) {
    std::lock_guard<std::mutex> lock(LogMutex);
    PendingLog += text;
}

void Logger::Save() {
    std::lock_guard<std::mutex> lock(LogMutex);
    _Flush();
}

std::string Logger::GetLogFile() const {
    return Path;
}

Logger* Logger::Get() {
    return Services::Get<Logger>();
}

LErrorReporter& Logger::Log() {
    if (Logger* current = Services::Get<Logger>())
        return *current;
    return NoLoggerReporter;
}

void Logger::Print(const std::string& text) {
    Log().Write(text);
}

void Logger::SendDebugMessage(const std::string& text) {
    if (const OutputSink sink = OutputSinkFunction.load()) {
        sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void Logger::SetOutputSink(OutputSink sink) {
    OutputSinkFunction = sink;
}

void Logger::_Flush() {
    if (PendingLog.empty())
        return;
    if (!WritesFile) {
        PendingLog.clear();
        return;
    }

    // The file is opened for every flush so that the log is complete up to the last line even
    // when the process dies. A failed write, or something other than the log's file put in its
    // place meanwhile, loses only the file copy of the text.
    const platform::RegularFile out = OpenLogFile(Path, 0);
    if (out.IsOpen())
        platform::WriteAll(out.GetDescriptor(), PendingLog);
    PendingLog.clear();
}

} // namespace Korvanesh
