#pragma once
#include <string>

//! The error sink that parsers, loaders and script utilities report through, so that the same
//! code can write into the main log, a console or a test's own logger
class LErrorReporter {
public:
    virtual void Write(const std::string& text) = 0;
    virtual void WriteLine(const std::string& text) = 0;
    virtual void Info(const std::string& text) = 0;
    virtual void Warning(const std::string& text) = 0;
    virtual void Error(const std::string& text) = 0;
    //! An unrecoverable error: the process ends
    virtual void Fatal(const std::string& text) = 0;

protected:
    // Reporters are never owned through this interface
    ~LErrorReporter() = default;
};
