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
//! clients without end. A value past a bound is refused with a line of the limited log of the
//! server's connection, which also takes the other lines that the server's values cause. Not
//! locked: its owner uses it on one thread at a time.
class ReceivedValueLimits {
public:
    static constexpr size_t MAX_VALUES = 1024;
    static constexpr size_t MAX_NAME_BYTES = 256;
    //! The name's bytes included
    static constexpr size_t MAX_VALUE_BYTES = 4096;

    //! subject starts every line, as in "NetworkCache"
    explicit ReceivedValueLimits(const std::string& subject);

    //! Whether the value may be kept: as a new one beside held others when isnew, else in place
    //! of the value of its name. A refusal writes its line to log.
    bool Admits(const NamedVariableList& value, bool isnew, size_t held, LErrorReporter& log) const;

private:
    void _Refuse(LErrorReporter& log, const NamedVariableList& value,
                 const std::string& reason) const;

    const std::string Subject;
};

} // namespace Korvanesh
