#pragma once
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

} // namespace Korvanesh
