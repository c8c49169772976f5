#pragma once
#include <stdexcept>
#include <string>

namespace bs {

//! What the renderer raises for a call it cannot carry out, such as access through the handle of
//! a destroyed object
class InternalErrorException : public std::runtime_error {
public:
    explicit InternalErrorException(const std::string& message) : std::runtime_error(message) {}
};

} // namespace bs
