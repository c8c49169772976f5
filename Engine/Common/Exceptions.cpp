/*
 * Keeps each exception's text in the base class, which also prints it with a fixed prefix; the
 * derived kinds differ only in type, for catch clauses to choose by.
 */
#include "Common/Exceptions.h"

#include "Common/Define.h"
#include "Common/Logger.h"

namespace Korvanesh {

Exception::Exception(const char* message) : Message(message) {}

Exception::Exception(const std::string& message) : Message(message) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    // The pointer belongs to this exception and is valid only while it lives and is not assigned
    // to.
    return Message.c_str();
}

void Exception::PrintToLog() const {
    Logger::Log().Write("[EXCEPTION] " + Message);
}

void Exception::Print(LErrorReporter* errorreport) const {
    KORVANESH_ASSERT(errorreport, "erroreport in Exception::Print may not be null");
    errorreport->Write("[EXCEPTION] " + Message);
}

// The destructors are defined here so that each kind's type information lives in the library
InvalidAccess::~InvalidAccess() = default;
InvalidArgument::~InvalidArgument() = default;
InvalidState::~InvalidState() = default;
InvalidType::~InvalidType() = default;
NULLPtr::~NULLPtr() = default;
NotFound::~NotFound() = default;

} // namespace Korvanesh
