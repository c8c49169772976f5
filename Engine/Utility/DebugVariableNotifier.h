#pragma once
#include <string>

namespace Korvanesh {

class VariableBlock;

//! A process-wide registry of named debug values that can be dumped into the log. Safe to call
//! from any thread.
class DebugVariableNotifier {
public:
    DebugVariableNotifier() = delete;

    //! Stores the value under the name, replacing an earlier value of that name
    //! \param value not null; the registry takes ownership
    //! \exception InvalidArgument for a null value (nothing is stored)
    static void UpdateVariable(const std::string& name, VariableBlock* value);

    //! Writes every value, in name order, between two frame lines through the current logger
    static void PrintVariables();
};

} // namespace Korvanesh
