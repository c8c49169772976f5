#pragma once
#include "Common/ErrorReporter.h"

#include <exception>
#include <string>

namespace Korvanesh {

//! The engine's exception; every engine error is thrown by value as one of its kinds
class Exception : public std::exception {
public:
    explicit Exception(const char* message);
    explicit Exception(const std::string& message);
    Exception(const Exception& other) = default;
    Exception& operator=(const Exception& other) = default;
    ~Exception() override;

    const char* what() const noexcept override;

    //! Writes "[EXCEPTION] " and the message through the current logger
    virtual void PrintToLog() const;
    //! Writes "[EXCEPTION] " and the message through the reporter, which may not be null
    virtual void Print(LErrorReporter* errorreport) const;

private:
    std::string Message;
};

//! An operation that the caller is not allowed to perform
class InvalidAccess : public Exception {
public:
    using Exception::Exception;
    ~InvalidAccess() override;
};

//! A malformed argument, packet field or file field
class InvalidArgument : public Exception {
public:
    using Exception::Exception;
    ~InvalidArgument() override;
};

//! A call at a time when the object cannot serve it
class InvalidState : public Exception {
public:
    using Exception::Exception;
    ~InvalidState() override;
};

//! A value of the wrong type
class InvalidType : public Exception {
public:
    using Exception::Exception;
    ~InvalidType() override;
};

//! A required object that is missing
class NULLPtr : public Exception {
public:
    using Exception::Exception;
    ~NULLPtr() override;
};

//! A failed lookup
class NotFound : public Exception {
public:
    using Exception::Exception;
    ~NotFound() override;
};

} // namespace Korvanesh
