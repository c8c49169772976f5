// Lines typed into the script console, as standard input hands them over: the input is split into
// lines, and each runs through the console, whose keywords and commands define, print, list and
// delete variables and functions in the console's module and whose other lines run as script
// statements. Each line ends in one of the console's results. Console lines are the local user's
// own code: an input with a loop keyword is passed over, as a loop that never ends is the user's
// to stop, and the script stack is bounded so that endless recursion ends in a script exception.
#include "Common/Logger.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptConsole.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "FuzzSupport.h"

#include <angelscript.h>

#include <regex>
#include <sstream>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The console answers into the log; nobody reads it here
    static Logger log("/dev/null");
    static ConsoleSetup setup;

    const std::string input = Fuzz::AsText(data, size);
    if (HasLoop(input))
        return 0;

    ScriptConsole console;
    Fuzz::Expect(console.Init(&setup.Executor), "the console starts");
    std::istringstream lines(input);
    std::string line;
    while (std::getline(lines, line))
        console.RunConsoleCommand(line);
    console.Release();
    return 0;
}
