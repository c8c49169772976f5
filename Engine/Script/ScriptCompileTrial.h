#pragma once
// Script code compiled first in a forked child process, where a crash of the script library's
// compiler ends only the child
#include "Script/ScriptMessages.h"

#include <angelscript.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Korvanesh {

//! What compiling a piece of script code in a child process came to
struct ScriptCompileTrial {
    enum class Result {
        //! The code compiles: the program may compile it
        Compiled,
        //! The compiler refused the code with Messages: the program need not compile it
        Failed,
        //! The compiler ended on the code, or no child could be started (Ending says which): the
        //! program must not compile it
        Ended
    };

    Result How = Result::Ended;
    //! The script engine's messages while the child compiled
    std::vector<ScriptMessageRecorder::Message> Messages;
    //! Why the code is refused, when Ended: "The script library's compiler ended on this code
    //! (ended by signal 11 (Segmentation fault))"
    std::string Ending;

    //! Writes Messages through the engine's message callback, as the program's own compile of the
    //! code would have written them
    void WriteMessages(AngelScript::asIScriptEngine* engine) const;
};

//! How long and how much one compile of script code may take: far more than any sound script
//! needs (the game's largest module builds in well under a second)
inline constexpr std::chrono::milliseconds ScriptCompileTime{std::chrono::seconds(5)};
inline constexpr size_t ScriptCompileMemoryBytes = size_t{512} << 20;

//! Runs compile, which compiles code through the engine and returns whether it compiled, in a
//! fork of this process (which holds the engine with all it has registered) under
//! ScriptCompileTime and ScriptCompileMemoryBytes, and tells what came of it. The engine's
//! messages in the child are recorded, not logged, and the child compiles only: global variables
//! that a build or a compile makes are not initialised there, so no script code runs. What the
//! child compiles stays in the child: the program's engine and modules are as before.
//!
//! compile runs in the child alone, so it may change the engine and its modules freely but must
//! call nothing that logs or takes a lock that another thread may hold (see
//! platform::RunInChild).
[[nodiscard]] ScriptCompileTrial CompileInChild(AngelScript::asIScriptEngine* engine,
                                                const std::function<bool()>& compile);

} // namespace Korvanesh
