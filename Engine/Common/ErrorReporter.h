#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

//! The error sink that parsers, loaders and script utilities report through, so that the same
//! code can write into the main log, a console or a test's own logger. Every operation but Fatal
//! does nothing until a reporter overrides it; WriteLine writes as Write does.
class LErrorReporter {
public:
    virtual void Write(const std::string& text);
    virtual void WriteLine(const std::string& text);
    virtual void Info(const std::string& text);
    virtual void Warning(const std::string& text);
    virtual void Error(const std::string& text);
    //! An unrecoverable error: the process ends. Unless overridden the process's log
    //! (Logger::Log) takes the line and ends it.
    virtual void Fatal(const std::string& text);

protected:
    // Reporters are never owned through this interface
    ~LErrorReporter() = default;
};

namespace Korvanesh {

//! Counts what is reported through it and passes every line on to the target, when there is one
class CountingReporter final : public LErrorReporter {
public:
    //! The target, when given, must outlive the reporter
    explicit CountingReporter(LErrorReporter* target = nullptr);

    void Write(const std::string& text) override;
    void WriteLine(const std::string& text) override;
    void Info(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Error(const std::string& text) override;
    //! Passes the line on to the target, which ends the process; without one the process's log
    //! does
    void Fatal(const std::string& text) override;

    //! Every line reported, of any kind but fatal
    int Lines = 0;
    int Errors = 0;

private:
    LErrorReporter* const Target;
};

//! Passes at most a number of lines per time window on to the target and counts the rest, for
//! lines that someone outside the program can cause at will (a peer's malformed datagrams). When
//! a window with suppressed lines has ended, and when the reporter ends, the target hears how
//! many were left out. Fatal lines always pass. Callable from any thread when the clock is; the
//! lines that pass are written outside its lock.
class RateLimitedReporter final : public LErrorReporter {
public:
    using Clock = std::function<int64_t()>;

    //! The target, when given, must outlive the reporter; without one the lines go to the
    //! process's log at the time they are written. The clock gives milliseconds; the subject
    //! starts the line that counts the suppressed lines.
    RateLimitedReporter(LErrorReporter* target, Clock clock, std::string subject,
                        size_t linesperwindow = 10, int64_t windowms = 10'000);
    ~RateLimitedReporter();

    RateLimitedReporter(const RateLimitedReporter&) = delete;
    RateLimitedReporter& operator=(const RateLimitedReporter&) = delete;

    void Write(const std::string& text) override;
    void WriteLine(const std::string& text) override;
    void Info(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Error(const std::string& text) override;
    void Fatal(const std::string& text) override;

    //! As Info, with the line made by make only when it passes: for lines that every datagram of
    //! a flood would otherwise format only to have them left out
    template <class MakeText>
    void LazyInfo(MakeText&& make) {
        if (_Admit())
            _Target().Info(make());
    }

    //! Tells the target how many lines were left out since it last heard, when any were
    void ReportSuppressed();

    //! Lines left out since the target last heard the count
    size_t GetSuppressed() const;

private:
    //! Whether the line may pass; starts a new window when the current one has ended, telling
    //! the target first how many lines the last one left out
    bool _Admit();
    //! Tells the target the count of lines left out, when it is not 0
    void _TellSuppressed(size_t suppressed);
    LErrorReporter& _Target() const;

    LErrorReporter* const Target;
    const Clock Now;
    const std::string Subject;
    const size_t LinesPerWindow;
    const int64_t WindowMs;

    mutable std::mutex Mutex;
    int64_t WindowStart = 0;
    bool WindowOpen = false;
    size_t Passed = 0;
    size_t Suppressed = 0;
};

} // namespace Korvanesh
