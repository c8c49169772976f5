// Lines typed into the script console, as standard input hands them over: the input is split into
// lines, and each runs through the console, whose keywords and commands define, print, list and
// delete variables and functions in the console's module and whose other lines run as script
// statements. Each line ends in one of the console's results, a line that fails leaves the
// console module's variables as they were, and only a DELVAR line takes one away. Console lines
// are the local user's own code: an input with a loop keyword is passed over, as a loop that never
// ends is the user's to stop, and the script stack is bounded so that endless recursion ends in a
// script exception.
//
// A known fault, left for a later change: the script compiler lets a local variable of an object
// type be used in its own initialiser ("array<int> a = a;", in a statement or in a function added
// with ADDFUNC), and the script library's array and dictionary then copy from a null object and
// end the process (Reproducers/ConsoleLine/local-*-initialised-with-itself). An input whose
// statements or functions hold such a declaration is passed over; ADDVAR lines, which the console
// checks itself, are not.
#include "Common/Logger.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptConsole.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "FuzzSupport.h"

#include <angelscript.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvanesh;

namespace {

struct ConsoleSetup {
    ConsoleSetup() {
        // A megabyte of script stack and a bounded call depth
        Executor.GetASEngine()->SetEngineProperty(AngelScript::asEP_MAX_STACK_SIZE, 1 << 20);
        Executor.GetASEngine()->SetEngineProperty(AngelScript::asEP_MAX_NESTED_CALLS, 200);
    }

    ScriptExecutor Executor{EngineScriptBinders()};
    IDFactory Ids;
};

bool HasLoop(const std::string& text) {
    static const std::regex loop(R"(\b(while|for|do)\b)");
    return std::regex_search(text, loop);
}

//! Whether a line other than an ADDVAR one may declare a variable that its initialiser uses (the
//! known fault above); some other shapes match too, which only passes over a few more inputs
bool MayInitialiseLocalWithItself(const std::string& text) {
    static const std::regex addvar(R"(^\s*>?\s*ADDVAR\b)");
    static const std::regex selfuse(R"([\w>\]@]\s+(\w+)\s*[=({][^;]*\b\1\b)");
    std::istringstream lines(text);
    std::string others;
    std::string line;
    while (std::getline(lines, line)) {
        if (!std::regex_search(line, addvar))
            others += line + "\n";
    }
    return std::regex_search(others, selfuse);
}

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
    if (HasLoop(input) || MayInitialiseLocalWithItself(input))
        return 0;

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
