// Lines typed into the script console, as standard input hands them over: the input is split into
// lines, and each runs through the console, whose keywords and commands define, print, list and
// delete variables and functions in the console's module and whose other lines run as script
// statements. Each line ends in one of the console's results, a line that fails leaves the
// console module's variables as they were, and only a DELVAR line takes one away. Console lines
// are the local user's own code: an input with a loop keyword is passed over, as a loop that never
// ends is the user's to stop, and the script stack is bounded so that endless recursion ends in a
// script exception.
//
// Each line's code is compiled first in a child process (a fork per compile), so code that the
// script library's compiler ended the process on is refused with how the compiler ended: an
// anonymous function where the compiler can't tell its type (*anonymous*), code nested deeper
// than the compiler's stack takes, also over continued lines (*nested*, *-chain-*), an operator
// on null (operators-on-null, null-*) and template types nested thirty deep, which took minutes
// (templates-nested-thirty-deep). A function whose declaration fails while its body, which calls
// the function, compiles fails in the child and is never compiled here
// (function-whose-declaration-fails-calling-itself): the script library ended the process on it
// when the engine was released. A line that declares a variable and uses it in its own
// initialiser, in a statement or in a function added with ADDFUNC, is refused rather than run:
// the script library would copy an object of an array or dictionary from null and end the
// process (Reproducers/ConsoleLine/*-initialised-with-itself*). So is a line with the handle of
// any type, "ref", whose compiled code releases a converted value as a handle
// (*-of-any-type). The string add-on's number formatting, which wrote past its buffer, is not
// registered (number-formatted-past-its-buffer). The add-on functions that take sizes, indexes
// and counts are checked; the lines that wrote or read out of bounds, or asked for gigabytes, are
// kept (range-removed-past-the-end-of-an-array, array-sorted-from-a-start-past-its-end,
// grid-whose-size-wraps, four-gigabytes-from-one-line, text-split-at-an-empty-delimiter,
// endless-recursion-and-loop).
#include "Common/Logger.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptConsole.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "FuzzSupport.h"

#include <angelscript.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvanesh;

namespace {

struct ConsoleSetup {
    ConsoleSetup() { Executor.GetRunLimits().SetMaxRunTime(std::chrono::milliseconds(100)); }

    ScriptExecutor Executor{EngineScriptBinders()};
    IDFactory Ids;
};

//! The declarations of the console module's variables; the console's is the only module here,
//! made when its first line needs it
std::vector<std::string> ConsoleVariables(AngelScript::asIScriptEngine* engine) {
    Fuzz::Expect(engine->GetModuleCount() <= 1, "the console's module is the only one");
    std::vector<std::string> variables;
    if (engine->GetModuleCount() == 0)
        return variables;
    AngelScript::asIScriptModule* module = engine->GetModuleByIndex(0);
    for (AngelScript::asUINT i = 0; i < module->GetGlobalVarCount(); ++i)
        variables.emplace_back(module->GetGlobalVarDeclaration(i));
    return variables;
}

//! Whether the line may be a DELVAR command
bool MayDelete(const std::string& line) {
    return line.find("DELVAR") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The console answers into the log; nobody reads it here
    static Logger log("/dev/null");
    static ConsoleSetup setup;

    const std::string input = Fuzz::AsText(data, size);

    ScriptConsole console;
    Fuzz::Expect(console.Init(&setup.Executor), "the console starts");
    std::istringstream lines(input);
    std::string line;
    while (std::getline(lines, line)) {
        const auto before = ConsoleVariables(setup.Executor.GetASEngine());
        const int result = console.RunConsoleCommand(line);
        const auto after = ConsoleVariables(setup.Executor.GetASEngine());
        if (result == ScriptConsole::RESULT_FAILED)
            Fuzz::Expect(after == before, "a line that fails leaves the variables as they were");
        if (!MayDelete(line)) {
            for (const auto& variable : before) {
                Fuzz::Expect(std::find(after.begin(), after.end(), variable) != after.end(),
                             "only DELVAR takes a variable away");
            }
        }
    }
    console.Release();
    return 0;
}
