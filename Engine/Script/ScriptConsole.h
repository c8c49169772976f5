#pragma once
// The console that turns typed lines into script work
#include "Common/ErrorReporter.h"
#include "Common/ThreadSafe.h"
#include "Script/AngelScriptFwd.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Korvanesh {

using AngelScript::asIScriptModule;

class ScriptExecutor;
class ScriptModule;

//! Writes everything to the main log behind "[CONSOLE]"
class ConsoleLogger : public LErrorReporter {
public:
    void Write(const std::string& text) override;
    void WriteLine(const std::string& text) override;
    void Info(const std::string& text) override;
    void Warning(const std::string& text) override;
    void Error(const std::string& text) override;
    void Fatal(const std::string& text) override;
};

//! Runs console lines: the keywords "help", "commands", "exit", "quit" and "q", the custom
//! commands (ADDVAR, ADDFUNC, DELVAR, DELFUNC, PRINTVAR, PRINTFUNC, LISTVAR, LISTFUNC, optionally
//! after a '>') and any other line as script statements. Everything a line defines lives in the
//! console's own script module, so later lines see it. Lines ending in a backslash are kept and
//! run together with the next line that does not, up to MAX_CONTINUED_COMMAND bytes. The code of
//! a line, a variable or a function is compiled first in a child process (CompileInChild): code
//! that the script library's compiler ends on there is refused with how it ended, and only code
//! that compiled there is compiled and run here. Code that uses a variable in its own declaration
//! is refused with the reason before the library reads it. Answers go to the main log.
class ScriptConsole : public ThreadSafe {
public:
    //! RunConsoleCommand's results
    enum RESULT : int {
        //! The line was handled or its code ran
        RESULT_OK = 0,
        //! The line failed or had nothing to run
        RESULT_FAILED = 1,
        //! The line was kept as the start of a longer statement
        RESULT_CONTINUED = 2
    };

    //! The most bytes that the lines of a command continued with backslashes may hold; a command
    //! that grows past it is dropped with its remaining lines
    static constexpr size_t MAX_CONTINUED_COMMAND = size_t{64} * 1024;

    ScriptConsole() = default;
    ~ScriptConsole() = default;

    ScriptConsole(const ScriptConsole&) = delete;
    ScriptConsole& operator=(const ScriptConsole&) = delete;

    //! Creates the console module in the executor, with an id from the IDFactory, which must
    //! exist
    //! \returns false (logged) without an executor
    [[nodiscard]] bool Init(ScriptExecutor* executor);
    //! Deletes the console module; nothing runs afterwards
    void Release();

    //! Runs one console line; the line must not come from a script the console runs
    //! \returns a RESULT
    int RunConsoleCommand(std::string command);

    //! Runs statements in the console module
    //! \returns false when they do not compile or cause a script exception
    bool ExecuteStringInstruction(Lock& guard, const std::string& statement);
    bool ExecuteStringInstruction(const std::string& statement);

    //! Compiles a global variable declaration ("int newglobal = 25") into the console module and
    //! initialises it. A declaration that would not compile as a global, and one whose
    //! initialiser fails, leaves the module as it was and is answered with the reason.
    bool AddVariableStringDefinition(Lock& guard, std::string statement);
    //! Compiles a function into the console module
    bool AddFunctionStringDefinition(Lock& guard, const std::string& function);
    //! Removes a global variable of the console module by name
    bool DeleteVariableStringDefinition(Lock& guard, const std::string& name);
    //! Removes a function of the console module by name or, when the name is ambiguous, by
    //! declaration
    bool DeleteFunctionStringDefinition(Lock& guard, const std::string& function);

    //! Logs the registered global functions and the console module's functions
    void ListFunctions(Lock& guard);
    //! Logs the registered global properties and the console module's variables
    void ListVariables(Lock& guard);

private:
    //! Writes an answer to the log
    void _Say(const std::string& text);
    //! The console module; null (logged) when it is gone
    asIScriptModule* _GetModule(Lock& guard);
    //! Whether the declaration compiles as one new global variable of the module, logging why
    //! not; name receives the variable's name
    bool _CanCompileGlobalVariable(asIScriptModule* module, const std::string& statement,
                                   std::string& name);

    ConsoleLogger ConsoleOutput;

    ScriptExecutor* InterfaceInstance = nullptr;
    std::weak_ptr<ScriptModule> ConsoleModule;

    //! Lines that ended in a backslash, waiting for the line that completes them; at most
    //! MAX_CONTINUED_COMMAND bytes
    std::string PendingCommand;
    //! A continued command grew too long: its lines up to the first without a backslash go
    bool DroppingCommand = false;
    //! Empty lines received; never reset
    int EmptyLines = 0;
};

} // namespace Korvanesh
