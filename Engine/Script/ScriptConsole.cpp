#include "Script/ScriptConsole.h"

#include "Common/Iterators/StringIterator.h"
#include "Common/Logger.h"
#include "Common/ProgramClose.h"
#include "Common/Services.h"
#include "Common/StringOperations.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptCompileTrial.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptMessages.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptSelfUse.h"
#include "Script/ScriptTokens.h"

#include <angelscript.h>
#include <angelscript/scripthelper.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace AngelScript;

namespace Korvanesh {
namespace {

enum CONSOLECOMMANDTYPE {
    CONSOLECOMMANDTYPE_NONE = 0,
    CONSOLECOMMANDTYPE_ADDVAR = 1,
    CONSOLECOMMANDTYPE_ADDFUNC = 2,
    CONSOLECOMMANDTYPE_DELVAR = 3,
    CONSOLECOMMANDTYPE_DELFUNC = 4,
    CONSOLECOMMANDTYPE_PRINTVAR = 5,
    CONSOLECOMMANDTYPE_PRINTFUNC = 6,
    CONSOLECOMMANDTYPE_ERROR = 7
};

const std::map<std::string, CONSOLECOMMANDTYPE> CustomCommands{
    {"ADDVAR", CONSOLECOMMANDTYPE_ADDVAR},     {"ADDFUNC", CONSOLECOMMANDTYPE_ADDFUNC},
    {"DELVAR", CONSOLECOMMANDTYPE_DELVAR},     {"DELFUNC", CONSOLECOMMANDTYPE_DELFUNC},
    {"PRINTVAR", CONSOLECOMMANDTYPE_PRINTVAR}, {"PRINTFUNC", CONSOLECOMMANDTYPE_PRINTFUNC},
    {"LISTVAR", CONSOLECOMMANDTYPE_PRINTVAR},  {"LISTFUNC", CONSOLECOMMANDTYPE_PRINTFUNC}};

//! How often the name stands in the code as a name of its own
size_t NameUses(const ScriptTokenList& tokens, std::string_view name) {
    size_t uses = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (IsOwnName(tokens, i) && tokens[i].Text == name)
            ++uses;
    }
    return uses;
}

//! Whether the code names the handle of any type, "ref", which the output hears of. The compiled
//! code releases a value as a handle when one is converted to it, which faults when it runs; a
//! console line can't be checked for the conversion, so the console takes no "ref".
bool NamesAnyHandle(const ScriptTokenList& tokens, LErrorReporter& output) {
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].Text == "ref" && IsOwnName(tokens, i)) {
            output.Error("The type 'ref' can't be used at the console");
            return true;
        }
    }
    return false;
}

//! Whether the code holds what compiles but faults when it runs, which the output hears of: the
//! handle of any type (NamesAnyHandle), and a variable used in its own declaration, read unmade
//! (ScriptSelfUse)
bool FaultsWhenRun(asIScriptEngine* engine, const std::string& code, LErrorReporter& output) {
    if (NamesAnyHandle(ReadScriptTokens(engine, code), output))
        return true;
    ScriptSelfUse check;
    check.AddSection(engine, "console", code);
    const auto found = check.Find();
    if (found)
        output.Error(found->Reason);
    return found.has_value();
}

//! Compiles console code in a child process (CompileInChild) with compile, which compiles it in
//! the module. The output hears why when the compiler ended on the code there; the log has the
//! compiler's messages when it refused it.
ScriptCompileTrial::Result CompileFirstInChild(asIScriptModule* module,
                                               const std::function<bool()>& compile,
                                               LErrorReporter& output) {
    const ScriptCompileTrial trial = CompileInChild(module->GetEngine(), compile);
    if (trial.How == ScriptCompileTrial::Result::Ended)
        output.Error(trial.Ending);
    trial.WriteMessages(module->GetEngine());
    return trial.How;
}

//! Compiles a console line as ExecuteString does, into a function apart from the module
bool CompileLine(asIScriptModule* module, const std::string& statement) {
    const std::string code = "void ExecuteString() {\n" + statement + "\n;}";
    asIScriptFunction* function = nullptr;
    const int result = module->CompileFunction("ExecuteString", code.c_str(), -1, 0, &function);
    if (function)
        function->Release();
    return result >= 0;
}

//! Compiles a function as ADDFUNC adds it to the module
int CompileAddedFunction(asIScriptModule* module, const std::string& function) {
    asIScriptFunction* compiled = nullptr;
    const int result = module->CompileFunction("ConsoleAddFunc", function.c_str(), 0,
                                               asCOMP_ADD_TO_MODULE, &compiled);
    if (compiled)
        compiled->Release();
    return result;
}

//! Finds a function of the module by its name or its declaration
asIScriptFunction* FindFunction(asIScriptModule* module, const std::string& function) {
    asIScriptFunction* found = module->GetFunctionByName(function.c_str());
    return found ? found : module->GetFunctionByDecl(function.c_str());
}

//! What the script engine has registered under the name in the namespace that a global variable
//! of that name would clash with: a property, a function, or the accessors of a virtual property;
//! empty when nothing
std::string RegisteredUseOfName(asIScriptEngine* engine, const std::string& space,
                                const std::string& name) {
    for (asUINT i = 0; i < engine->GetGlobalPropertyCount(); ++i) {
        const char* propertyname = nullptr;
        const char* propertyspace = nullptr;
        if (engine->GetGlobalPropertyByIndex(i, &propertyname, &propertyspace) >= 0 &&
            name == propertyname && space == propertyspace) {
            return "a global variable";
        }
    }
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i) {
        const asIScriptFunction* function = engine->GetGlobalFunctionByIndex(i);
        const std::string functionname = function->GetName();
        if (space == function->GetNamespace() &&
            (functionname == name || functionname == "get_" + name ||
             functionname == "set_" + name)) {
            return "a function";
        }
    }
    return "";
}

const char* const HelpText =
    "// ------------------ Help ------------------ //\n"
    "\t> Console commands are a custom command followed by it's parameters\n"
    "\t  or just plain AngelScript code. (Optionally starting with a '>')\n"
    "\t> Running a custom command: \">[TYPE=\"\"] [COMMAND]\" eg. \n"
    "\t  \">ADDVAR int newglobal = 25\"\n"
    "\t You can view custom commands with the \"commands\" command.\n"
    "\t> Running arbitrary commands:\n"
    " \t  \"> for(int i = 0; i < 5; i++) GlobalFunc();\"\n"
    "\t> Multiline commands are done by putting '\\' (a backwards slash) \n"
    "\tto the end of each line.\n"
    "\t> For example:\n"
    "\t >ADDFUNC void MyFunc(int i){ Print(\"Val is: \"+i); }\n"
    "\t(int i = 0; i < 10; i++){ MyFunc(i); }\n"
    "\t> Would output \"Val is: 0 Val is: 1 ...\"";

//! More empty lines than this get the hint about closing the console
constexpr int EmptyLinesBeforeHint = 5;

} // namespace

// ------------------------------------ //
// ConsoleLogger
void ConsoleLogger::Write(const std::string& text) {
    Logger::Log().Write("[CONSOLE]" + text);
}

void ConsoleLogger::WriteLine(const std::string& text) {
    Logger::Log().WriteLine("[CONSOLE]" + text);
}

void ConsoleLogger::Info(const std::string& text) {
    Logger::Log().Info("[CONSOLE]" + text);
}

void ConsoleLogger::Warning(const std::string& text) {
    Logger::Log().Warning("[CONSOLE]" + text);
}

void ConsoleLogger::Error(const std::string& text) {
    Logger::Log().Error("[CONSOLE]" + text);
}

void ConsoleLogger::Fatal(const std::string& text) {
    Logger::Log().Fatal("[CONSOLE]" + text);
}

// ------------------------------------ //
// ScriptConsole
bool ScriptConsole::Init(ScriptExecutor* executor) {
    if (!executor) {
        Logger::Log().Error("ScriptConsole: Init: no script executor given");
        return false;
    }

    IDFactory* ids = IDFactory::Get();
    KORVANESH_ASSERT(ids, "ScriptConsole needs an IDFactory");

    Lock guard(Mutex);
    InterfaceInstance = executor;
    ConsoleModule = executor->CreateNewModule("ConsoleModule", "console", ids->ProduceID());
    return true;
}

void ScriptConsole::Release() {
    Lock guard(Mutex);

    if (auto module = ConsoleModule.lock())
        module->DeleteThisModule();
}

int ScriptConsole::RunConsoleCommand(std::string command) {
    StringOperations::TrimSpaces(command);

    Lock guard(Mutex);

    if (command == "help") {
        _Say(HelpText);
        return RESULT_OK;
    }

    if (command == "commands") {
        _Say("// ------------------ Custom commands ------------------ //\n"
             "Available custom commands are:\n");

        std::string words;
        for (const auto& [word, type] : CustomCommands) {
            if (!words.empty())
                words += ", ";
            words += word;
        }
        _Say("\t> " + words);
        return RESULT_OK;
    }

    if (command == "exit" || command == "quit" || command == "q") {
        _Say("Marking the program as closing");

        if (ProgramClose* application = Services::Get<ProgramClose>()) {
            application->MarkAsClosing();
        } else {
            Logger::Log().Warning("ScriptConsole: there is no application to close");
        }
        return RESULT_OK;
    }

    if (command.empty()) {
        _Say("Invalid command format, empty command");

        if (++EmptyLines > EmptyLinesBeforeHint) {
            _Say("You seem to be spamming empty lines, maybe you'd like to close the console? "
                 "\"quit\" \nor \"help\" might help you on your quest.");
        }
        return RESULT_FAILED;
    }

    StringIterator itr(&command);
    if (itr.PeekCharacter(0) == '>')
        itr.MoveToNext();

    const auto word = itr.ReadCharacterRun(RUN_BREAK_SPACE);
    std::string rest;
    if (word && !itr.IsAtEnd()) {
        if (auto remaining = itr.ReadToEnd())
            rest = std::move(*remaining);
    }

    CONSOLECOMMANDTYPE type = CONSOLECOMMANDTYPE_ERROR;
    if (word) {
        const auto found = CustomCommands.find(*word);
        type = found != CustomCommands.end() ? found->second : CONSOLECOMMANDTYPE_NONE;
    }

    switch (type) {
    case CONSOLECOMMANDTYPE_ERROR:
        _Say("Invalid command type, if you don't know what a command type is youprobably should "
             "add space after > \nlike: \"> yourstuffhere();\" OR just don't type the '>' \nand "
             "everything should be fine.");
        return RESULT_FAILED;
    case CONSOLECOMMANDTYPE_ADDVAR:
        return AddVariableStringDefinition(guard, rest) ? RESULT_OK : RESULT_FAILED;
    case CONSOLECOMMANDTYPE_ADDFUNC:
        return AddFunctionStringDefinition(guard, rest) ? RESULT_OK : RESULT_FAILED;
    case CONSOLECOMMANDTYPE_DELVAR:
        return DeleteVariableStringDefinition(guard, rest) ? RESULT_OK : RESULT_FAILED;
    case CONSOLECOMMANDTYPE_DELFUNC:
        return DeleteFunctionStringDefinition(guard, rest) ? RESULT_OK : RESULT_FAILED;
    case CONSOLECOMMANDTYPE_PRINTVAR:
        ListVariables(guard);
        return RESULT_OK;
    case CONSOLECOMMANDTYPE_PRINTFUNC:
        ListFunctions(guard);
        return RESULT_OK;
    case CONSOLECOMMANDTYPE_NONE:
        break;
    }

    std::string statement = *word + rest;
    const bool continues = !statement.empty() && statement.back() == '\\';

    if (DroppingCommand) {
        // The rest of a command that grew too long, up to and with its last line
        DroppingCommand = continues;
        return RESULT_FAILED;
    }

    if (continues) {
        statement.pop_back();
        if (PendingCommand.size() + statement.size() + 1 > MAX_CONTINUED_COMMAND) {
            PendingCommand.clear();
            PendingCommand.shrink_to_fit();
            DroppingCommand = true;
            _Say("A command continued over lines ending in a backslash grew past " +
                 std::to_string(MAX_CONTINUED_COMMAND) +
                 " bytes and is dropped, with its lines up to the first that does not end in one");
            return RESULT_FAILED;
        }
        PendingCommand += statement + "\n";
        return RESULT_CONTINUED;
    }

    const std::string whole = PendingCommand + statement;
    PendingCommand.clear();
    return ExecuteStringInstruction(guard, whole) ? RESULT_OK : RESULT_FAILED;
}

bool ScriptConsole::ExecuteStringInstruction(const std::string& statement) {
    Lock guard(Mutex);
    return ExecuteStringInstruction(guard, statement);
}

bool ScriptConsole::ExecuteStringInstruction(Lock& guard, const std::string& statement) {
    CheckLockHeld(guard);

    asIScriptModule* module = _GetModule(guard);
    if (!module)
        return false;

    asIScriptEngine* engine = InterfaceInstance->GetASEngine();
    const auto compiled =
        FaultsWhenRun(engine, statement, ConsoleOutput)
            ? ScriptCompileTrial::Result::Ended
            : CompileFirstInChild(
                  module, [&] { return CompileLine(module, statement); }, ConsoleOutput);
    if (compiled == ScriptCompileTrial::Result::Ended) {
        _Say("The line was not run");
        return false;
    }
    if (compiled == ScriptCompileTrial::Result::Failed) {
        Logger::Log().Write("Error in: " + statement);
        _Say("Invalid command syntax, type 'help' or refer to the AngelScript manual");
        return false;
    }

    asIScriptContext* context = engine->RequestContext();
    if (!context) {
        Logger::Log().Error("ScriptConsole: ExecuteStringInstruction: no script context");
        return false;
    }

    const int result = ExecuteString(engine, statement.c_str(), module, context);

    bool succeeded = true;
    if (result < 0) {
        Logger::Log().Write("Error in: " + statement);
        _Say("Invalid command syntax, type 'help' or refer to the AngelScript manual");
        succeeded = false;
    } else if (result == asEXECUTION_EXCEPTION) {
        ScriptExecutor::PrintExceptionInfo(context, ConsoleOutput);
        _Say("Command caused an exception, more info is in the log, \ndepending on the exception "
             "it may or may not have been your command, \nbut rather a bug in someone else's "
             "code...");
        succeeded = false;
    } else if (result == asEXECUTION_ABORTED && ScriptRunLimits::EndedForTime(context)) {
        // The reason is in the log already
        _Say("Command ran longer than a script call may and was ended");
        succeeded = false;
    }

    engine->ReturnContext(context);
    return succeeded;
}

bool ScriptConsole::AddVariableStringDefinition(Lock& guard, std::string statement) {
    CheckLockHeld(guard);

    // The script engine takes a declaration only with its semicolon, which a typed one often
    // lacks ("int newglobal = 25")
    std::string ending = statement;
    StringOperations::TrimSpaces(ending);
    if (ending.empty() || ending.back() != ';')
        statement += ";";

    asIScriptModule* module = _GetModule(guard);
    std::string name;
    if (!module || !_CanCompileGlobalVariable(module, statement, name)) {
        _Say("Failed to add a new variable, log might have some more info");
        return false;
    }

    // The compile of a global variable alone, without its initialiser run
    const auto compilesasglobal = [&] {
        return module->CompileGlobalVar("ConsoleAddVar", statement.c_str(), 0) >= 0;
    };
    if (CompileFirstInChild(module, compilesasglobal, ConsoleOutput) !=
            ScriptCompileTrial::Result::Compiled ||
        module->CompileGlobalVar("ConsoleAddVar", statement.c_str(), 0) < 0) {
        // Only the initialiser can fail here, when it runs (a script exception); the variable
        // it left behind goes, so that a variable that failed is not there
        const int index = module->GetGlobalVarIndexByName(name.c_str());
        if (index >= 0)
            module->RemoveGlobalVar(static_cast<asUINT>(index));
        _Say("Failed to add a new variable, log might have some more info");
        return false;
    }
    return true;
}

bool ScriptConsole::_CanCompileGlobalVariable(asIScriptModule* module, const std::string& statement,
                                              std::string& name) {
    // The script engine's clean-up of a global declaration that fails to compile is unsafe: it
    // destroys an object it never made, or drops another variable of the module. So a
    // declaration goes to it only when it is known to compile as a global. It compiles as a
    // local declaration, whose errors the engine handles safely, and then what a global adds
    // is checked: one variable, a name that nothing registered or in the module takes, and an
    // initialiser that does not use the variable itself, which a global can't.
    asIScriptEngine* engine = module->GetEngine();
    const ScriptTokenList tokens = ReadScriptTokens(engine, statement);
    // A use of the variable in its initialiser is told below, as a global's
    if (NamesAnyHandle(tokens, ConsoleOutput))
        return false;

    // The declaration stands on the second line, which the line offset reports as its first
    const std::string function = "void ConsoleAddVarCheck() {\n" + statement + "\n}";
    const auto compileaslocal = [&](asIScriptFunction** compiled) {
        return module->CompileFunction("ConsoleAddVar", function.c_str(), -1, 0, compiled) >= 0;
    };
    const auto compilesaslocal = [&] {
        asIScriptFunction* compiled = nullptr;
        const bool result = compileaslocal(&compiled);
        if (compiled)
            compiled->Release();
        return result;
    };
    asIScriptFunction* check = nullptr;
    if (CompileFirstInChild(module, compilesaslocal, ConsoleOutput) !=
            ScriptCompileTrial::Result::Compiled ||
        !compileaslocal(&check))
        return false;

    const asUINT variables = check->GetVarCount();
    const char* declared = nullptr;
    if (variables == 1)
        check->GetVar(0, &declared);
    if (declared)
        name = declared;
    check->Release();

    if (variables != 1) {
        ConsoleOutput.Error(variables == 0 ? "The line declares no variable"
                                           : "Only one variable can be added at a time");
        return false;
    }

    if (module->GetGlobalVarIndexByName(name.c_str()) >= 0) {
        ConsoleOutput.Error("Name conflict: '" + name + "' is a global variable already");
        return false;
    }
    const std::string registered = RegisteredUseOfName(engine, module->GetDefaultNamespace(), name);
    if (!registered.empty()) {
        ConsoleOutput.Error("Name conflict: '" + name + "' is " + registered + " already");
        return false;
    }
    if (NameUses(tokens, name) != 1) {
        ConsoleOutput.Error("'" + name +
                            "' is used in its own declaration, where a global variable is not "
                            "initialised yet");
        return false;
    }
    return true;
}

bool ScriptConsole::AddFunctionStringDefinition(Lock& guard, const std::string& function) {
    CheckLockHeld(guard);

    asIScriptModule* module = _GetModule(guard);
    if (!module || FaultsWhenRun(module->GetEngine(), function, ConsoleOutput) ||
        CompileFirstInChild(
            module, [&] { return CompileAddedFunction(module, function) >= 0; }, ConsoleOutput) !=
            ScriptCompileTrial::Result::Compiled ||
        CompileAddedFunction(module, function) < 0) {
        _Say("Failed to add the function");
        return false;
    }

    _Say("Function added");
    return true;
}

bool ScriptConsole::DeleteVariableStringDefinition(Lock& guard, const std::string& name) {
    CheckLockHeld(guard);

    // The argument comes with the blanks that separated it from the command word, which are no
    // part of the name
    std::string trimmed = name;
    StringOperations::TrimSpaces(trimmed);

    asIScriptModule* module = _GetModule(guard);
    const int index = module ? module->GetGlobalVarIndexByName(trimmed.c_str()) : asERROR;
    if (index < 0) {
        _Say("Variable not found");
        return false;
    }

    module->RemoveGlobalVar(static_cast<asUINT>(index));
    _Say("Variable removed");
    return true;
}

bool ScriptConsole::DeleteFunctionStringDefinition(Lock& guard, const std::string& function) {
    CheckLockHeld(guard);

    std::string trimmed = function;
    StringOperations::TrimSpaces(trimmed);

    asIScriptModule* module = _GetModule(guard);
    // The declaration is parsed as a script's would be, which is compiled first in a child too
    asIScriptFunction* found =
        module && CompileFirstInChild(
                      module, [&] { return FindFunction(module, trimmed) != nullptr; },
                      ConsoleOutput) == ScriptCompileTrial::Result::Compiled
            ? FindFunction(module, trimmed)
            : nullptr;

    if (!found) {
        _Say("Function not found, if you tried with just the name try full declaration \n"
             "\"int func(int arg1, int arg2)\"");
        return false;
    }

    module->RemoveFunction(found);
    _Say("Function deleted");

    Logger::Log().Warning("Console: doing garbage cleanup, scripts might be running...");
    InterfaceInstance->GetASEngine()->GarbageCollect(asGC_FULL_CYCLE, 1);
    return true;
}

void ScriptConsole::ListFunctions(Lock& guard) {
    CheckLockHeld(guard);

    asIScriptModule* module = _GetModule(guard);
    if (!module)
        return;

    asIScriptEngine* engine = InterfaceInstance->GetASEngine();

    Logger::Log().Info("Global functions: ");
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i) {
        asIScriptFunction* function = engine->GetGlobalFunctionByIndex(i);
        if (function->GetName()[0] == '_')
            continue;
        Logger::Log().Write(std::string("\t> ") + function->GetDeclaration(true, false, false));
    }

    Logger::Log().Info("Console instance functions: ");
    for (asUINT i = 0; i < module->GetFunctionCount(); ++i) {
        Logger::Log().Write(std::string("\t> ") +
                            module->GetFunctionByIndex(i)->GetDeclaration(true, false, false));
    }
}

void ScriptConsole::ListVariables(Lock& guard) {
    CheckLockHeld(guard);

    asIScriptModule* module = _GetModule(guard);
    if (!module)
        return;

    asIScriptEngine* engine = InterfaceInstance->GetASEngine();

    Logger::Log().Info("Global script variables: ");
    for (asUINT i = 0; i < engine->GetGlobalPropertyCount(); ++i) {
        const char* name = nullptr;
        int type = 0;
        bool isconst = false;
        if (engine->GetGlobalPropertyByIndex(i, &name, nullptr, &type, &isconst) < 0)
            continue;

        Logger::Log().Write(std::string("\t> ") + (isconst ? "const " : "") +
                            engine->GetTypeDeclaration(type) + " " + name);
    }

    Logger::Log().Info("Console instance variables: ");
    for (asUINT i = 0; i < module->GetGlobalVarCount(); ++i)
        Logger::Log().Write(std::string("\t#> ") + module->GetGlobalVarDeclaration(i));
}

void ScriptConsole::_Say(const std::string& text) {
    ConsoleOutput.Write("[CONSOLE] " + text);
}

asIScriptModule* ScriptConsole::_GetModule(Lock& guard) {
    CheckLockHeld(guard);

    auto module = ConsoleModule.lock();
    asIScriptModule* scriptmodule = module ? module->GetModule() : nullptr;
    if (!scriptmodule)
        Logger::Log().Error("ScriptConsole: the console module is not available");
    return scriptmodule;
}

} // namespace Korvanesh
