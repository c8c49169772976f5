#pragma once
// The bounds on the named values that a client keeps of what its server sends
#include "Common/ErrorReporter.h"

#include <cstddef>
#include <string>

namespace Korvanesh {

class NamedVariableList;

//! What a client keeps of one kind of named values that its server sends (cached values,
//! synchronised values): at most MAX_VALUES of them, each with a name of at most MAX_NAME_BYTES
//! bytes and a packet form of at most MAX_VALUE_BYTES bytes, so that a server cannot grow its
//! clients without end. A value past a bound is refused with a line of a log that passes a few
//! lines a window, which also takes the other lines that the server's values cause. Not locked:
//! its owner uses it on one thread at a time.
class ReceivedValueLimits {
public:
    static constexpr size_t MAX_VALUES = 1024;
    static constexpr size_t MAX_NAME_BYTES = 256;
    //! The name's bytes included
    static constexpr size_t MAX_VALUE_BYTES = 4096;

    //! subject starts every line, as in "NetworkCache"; clock gives milliseconds for the log's
    //! windows
    ReceivedValueLimits(const std::string& subject, RateLimitedReporter::Clock clock);

    //! Whether the value may be kept: as a new one beside held others when isnew, else in place
    //! of the value of its name. A refusal logs its line.
    bool Admits(const NamedVariableList& value, bool isnew, size_t held);

    //! The limited log, for the other lines that the server's values cause
    LErrorReporter& Log() { return Limited; }

private:
    void _Refuse(const NamedVariableList& value, const std::string& reason);

    const std::string Subject;
    RateLimitedReporter Limited;
};

} // namespace Korvanesh
